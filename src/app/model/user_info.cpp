/*
 * Converts the service's user record to and from UserInfo with the JsonFields readers and writers.
 */
#include "user_info.h"

#include "json_fields.h"

using namespace JsonFields;

UserInfo UserInfo::fromJson(const Json &json) {
    UserInfo r;
    r.id = text(json, "id");
    r.username = text(json, "username");
    r.login_at = dateTime(json, "login_at");
    r.state = integer(json, "state");
    r.create_at = dateTime(json, "create_at");
    r.update_at = dateTime(json, "update_at");
    r.show_id = text(json, "show_id");
    // The three counters default to 0 and source and uuid to empty when absent, so they never
    // write back as null, unlike the optional fields.
    r.is_ignore_check = integer(json, "is_ignore_check").value_or(0);
    r.is_kol = integer(json, "is_kol").value_or(0);
    r.net_speed = integer(json, "net_speed").value_or(0);
    r.source = text(json, "source").value_or("");
    r.uuid = text(json, "uuid").value_or("");
    return r;
}

Json UserInfo::toJson() const {
    Json j = Json::object();
    j["id"] = textOrNull(id);
    j["username"] = textOrNull(username);
    // A date was turned into local time on reading, so it writes back at the local offset: the
    // same instant, perhaps with a different offset text.
    j["login_at"] = isoText(login_at);
    j["state"] = state ? Json(*state) : Json(nullptr);
    j["create_at"] = isoText(create_at);
    j["update_at"] = isoText(update_at);
    j["show_id"] = textOrNull(show_id);
    j["is_ignore_check"] = is_ignore_check;
    j["is_kol"] = is_kol;
    j["net_speed"] = net_speed;
    j["source"] = source.toStdString();
    j["uuid"] = uuid.toStdString();
    return j;
}
