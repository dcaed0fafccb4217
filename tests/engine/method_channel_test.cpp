/*
 * Tests a method channel that carries named calls and their arguments over a binary messenger to
 * the handler registered under the same channel name. The standard codec encodes both the call and
 * the reply. A reply is a success value, an error with code, message and details, or
 * not-implemented. Each call is awaited with QCoro::waitFor, which runs the event loop until the
 * coroutine returned by invokeMethod finishes. Tests cover handler exceptions and unencodable
 * values turning into error replies, values being copied, delivery only through the event loop,
 * malformed call bytes, and calls that outlive their channel and messenger.
 */
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace {

// Each test gets its own messenger so handlers never leak between tests.
class MethodChannelTest : public ::testing::Test {
protected:
    // Blocks until the reply arrives. arguments defaults to a null QVariant.
    MethodResult call(const QString &method, const QVariant &arguments = {}) {
        return QCoro::waitFor(channel.invokeMethod(method, arguments));
    }

    // Declared before channel, so the messenger is built first and destroyed last.
    BinaryMessenger messenger;
    MethodChannel channel{"test/channel", messenger};
};

TEST_F(MethodChannelTest, HandlerAnswersWithAValue) {
    channel.setMethodCallHandler([](const MethodCall &c) {
        return MethodResult::success(QVariantMap{{"method", c.method}, {"args", c.arguments}});
    });
    const MethodResult r = call("echo", QVariantMap{{"port", 7890}});
    // On failure, the error code and message are printed.
    ASSERT_TRUE(r.isSuccess()) << r.code.toStdString() << ": " << r.message.toStdString();
    const QVariantMap value = r.value.toMap();
    EXPECT_EQ(value.value("method"), "echo");
    const QVariant port = value.value("args").toMap().value("port");
    // port was sent as an int but comes back as qint64.
    EXPECT_EQ(port.typeId(), QMetaType::LongLong); // integers always arrive as qint64
    EXPECT_EQ(port.toLongLong(), 7890);
}

TEST_F(MethodChannelTest, HandlerAnswersWithAnError) {
    channel.setMethodCallHandler([](const MethodCall &) {
        return MethodResult::error("EACCES", "permission denied", QVariantMap{{"exit", 1}});
    });
    const MethodResult r = call("setProxy");
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.code, "EACCES");
    EXPECT_EQ(r.message, "permission denied");
    EXPECT_EQ(r.details.toMap().value("exit").toLongLong(), 1);
}

TEST_F(MethodChannelTest, NotImplementedWithoutAHandlerOrWhenTheHandlerSaysSo) {
    // No handler is registered yet, so the call comes back not-implemented.
    EXPECT_TRUE(call("anything").isNotImplemented());

    channel.setMethodCallHandler([](const MethodCall &c) {
        return c.method == "known" ? MethodResult::success() : MethodResult::notImplemented();
    });
    EXPECT_TRUE(call("known").isSuccess());
    EXPECT_TRUE(call("unknown").isNotImplemented());

    // An empty handler removes the channel's registration from the messenger, and calls are
    // not-implemented again.
    channel.setMethodCallHandler({});
    EXPECT_FALSE(messenger.hasMessageHandler("test/channel"));
    EXPECT_TRUE(call("known").isNotImplemented());
}

TEST_F(MethodChannelTest, ThrowingHandlerBecomesAnErrorReply) {
    channel.setMethodCallHandler([](const MethodCall &c) -> MethodResult {
        if (c.method == "std") throw std::runtime_error("tool crashed");
        // A thrown non-standard value gives the same error code. Its message is not checked, since
        // there is no what() to copy.
        throw 42;
    });
    const MethodResult std = call("std");
    ASSERT_TRUE(std.isError());
    EXPECT_EQ(std.code, MethodErrorCode::kHandlerFailed);
    EXPECT_EQ(std.message, "tool crashed");

    const MethodResult other = call("other");
    ASSERT_TRUE(other.isError());
    EXPECT_EQ(other.code, MethodErrorCode::kHandlerFailed);
}

