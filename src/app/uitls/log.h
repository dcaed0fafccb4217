#pragma once

#include <QString>

// The process-wide log. Records print only in development builds; `console` lines print in every build.
class Log {
public:
    void debug(const QString &text) const;
    void info(const QString &text) const;
    void warning(const QString &text) const;
    void error(const QString &text) const;

    // A diagnostic that appears in every build.
    static void console(const QString &text);
    // Whether records are printed (development builds); tests may turn it on.
    static bool enabled();
    static void setEnabled(bool enabled);
};

const Log &log();
