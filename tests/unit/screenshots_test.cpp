// Saves pictures of the home screen in each look, the node list and the notices in both themes, and of
// the home screen, node list and account page in every locale, for a person to look at. Runs only when OSTREL_SCREENSHOTS names a
// folder (or is "1": /tmp/ostrel-shots); it asserts nothing else.
#include "app_test_env.h"
#include "service_test_env.h"
#include "local_endpoints.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "pages/dialog/force_offline_notification_dialog.h"
#include "pages/dialog/has_new_version_dialog.h"
#include "pages/dialog/maintenance_dialog.h"
#include "pages/dialog/notice_animations.h"
#include "pages/dialog/welcome_notification_dialog.h"
#include "pages/home/change_proxy_page.h"
#include "pages/home/home_page.h"
#include "pages/home/view/change_proxy_item.h"
#include "pages/login/bind_page.h"
#include "pages/login/login_form_view.h"
#include "pages/login/login_page_new.h"
#include "pages/mine/about_page.h"
#include "pages/mine/header_view.h"
#include "pages/mine/mine_page.h"
#include "pages/view/advanced_settings_dialog.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {
QString shotsFolder() {
    // Any other value is used as the folder; when the variable is unset the result is empty and
    // every test here skips.
    const QString named = qEnvironmentVariable("OSTREL_SCREENSHOTS");
    return named == QLatin1String("1") ? QStringLiteral("/tmp/ostrel-shots") : named;
}

// Nodes with only a source and a title, enough for the node list to show each region.
QList<ProxyNode> tenRegions() {
    QList<ProxyNode> nodes;
    const std::pair<const char *, const char *> regions[] = {
        {"US", "美国-01"}, {"CN", "中国大陆-01"}, {"JP", "日本-01"}, {"HK", "香港-01"}, {"DE", "德国-01"}, {"SG", "新加坡-01"},
        {"TW", "台湾-01"}, {"KR", "韩国-01"},   {"GB", "英国-01"}, {"AU", "澳洲-01"}, {"VN", "越南-01"},
    };
    for (const auto &[source, title] : regions) {
        ProxyNode node;
        node.source = QString::fromUtf8(source);
        node.title = QString::fromUtf8(title);
        nodes.append(node);
    }
    return nodes;
}

// The window's content area: where screens and notices appear. Shows `screen` filling it, with the
// pointer away from it so nothing shows a hover.
class Window : public QWidget {
public:
    explicit Window(QWidget *screen) {
        // A fixed size, so each picture has the same dimensions whatever the screen.
        resize(550, 750);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(screen);
        show();
        // Moves the pointer to a point above and to the left of the window.
        QCursor::setPos(mapToGlobal(QPoint(-100, -100)));
    }

protected:
    // Paints the theme's background, so any area the screen leaves uncovered shows the theme
    // colour in the picture.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), ColorUtils::bgColor()); }
};

// Draws the dialog's own picture over the window's at the window's top-left corner, giving one
// image of a notice shown over its screen.
QPixmap over(QWidget &window, QDialog *dialog) {
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, dialog->grab());
    return shot;
}

// The services behind the node list: regions with a spread of delays, the preference store open.
void registerNodeList() {
    auto &global = ServiceRegistry::instance().put(std::make_unique<GlobalService>());
    // Delays for six region groups spanning fast to slow; the other regions have none.
    global.nodeDelays.set({{"HK-auto", 25}, {"JP-auto", 42}, {"SG-auto", 260}, {"US-auto", 640}, {"DE-auto", 1350}, {"TW-auto", 0}});
    // The node list reads its regions from this controller.
    ServiceRegistry::instance().put(std::make_unique<ProxyNodeController>(tenRegions()));
    runSync(SpUtil::getInstance());
}

class Screenshots : public AppTest {};
} // namespace

