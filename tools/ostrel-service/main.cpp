#include "options.h"
#include "service.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace ostrel::service;

int main(int argc, char **argv) {
    std::optional<Options> options;
    try {
        options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError &error) {
        std::cerr << "ostrel-service: " << error.what() << " (see --help)\n";
        return 2;
    }
    if (!options) {
        std::cout << helpText();
        return 0;
    }

    // SIGINT and SIGTERM are blocked in every thread and taken by one waiter, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up mid-reply must not end the service

    try {
        Service service(*options, [](const std::string &line) { std::cerr << "ostrel-service: " << line << '\n'; });
        service.bind();
        std::cout << "listening on " << service.address() << std::endl; // tests read this line at once
        std::thread waiter([&service, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            service.stop();
        });
        if (!service.run()) {
            std::cerr << "ostrel-service: serving failed\n";
            std::exit(1); // the waiter still waits for a signal: leave without unwinding it
        }
        waiter.join();
    } catch (const std::exception &error) {
        std::cerr << "ostrel-service: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
