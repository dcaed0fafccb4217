/*
 * Points a stream's descriptor at a temporary file until finish restores it and returns the
 * captured text. A second finish does nothing.
 */
#include "captured_output.h"

#include <unistd.h>

CapturedOutput::CapturedOutput(std::FILE *stream) : stream_(stream) {
    // Flushing first keeps earlier buffered text out of the capture.
    std::fflush(stream_);
    saved_ = dup(fileno(stream_));
    file_ = std::tmpfile();
    dup2(fileno(file_), fileno(stream_));
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish() {
    if (!file_) return {};
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
}
