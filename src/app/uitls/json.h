#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// One JSON type everywhere: keys keep their order through a round trip.
using Json = nlohmann::ordered_json;

inline QString jsonText(const Json &value) { return QString::fromStdString(value.dump()); }
inline std::string toStd(const QString &text) { return text.toStdString(); }
