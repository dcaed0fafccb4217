/*
 * Runs one Runtime on its own thread and lets the caller wait until it is listening or has failed.
 * start() creates the thread and blocks on a promise that run() fulfils with the listen error or
 * "". stop() asks the published runtime to stop and then joins the thread.
 */
#include "box/instance.h"

#include "box/runtime.h"

namespace ostrel::core {

std::string Instance::start(Options options, StatusPoster poster, std::unique_ptr<Instance>& started) {
  std::unique_ptr<Instance> instance(new Instance(poster));
  std::promise<std::string> listening;
  auto result = listening.get_future();
  // The thread owns the promise: it may still be inside set_value when start() has already returned.
  instance->thread_ = std::thread([self = instance.get(), options = std::move(options), listening = std::move(listening)]() mutable {
    self->run(std::move(options), listening);
  });
  // Blocks until run() answers; after a failure the thread is already finishing, so it is joined
  // before the instance is dropped.
  const std::string error = result.get();
  if (!error.empty()) {
    instance->thread_.join();
    return error;
  }
  started = std::move(instance);
  return {};
}

void Instance::run(Options options, std::promise<std::string>& listening) {
  poster_.post("Starting");
  bool answered = false;
  try {
    Runtime runtime(options);
    const std::string error = runtime.listen();
    if (error.empty()) {
      std::lock_guard lock(mutex_);
      runtime_ = &runtime;
      poster_.post("Started");
    }
    listening.set_value(error);
    answered = true;
    if (error.empty()) {
      runtime.run();
      std::lock_guard lock(mutex_);
      runtime_ = nullptr;
    }
  } catch (const std::exception& failure) {
    // Answers the waiting start() when the Runtime constructor or listen() throws; Stopped is
    // still posted below.
    if (!answered) listening.set_value(std::string("core: ") + failure.what());
  }
  poster_.post("Stopped");
}

void Instance::stop() {
  {
    std::lock_guard lock(mutex_);
    // Runs under the mutex so the runtime cannot be cleared while the stop is requested. runtime_
    // is null before listening succeeds and after run() returns, so in those cases stop() only
    // joins the thread.
    if (runtime_) runtime_->requestStop([this] { poster_.post("Stopping"); });
  }
  if (thread_.joinable()) thread_.join();
}

Instance::~Instance() { stop(); }

}  // namespace ostrel::core
