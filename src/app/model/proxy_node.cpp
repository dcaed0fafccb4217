/*
 * Converts a catalogue node between service JSON and ProxyNode. Its c_json field arrives as a text
 * holding a JSON object and is written back out as that object itself; fromJson never fills
 * c_jsonText.
 */
#include "proxy_node.h"

#include "json_fields.h"

using namespace JsonFields;

ProxyNode ProxyNode::fromJson(const Json &json) {
    ProxyNode node;
    node.id = integer(json, "id");
    node.title = text(json, "title");
    // find gives null for a missing or null c_json, leaving the definition empty.
    if (const Json *raw = find(json, "c_json")) {
        if (!raw->is_string()) throw std::invalid_argument("field c_json is not a text");
        node.c_json = parseDefinition(raw->get_ref<const std::string &>());
    }
    node.state = integer(json, "state");
    node.source = text(json, "source");
    return node;
}

Json ProxyNode::parseDefinition(std::string_view text) {
    // Json::parse throws on text that is not JSON; the check below throws for any value that is
    // not an object.
    Json parsed = Json::parse(text);
    if (!parsed.is_object()) throw std::invalid_argument("field c_json is not a JSON object");
    return parsed;
}

Json ProxyNode::toJson() const {
    Json j = Json::object();
    j["id"] = id ? Json(*id) : Json(nullptr);
    j["title"] = textOrNull(title);
    j["c_json"] = c_json ? *c_json : Json(nullptr);
    j["state"] = state ? Json(*state) : Json(nullptr);
    j["source"] = textOrNull(source);
    return j;
}
