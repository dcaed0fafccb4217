// Asio's non-template code, compiled once for the whole library.
#include <asio/impl/src.hpp>
