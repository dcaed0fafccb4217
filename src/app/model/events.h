#pragma once

#include <QString>

// Fired after every sign-in, periodic refresh and network that comes up.
struct LoginEvent {
    QString message = QStringLiteral("login_success");
};

// A user record was fetched.
struct UpdateUserInfoEvent {};

// A notice to raise: "welcome" or the force-offline message.
struct TipsInfoEvent {
    QString message;
};

// The stored current node changed without the node selection screen (a region the catalogue lacks gave way).
struct CurrentNodeChangedEvent {};
