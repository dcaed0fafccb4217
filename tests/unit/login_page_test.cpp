/*
 * Drives the sign-in screen LoginPageNew and BindPage through real widgets on a Navigator, with a
 * fake server standing in for the account endpoints. The fixture registers a GlobalService and a
 * UserController already signed in with a device record. Screens are pushed on top of a bare root,
 * so a depth of 1 means the pushed screen has closed. Tests cover input checks and whether a
 * failure shows a toast or an error, the code button's countdown, e-mail sign-in sending an MD5
 * digest and storing the returned record, and binding while keeping the device token.
 */
#include "service_test_env.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "pages/login/bind_page.h"
#include "pages/login/login_form_view.h"
#include "pages/login/login_inputs.h"
#include "pages/login/login_page_new.h"
#include "service/global_service.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/cryto_utils.h"
#include "uitls/log.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// The device record has is_login_uid true and the e-mail record has it false, so tests can tell
// which record is in force after a sign-in or bind.
const Json deviceRecord = {{"id", "41"}, {"account", "device"}, {"token", "tok-device"}, {"is_login_uid", true}};
const Json emailRecord = {{"id", "42"}, {"username", "mail-user"}, {"account", "user@example.com"}, {"token", "tok-mail-SECRET"},
                          {"is_login_uid", false}, {"uuid", "proxy-42"}};

struct Fields {
    const char *account = "";
    const char *code = "";
    const char *password = "";
    const char *password2 = "";
};

// The sign-in screen over a root screen, with a device account signed in.
class LoginPageTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        runSync(SpUtil::getInstance());
        route("POST", "/v1/auth/logout/1", envelope({{"code", 0}}));
        route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", {{"id", "42"}, {"username", "mail-user"}}}}));
        ServiceRegistry::instance().put(std::make_unique<GlobalService>());
        // put returns a reference to the object the registry now holds, so user points at the
        // registered instance rather than a separate copy.
        user = &ServiceRegistry::instance().put(std::make_unique<UserController>());
        user->isLogin = true;
        user->authorization = "tok-device";
        user->loginInfo = LoginInfo::fromJson(deviceRecord);
        // The bare root gives the navigator depth 1, the value tests wait for once a pushed screen
        // closes.
        navigator.setRoot(new QWidget);
        navigator.resize(472, 734);
        LoadingOverlay::instance().dismiss();
    }
    void TearDown() override {
        LoadingOverlay::instance().dismiss();
        ServiceTest::TearDown();
    }

    // Keeps a raw pointer to the pushed screen in page for the lookup helpers below.
    LoginPageNew &open() {
        page = new LoginPageNew;
        navigator.push(page);
        navigator.show();
        return *page;
    }
    // Goes through page->form() on every call because switching the login kind replaces the form,
    // and with it every field.
    QLineEdit *field(const char *name) const { return page->form()->findChild<QLineEdit *>(name); }
    // Sets all four fields each time, so a case's empty entries also clear whatever the previous
    // case typed.
    void fill(const Fields &f) const {
        field("accountField")->setText(QString::fromUtf8(f.account));
        field("codeField")->setText(QString::fromUtf8(f.code));
        field("passwordField")->setText(QString::fromUtf8(f.password));
        field("password2Field")->setText(QString::fromUtf8(f.password2));
    }
    void press(QAbstractButton *button) const { QTest::mouseClick(button, Qt::LeftButton); }
    QPushButton *mainButton() const { return page->form()->findChild<QPushButton *>("loginButton"); }

    UserController *user = nullptr;
    Navigator navigator;
    LoginPageNew *page = nullptr;
};
} // namespace

