#pragma once

#include "uitls/json.h"

#include <QString>

#include <optional>

// One node of the catalogue.
struct ProxyNode {
    std::optional<qint64> id;
    std::optional<QString> title;
    std::optional<Json> c_json; // the node's outbound definition
    std::optional<qint64> state;
    std::optional<QString> source;

    // `c_json` arrives as a text holding a JSON object.
    static ProxyNode fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;
};
