// An in-process web server for the tests, on 127.0.0.1 and a port of its own.
//   GET /generate_204  answers 204
//   GET /bytes/N       N bytes of patternByte(0..N-1)
//   GET or POST /echo  the request as the server saw it: method, path, Host and proxy headers, body
// Optionally over TLS.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace ostrel::test {

// A pattern that exposes dropped, repeated or reordered bytes in a download.
inline char patternByte(std::uint64_t offset) {
  return static_cast<char>((offset * 7 + (offset >> 13) * 3) & 0xFF);
}

// The offset of the first byte that departs from the pattern, or the size when all match.
std::size_t firstPatternMismatch(std::string_view data, std::uint64_t start = 0);

class TestHttpServer {
 public:
  enum class Scheme { http, https };  // https uses a fresh self-signed certificate
  explicit TestHttpServer(Scheme scheme = Scheme::http);
  ~TestHttpServer();
  std::uint16_t port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace ostrel::test
