// A byte stream the relay copies between: a TCP socket, or a protocol layered over one.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <system_error>

namespace ostrel::core {

using WaitHandler = std::function<void(std::error_code)>;
using WriteHandler = std::function<void(std::error_code)>;

class Stream {
 public:
  virtual ~Stream() = default;

  // Completes once readSome has something to say: data, end of stream or an error. Waiting instead of
  // reading lets an idle relay hold no buffer at all.
  virtual void asyncWaitReadable(WaitHandler handler) = 0;
  // Never blocks: returns bytes read, or sets `error` (would_block, eof, or a failure).
  virtual std::size_t readSome(std::span<std::byte> buffer, std::error_code& error) = 0;
  // Writes all of `data`, which must stay valid until the handler runs.
  virtual void asyncWrite(std::span<const std::byte> data, WriteHandler handler) = 0;
  // Half-close: the peer sees end of stream, reading goes on.
  virtual void shutdownSend() = 0;
  virtual void close() = 0;

  // Runs `work` later on the stream's I/O thread.
  virtual void post(std::function<void()> work) = 0;

  // For moving bytes between plain sockets inside the kernel: the descriptor, when nothing is buffered
  // inside the stream and bytes may go to and from it directly; otherwise -1.
  virtual int rawDescriptor() const { return -1; }
  // Completes when writing to rawDescriptor() may make progress.
  virtual void asyncWaitWritable(WaitHandler handler) {
    post([handler = std::move(handler)] { handler(std::make_error_code(std::errc::operation_not_supported)); });
  }
};

}  // namespace ostrel::core
