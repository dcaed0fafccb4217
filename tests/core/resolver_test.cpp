// Name lookups: a few threads however many names wait, and nothing of the core touched after it stops.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/resolver.h"
#include "running_core.h"
#include "support/net_client.h"

namespace ostrel::test {
namespace {

using core::Resolver;

std::size_t threadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Polls `condition` for up to ten seconds.
template <typename Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A lookup that hangs, as one waiting on a DNS server that never answers, until released; then
// every name is 127.0.0.1.
class HeldLookup {
 public:
  Resolver::Lookup function() const {
    return [state = state_](const std::string&, std::uint16_t port, std::error_code&) {
      std::unique_lock lock(state->mutex);
      ++state->calls;
      ++state->running;
      state->changed.notify_all();
      state->changed.wait(lock, [&state] { return state->released; });
      --state->running;
      return Resolver::Endpoints{{asio::ip::make_address("127.0.0.1"), port}};
    };
  }
  bool waitForRunning(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->running == count; });
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  std::size_t calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t calls = 0;
    std::size_t running = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(Resolver, ManyWaitingNamesShareAFewThreadsAndAllGetAnswers) {
  constexpr std::size_t kNames = 500;
  HeldLookup lookup;
  asio::io_context io;
  const std::size_t threadsBefore = threadCount();
  std::size_t answered = 0;
  {
    Resolver resolver(io, lookup.function());
    for (std::size_t i = 0; i < kNames; ++i) {
      resolver.resolve("node" + std::to_string(i) + ".test", 80, [&answered](std::error_code error, Resolver::Endpoints endpoints) {
        if (!error && endpoints.size() == 1) ++answered;
      });
    }
    ASSERT_TRUE(lookup.waitForRunning(Resolver::kThreads));
    EXPECT_EQ(threadCount(), threadsBefore + Resolver::kThreads);
    EXPECT_EQ(answered, 0u);  // answers come on the I/O thread only

    lookup.release();
    const auto work = asio::make_work_guard(io);  // answers are posted from the pool's threads
    while (answered < kNames && io.run_one_for(std::chrono::seconds(10)) > 0) {
    }
    EXPECT_EQ(answered, kNames);
    EXPECT_EQ(lookup.calls(), kNames);
  }
  EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }));
}

TEST(Resolver, GoingAwayDropsQueuedLookupsAndLateAnswers) {
  HeldLookup lookup;
  asio::io_context io;
  const std::size_t threadsBefore = threadCount();
  std::size_t answered = 0;
  {
    Resolver resolver(io, lookup.function());
    for (int i = 0; i < 10; ++i) {
      // Like a dial's handler, it owns an object of the I/O context.
      auto timer = std::make_shared<asio::steady_timer>(io);
      resolver.resolve("node.test", 80, [timer, &answered](std::error_code, Resolver::Endpoints) { ++answered; });
    }
    const auto cancelled = resolver.resolve("other.test", 80, [&answered](std::error_code, Resolver::Endpoints) { ++answered; });
    resolver.cancel(cancelled);
    ASSERT_TRUE(lookup.waitForRunning(Resolver::kThreads));
  }
  lookup.release();
  EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }));
  EXPECT_EQ(lookup.calls(), Resolver::kThreads);  // the queued ones never started
  io.run();
  EXPECT_EQ(answered, 0u);
}

TEST(Resolver, IpLiteralsAreAnsweredWithoutALookup) {
  HeldLookup lookup;
  asio::io_context io;
  Resolver resolver(io, lookup.function());
  std::vector<std::string> answers;
  for (const char* host : {"127.0.0.1", "::1"}) {
    resolver.resolve(host, 8080, [&answers](std::error_code error, Resolver::Endpoints endpoints) {
      answers.push_back(error ? error.message() : endpoints.at(0).address().to_string());
    });
  }
  EXPECT_TRUE(answers.empty());  // never inside resolve()
  io.run();
  EXPECT_EQ(answers, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(lookup.calls(), 0u);
}

// A request whose node is reached by name, and a stop while that name is still being looked up.
TEST(ResolverStop, CoreStopsCleanlyWhileANodeLookupHangs) {
  HeldLookup lookup;
  const std::size_t threadsBefore = threadCount();
  {
    RunningCore core(coreConfig(R"([{"type": "socks", "tag": "node", "server": "node.test", "server_port": 1080}])"),
                     {}, lookup.function());
    Client client(core.proxyPort());
    client.send("CONNECT 127.0.0.1:80 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(lookup.waitForRunning(1));
  }
  // The lookup answers after the core and its I/O context are gone.
  lookup.release();
  EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }));
}

}  // namespace
}  // namespace ostrel::test
