#pragma once

#include "uitls/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One node of the catalogue.
struct ProxyNode {
    std::optional<qint64> id;
    std::optional<QString> title;
    std::optional<Json> c_json; // the node's outbound definition
    std::optional<qint64> state;
    std::optional<QString> source;
    // The text `c_json` came from when writing `c_json` out gives that same text again, so the
    // configuration builder can copy it instead of writing thousands of definitions anew. Empty when not
    // known; whoever replaces `c_json` of a decoded node resets it.
    std::shared_ptr<const std::string> c_jsonText{};

    // `c_json` arrives as a text holding a JSON object.
    static ProxyNode fromJson(const Json &json);
    // The definition a `c_json` text holds; throws when it is not JSON or not an object.
    static Json parseDefinition(std::string_view text);
    [[nodiscard]] Json toJson() const;
};
