#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class GlobalService;

// Runs the proxy core: start with the stored configuration, stop, clear the system proxy, select a node.
class CoreService {
public:
    virtual ~CoreService() = default;

    // A new core service whose `init` has started (not waited for); `state` receives the connection
    // status. `libraryName` is the core's file name (the platform's own unless a test names another).
    static std::unique_ptr<CoreService> create(GlobalService &state, const QString &libraryName = {});

    virtual QCoro::Task<CoreService *> init() = 0;
    virtual void setUp() = 0;
    // One status text per status message of the core ("" when a message has none), in arrival order.
    virtual void watchConnectionStatus(QObject *context, std::function<void(const QString &)> onStatus) = 0;
    virtual QCoro::Task<bool> start() = 0;
    virtual void setSystemProxy() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual bool stopCore() = 0;
    virtual QCoro::Task<> clearSystemProxy() = 0;
    virtual QCoro::Task<bool> setProxy() = 0;
    virtual QCoro::Task<bool> selectOutbound(QString group, QString outbound) = 0;
};
