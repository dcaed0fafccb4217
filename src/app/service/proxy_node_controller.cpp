#include "proxy_node_controller.h"

#include "api/requests.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "model/catalogue_reader.h"
#include "service/global_service.h"
#include "service/user_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/core_domain.h"
#include "uitls/cryto_utils.h"
#include "uitls/log.h"
#include "uitls/plain_http.h"

#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Stands for the account's proxy user id in the catalogue and the templates.
constexpr auto placeholderId = "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d";
constexpr auto mirrorLimit = 3s;

std::string_view envelopeText(const Json &envelope, const char *key) {
    const auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string()) throw std::invalid_argument(std::string("envelope has no text ") + key);
    return it->get_ref<const std::string &>();
}

// An absent or null value is an empty envelope; anything but an object is the wrong kind of body.
Json envelopeFrom(const Json &value, const char *source) {
    if (value.is_null()) return Json::object();
    if (!value.is_object()) throw std::invalid_argument(std::string(source) + " is not a JSON object");
    return value;
}

QCoro::Task<bool> isFromCN() {
    co_return co_await ServiceRegistry::instance().get<GlobalService>().isFromCN();
}

// Copies texts with every placeholder replaced by the account's proxy user id; without an id, as they
// are. An id that JSON would have to escape would break the text, so it ends the build as the parse of a
// broken text would; any other id keeps the text compact, valid JSON.
class PlaceholderReplacer {
public:
    explicit PlaceholderReplacer(std::string id) : id_(std::move(id)) {
        if (std::any_of(id_.begin(), id_.end(), [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
            throw std::invalid_argument("the account's proxy user id cannot stand in a configuration text");
        }
    }

    // A placeholder never spans two appended parts: those meet at JSON punctuation, which it lacks.
    void append(std::string &out, std::string_view text) const {
        if (id_.empty()) {
            out.append(text);
            return;
        }
        const char *from = text.data();
        const char *end = text.data() + text.size();
        for (const char *at = std::search(from, end, searcher_); at != end; at = std::search(from, end, searcher_)) {
            out.append(from, at).append(id_);
            from = at + placeholder_.size();
        }
        out.append(from, end);
    }

private:
    std::string id_;
    std::string_view placeholder_ = placeholderId;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_{placeholder_.begin(), placeholder_.end()};
};

// The value of a top-level key in a compact object text, as the range it takes.
struct Span {
    std::size_t from = 0, to = 0;
};

std::size_t skipString(std::string_view text, std::size_t at) { // at the opening quote; answers past the closing one
    for (++at; text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
    return at + 1;
}

// Past the value that starts at `at`, at the comma or bracket after it.
std::size_t skipValue(std::string_view text, std::size_t at) {
    int depth = 0;
    do {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++at;
    } while (depth > 0 || (text[at] != ',' && text[at] != '}' && text[at] != ']'));
    return at;
}

std::optional<Span> topLevelValue(std::string_view object, std::string_view quotedKey) {
    for (std::size_t at = 1; object[at] == '"';) {
        const std::size_t keyEnd = skipString(object, at);
        const std::size_t valueEnd = skipValue(object, keyEnd + 1);
        if (object.substr(at, keyEnd - at) == quotedKey) return Span{keyEnd + 1, valueEnd};
        if (object[valueEnd] != ',') break;
        at = valueEnd + 1;
    }
    return std::nullopt;
}

// A compact hysteria2 definition with both rates set as the JSON library sets them: a key that is there
// keeps its place, a missing one is added at the end, down before up.
std::string withRates(std::string_view object, const std::string &rate) {
    std::optional<Span> down = topLevelValue(object, R"("down_mbps")");
    std::optional<Span> up = topLevelValue(object, R"("up_mbps")");
    std::vector<Span> values;
    for (const auto &span : {down, up})
        if (span) values.push_back(*span);
    std::sort(values.begin(), values.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    std::string text;
    std::size_t from = 0;
    for (const Span &value : values) {
        text.append(object, from, value.from - from).append(rate);
        from = value.to;
    }
    text.append(object, from, object.size() - 1 - from); // all but the closing brace
    bool empty = text.size() == 1;
    for (const auto &[span, key] : {std::pair{down, R"("down_mbps":)"}, std::pair{up, R"("up_mbps":)"}}) {
        if (span) continue;
        text.append(empty ? "" : ",").append(key).append(rate);
        empty = false;
    }
    return text.append("}");
}

bool isHysteria2(const Json &definition) {
    const auto type = definition.find("type");
    return type != definition.end() && *type == "hysteria2";
}

// A node's outbound as text: its catalogue text where that writes back unchanged, else written anew.
void appendOutbound(std::string &out, const ProxyNode &node, qint64 rate, const PlaceholderReplacer &replacer) {
    const bool setRates = isHysteria2(*node.c_json);
    if (node.c_jsonText) {
        if (setRates) replacer.append(out, withRates(*node.c_jsonText, std::to_string(rate)));
        else replacer.append(out, *node.c_jsonText);
        return;
    }
    Json outbound = *node.c_json;
    if (setRates) {
        outbound["down_mbps"] = rate;
        outbound["up_mbps"] = rate;
    }
    replacer.append(out, outbound.dump());
}

// Stands where the node outbounds go in the text the JSON library writes for the rest.
constexpr auto nodesMark = "\x01ostrel-nodes\x01";

// The configuration as text, the nodes' outbounds at the end of `outbounds`. The library writes the
// template and the groups; a catalogue of thousands of nodes is copied in from the definitions' texts.
std::string configText(Json &config, Json &outbounds, const std::vector<const ProxyNode *> &nodes, qint64 rate,
                       const PlaceholderReplacer &replacer) {
    std::string text;
    if (!nodes.empty()) {
        outbounds.push_back(nodesMark);
        const std::string skeleton = config.dump();
        outbounds.erase(outbounds.end() - 1);
        const std::string mark = Json(nodesMark).dump();
        const std::size_t at = skeleton.find(mark);
        if (at != std::string::npos && skeleton.find(mark, at + 1) == std::string::npos) {
            std::size_t size = skeleton.size();
            for (const ProxyNode *node : nodes) size += (node->c_jsonText ? node->c_jsonText->size() : 256) + 32;
            text.reserve(size);
            replacer.append(text, std::string_view(skeleton).substr(0, at));
            for (const ProxyNode *node : nodes) {
                if (node != nodes.front()) text += ',';
                appendOutbound(text, *node, rate, replacer);
            }
            replacer.append(text, std::string_view(skeleton).substr(at + mark.size()));
            return text;
        }
        // The template holds the mark itself: every outbound goes through the library.
        for (const ProxyNode *node : nodes) {
            std::string outbound;
            appendOutbound(outbound, *node, rate, PlaceholderReplacer(std::string()));
            outbounds.push_back(Json::parse(outbound));
        }
    }
    replacer.append(text, config.dump());
    return text;
}

struct Group {
    QString tag;
    Json outbounds = Json::array();
};

QString groupTag(const ProxyNode &node) { return node.source.value_or(QString()) + QStringLiteral("-auto"); }
} // namespace

ProxyNodeController::ProxyNodeController(QList<ProxyNode> nodes) : nodes_(std::move(nodes)) {}
ProxyNodeController::~ProxyNodeController() = default;

QNetworkAccessManager &ProxyNodeController::mirrorClient() {
    if (!mirrorClient_) mirrorClient_ = std::make_unique<QNetworkAccessManager>();
    return *mirrorClient_;
}

QCoro::Task<QList<ProxyNode>> ProxyNodeController::fetchProxyInfo(bool isForce) {
    // co_return of a named member would move it out (QCoro's return_value), so the cache is copied.
    if (!isForce && !nodes_.isEmpty()) co_return QList<ProxyNode>(nodes_);
    try {
        const bool fromCN = co_await isFromCN();
        std::optional<Json> mirrored = co_await fetchEnvelope(fromCN);
        if (!mirrored) co_return {}; // no mainland mirror address: the cache stays
        Json envelope = std::move(*mirrored);
        if (envelope.empty()) {
            const BaseResponse response = co_await ProxyRequest::getProxyList();
            if (response.ok()) envelope = envelopeFrom(response.data.value_or(Json()), "service catalogue");
            log().debug(QStringLiteral("loading form server cdn"));
        }
        if (envelope.empty()) {
            LoadingOverlay::instance().showError(QStringLiteral("Net Error, Try Again"));
            co_return {};
        }
        nodes_ = decodeCatalogue(envelope);
        co_return QList<ProxyNode>(nodes_);
    } catch (const std::exception &e) {
        log().debug(QStringLiteral("loading fail: ") + e.what());
        nodes_.clear();
        co_return {};
    }
}

// The envelope from a mirror, empty when the mirror gave none; nothing when the service names no
// mainland mirror. A failing global mirror throws.
QCoro::Task<std::optional<Json>> ProxyNodeController::fetchEnvelope(bool fromCN) {
    Json envelope = Json::object();
    if (fromCN) {
        const BaseResponse response = co_await CommonRequest::getConfigPath();
        const QString address = response.ok() && response.data && response.data->is_string()
                                    ? QString::fromStdString(response.data->get<std::string>())
                                    : QString();
        if (address.isEmpty()) co_return std::nullopt;
        log().info(QStringLiteral("get config path: ") + address);
        const PlainReply reply = co_await plainGet(&mirrorClient(), QUrl(address), mirrorLimit, TimeLimit::Idle);
        if (!reply.failed() && reply.status == 200) {
            // Whatever this mirror gets wrong, the service is asked next.
            try {
                envelope = envelopeFrom(Json::parse(reply.body.begin(), reply.body.end()), "mirror body");
            } catch (const std::exception &) {
                envelope = Json::object();
            }
        }
        log().debug(QStringLiteral("loading form ali cdn"));
    } else {
        const PlainReply reply =
            co_await plainGet(&mirrorClient(), QUrl(Settings::get().mirrorUrl), mirrorLimit, TimeLimit::Idle);
        if (reply.failed()) throw std::runtime_error(reply.error.toStdString());
        if (reply.status == 200) envelope = envelopeFrom(Json::parse(reply.body.begin(), reply.body.end()), "mirror body");
        log().debug(QStringLiteral("loading form cp cdn"));
    }
    co_return envelope;
}

QList<ProxyNode> ProxyNodeController::decodeCatalogue(const Json &envelope) {
    return CatalogueReader::read(CrytoUtils::decryptAESToUtf8(envelopeText(envelope, "encrypted"), envelopeText(envelope, "iv")));
}

QCoro::Task<QList<ProxyNode>> ProxyNodeController::fetchProxyByQueryType() {
    UserController *users = UserController::to();
    if (!users) throw std::logic_error("no user controller registered");
    const UserInfo user = co_await users->getUserInfo();
    const QList<ProxyNode> nodes = co_await fetchProxyInfo(true);
    if (!nodes.isEmpty()) co_await generatorGlobalPerConfig(nodes, user);
    co_return nodes;
}

QCoro::Task<> ProxyNodeController::generatorGlobalPerConfig(QList<ProxyNode> nodes, UserInfo user) {
    const qint64 rate = user.net_speed != 0 ? user.net_speed : 5;
    for (const ProxyNode &node : nodes) {
        if (!node.c_json) throw std::invalid_argument("node without c_json");
        if (!node.title) throw std::invalid_argument("node without title");
    }

    Json config = co_await getBaseConfig();
    const PlaceholderReplacer replacer(CacheUtils::getUUID().toStdString());
    std::string text;
    const auto outbounds = config.find("outbounds");
    if (outbounds != config.end() && outbounds->is_array()) {
        // The core refuses a configuration in which two outbounds share a tag, so a node may take neither
        // a tag of the template nor a region group's, and only the first node of a title is kept.
        QSet<QString> taken;
        for (const Json &element : *outbounds)
            if (element.is_object() && element.value("tag", Json()).is_string())
                taken.insert(QString::fromStdString(element["tag"].get<std::string>()));
        for (const ProxyNode &node : nodes) taken.insert(groupTag(node));

        std::vector<const ProxyNode *> kept;
        kept.reserve(static_cast<std::size_t>(nodes.size()));
        std::vector<Group> groups; // in creation sequence
        QHash<QString, std::size_t> groupIndex;
        for (const ProxyNode &node : nodes) {
            if (taken.contains(*node.title)) {
                log().warning(QStringLiteral("node left out: its title %1 is already a tag").arg(*node.title));
                continue;
            }
            taken.insert(*node.title);
            kept.push_back(&node);

            const QString tag = groupTag(node);
            auto found = groupIndex.constFind(tag);
            if (found == groupIndex.cend()) {
                found = groupIndex.insert(tag, groups.size());
                groups.push_back(Group{tag, Json::array()});
            }
            groups[*found].outbounds.push_back(node.title->toStdString());
        }

        for (Json &element : *outbounds) {
            if (!element.is_object() || element.value("tag", Json()) != "select") continue;
            const auto members = element.find("outbounds");
            if (members == element.end() || !members->is_array()) continue;
            for (const Group &group : groups) members->push_back(group.tag.toStdString());
        }
        for (const Group &group : groups) {
            outbounds->push_back(Json{{"tag", group.tag.toStdString()},
                                      {"type", "urltest"},
                                      {"outbounds", group.outbounds},
                                      {"tolerance", 50},
                                      {"interrupt_exist_connections", true}});
        }
        text = configText(config, *outbounds, kept, rate, replacer);
    } else {
        replacer.append(text, config.dump());
    }
    co_await CacheUtils::setCurrentConfig(QString::fromStdString(co_await CoreDomain::addDomainSuffixCompact(std::move(text))));
}

QCoro::Task<Json> ProxyNodeController::getBaseConfig() {
    const QString name = co_await isFromCN() ? QStringLiteral("cn-mac.json") : QStringLiteral("g.json");
    log().debug(QStringLiteral("jsonName: ") + name);
    QFile asset(QStringLiteral(":/assets/config/") + name);
    if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read template " + name.toStdString());
    const QByteArray text = asset.readAll();
    Json config = Json::parse(text.begin(), text.end());
    if (!config.is_object()) throw std::invalid_argument("template " + name.toStdString() + " is not a JSON object");
    co_return config;
}
