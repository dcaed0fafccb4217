/*
 * Declares a CoreService implementation built around a library named at construction, held as a
 * NativeLibrary, with a ReceivePort for status and a list of string status watchers. The public
 * methods are the CoreService overrides for start-up, connection, system proxy and outbound
 * selection, plus getters for the directories the class stores.
 */
#pragma once

#include "core_service.h"

#include "engine/subscribers.h"

#include <QString>

class NativeLibrary;
class ReceivePort;

class SingBoxServicePc final : public CoreService {
public:
    SingBoxServicePc(GlobalService &state, QString libraryName);
    ~SingBoxServicePc() override;

    QCoro::Task<CoreService *> init() override;
    void setUp() override;
    void watchConnectionStatus(QObject *context, std::function<void(const QString &)> onStatus) override;
    QCoro::Task<bool> start() override;
    void setSystemProxy() override;
    QCoro::Task<> stop() override;
    bool stopCore() override;
    QCoro::Task<> clearSystemProxy() override;
    QCoro::Task<bool> setProxy() override;
    QCoro::Task<bool> selectOutbound(QString group, QString outbound) override;

    [[nodiscard]] const QString &baseDir() const { return baseDir_; }
    [[nodiscard]] const QString &workingDir() const { return workingDir_; }
    [[nodiscard]] const QString &tempDir() const { return tempDir_; }
    // True only while _box holds a library object; box() is the private accessor to that same
    // object.
    [[nodiscard]] bool hasLibrary() const { return _box != nullptr; }
    // The native number of the status port; 0 before set-up.
    [[nodiscard]] std::int64_t statusPort() const;

private:
    void _initCore();
    NativeLibrary &box() const;

    GlobalService &state_;
    QString libraryName_;
    QString supportDir_;
    QString baseDir_;
    QString workingDir_;
    QString tempDir_;
    std::unique_ptr<ReceivePort> _statusReceiver;
    std::unique_ptr<NativeLibrary> _box;
    // Watchers receive each status string as a const reference, so a watcher that needs it later
    // must copy it.
    Subscribers<const QString &> statusWatchers_;
    QString reportedFallbackError_;
};
