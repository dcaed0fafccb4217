#pragma once

#include <cstdio>
#include <string>

// Collects what the process writes to one of its standard streams while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(std::FILE *stream = stderr);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    // Stops capturing and answers what was written.
    std::string finish();

private:
    std::FILE *stream_;
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

using CapturedStderr = CapturedOutput;
