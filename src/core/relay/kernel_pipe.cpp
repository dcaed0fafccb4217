#include "relay/kernel_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <asio/error.hpp>

namespace ostrel::core {

namespace {

constexpr int kPipeSize = 1 << 20;
// Enough for the relays of one thread that move bytes at the same moment; idle relays hold none.
constexpr std::size_t kMaxSpares = 16;

struct Ends {
  int read;
  int write;
};

// Empty pipes of this thread, closed when it ends.
class Spares {
 public:
  ~Spares() {
    for (const Ends& ends : pipes_) {
      ::close(ends.read);
      ::close(ends.write);
    }
  }
  std::vector<Ends>& pipes() { return pipes_; }

 private:
  std::vector<Ends> pipes_;
};

std::vector<Ends>& spares() {
  thread_local Spares pool;
  return pool.pipes();
}

std::size_t move(int from, int to, std::size_t size, std::error_code& error) {
#ifdef __linux__
  for (;;) {
    const ssize_t moved = ::splice(from, nullptr, to, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (moved >= 0) return static_cast<std::size_t>(moved);
    if (errno == EINTR) continue;
    // In asio's own category, so callers can compare with asio::error::would_block.
    error = std::error_code(errno, asio::error::get_system_category());
    return 0;
  }
#else
  (void)from, (void)to, (void)size;
  error = std::make_error_code(std::errc::operation_not_supported);
  return 0;
#endif
}

}  // namespace

bool KernelPipe::supported() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

bool KernelPipe::open() {
#ifdef __linux__
  if (auto& pool = spares(); !pool.empty()) {
    readEnd_ = pool.back().read;
    writeEnd_ = pool.back().write;
    pool.pop_back();
    return true;
  }
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  // A larger pipe moves more per call; the default of 64 KiB still works if this is refused.
  ::fcntl(writeEnd_, F_SETPIPE_SZ, kPipeSize);
  return true;
#else
  return false;
#endif
}

void KernelPipe::release() {
  if (readEnd_ < 0) return;
  if (auto& pool = spares(); pool.size() < kMaxSpares) {
    pool.push_back({readEnd_, writeEnd_});
    readEnd_ = writeEnd_ = -1;
    return;
  }
  close();
}

void KernelPipe::close() {
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
  readEnd_ = writeEnd_ = -1;
}

std::size_t KernelPipe::fill(int socket, std::size_t limit, std::error_code& error) {
  return move(socket, writeEnd_, limit, error);
}

std::size_t KernelPipe::drain(int socket, std::size_t size, std::error_code& error) {
  return move(readEnd_, socket, size, error);
}

}  // namespace ostrel::core
