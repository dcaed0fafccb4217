/*
 * Converts the sign-in record between service JSON and LoginInfo, absent fields taking the
 * struct's defaults.
 */
#include "login_info.h"

#include "json_fields.h"

using namespace JsonFields;

LoginInfo LoginInfo::fromJson(const Json &json) {
    LoginInfo r;
    r.id = text(json, "id").value_or("");
    r.username = text(json, "username").value_or("");
    r.account = text(json, "account").value_or("");
    // An absent status gives 1 and an absent device_count gives 2, the same values as the struct's
    // initialisers.
    r.status = integer(json, "status").value_or(1);
    r.create_at = dateTime(json, "create_at");
    r.token = text(json, "token").value_or("");
    r.is_login_uid = boolean(json, "is_login_uid").value_or(false);
    r.device_count = integer(json, "device_count").value_or(2);
    r.uuid = text(json, "uuid").value_or("");
    return r;
}

Json LoginInfo::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["nickname"] = username.toStdString();
    j["account"] = account.toStdString();
    j["status"] = status;
    // Only create_at can write out as null; every other field always writes a value.
    j["create_at"] = isoText(create_at);
    j["token"] = token.toStdString();
    j["is_login_uid"] = is_login_uid;
    j["device_count"] = device_count;
    j["uuid"] = uuid.toStdString();
    return j;
}
