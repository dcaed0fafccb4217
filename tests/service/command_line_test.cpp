// The executable as scripts start it: its usage, the port line on standard output, and a clean stop.

#include "running_service.h"

#include "support/child_process.h"

#include <httplib.h>

#include <csignal>
#include <regex>
#include <unistd.h>

namespace ostrel::service::test {
namespace {

using ostrel::test::ChildProcess;
using ostrel::test::runCommand;

// The service executable's path comes from a build-time macro, and every test here starts it as a
// child process.
constexpr auto binary = OSTREL_SERVICE_BINARY;

// Reads one byte at a time up to a newline, so nothing after the first line is taken from the
// pipe. The newline is dropped, and a child that closes its output early yields whatever came
// before.
std::string firstLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

TEST(CommandLine, HelpExplainsEveryOption) {
    const auto result = runCommand({binary, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    // Each option only has to appear somewhere in the output, so the help text can be reworded or
    // reordered freely.
    for (const char *option :
         {"--port", "--data", "--nodes", "--device-limit", "--listen", "--config", "--catalogue-key", "--help"}) {
        EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
}

TEST(CommandLine, RefusesWhatItCannotServe) {
    const TempDir dir;
    const std::string data = (dir.path() / "data").string();
    const std::string missing = (dir.path() / "missing.json").string();
    // Exit code 2 covers bad command lines: a missing --port or --data, a non-numeric port, a zero
    // device limit, an unknown option, or --nodes with no value. Exit code 1 covers well-formed
    // lines whose files are missing or whose catalogue key is refused.
    const struct {
        std::vector<std::string> args;
        int exitCode; // 2: usage, 1: cannot start
    } rows[] = {
        {{}, 2},
        {{"--port", "0"}, 2},
        {{"--data", data}, 2},
        {{"--port", "http", "--data", data}, 2},
        {{"--port", "0", "--data", data, "--device-limit", "0"}, 2},
        {{"--port", "0", "--data", data, "--verbose"}, 2},
        {{"--port", "0", "--data", data, "--nodes"}, 2},
        {{"--port", "0", "--data", data, "--nodes", missing}, 1},
        {{"--port", "0", "--data", data, "--config", missing}, 1},
        {{"--port", "0", "--data", data, "--catalogue-key", "short"}, 1},
    };
    for (const auto &row : rows) {
        // The binary path becomes argv[0] ahead of each row's arguments, and the row's arguments
        // are printed on failure to identify the case.
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        EXPECT_EQ(runCommand(argv).exitCode, row.exitCode) << ::testing::PrintToString(row.args);
    }
}

TEST(CommandLine, PrintsThePortItChoseAndStopsCleanlyOnSigterm) {
    const TempDir dir;
    // With port 0 the service chooses its own port, and the only way to learn it is the first line
    // of output.
    ChildProcess service({binary, "--port", "0", "--data", (dir.path() / "data").string()}, true);
    ASSERT_TRUE(service.started());
    const std::string line = firstLine(service.outputFd());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) << line;

    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    // The probe shows that the printed port really answers before the stop is tested.
    const httplib::Result probe = client.Get("/generate_204");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 204);

    ::kill(service.pid(), SIGTERM);
    // After SIGTERM, an exit status of 0 from wait is what this test counts as a clean stop.
    EXPECT_EQ(service.wait(), 0);
}

} // namespace
} // namespace ostrel::service::test
