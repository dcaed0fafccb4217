#pragma once

#include "engine_export.h"
#include "standard_codec.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Routes byte messages to the handler registered under a channel name. Used from the UI thread.
class OSTREL_ENGINE_EXPORT BinaryMessenger {
public:
    using MessageHandler = std::function<QByteArray(const QByteArray &)>;

    BinaryMessenger();
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger &) = delete;
    BinaryMessenger &operator=(const BinaryMessenger &) = delete;

    static BinaryMessenger &instance();

    // Replaces the channel's handler; an empty function removes it.
    void setMessageHandler(const QString &channel, MessageHandler handler);
    [[nodiscard]] bool hasMessageHandler(const QString &channel) const;

    // Delivers on a later pass of the event loop, never inside the caller's stack, and answers the
    // handler's reply, or nullopt when the channel has no handler at delivery time. An exception the
    // handler throws reaches the awaiting caller. Messages already in flight are still delivered if
    // the messenger is destroyed meanwhile.
    QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Named method calls over a messenger. Arguments and results are encoded with StandardCodec both ways,
// so the two sides never share memory (and integers arrive as qint64).
class OSTREL_ENGINE_EXPORT MethodChannel {
public:
    using MethodCallHandler = std::function<MethodResult(const MethodCall &)>;

    explicit MethodChannel(QString name, BinaryMessenger &messenger = BinaryMessenger::instance());

    [[nodiscard]] const QString &name() const { return name_; }

    // Answers calls on this channel; an empty function removes the handler. The handler stays
    // registered after this object is gone. A handler that throws answers an error with code
    // MethodErrorCode::kHandlerFailed and the exception text; a result the codec cannot carry answers
    // MethodErrorCode::kEncodingFailed.
    void setMethodCallHandler(MethodCallHandler handler);

    // Not implemented when no handler is registered. Arguments the codec cannot carry give
    // MethodErrorCode::kEncodingFailed without sending anything. This object may be destroyed while
    // the call is in flight.
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

private:
    QString name_;
    BinaryMessenger *messenger_;
};