TEST_F(Screenshots, NodeListAndNoticesInBothThemes) {
    const QString folder = shotsFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "set OSTREL_SCREENSHOTS to save pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    registerPlugins();
    VirtualClock &clock = useVirtualClock();
    registerNodeList();
    // Marks one group as the current node, so the list shows a selection.
    runSync(CacheUtils::setCurrentProxyNode("JP-auto"));
    MyTranslations::setCurrentLocale(QLocale(QLocale::Chinese, QLocale::China)); // the notices' own language

    for (const bool dark : {true, false}) {
        // The system appearance is replaced by a function answering the current pass's theme.
        ColorUtils::setSystemAppearance([dark] { return dark; });
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The window's layout takes the page as a child, so it is destroyed with the window at the
        // end of each pass.
        auto *page = new ChangeProxyPage;
        Window window(page);
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        // Jumps the list's fade-in to its end so the picture is not taken mid-fade.
        auto *fade = page->findChild<QVariantAnimation *>("fadeIn");
        fade->setCurrentTime(fade->duration());
        // Gives the third item focus, so the picture shows the focus style.
        page->items().at(2)->setFocus();
        QCoreApplication::processEvents(); // lays out the list as the event loop would
        window.grab().save(QDir(folder).filePath("node-list-" + theme + ".png"));

        const NoticeAnimations welcome = NoticeAnimations::welcome(&window);
        const NoticeAnimations offline = NoticeAnimations::forceOffline(&window);
        const std::pair<const char *, std::function<QDialog *()>> notices[] = {
            {"welcome", [&] { return WelcomeNotificationDialog::show(&window, welcome); }},
            {"force-offline", [&] { return ForceOfflineNotificationDialog::show(&window, offline, "您好，登录设备超出指定数量，该设备已被强制下线"); }},
            {"maintenance", [&] { return MaintenanceDialog::show(&window, "  系统正在升级维护，预计 30 分钟后恢复，请稍后再试。  ", [] {}); }},
            {"new-version", [&] { return showHasNewVersion(&window); }},
        };
        // Each notice is shown, given one virtual second for its animation, pictured over the
        // window and deleted before the next one.
        for (const auto &[name, show] : notices) {
            QDialog *dialog = show();
            clock.advance(1s);
            over(window, dialog).save(QDir(folder).filePath(QStringLiteral("notice-%1-%2.png").arg(name, theme)));
            delete dialog;
        }
    }
}

namespace {
// Built on the service environment, so the screens' requests reach the fake server.
class LocaleScreenshots : public ServiceTest {};
} // namespace

TEST_F(LocaleScreenshots, HomeNodeListAndAccountInEveryLocale) {
    const QString folder = shotsFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "set OSTREL_SCREENSHOTS to save pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    route("GET", "/v2/config", envelope({{"code", 0}, {"data", Json::array()}})); // the download card shows
    registerNodeList();
    runSync(CacheUtils::setCurrentProxyNode("VN-auto"));
    // The shown name of the current node, which the home screen displays as the current region.
    runSync(CacheUtils::setCurrentProxyShowName("越南,VN-auto"));
    ColorUtils::setSystemAppearance([] { return false; });

    // One pass per translation locale; the locale name ends each file name.
    for (const auto &entry : MyTranslations::keys()) {
        const QString &locale = entry.first;
        MyTranslations::setCurrentLocale(QLocale(locale));
        // The lambdas build fresh screens for each locale, so each one is created under the locale
        // just set.
        const std::pair<const char *, std::function<QWidget *()>> screens[] = {
            {"home", [] { return new HomePage; }},
            {"node-list", [] { return new ChangeProxyPage; }},
            {"account", [] { return new MinePage; }},
        };
        for (const auto &[name, make] : screens) {
            QWidget *screen = make();
            Window window(screen);
            // Only the node list loads and fades in, so only it is waited on and its fade
            // finished.
            if (auto *page = qobject_cast<ChangeProxyPage *>(screen)) {
                ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
                auto *fade = page->findChild<QVariantAnimation *>("fadeIn");
                fade->setCurrentTime(fade->duration());
            }
            // Waits up to two seconds for the screen's other-clients area to appear, if it has
            // one.
            if (auto *other = screen->findChild<QWidget *>("otherClients")) waitUntil([&] { return other->isVisible(); }, 2000);
            // The condition is never true, so this is a fixed 100 ms pause.
            waitUntil([] { return false; }, 100); // the current region and the layout settle
            window.grab().save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, locale)));
        }
    }
}

TEST_F(LocaleScreenshots, HomeInEachLookAndBothThemes) {
    const QString folder = shotsFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "set OSTREL_SCREENSHOTS to save pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    route("GET", "/v2/config", envelope({{"code", 0}, {"data", Json::array()}}));
    registerNodeList();
    runSync(CacheUtils::setCurrentProxyNode("HK-auto"));
    runSync(CacheUtils::setCurrentProxyShowName("香港,HK-auto"));
    MyTranslations::setCurrentLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The status the home screen follows; setting it switches the look pictured below.
    auto &status = ServiceRegistry::instance().get<GlobalService>().connectionStatus;

    for (const bool dark : {false, true}) {
        ColorUtils::setSystemAppearance([dark] { return dark; });
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Window window(new HomePage);
        waitUntil([] { return false; }, 300); // the current region and the layout settle
        // Each status text is paired with the file name its picture takes.
        for (const auto &[look, name] : {std::pair{"Stopped", "home"}, {"Starting", "home-connecting"}, {"Started", "home-connected"}}) {
            status.set(QString::fromLatin1(look));
            // Mid-loop, so the rings reach past the button.
            if (auto *ripple = window.findChild<QWidget *>("WaterRipple"); ripple && ripple->isVisible()) {
                auto *loop = ripple->findChild<QVariantAnimation *>();
                // Sets the ripple loop to 60 % of its duration.
                loop->setCurrentTime(loop->duration() * 6 / 10);
            }
            window.grab().save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(name), theme)));
        }
        // Resets the status so the next pass, and later tests, start from Stopped.
        status.set(QStringLiteral("Stopped"));
    }
}

