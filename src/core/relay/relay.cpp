#include "relay/relay.h"

#include <algorithm>

#include <asio/error.hpp>

#include "net/stream.h"
#include "stats/traffic.h"

namespace ostrel::core {

namespace {
// Large enough for loopback and fast links to move data in few system calls.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kSpliceChunk = 1 << 20;
constexpr unsigned kChunksInARow = 8;
}  // namespace

void Relay::start(std::unique_ptr<Stream> client, std::unique_ptr<Stream> remote, std::vector<const Outbound*> groups,
                  ConnectionTracker& tracker, TrafficCounters& traffic) {
  auto relay = std::make_shared<Relay>(std::move(client), std::move(remote), std::move(groups), tracker, traffic);
  // Read first: bytes often arrived with the handshake, and reading them beats a wait that ends at once.
  relay->pump(relay->upload_);
  relay->pump(relay->download_);
}

Relay::Relay(std::unique_ptr<Stream> client, std::unique_ptr<Stream> remote, std::vector<const Outbound*> groups,
             ConnectionTracker& tracker, TrafficCounters& traffic)
    : client_(std::move(client)),
      remote_(std::move(remote)),
      groups_(std::move(groups)),
      tracker_(tracker),
      traffic_(traffic),
      handle_(tracker.add(this)),
      upload_(client_.get(), remote_.get(), true),
      download_(remote_.get(), client_.get(), false),
      lastActiveTick_(tracker.tick()) {}

Relay::~Relay() { tracker_.remove(handle_); }

void Relay::close() {
  if (closed_) return;
  closed_ = true;
  client_->close();
  remote_->close();
}

bool Relay::passesThrough(const Outbound* group) const {
  return std::find(groups_.begin(), groups_.end(), group) != groups_.end();
}

void Relay::waitReadable(Direction& direction) {
  direction.from->asyncWaitReadable([self = shared_from_this(), &direction](std::error_code error) {
    if (error || self->closed_) return self->close();
    self->pump(direction);
  });
}

// One read in flight per direction, and the next read only after the write finished: a slow reader
// slows its writer instead of filling memory.
void Relay::pump(Direction& direction) {
  if (closed_) return;
  const bool plainSockets = direction.from->rawDescriptor() >= 0 && direction.to->rawDescriptor() >= 0;
  if (plainSockets && !spliceFailed_ && KernelPipe::supported()) return spliceIn(direction);
  copyThroughBuffer(direction);
}

void Relay::copyThroughBuffer(Direction& direction) {
  if (!direction.buffer) direction.buffer = std::make_unique_for_overwrite<std::byte[]>(kBufferSize);
  std::error_code error;
  const std::size_t bytes = direction.from->readSome({direction.buffer.get(), kBufferSize}, error);
  if (error == asio::error::would_block) {
    direction.buffer.reset();
    return waitReadable(direction);
  }
  if (error == asio::error::eof) return finish(direction);
  if (error) return close();
  account(direction, bytes);
  direction.to->asyncWrite({direction.buffer.get(), bytes}, [self = shared_from_this(), &direction](std::error_code error) {
    if (error) return self->close();
    self->pump(direction);
  });
}

// Socket to pipe to socket: the bytes never enter the process, which halves the copying.
void Relay::spliceIn(Direction& direction) {
  if (!direction.pipe.isOpen() && !direction.pipe.open()) {
    spliceFailed_ = true;
    return copyThroughBuffer(direction);
  }
  std::error_code error;
  const std::size_t bytes = direction.pipe.fill(direction.from->rawDescriptor(), kSpliceChunk, error);
  if (error == asio::error::would_block) {
    direction.chunksInARow = 0;
    direction.pipe.release();  // empty here; an idle relay keeps no pipe
    return waitReadable(direction);
  }
  if (error) return close();
  if (bytes == 0) return finish(direction);
  account(direction, bytes);
  direction.inPipe = bytes;
  spliceOut(direction);
}

void Relay::spliceOut(Direction& direction) {
  while (direction.inPipe > 0) {
    std::error_code error;
    direction.inPipe -= direction.pipe.drain(direction.to->rawDescriptor(), direction.inPipe, error);
    if (error == asio::error::would_block) {
      return direction.to->asyncWaitWritable([self = shared_from_this(), &direction](std::error_code error) {
        if (error || self->closed_) return self->close();
        self->spliceOut(direction);
      });
    }
    if (error) return close();
  }
  // Written out: read again at once while the socket keeps delivering, so a bulk transfer costs no
  // trip through the event loop per chunk; every few chunks the other relays get their turn.
  if (++direction.chunksInARow < kChunksInARow) return pump(direction);
  direction.chunksInARow = 0;
  direction.from->post([self = shared_from_this(), &direction] { self->pump(direction); });
}

void Relay::account(Direction& direction, std::size_t bytes) {
  lastActiveTick_ = tracker_.tick();
  if (direction.upload) {
    traffic_.addUp(bytes);
  } else {
    traffic_.addDown(bytes);
  }
}

void Relay::finish(Direction& direction) {
  direction.finished = true;
  direction.buffer.reset();
  direction.pipe.release();  // drained before every read, so empty at the end of the stream
  direction.to->shutdownSend();
  if (upload_.finished && download_.finished) close();
}

}  // namespace ostrel::core
