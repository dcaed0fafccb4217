// A pipe for moving bytes socket to socket inside the kernel (splice), without copying them through
// the process. Linux only; elsewhere it never opens and the relay copies through a buffer.
#pragma once

#include <cstddef>
#include <system_error>

namespace ostrel::core {

class KernelPipe {
 public:
  KernelPipe() = default;
  ~KernelPipe() { close(); }
  KernelPipe(const KernelPipe&) = delete;
  KernelPipe& operator=(const KernelPipe&) = delete;

  static bool supported();
  bool isOpen() const { return readEnd_ >= 0; }
  // Takes a spare pipe of this thread when there is one, else opens one.
  bool open();
  void close();
  // Gives an empty pipe back as a spare for the next relay that moves bytes: a relay whose socket runs
  // dry many times a second would otherwise open and size a pipe each time.
  void release();

  // Moves up to `limit` bytes from the socket into the pipe. Returns bytes moved, 0 at end of
  // stream; sets `error` (would_block when nothing is ready).
  std::size_t fill(int socket, std::size_t limit, std::error_code& error);
  // Moves up to `size` bytes from the pipe to the socket.
  std::size_t drain(int socket, std::size_t size, std::error_code& error);

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

}  // namespace ostrel::core
