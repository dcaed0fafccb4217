#pragma once

#include "model/proxy_node.h"
#include "model/user_info.h"
#include "uitls/json.h"

#include <qcoro/qcorotask.h>

#include <QList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// Obtains the encrypted node catalogue, keeps the last list and builds the core configuration from it.
class ProxyNodeController {
public:
    explicit ProxyNodeController(QList<ProxyNode> nodes = {});
    ~ProxyNodeController();
    ProxyNodeController(const ProxyNodeController &) = delete;
    ProxyNodeController &operator=(const ProxyNodeController &) = delete;

    // The list of the last completed fetch.
    [[nodiscard]] const QList<ProxyNode> &nodes() const { return nodes_; }

    // Forgets the list, so the next fetch asks the mirrors again.
    void clearCache() { nodes_.clear(); }

    // The cached list unless forced or empty; else a fresh fetch. Never fails: no nodes is an empty list.
    QCoro::Task<QList<ProxyNode>> fetchProxyInfo(bool isForce = false);
    // A forced fetch; when nodes came back the configuration is built and stored from them. Errors of
    // the build reach the caller.
    QCoro::Task<QList<ProxyNode>> fetchProxyByQueryType();

    // Merges the nodes into the template and stores the result as the current configuration.
    QCoro::Task<> generatorGlobalPerConfig(QList<ProxyNode> nodes, UserInfo user);
    // The template for the network's location, as a JSON object.
    QCoro::Task<Json> getBaseConfig();

    // Decrypts an envelope {"encrypted", "iv"} and builds one node per element of its plaintext array.
    static QList<ProxyNode> decodeCatalogue(const Json &envelope);

private:
    QCoro::Task<std::optional<Json>> fetchEnvelope(bool fromCN);
    QNetworkAccessManager &mirrorClient();

    QList<ProxyNode> nodes_;
    std::unique_ptr<QNetworkAccessManager> mirrorClient_;
};
