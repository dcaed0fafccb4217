// Copies bytes both ways between a client and a remote stream until both sides are done.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "relay/connection_tracker.h"
#include "relay/kernel_pipe.h"

namespace ostrel::core {

class Stream;
class TrafficCounters;

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  // `groups` are the groups the connection was routed through; the tracker and counters outlive the relay.
  static void start(std::unique_ptr<Stream> client, std::unique_ptr<Stream> remote,
                    std::vector<const Outbound*> groups, ConnectionTracker& tracker, TrafficCounters& traffic);

  Relay(std::unique_ptr<Stream> client, std::unique_ptr<Stream> remote, std::vector<const Outbound*> groups,
        ConnectionTracker& tracker, TrafficCounters& traffic);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void close();
  bool passesThrough(const Outbound* group) const;
  std::uint64_t lastActiveTick() const { return lastActiveTick_; }

 private:
  struct Direction {
    Direction(Stream* from, Stream* to, bool upload) : from(from), to(to), upload(upload) {}
    Stream* from;
    Stream* to;
    bool upload;
    std::unique_ptr<std::byte[]> buffer;  // only while bytes flow; an idle relay holds none
    KernelPipe pipe;                      // the same, when both ends are plain sockets
    std::size_t inPipe = 0;
    unsigned chunksInARow = 0;  // moved without a turn of the event loop
    bool finished = false;
  };

  void waitReadable(Direction& direction);
  void pump(Direction& direction);
  void copyThroughBuffer(Direction& direction);
  void spliceIn(Direction& direction);
  void spliceOut(Direction& direction);
  void account(Direction& direction, std::size_t bytes);
  void finish(Direction& direction);

  std::unique_ptr<Stream> client_;
  std::unique_ptr<Stream> remote_;
  std::vector<const Outbound*> groups_;
  ConnectionTracker& tracker_;
  TrafficCounters& traffic_;
  ConnectionTracker::Handle handle_;
  Direction upload_;
  Direction download_;
  std::uint64_t lastActiveTick_ = 0;
  bool closed_ = false;
  bool spliceFailed_ = false;  // the kernel refused a pipe once; copy from then on
};

}  // namespace ostrel::core
