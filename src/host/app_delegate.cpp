#include "app_delegate.h"

#include "engine/method_channel.h"
#include "host_window.h"

AppDelegate::AppDelegate(HostWindow *mainWindow) : mainWindow_(mainWindow) {}

AppDelegate::~AppDelegate() { delete channel_; }

void AppDelegate::applicationDidFinishLaunching() {
    channel_ = new MethodChannel(QStringLiteral("com.brenvale.system_proxy"));
    // This platform has no system proxy commands: every method answers not implemented, and the
    // application falls back to its own clearing path.
    channel_->setMethodCallHandler([](const MethodCall &) { return MethodResult::notImplemented(); });
}
