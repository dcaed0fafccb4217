#include "proxy_node_controller.h"

#include "api/requests.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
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
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Stands for the account's proxy user id in the catalogue and the templates.
constexpr auto placeholderId = "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d";
constexpr auto mirrorLimit = 3s;

QString envelopeText(const Json &envelope, const char *key) {
    const auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string()) throw std::invalid_argument(std::string("envelope has no text ") + key);
    return QString::fromStdString(it->get<std::string>());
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

// Over the whole text. An id that JSON would have to escape would break the text, so it ends the build
// as the parse of a broken text would; any other id keeps the text compact, valid JSON.
void replacePlaceholder(std::string &text, const std::string &id) {
    if (std::any_of(id.begin(), id.end(), [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
        throw std::invalid_argument("the account's proxy user id cannot stand in a configuration text");
    }
    const std::string placeholder = placeholderId;
    std::string replaced;
    replaced.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        replaced.append(text, from, at - from).append(id);
        from = at + placeholder.size();
    }
    text = std::move(replaced.append(text, from));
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
    const QByteArray plain = CrytoUtils::decryptAESToUtf8(envelopeText(envelope, "encrypted"), envelopeText(envelope, "iv"));
    const Json array = Json::parse(plain.begin(), plain.end());
    if (!array.is_array()) throw std::invalid_argument("catalogue is not a JSON array");
    QList<ProxyNode> nodes;
    nodes.reserve(static_cast<qsizetype>(array.size()));
    for (const Json &element : array) nodes.append(ProxyNode::fromJson(element));
    return nodes;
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
    const auto outbounds = config.find("outbounds");
    if (outbounds != config.end() && outbounds->is_array()) {
        // The core refuses a configuration in which two outbounds share a tag, so a node may take neither
        // a tag of the template nor a region group's, and only the first node of a title is kept.
        QSet<QString> taken;
        for (const Json &element : *outbounds)
            if (element.is_object() && element.value("tag", Json()).is_string())
                taken.insert(QString::fromStdString(element["tag"].get<std::string>()));
        for (const ProxyNode &node : nodes) taken.insert(groupTag(node));

        Json nodeOutbounds = Json::array();
        std::vector<Group> groups; // in creation sequence
        QHash<QString, std::size_t> groupIndex;
        for (const ProxyNode &node : nodes) {
            if (taken.contains(*node.title)) {
                log().warning(QStringLiteral("node left out: its title %1 is already a tag").arg(*node.title));
                continue;
            }
            taken.insert(*node.title);
            Json outbound = *node.c_json;
            if (outbound.value("type", Json()) == "hysteria2") {
                outbound["down_mbps"] = rate;
                outbound["up_mbps"] = rate;
            }
            nodeOutbounds.push_back(std::move(outbound));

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
        for (Json &outbound : nodeOutbounds) outbounds->push_back(std::move(outbound));
    }

    std::string text = config.dump();
    if (const QString id = CacheUtils::getUUID(); !id.isEmpty()) replacePlaceholder(text, id.toStdString());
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
