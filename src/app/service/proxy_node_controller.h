#pragma once

#include "model/proxy_node.h"

#include <QList>

// Obtains the node catalogue and keeps the last list.
class ProxyNodeController {
public:
    explicit ProxyNodeController(QList<ProxyNode> nodes = {}) : nodes_(std::move(nodes)) {}

    [[nodiscard]] const QList<ProxyNode> &nodes() const { return nodes_; }

private:
    QList<ProxyNode> nodes_;
};