TEST_F(Screenshots, AccountScreensInBothThemes) {
    const QString folder = shotsFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "set OSTREL_SCREENSHOTS to save pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    registerPlugins();
    VirtualClock &clock = useVirtualClock();
    runSync(SpUtil::getInstance());
    // Requests fail at once: the screens show what is held.
    overrideSetting(&Settings::apiBase, QStringLiteral("http://127.0.0.1:%1/api").arg(freePort()));
    auto &registry = ServiceRegistry::instance();
    registry.put(std::make_unique<GlobalService>());
    // The theme manager chooses the theme in this test, in place of the system appearance.
    auto &themeManager = registry.put(std::make_unique<ThemeManager>());
    auto &user = registry.put(std::make_unique<UserController>());
    // A logged-in account with a stored user record, so the account screens show it instead of the
    // logged-out view.
    user.isLogin = true;
    user.loginInfo = LoginInfo::fromJson(Json{{"id", "42"}, {"token", "t"}, {"is_login_uid", false}});
    UserInfo record;
    record.id = QStringLiteral("42");
    record.username = QStringLiteral("traveller.lin@example.com");
    user.userInfo.set(record);
    MyTranslations::setCurrentLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Entrance animations run on real time: shown at their end.
    const auto settle = [](QWidget *screen) {
        if (auto *entrance = screen->findChild<QVariantAnimation *>("entrance")) entrance->setCurrentTime(entrance->duration());
        QCoreApplication::processEvents();
    };

    for (const bool dark : {true, false}) {
        runSync(themeManager.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const auto save = [&](const QPixmap &shot, const QString &name) {
            shot.save(QDir(folder).filePath(name + '-' + theme + ".png"));
        };
        // The account page is the navigator's root, so other screens can be pushed over it and
        // popped back.
        auto *navigator = new Navigator;
        auto *mine = new MinePage;
        navigator->setRoot(mine);
        Window window(navigator);
        // Virtual time, a short real wait, then more virtual time, before the entrance animations
        // are set to their end.
        clock.advance(2s); // entrance animations
        waitUntil([] { return false; }, 200);
        clock.advance(2s);
        settle(mine);
        save(window.grab(), "account");

        // The settings dialog is pictured over the account page after one virtual second.
        QDialog *settings = AdvancedSettingsDialog::show(&window);
        clock.advance(1s);
        save(over(window, settings), "settings");
        delete settings;

        // Pushes a screen, lets the caller fill it in, waits on both clocks, pictures it and pops
        // back to the account page.
        const auto shoot = [&](QWidget *screen, const QString &name, const std::function<void()> &prepare) {
            navigator->push(screen);
            if (prepare) prepare();
            clock.advance(2s);
            waitUntil([] { return false; }, 100);
            settle(screen);
            save(window.grab(), name);
            navigator->pop();
            // Runs pending deferred deletions before the next screen is pushed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        auto *login = new LoginPageNew;
        shoot(login, "login", [login] {
            // Ticks the agreement and fills both fields, so the login form is pictured as ready to
            // submit.
            login->setAgree(true);
            login->form()->findChild<QLineEdit *>("accountField")->setText("traveller.lin@example.com");
            login->form()->findChild<QLineEdit *>("passwordField")->setText("password");
        });
        auto *phone = new LoginPageNew;
        shoot(phone, "login-phone-register", [phone] {
            // Switches this login page to its other form for the phone registration picture.
            phone->_handleToggleLoginChanged(false);
            phone->_handleToggleShowLoginChanged("1");
        });
        shoot(new BindPage, "bind", {});
        shoot(new AboutPage, "about", {});
    }
    // Restores settings from the environment so the changed API address does not reach later
    // tests.
    Settings::override(Settings::fromEnvironment());
}
