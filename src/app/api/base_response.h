#pragma once

#include "uitls/json.h"

#include <QString>

#include <optional>

// The envelope of every service reply; success is `code` 0, a transport failure is code 99999.
struct BaseResponse {
    qint64 code = 0;
    std::optional<QString> message;
    std::optional<Json> data;

    static constexpr qint64 failureCode = 99999;

    // From a reply body; throws when the body is not a JSON object or a field has the wrong type.
    static BaseResponse fromJson(const Json &json);
    [[nodiscard]] QString messageText() const { return message.value_or(QString()); }
    [[nodiscard]] bool ok() const { return code == 0; }
    // "BaseResponse{_status: …, _message: …, _data: …}" for log lines.
    [[nodiscard]] QString toString() const;
};
