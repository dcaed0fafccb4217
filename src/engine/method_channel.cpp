/*
 * Implements routing and method calls: BinaryMessenger keeps the channel-to-handler map in shared
 * state and delivers each send on a later event-loop pass. MethodChannel wraps a typed handler
 * into a byte handler that decodes the call, runs it and encodes a success or error envelope.
 * invokeMethod encodes the call, awaits the messenger's send and decodes the reply. Malformed
 * input, a handler that throws and codec failures are turned into error envelopes or results.
 */
#include "method_channel.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <stdexcept>

namespace {

// Resumes the coroutine from the event loop, so a handler never runs inside its caller's stack.
struct NextLoopPass {
    // Without an application there is no loop to wait for; deliver at once.
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The queued lambda runs only when the loop processes it, after the sender's current stack
        // has unwound.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QByteArray encodeResult(const MethodResult &result) {
    try {
        switch (result.kind) {
        case MethodResult::Kind::Success:
            // The switch returns for each kind; a not-implemented result answers an empty byte
            // array.
            return StandardCodec::encodeSuccessEnvelope(result.value);
        case MethodResult::Kind::Error:
            return StandardCodec::encodeErrorEnvelope(result.code, result.message, result.details);
        case MethodResult::Kind::NotImplemented:
            return {};
        }
    } catch (const std::invalid_argument &e) {
        return StandardCodec::encodeErrorEnvelope(MethodErrorCode::kEncodingFailed, QString::fromUtf8(e.what()));
    }
    return {};
}

QByteArray answer(const MethodChannel::MethodCallHandler &handler, const QByteArray &message) {
    const std::optional<MethodCall> call = StandardCodec::decodeMethodCall(message);
    // An undecodable message is answered without calling the handler.
    if (!call) return StandardCodec::encodeErrorEnvelope(MethodErrorCode::kMalformed, "malformed method call");
    MethodResult result;
    // Only the handler runs inside this try, so a handler failure maps to kHandlerFailed, while
    // encoding its result can only give kEncodingFailed.
    try {
        result = handler(*call);
    } catch (const std::exception &e) {
        return StandardCodec::encodeErrorEnvelope(MethodErrorCode::kHandlerFailed, QString::fromUtf8(e.what()));
    } catch (...) {
        return StandardCodec::encodeErrorEnvelope(MethodErrorCode::kHandlerFailed, "unknown exception");
    }
    return encodeResult(result);
}

} // namespace

struct BinaryMessenger::State {
    QHash<QString, MessageHandler> handlers;
};

// The state is shared so that sends already in flight can still reach handlers after the messenger
// is gone.
BinaryMessenger::BinaryMessenger() : state_(std::make_shared<State>()) {}
BinaryMessenger::~BinaryMessenger() = default;

BinaryMessenger &BinaryMessenger::instance() {
    static BinaryMessenger messenger;
    return messenger;
}

void BinaryMessenger::setMessageHandler(const QString &channel, MessageHandler handler) {
    // Insert replaces any earlier handler for the channel.
    if (handler)
        state_->handlers.insert(channel, std::move(handler));
    else
        state_->handlers.remove(channel);
}

bool BinaryMessenger::hasMessageHandler(const QString &channel) const { return state_->handlers.contains(channel); }

QCoro::Task<std::optional<QByteArray>> BinaryMessenger::send(QString channel, QByteArray message) {
    // Only the shared state is used after the hop, never `this`.
    const std::shared_ptr<State> state = state_;
    // The lookup happens after the hop, so a handler added or removed between send and delivery
    // decides the outcome.
    co_await NextLoopPass{};
    const auto it = state->handlers.constFind(channel);
    if (it == state->handlers.cend()) co_return std::nullopt;
    const MessageHandler handler = *it; // a copy: the handler may replace itself while running
    // An exception from the handler propagates out of the task to the awaiting caller.
    co_return handler(message);
}

MethodChannel::MethodChannel(QString name, BinaryMessenger &messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    // The messenger owns this wrapper and the copy of the handler in it, which is why the handler
    // outlives the channel object.
    messenger_->setMessageHandler(name_, [handler = std::move(handler)](const QByteArray &message) {
        return answer(handler, message);
    });
}

// Parameters are taken by value so the coroutine frame owns them across suspension.
QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    QByteArray message;
    try {
        message = StandardCodec::encodeMethodCall(method, arguments);
    } catch (const std::invalid_argument &e) {
        co_return MethodResult::error(MethodErrorCode::kEncodingFailed, QString::fromUtf8(e.what()));
    }
    // `send` copies what it needs before its first suspension, so this object may go away meanwhile.
    const std::optional<QByteArray> reply = co_await messenger_->send(name_, std::move(message));
    // A missing handler at delivery time yields a not-implemented result.
    if (!reply) co_return MethodResult::notImplemented();
    co_return StandardCodec::decodeEnvelope(*reply);
}
