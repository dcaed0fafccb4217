#pragma once

#include "model/proxy_node.h"

#include <QByteArray>
#include <QList>

#include <string_view>

// Reads a decrypted catalogue, a JSON array of node objects with thousands of elements.
namespace CatalogueReader {
// One node per element, exactly as parsing the text with the JSON library and building each node with
// ProxyNode::fromJson gives them, in a fraction of the time; a text that reader refuses throws its
// error. Nodes whose `c_json` text writes back unchanged also carry that text.
QList<ProxyNode> read(const QByteArray &plain);

// Whether writing out what `text` parses to gives `text` again: compact, integers only, the escapes the
// JSON library writes. `text` must be valid JSON without repeated keys.
bool isCompactDump(std::string_view text);
} // namespace CatalogueReader
