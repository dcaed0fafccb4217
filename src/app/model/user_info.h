/*
 * Holds the signed-in user's record; optional fields stay empty when the service omits them or
 * sends null, while the counters and the two texts fall back to 0 and empty.
 */
#pragma once

#include "uitls/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The signed-in user as the service describes it.
struct UserInfo {
    std::optional<QString> id;
    std::optional<QString> username;
    std::optional<QDateTime> login_at;
    std::optional<qint64> state;
    std::optional<QDateTime> create_at;
    std::optional<QDateTime> update_at;
    std::optional<QString> show_id;
    qint64 is_ignore_check = 0;
    qint64 is_kol = 0;
    qint64 net_speed = 0;
    QString source;
    QString uuid;

    static UserInfo fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    bool operator==(const UserInfo &) const = default;
};
