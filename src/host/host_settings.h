#pragma once

#include <QString>

// The host's tool paths. Each can be overridden by its environment variable so tests run fake tools;
// they are read at every use, so a test may change them between calls.
struct HostSettings {
    QString networksetup; // OSTREL_NETWORKSETUP: the network services tool
    QString osascript;    // OSTREL_OSASCRIPT: the script runner used to ask for administrator rights

    // Built-in defaults overridden by the environment, read now.
    static HostSettings current();
};
