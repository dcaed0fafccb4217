#pragma once

#include "engine/event_bus.h"
#include "engine/observable.h"

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CoreService;

// State several screens and services share: connection status, page, delays, the core service and
// the event bus.
class GlobalService : public QObject {
    Q_OBJECT
public:
    GlobalService();
    ~GlobalService() override;

    EventBus eventBus;
    Observable<int> pageIndex{0};
    std::unique_ptr<CoreService> coreService;
    Observable<bool> isConnected{false};
    Observable<QString> connectionStatus{QStringLiteral("Stopped")};
    Observable<QMap<QString, int>> nodeDelays;
    bool hasNewVersion = false;

    QCoro::Task<GlobalService *> init();
    void initLoading();
    QCoro::Task<> listenCoreConnection();
    void listenNet();
    // Reacts to one connectivity report (the kinds of the machine's current connections).
    void onConnectivity(const QStringList &kinds);
    QCoro::Task<> checkVersion();
    // Whether the network (or else the account) is in mainland China; never fails.
    QCoro::Task<bool> isFromCN();

    // The application's own version, from the package information.
    static QString ownVersion();
};