TEST_F(LoginPageTest, ChecksStopAtTheFirstFailureWithTheFormsOwnKindOfMessage) {
    enum Kind { Toast, Error };
    struct Case {
        bool email;
        const char *mode;
        bool agree;
        Fields fields;
        Kind kind;
        const char *message;
    };
    const Fields complete{"user@example.com", "1234", "secret-1", "secret-1"};
    // Modes 1 and 2 also require the code and both passwords. Only e-mail sign-in in mode 0 asks
    // for the agreement. Phone forms report through the error notice, while e-mail forms use a
    // toast.
    const Case cases[] = {
        // E-mail sign-in: the agreement first, whatever the fields hold.
        {true, "0", false, {}, Toast, "请先阅读并且同意服务协议"},
        {true, "0", false, complete, Toast, "请先阅读并且同意服务协议"},
        {true, "0", true, {"", "", "pw"}, Toast, "请填写完整的信息"},
        {true, "0", true, {"a@b.c", "", "pw"}, Toast, "邮件格式错误"},
        {true, "0", true, {"user@example.com"}, Toast, "请填写完整的信息"},
        // Phone sign-in: no agreement check, error notices.
        {false, "0", false, {"", "", "pw"}, Error, "请填写完整的信息"},
        {false, "0", false, {"12345678", "", "pw"}, Error, "非法手机号"},
        {false, "0", false, {"13812345678"}, Error, "请填写完整的信息"},
        // Register and change password: no agreement check.
        {true, "1", false, {"", "1", "p", "p"}, Toast, "请填写完整的信息"},
        {true, "1", false, {"bad@", "1", "p", "p"}, Toast, "邮件格式错误"},
        {true, "1", false, {"user@example.com", "", "p", "p"}, Toast, "请填写完整的信息"},
        {true, "2", false, {"user@example.com", "1", "p", ""}, Toast, "请填写完整的信息"},
        {true, "1", false, {"user@example.com", "1", "p", "q"}, Toast, "两次密码不一致"},
        {false, "1", false, {"138", "1", "p", "p"}, Error, "非法手机号"},
        {false, "2", false, {"13812345678", "1", "", "p"}, Error, "请填写完整的信息"},
        {false, "2", false, {"13812345678", "1", "p", "q"}, Error, "两次密码不一致"},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.email ? "email" : "phone") << " mode " << c.mode << " " << c.message);
        LoadingOverlay::instance().dismiss();
        // The handlers are called directly, so each case sets the login kind, mode and agreement
        // without clicking through the screen.
        page->_handleToggleLoginChanged(c.email);
        page->_handleToggleShowLoginChanged(c.mode);
        page->setAgree(c.agree);
        fill(c.fields);
        press(mainButton());
        // Both channels are compared on every case, so a message shown in the wrong channel also
        // fails. Dismissing at the top of the loop clears the previous case's notice.
        EXPECT_EQ(LoadingOverlay::instance().currentToast(), c.kind == Toast ? tr(c.message) : QString());
        EXPECT_EQ(LoadingOverlay::instance().currentError(), c.kind == Error ? tr(c.message) : QString());
        EXPECT_EQ(field("accountField")->text(), QString::fromUtf8(c.fields.account)) << "fields stay as typed";
    }
    // The loop covers every case before this check, so a request sent by any of them fails it.
    EXPECT_TRUE(server.requests().empty()) << "no check failure sends anything";
}

