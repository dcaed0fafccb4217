/*
 * Turns a reply body into the envelope and formats it for logs; fromJson throws on a body that is
 * not a JSON object.
 */
#include "base_response.h"

#include "model/json_fields.h"

BaseResponse BaseResponse::fromJson(const Json &json) {
    if (!json.is_object()) throw std::invalid_argument("reply is not a JSON object");
    BaseResponse r;
    // A missing code reads as 0, so such a reply counts as ok().
    r.code = JsonFields::integer(json, "code").value_or(0);
    r.message = JsonFields::text(json, "message");
    if (const auto it = json.find("data"); it != json.end() && !it->is_null()) r.data = *it;
    return r;
}

QString BaseResponse::toString() const {
    return QStringLiteral("BaseResponse{_status: %1, _message: %2, _data: %3}")
        .arg(code)
        .arg(messageText(), data ? jsonText(*data) : QStringLiteral("null"));
}
