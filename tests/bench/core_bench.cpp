// Side-by-side figures for the proxy core, printed as ratios against peers and baselines:
//   1 GiB through the mixed inbound via direct, versus plain loopback, microsocks and a socat relay
//   with 1 MiB buffers (a plain port forward, the least work a relay can do in user space);
//   1 GiB through a shadowsocks aes-256-gcm node, versus ss-local to the same ss-server;
//   CPU seconds per GiB for every row: the relay's own, and the two ends' (this process's sender and
//   receiver), since on two shared cores throughput is bounded by the loopback hops and CPU per byte
//   shows the real difference;
//   RSS of the core process with 5,000 idle relays open (microsocks alongside for scale).
// The core runs in a child process (this program started with --serve CONFIG), driven through its
// C interface as the application drives it.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel_core_api.h"
#include "support/child_process.h"
#include "support/net_client.h"

using namespace ostrel::test;

namespace {

void raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// --serve: run the core with a configuration file until standard input closes.
int serve(const char* configPath) {
  raiseDescriptorLimit();
  static OstrelCoreApi api{OSTREL_CORE_API_VERSION, [](std::int64_t, const char*) { return true; }};
  setupOnce(&api);
  setup("/tmp", "/tmp", "/tmp", 0, 1);
  std::ifstream file(configPath);
  std::stringstream text;
  text << file.rdbuf();
  const std::string error = startWithContent(text.str().c_str(), 1);
  std::cout << (error.empty() ? "ready" : "error: " + error) << std::endl;
  if (!error.empty()) return 1;
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  stop();
  return 0;
}

// Sends `bytes` to every connection it accepts, then closes it.
class Source {
 public:
  explicit Source(std::size_t bytes) : bytes_(bytes), block_(1 << 20, 'x') {
    thread_ = std::thread([this] {
      for (int fd; (fd = ::accept(listener_.fd(), nullptr, nullptr)) >= 0;) {
        std::thread([this, fd] {
          for (std::size_t sent = 0; sent < bytes_;) {
            const ssize_t n = ::send(fd, block_.data(), std::min(block_.size(), bytes_ - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }).detach();
      }
    });
  }
  ~Source() {
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::size_t bytes_;
  std::string block_;
  std::thread thread_;
};

// Accepts and holds connections, for idle relays.
class Sink {
 public:
  Sink() {
    thread_ = std::thread([this] {
      for (int fd; (fd = ::accept(listener_.fd(), nullptr, nullptr)) >= 0;) {
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
      }
    });
  }
  ~Sink() {
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
    for (int fd : held_) ::close(fd);
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::mutex mutex_;
  std::vector<int> held_;
  std::thread thread_;
};

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// SOCKS5 no-auth CONNECT to 127.0.0.1:port, one step at a time (some servers drop what comes early).
bool socksConnect(int fd, std::uint16_t port) {
  const unsigned char greeting[] = {5, 1, 0};
  const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(port >> 8),
                                   static_cast<unsigned char>(port & 0xFF)};
  unsigned char reply[10];
  if (::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL) != sizeof greeting) return false;
  if (::recv(fd, reply, 2, MSG_WAITALL) != 2 || reply[1] != 0) return false;
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return false;
  return ::recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply && reply[1] == 0;
}

// MiB/s of one download of `bytes` from the source, through a SOCKS5 proxy when proxyPort is set.
double download(std::uint16_t sourcePort, std::uint16_t proxyPort, std::size_t bytes) {
  static std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  const int fd = connectTo(proxyPort ? proxyPort : sourcePort);
  if (fd < 0 || (proxyPort && !socksConnect(fd, sourcePort))) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  std::size_t received = 0;
  for (ssize_t n; received < bytes && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) received += static_cast<std::size_t>(n);
  ::close(fd);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return received == bytes ? static_cast<double>(bytes) / (1 << 20) / elapsed.count() : 0;
}

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

// CPU seconds used so far by `who` (RUSAGE_SELF or RUSAGE_CHILDREN, the children waited for).
double usageSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds the process has used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether something listens on 127.0.0.1:port, seen without connecting (a probe would be the one
// connection a single-shot forwarder serves).
bool listensOnLoopback(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    if (fields >> slot >> address >> remote >> state && address == local && state == "0A") return true;
  }
  return false;
}

bool waitUntilListeningQuietly(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (listensOnLoopback(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The core in a child process; ready once it answered on its standard output.
class CoreProcess {
 public:
  explicit CoreProcess(const std::string& config) {
    path_ = "/tmp/ostrel-core-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".json";
    std::ofstream(path_) << config;
    // The child serves until its standard input ends: a pipe whose write end only we hold.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{selfPath(), "--serve", path_}, true);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    stdin_ = input[1];
    char line[256] = {};
    const ssize_t n = ::read(child_->outputFd(), line, sizeof line - 1);
    ready_ = n > 0 && std::string(line).starts_with("ready");
    if (!ready_) std::cerr << "core did not start: " << line << "\n";
  }
  ~CoreProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (child_) child_->wait();
    std::remove(path_.c_str());
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return child_->pid(); }

  static std::string selfPath() {
    char path[4096] = {};
    return ::readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? path : "";
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
  std::unique_ptr<ChildProcess> child_;
  int stdin_ = -1;
  bool ready_ = false;
};

std::string mixedConfig(std::uint16_t port, const std::string& outbound) {
  return R"({"inbounds": [{"type": "mixed", "listen": "127.0.0.1", "listen_port": )" + std::to_string(port) +
         R"(}], "outbounds": [)" + outbound + "]}";
}

// Opens `count` relays through a SOCKS5 proxy to the sink and returns the growth of `pid`'s RSS.
long idleRelayGrowthKiB(pid_t pid, std::uint16_t proxyPort, std::uint16_t sinkPort, int count, std::vector<int>& clients) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = rssKiB(pid);
  for (int i = 0; i < count; ++i) {
    const int fd = connectTo(proxyPort);
    if (fd < 0 || !socksConnect(fd, sinkPort)) {
      std::cerr << "relay " << i << " failed\n";
      if (fd >= 0) ::close(fd);
      break;
    }
    clients.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return rssKiB(pid) - before;
}

struct Options {
  std::size_t megabytes = 1024;
  int repeat = 3;
  int relays = 5000;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return serve(argv[2]);
  ::signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--mib") options.megabytes = std::stoul(argv[i + 1]);
    if (flag == "--repeat") options.repeat = std::stoi(argv[i + 1]);
    if (flag == "--relays") options.relays = std::stoi(argv[i + 1]);
  }
  const std::size_t bytes = options.megabytes << 20;
  for (const char* program : {"microsocks", "ss-server", "ss-local", "socat"}) {
    if (!findProgram(program)) {
      std::cerr << program << " is not installed\n";
      return 1;
    }
  }

  Source source(bytes);
  const std::uint16_t ssPort = freePort(), ssLocalPort = freePort(), microsocksPort = freePort();
  ChildProcess ssServer({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort), "-k", "bench", "-m", "aes-256-gcm"});
  ChildProcess ssLocal({"ss-local", "-s", "127.0.0.1", "-p", std::to_string(ssPort), "-b", "127.0.0.1", "-l",
                        std::to_string(ssLocalPort), "-k", "bench", "-m", "aes-256-gcm"});
  ChildProcess microsocks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(microsocksPort)});
  const std::uint16_t directPort = freePort(), shadowsocksPort = freePort();
  CoreProcess direct(mixedConfig(directPort, R"({"type": "direct", "tag": "direct"})"));
  CoreProcess shadowsocks(mixedConfig(shadowsocksPort, R"({"type": "shadowsocks", "tag": "ss", "server": "127.0.0.1",
      "server_port": )" + std::to_string(ssPort) + R"(, "method": "aes-256-gcm", "password": "bench"})"));
  for (const std::uint16_t port : {ssPort, ssLocalPort, microsocksPort}) {
    if (!waitUntilListening(port)) {
      std::cerr << "a peer did not start\n";
      return 1;
    }
  }
  if (!direct.ready() || !shadowsocks.ready()) return 1;

  // Interleaved rounds, best of each: the machine is shared, so single runs are noisy.
  struct Path {
    std::string name;
    std::uint16_t port;
    pid_t proxy;  // whose CPU time to count; 0 for none
    bool socks;   // a SOCKS5 proxy, else a port forward to the source
  };
  const std::uint16_t socatPort = freePort();
  const std::vector<Path> paths = {
      {"plain loopback", 0, 0, false},
      {"core mixed -> direct", directPort, direct.pid(), true},
      {"microsocks", microsocksPort, microsocks.pid(), true},
      {"socat -b 1 MiB (port forward)", socatPort, 0, false},
      {"core -> shadowsocks aes-256-gcm", shadowsocksPort, shadowsocks.pid(), true},
      {"ss-local aes-256-gcm", ssLocalPort, ssLocal.pid(), true},
  };
  struct Figures {
    double best = 0;                 // MiB/s
    double proxyCpu = 0, endsCpu = 0;  // seconds per GiB, lowest seen
  };
  std::map<std::string, Figures> figures;
  const double gib = static_cast<double>(options.megabytes) / 1024.0;
  std::printf("Transfers of %zu MiB, best of %d interleaved rounds\n", options.megabytes, options.repeat);
  for (int round = 0; round < options.repeat; ++round) {
    for (const auto& path : paths) {
      // socat forwards one connection and exits, so each round starts one; its CPU is read when it is
      // waited for.
      std::unique_ptr<ChildProcess> socat;
      if (path.port == socatPort) {
        socat = std::make_unique<ChildProcess>(std::vector<std::string>{
            "socat", "-b", "1048576", "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr",
            "TCP:127.0.0.1:" + std::to_string(source.port())});
        if (!waitUntilListeningQuietly(socatPort)) {
          std::cerr << "socat did not start\n";
          return 1;
        }
      }
      // socat's start-up is not relaying: counted before the transfer and left out.
      const double proxyBefore = path.proxy ? cpuSeconds(path.proxy)
                                 : socat    ? usageSeconds(RUSAGE_CHILDREN) + cpuSeconds(socat->pid())
                                            : 0;
      const double endsBefore = usageSeconds(RUSAGE_SELF);
      const double rate = path.socks ? download(source.port(), path.port, bytes)
                                     : download(path.port ? path.port : source.port(), 0, bytes);
      const double ends = (usageSeconds(RUSAGE_SELF) - endsBefore) / gib;
      if (socat) socat->wait();
      const double proxy = path.proxy ? (cpuSeconds(path.proxy) - proxyBefore) / gib
                                      : socat ? (usageSeconds(RUSAGE_CHILDREN) - proxyBefore) / gib : 0;
      Figures& f = figures[path.name];
      f.best = std::max(f.best, rate);
      f.proxyCpu = round == 0 ? proxy : std::min(f.proxyCpu, proxy);
      f.endsCpu = round == 0 ? ends : std::min(f.endsCpu, ends);
    }
  }
  std::printf("  %-34s %9s         %s\n", "", "", "CPU s/GiB: relay   ends");
  for (const auto& path : paths) {
    const Figures& f = figures[path.name];
    std::printf("  %-34s %9.0f MiB/s   %15.2f %6.2f\n", path.name.c_str(), f.best, f.proxyCpu, f.endsCpu);
  }
  auto ratio = [&](const char* a, const char* b) { return figures[b].best > 0 ? figures[a].best / figures[b].best : 0.0; };
  auto cpuRatio = [&](const char* a, const char* b) {
    return figures[b].proxyCpu > 0 ? figures[a].proxyCpu / figures[b].proxyCpu : 0.0;
  };
  // Splicing leaves the copying to the ends, and the receiver then copies bytes no longer in the cache;
  // the whole transfer's CPU shows what the relay saves the machine.
  auto totalCpuRatio = [&](const char* a, const char* b) {
    const double total = figures[b].proxyCpu + figures[b].endsCpu;
    return total > 0 ? (figures[a].proxyCpu + figures[a].endsCpu) / total : 0.0;
  };
  const char* core = "core mixed -> direct";
  const char* socatName = "socat -b 1 MiB (port forward)";
  std::printf("Ratios\n");
  std::printf("  core direct / plain loopback       %6.2f   (goal >= 0.80)\n", ratio(core, "plain loopback"));
  std::printf("  core direct / microsocks           %6.2f   (goal >= 1.50)\n", ratio(core, "microsocks"));
  std::printf("  core direct / socat                %6.2f   (goal >= 1.00)\n", ratio(core, socatName));
  std::printf("  core direct CPU / socat CPU        %6.2f   (goal <= 0.50)\n", cpuRatio(core, socatName));
  std::printf("  the same, relay + ends             %6.2f\n", totalCpuRatio(core, socatName));
  std::printf("  core shadowsocks / ss-local        %6.2f   (goal >= 1.00)\n",
              ratio("core -> shadowsocks aes-256-gcm", "ss-local aes-256-gcm"));
  std::printf("  core shadowsocks CPU / ss-local CPU %5.2f\n",
              cpuRatio("core -> shadowsocks aes-256-gcm", "ss-local aes-256-gcm"));

  Sink sink;
  std::vector<int> clients;
  const long coreGrowth = idleRelayGrowthKiB(direct.pid(), directPort, sink.port(), options.relays, clients);
  const std::size_t coreRelays = clients.size();
  for (int fd : clients) ::close(fd);
  clients.clear();
  const long microsocksGrowth = idleRelayGrowthKiB(microsocks.pid(), microsocksPort, sink.port(), options.relays, clients);
  const std::size_t microsocksRelays = clients.size();
  for (int fd : clients) ::close(fd);
  std::printf("Idle relays (RSS growth of the proxy process)\n");
  std::printf("  core       %5zu relays  %7ld KiB  %6.2f KiB per relay   (goal < 20)\n", coreRelays, coreGrowth,
              coreRelays ? static_cast<double>(coreGrowth) / static_cast<double>(coreRelays) : 0.0);
  std::printf("  microsocks %5zu relays  %7ld KiB  %6.2f KiB per relay\n", microsocksRelays, microsocksGrowth,
              microsocksRelays ? static_cast<double>(microsocksGrowth) / static_cast<double>(microsocksRelays) : 0.0);
  return 0;
}
