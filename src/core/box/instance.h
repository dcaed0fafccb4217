// A started core: its thread, which owns the runtime from first to last status message.
#pragma once

#include <memory>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "box/status_poster.h"
#include "option/options.h"

namespace ostrel::core {

class Runtime;

class Instance {
 public:
  // Posts Starting, then Started once every listener is bound, or Stopped after a failure, and only
  // then returns: "" with `started` set, or the error.
  static std::string start(Options options, StatusPoster poster, std::unique_ptr<Instance>& started);

  // Posts Stopping, closes everything, posts Stopped; returns when the thread has ended.
  void stop();
  ~Instance();

 private:
  explicit Instance(StatusPoster poster) : poster_(poster) {}
  void run(Options options, std::promise<std::string>& listening);

  StatusPoster poster_;
  std::thread thread_;
  std::mutex mutex_;
  Runtime* runtime_ = nullptr;  // set while serving
};

}  // namespace ostrel::core
