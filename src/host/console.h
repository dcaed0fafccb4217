#pragma once

#include <QString>

#include <cstdio>

// One line of the host's own diagnostics on standard output, written at once.
inline void printLine(const QString &line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}