TEST_F(MethodChannelTest, ValuesTheCodecCannotCarryBecomeErrors) {
    int calls = 0;
    // calls counts handler runs, so the test can show later that a failed argument encoding never
    // reached the handler.
    channel.setMethodCallHandler([&](const MethodCall &c) {
        ++calls;
        // The QUrl sits either in the error details or in the success value. The codec refuses it
        // in both places.
        if (c.method == "details") return MethodResult::error("E", "m", QUrl("https://example.invalid"));
        return MethodResult::success(QUrl("https://example.invalid"));
    });

    for (const char *method : {"result", "details"}) {
        SCOPED_TRACE(method);
        const MethodResult r = call(method);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.code, MethodErrorCode::kEncodingFailed);
        // The error message names the type that could not be encoded.
        EXPECT_TRUE(r.message.contains("QUrl")) << r.message.toStdString();
    }
    EXPECT_EQ(calls, 2);

    // Arguments that cannot be encoded are refused before anything is sent.
    const MethodResult r = call("result", QVariantList{QUrl("x")});
    EXPECT_EQ(r.code, MethodErrorCode::kEncodingFailed);
    // calls is still 2, so the arguments were refused on the caller's side before any delivery.
    EXPECT_EQ(calls, 2);
}

TEST_F(MethodChannelTest, ValuesAreCopiedNotShared) {
    // sent, kept and received are separate buffers, so the pointer checks below can tell a copy
    // from a shared buffer.
    const QByteArray sent(64, 's');
    QByteArray received;
    const QByteArray kept(64, 'r');
    channel.setMethodCallHandler([&](const MethodCall &c) {
        received = c.arguments.toByteArray();
        return MethodResult::success(kept);
    });
    const MethodResult r = call("swap", sent);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(received, sent);
    EXPECT_NE(received.constData(), sent.constData());
    EXPECT_EQ(r.value.toByteArray(), kept);
    EXPECT_NE(r.value.toByteArray().constData(), kept.constData());
}

TEST_F(MethodChannelTest, DeliveryWaitsForTheEventLoop) {
    bool handled = false;
    channel.setMethodCallHandler([&](const MethodCall &) {
        handled = true;
        return MethodResult::success();
    });
    // Only starts the call; the handler must not run until the event loop delivers the message.
    auto task = channel.invokeMethod("ping", {});
    EXPECT_FALSE(handled) << "the handler ran inside the caller's stack";
    EXPECT_TRUE(QCoro::waitFor(std::move(task)).isSuccess());
    EXPECT_TRUE(handled);
}

TEST_F(MethodChannelTest, MalformedCallBytesGetAnErrorReply) {
    channel.setMethodCallHandler([](const MethodCall &) { return MethodResult::success(); });
    // Raw bytes are sent on the channel name, bypassing call encoding. The reply envelope is then
    // decoded by hand.
    const auto reply = QCoro::waitFor(messenger.send("test/channel", QByteArray("\xff\x00", 2)));
    ASSERT_TRUE(reply.has_value());
    const MethodResult r = StandardCodec::decodeEnvelope(*reply);
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.code, MethodErrorCode::kMalformed);
}

TEST(BinaryMessenger, AnswersNulloptWithoutAHandlerAndReplaysHandlerBytes) {
    BinaryMessenger messenger;
    // With no handler registered, send finishes with nullopt.
    EXPECT_FALSE(QCoro::waitFor(messenger.send("raw", "hello")).has_value());

    messenger.setMessageHandler("raw", [](const QByteArray &m) { return m + " back"; });
    // The reply is exactly the bytes the handler returned.
    EXPECT_EQ(QCoro::waitFor(messenger.send("raw", "hello")), QByteArray("hello back"));
}

TEST(BinaryMessenger, CallsInFlightOutliveTheirChannelAndMessenger) {
    auto messenger = std::make_unique<BinaryMessenger>();
    auto channel = std::make_unique<MethodChannel>("short/lived", *messenger);
    channel->setMethodCallHandler([](const MethodCall &c) { return MethodResult::success(c.method); });

    // The call is started first. Then the channel and after it the messenger are destroyed, yet
    // the awaited task must still return the handler's result.
    auto task = channel->invokeMethod("still here", {});
    channel.reset();
    messenger.reset();
    const MethodResult r = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value, "still here");
}

TEST(BinaryMessenger, ChannelsUseTheProcessMessengerByDefault) {
    // Without a messenger argument, the channel registers with BinaryMessenger::instance().
    MethodChannel channel("test/default");
    channel.setMethodCallHandler([](const MethodCall &) { return MethodResult::success(true); });
    EXPECT_TRUE(BinaryMessenger::instance().hasMessageHandler("test/default"));
    // A second channel with the same name reaches the first one's handler through the shared
    // messenger.
    EXPECT_TRUE(QCoro::waitFor(MethodChannel("test/default").invokeMethod("x")).value.toBool());
    // Unregisters, so the process-wide messenger keeps no handler after this test.
    channel.setMethodCallHandler({});
}

} // namespace
