#pragma once

#include "uitls/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The current sign-in: who, with which token, and the proxy user id.
struct LoginInfo {
    QString id;
    QString username;
    QString account;
    qint64 status = 1;
    std::optional<QDateTime> create_at;
    QString token;
    bool is_login_uid = false;
    qint64 device_count = 2;
    QString uuid;

    // Missing keys take their defaults; a key of the wrong type is a format error.
    static LoginInfo fromJson(const Json &json);
    // The stored form: the user name goes under `nickname`.
    [[nodiscard]] Json toJson() const;

    bool operator==(const LoginInfo &) const = default;
};
