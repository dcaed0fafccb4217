// The accept loop shared by the proxy inbound and the controller.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "net/tcp_listen.h"
#include "support/net_client.h"

namespace ostrel::core {
namespace {

// Takes every free descriptor of the process while it lives, as a busy server runs out of them.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (const int fd : held_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(AcceptConnections, PausesWhileOutOfDescriptorsAndThenAcceptsAgain) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  ASSERT_FALSE(listenOn(acceptor, "127.0.0.1", 0));
  asio::steady_timer retryTimer(io);
  std::vector<asio::ip::tcp::socket> accepted;
  acceptConnections(acceptor, retryTimer, [&accepted](asio::ip::tcp::socket socket) { accepted.push_back(std::move(socket)); });

  test::Client client(acceptor.local_endpoint().port());  // waits in the backlog
  ASSERT_TRUE(client.connected());
  {
    DescriptorsExhausted exhausted;
    // Each failed accept either waits for the retry timer or, spinning, fails again at once.
    const std::size_t handlers = io.run_for(std::chrono::milliseconds(300));
    EXPECT_LT(handlers, 20u);
    EXPECT_TRUE(accepted.empty());
  }
  io.restart();
  while (accepted.empty() && io.run_one_for(std::chrono::seconds(5)) > 0) {
  }
  EXPECT_EQ(accepted.size(), 1u);

  acceptor.close();
  retryTimer.cancel();
  io.restart();
  io.run();  // nothing left waiting once closed
}

}  // namespace
}  // namespace ostrel::core
