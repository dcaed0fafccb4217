// Where a routed connection leaves the core: a direct dial, a proxy protocol, a block, or a group.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "net/address.h"

namespace asio {
class io_context;
}

namespace ostrel::core {

class Stream;

using DialHandler = std::function<void(std::error_code, std::unique_ptr<Stream>)>;

// The groups a dial passed through, recorded synchronously by dial() before it returns.
struct DialTrace {
  std::vector<const class Outbound*> groups;
};

struct DelayRecord {
  std::chrono::system_clock::time_point time;
  std::uint16_t delay = 0;  // 0: the test failed
};

class Group;

class Outbound {
 public:
  Outbound(std::string tag, std::string type) : tag_(std::move(tag)), type_(std::move(type)) {}
  virtual ~Outbound() = default;
  Outbound(const Outbound&) = delete;
  Outbound& operator=(const Outbound&) = delete;

  const std::string& tag() const { return tag_; }
  const std::string& type() const { return type_; }
  // The type name the controller shows ("Shadowsocks", "Selector", ...).
  virtual std::string displayType() const;

  // Completes on the I/O thread, never inside dial() itself.
  virtual void dial(const Destination& destination, DialTrace& trace, DialHandler handler) = 0;

  virtual Group* asGroup() { return nullptr; }
  virtual const Group* asGroup() const { return nullptr; }

  void recordDelay(std::uint16_t delay);
  const std::deque<DelayRecord>& history() const { return history_; }

 private:
  std::string tag_;
  std::string type_;
  std::deque<DelayRecord> history_;
};

// An outbound that forwards each dial to one of its members; without members it refuses, like block.
class Group : public Outbound {
 public:
  Group(std::string tag, std::string type, bool interruptExistConnections, asio::io_context& io)
      : Outbound(std::move(tag), std::move(type)), io_(io), interruptExistConnections_(interruptExistConnections) {}

  Group* asGroup() override { return this; }
  const Group* asGroup() const override { return this; }

  void setMembers(std::vector<Outbound*> members) { members_ = std::move(members); }
  const std::vector<Outbound*>& members() const { return members_; }
  Outbound* member(std::string_view tag) const;

  // The member dials go to; null while the group has none.
  virtual Outbound* now() const = 0;

  void dial(const Destination& destination, DialTrace& trace, DialHandler handler) override;

  // Whether connections already through the group close when it switches members.
  bool interruptExistConnections() const { return interruptExistConnections_; }
  // Called after the group switched members.
  void onSwitch(std::function<void(const Group&)> callback) { onSwitch_ = std::move(callback); }

 protected:
  void switched() {
    if (onSwitch_) onSwitch_(*this);
  }

 private:
  asio::io_context& io_;
  std::vector<Outbound*> members_;
  bool interruptExistConnections_;
  std::function<void(const Group&)> onSwitch_;
};

}  // namespace ostrel::core