TEST_F(LoginPageTest, CodeButtonCountsDownOnceFor61Seconds) {
    VirtualClock &clock = useVirtualClock();
    route("POST", "/v1/device_code", envelope({{"code", 0}}));
    open();
    page->_handleToggleShowLoginChanged("1");
    auto *button = page->form()->findChild<QPushButton *>("codeButton");
    ASSERT_NE(button, nullptr);

    // With the account empty, the tap only shows the completeness toast.
    press(button);
    EXPECT_EQ(LoadingOverlay::instance().currentToast(), tr("请填写完整的信息")) << "no account, no countdown";
    EXPECT_FALSE(page->form()->countdown()->isRunning());

    field("accountField")->setText("not-an-address"); // sent as typed, without validation
    // The tap starts the countdown, but the label stays unchanged until the first one-second tick.
    press(button);
    EXPECT_EQ(button->text(), tr("验证码"));
    clock.advance(500ms);
    // A second tap while the countdown runs is ignored: only one request is found later.
    press(button); // within the first second
    clock.advance(500ms);
    // One second after the first tap the text shows 59, and 59 s later it shows 0. The tap at 0 is
    // still ignored, and the label returns one second after that, at 61 s.
    EXPECT_EQ(button->text(), "59");
    clock.advance(59s);
    EXPECT_EQ(button->text(), "0");
    press(button);
    clock.advance(1s);
    EXPECT_EQ(button->text(), tr("验证码")) << "61 seconds after the first tap";
    EXPECT_FALSE(page->form()->countdown()->isRunning());
    ASSERT_TRUE(waitUntil([&] { return calls("/v1/device_code").size() == 1; }));
    // The account text travels under the key "email" whatever its form.
    EXPECT_EQ(Json::parse(calls("/v1/device_code")[0].body), (Json{{"email", "not-an-address"}}));

    press(button);
    EXPECT_TRUE(page->form()->countdown()->isRunning()) << "a new tap is accepted again";
    ASSERT_TRUE(waitUntil([&] { return calls("/v1/device_code").size() == 2; }));

    // A fresh form (switching to phone and back) starts at rest and its predecessor's timer is gone.
    page->_handleToggleLoginChanged(false);
    page->_handleToggleLoginChanged(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(2s);
    EXPECT_EQ(page->form()->findChild<QPushButton *>("codeButton")->text(), tr("验证码"));
    // The new countdown still holds its start value after 2 s, so nothing has ticked.
    EXPECT_EQ(page->form()->countdown()->count(), CodeCountdown::startCount);
}

TEST_F(LoginPageTest, EmailSignInSendsTheDigestStoresTheRecordAndCloses) {
    route("POST", "/v1/login", envelope({{"code", 0}, {"data", emailRecord}}));
    // Logging is switched on for the test and restored afterwards, so the check inspects real log
    // output rather than silence.
    const bool logging = Log::enabled();
    Log::setEnabled(true);
    CapturedStderr logged;
    open();
    fill({"user@example.com", "", "pa55-word-SECRET"});
    // The agreement is ticked by clicking the widget, which must flip isAgree.
    press(page->findChild<QAbstractButton *>("agreeTick"));
    EXPECT_TRUE(page->isAgree());
    QString toastAtClose;
    // The slot records the toast at the moment the stack changes, before later replies can replace
    // it.
    QObject::connect(&navigator, &Navigator::stackChanged, &navigator, [&] { toastAtClose = LoadingOverlay::instance().currentToast(); });
    press(mainButton());

    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 1; })) << "the screen closes";
    EXPECT_EQ(toastAtClose, tr("已登录")) << "the next reply's interceptor may hide it later";
    // The token and user info are set after the screen closes. The user info comes from the
    // fixture's /v1/auth/user route.
    ASSERT_TRUE(waitUntil([&] { return user->authorization == "tok-mail-SECRET" && user->hasUserInfo(); }));
    EXPECT_FALSE(user->loginInfo->is_login_uid);
    const Json sent = Json::parse(calls("/v1/login")[0].body);
    EXPECT_EQ(sent["account"], "user@example.com");
    // account_key must equal the MD5 digest of the typed password, so the password itself is not
    // what the request carries.
    EXPECT_EQ(sent["account_key"], CrytoUtils::generateMd5("pa55-word-SECRET").toStdString());
    EXPECT_EQ(sent["account_type"], "email");
    EXPECT_EQ(runSync(CacheUtils::getLoginInfo()).token, "tok-mail-SECRET");

    const std::string log = logged.finish();
    Log::setEnabled(logging);
    // Every request body is searched as well, so the plain password appears neither in a request
    // nor in the log.
    for (const auto &request : server.requests()) EXPECT_EQ(request.body.find("pa55-word"), std::string::npos);
    EXPECT_EQ(log.find("pa55-word"), std::string::npos) << "the password never reaches the log";
}

TEST_F(LoginPageTest, BindingMakesTheDeviceAccountFullWithTheSameToken) {
    route("POST", "/v1/auth/user/bind", envelope({{"code", 0}}));
    auto *screen = new BindPage;
    navigator.push(screen);
    navigator.show();
    screen->findChild<QLineEdit *>("accountField")->setText("user@example.com");
    screen->findChild<QLineEdit *>("codeField")->setText("2468");
    screen->findChild<QLineEdit *>("passwordField")->setText("one-SECRET");
    screen->findChild<QLineEdit *>("password2Field")->setText("two-SECRET");
    // Mismatched passwords show a toast, and no bind request is sent.
    press(screen->findChild<QPushButton *>("loginButton"));
    EXPECT_EQ(LoadingOverlay::instance().currentToast(), tr("两次密码不一致"));
    EXPECT_TRUE(calls("/v1/auth/user/bind").empty());

    screen->findChild<QLineEdit *>("password2Field")->setText("one-SECRET");
    press(screen->findChild<QPushButton *>("loginButton"));
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 1; }));
    const Json sent = Json::parse(calls("/v1/auth/user/bind")[0].body);
    EXPECT_EQ(sent["account_key"], CrytoUtils::generateMd5("one-SECRET").toStdString());
    EXPECT_EQ(sent["code"], "2468");
    // After binding, the stored record still carries the device token, but is_login_uid is false
    // both in the credential store and in the controller.
    const LoginInfo stored = runSync(CacheUtils::getLoginInfo());
    EXPECT_EQ(stored.token, "tok-device");
    EXPECT_FALSE(stored.is_login_uid);
    EXPECT_FALSE(user->loginInfo->is_login_uid);
}
