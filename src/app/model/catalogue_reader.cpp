#include "catalogue_reader.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

// A fast reader walks the catalogue and each definition; whatever it does not take exactly as the JSON
// library would (floating-point numbers, a field of an unexpected type, a text either reader refuses)
// goes to the JSON library, so both ways give the same nodes and the same errors.
namespace {
using simdjson::dom::element;
using simdjson::dom::element_type;

// Raised inside the fast reader for what it leaves to the JSON library.
struct LeftToLibrary {};

// The JSON library's value for `value`. Notes repeated keys: there the later value takes the earlier
// one's place, so the text does not write back as it was.
void convert(element value, Json &out, bool &repeatedKeys) {
    switch (value.type()) {
    case element_type::OBJECT: {
        const simdjson::dom::object object = value.get_object().value_unsafe();
        out = Json::object();
        auto &members = out.get_ref<Json::object_t &>();
        members.reserve(object.size());
        for (const simdjson::dom::key_value_pair field : object) {
            const std::size_t before = members.size();
            Json &slot = out[std::string(field.key)];
            repeatedKeys |= members.size() == before;
            convert(field.value, slot, repeatedKeys);
        }
        return;
    }
    case element_type::ARRAY: {
        const simdjson::dom::array array = value.get_array().value_unsafe();
        out = Json::array();
        auto &elements = out.get_ref<Json::array_t &>();
        elements.reserve(array.size());
        for (const element item : array) convert(item, elements.emplace_back(), repeatedKeys);
        return;
    }
    case element_type::INT64: {
        // The library keeps a number without a minus sign as unsigned; both write out the same.
        const std::int64_t number = value.get_int64().value_unsafe();
        out = number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
        return;
    }
    case element_type::UINT64: out = value.get_uint64().value_unsafe(); return;
    case element_type::STRING: out = std::string(value.get_string().value_unsafe()); return;
    case element_type::BOOL: out = value.get_bool().value_unsafe(); return;
    case element_type::NULL_VALUE: out = nullptr; return;
    case element_type::DOUBLE: throw LeftToLibrary{}; // its parse of the digits is the one that counts
    }
    throw LeftToLibrary{};
}

std::optional<qint64> integer(element value) {
    if (value.is_null()) return std::nullopt;
    if (value.type() != element_type::INT64) throw LeftToLibrary{};
    return value.get_int64().value_unsafe();
}

std::optional<QString> text(element value) {
    if (value.is_null()) return std::nullopt;
    std::string_view chars;
    if (value.get_string().get(chars)) throw LeftToLibrary{};
    return QString::fromUtf8(chars.data(), static_cast<qsizetype>(chars.size()));
}

void readDefinition(element value, simdjson::dom::parser &parser, ProxyNode &node) {
    node.c_jsonText.reset();
    if (value.is_null()) return node.c_json.reset();
    std::string_view chars;
    if (value.get_string().get(chars)) throw LeftToLibrary{};
    Json definition;
    bool repeatedKeys = false;
    try {
        element root;
        if (parser.parse(chars.data(), chars.size()).get(root)) throw LeftToLibrary{};
        convert(root, definition, repeatedKeys);
    } catch (const LeftToLibrary &) {
        // Floating-point numbers, or numbers beyond 64 bits: the library reads this one definition.
        node.c_json = ProxyNode::parseDefinition(chars);
        return;
    }
    if (!definition.is_object()) throw LeftToLibrary{};
    node.c_json = std::move(definition);
    if (!repeatedKeys && CatalogueReader::isCompactDump(chars)) node.c_jsonText = std::make_shared<const std::string>(chars);
}

QList<ProxyNode> readFast(const QByteArray &plain) {
    simdjson::dom::parser catalogue, definitions;
    // In place when the buffer has the slack the parser reads past the end, else from its own copy.
    const bool padded = plain.capacity() - plain.size() >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    element root;
    simdjson::dom::array array;
    if (catalogue.parse(plain.constData(), static_cast<std::size_t>(plain.size()), !padded).get(root) ||
        root.get_array().get(array)) {
        throw LeftToLibrary{};
    }
    QList<ProxyNode> nodes;
    nodes.reserve(static_cast<qsizetype>(array.size()));
    for (const element item : array) {
        simdjson::dom::object object;
        if (item.get_object().get(object)) throw LeftToLibrary{};
        ProxyNode &node = nodes.emplace_back();
        // A repeated key's last value counts, as with the library.
        for (const simdjson::dom::key_value_pair field : object) {
            if (field.key == "id") node.id = integer(field.value);
            else if (field.key == "title") node.title = text(field.value);
            else if (field.key == "c_json") readDefinition(field.value, definitions, node);
            else if (field.key == "state") node.state = integer(field.value);
            else if (field.key == "source") node.source = text(field.value);
        }
    }
    return nodes;
}

QList<ProxyNode> readWithLibrary(const QByteArray &plain) {
    const Json array = Json::parse(plain.begin(), plain.end());
    if (!array.is_array()) throw std::invalid_argument("catalogue is not a JSON array");
    QList<ProxyNode> nodes;
    nodes.reserve(static_cast<qsizetype>(array.size()));
    for (const Json &element : array) nodes.append(ProxyNode::fromJson(element));
    return nodes;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

namespace CatalogueReader {

QList<ProxyNode> read(const QByteArray &plain) {
    // On a text the fast reader does not take, the library reads it all: same nodes, or the same error.
    try {
        return readFast(plain);
    } catch (const LeftToLibrary &) {
    } catch (const Json::exception &) {
    } catch (const std::invalid_argument &) {
    }
    return readWithLibrary(plain);
}

bool isCompactDump(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const char c = text[i];
        if (c == '"') {
            // The library writes these escapes as they are, and \u only for other control characters.
            for (++i; text[i] != '"'; ++i) {
                if (text[i] != '\\') continue;
                switch (text[++i]) {
                case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': break;
                default: return false;
                }
            }
            ++i;
        } else if (c == '-' || isDigit(c)) {
            if (c == '-' && text[i + 1] == '0') return false; // written as 0
            for (++i; i < size && isDigit(text[i]); ++i) {
            }
            if (i < size && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return false;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace CatalogueReader
