/*
 * Writes timestamped records to stderr while the printing flag is set. The flag starts off in
 * release builds and can be switched at run time. Console lines go to stdout in every build and
 * are flushed straight away.
 */
#include "log.h"

#include <QDateTime>

#include <cstdio>

namespace {
#ifdef OSTREL_RELEASE_BUILD
bool printing = false;
#else
bool printing = true;
#endif

void write(const char *level, const QString &text) {
    if (!printing) return;
    // Each record reads "<local ISO time with milliseconds> <level> <text>", ending in a newline.
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + level + ' ' +
                            text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}
} // namespace

void Log::debug(const QString &text) const { write("DEBUG", text); }
void Log::info(const QString &text) const { write("INFO", text); }
void Log::warning(const QString &text) const { write("WARN", text); }
void Log::error(const QString &text) const { write("ERROR", text); }

void Log::console(const QString &text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed so a console line appears at once even when stdout is buffered, for example when
    // piped.
    std::fflush(stdout);
}

bool Log::enabled() { return printing; }
void Log::setEnabled(bool enabled) { printing = enabled; }

// A single instance, constructed on first use and shared by every caller.
const Log &log() {
    static const Log instance;
    return instance;
}
