#pragma once

#include "engine/clock.h"
#include "service/core_service.h"
#include "service/global_service.h"

#include <QStringList>

#include <functional>

// A core service for service and screen tests: it starts as told, records what it is asked, and takes
// a second of the engine clock to stop, so work that stops it really suspends there.
class ScriptedCore final : public CoreService {
public:
    explicit ScriptedCore(GlobalService &state) : state_(state) {}

    // Runs at each start: true starts, false refuses; it may throw.
    std::function<bool()> onStart = [] { return true; };
    // Whether a start that succeeded reports the status Started.
    bool reportsStarted = true;
    bool acceptsSelection = true;
    int starts = 0;
    int stops = 0;
    int clears = 0;
    QStringList selections; // "group:outbound"

    QCoro::Task<CoreService *> init() override { co_return this; }
    void setUp() override {}
    void watchConnectionStatus(QObject *, std::function<void(const QString &)>) override {}
    QCoro::Task<bool> start() override {
        ++starts;
        const bool started = onStart();
        if (started && reportsStarted) setSystemProxy();
        co_return started;
    }
    void setSystemProxy() override {
        state_.isConnected.force(true);
        state_.connectionStatus.force(QStringLiteral("Started"));
    }
    QCoro::Task<> stop() override {
        co_await clearSystemProxy();
        co_await sleepFor(std::chrono::seconds(1));
        ++stops;
    }
    bool stopCore() override { return true; }
    QCoro::Task<> clearSystemProxy() override {
        ++clears;
        state_.isConnected.force(false);
        state_.connectionStatus.force(QStringLiteral("Stopped"));
        co_return;
    }
    QCoro::Task<bool> setProxy() override { co_return true; }
    QCoro::Task<bool> selectOutbound(QString group, QString outbound) override {
        selections.append(group + ':' + outbound);
        co_return acceptsSelection;
    }

private:
    GlobalService &state_;
};
