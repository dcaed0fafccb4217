/*
 * Exercises each notice dialog on its own over a shown window: modality, backdrop geometry and
 * focus, which buttons close it, and what it writes to preferences, the console and the link
 * launcher. It also checks when the looping animations run. Dialogs are made through their static
 * show functions, and their opening and closing animations run on a virtual clock. A test must
 * therefore call opened() before a card takes input, and settle() after a press so the close
 * finishes and the deferred deletion happens. RecordingLauncher stands in for the URL-launcher
 * plugin.
 */
#include "app_test_env.h"
#include "local_endpoints.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "pages/dialog/force_offline_notification_dialog.h"
#include "pages/dialog/has_new_version_dialog.h"
#include "pages/dialog/maintenance_dialog.h"
#include "pages/dialog/notice_animations.h"
#include "pages/dialog/welcome_notification_dialog.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVariantAnimation>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// Opens links as told and records them: answers true or false, or throws.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    // Opens records the URL and reports success, Refuses records it and reports failure, and
    // Throws records nothing and raises.
    enum class Answer { Opens, Refuses, Throws };
    Answer answer = Answer::Opens;
    QList<QUrl> opened;

    // The throw comes before the append, so a throwing launcher leaves opened empty.
    bool openUrl(const QUrl &url) override {
        if (answer == Answer::Throws) throw std::runtime_error("no browser is installed");
        opened.append(url);
        return answer == Answer::Opens;
    }
};

// A shown main window on a virtual clock, with the preference store open.
class NoticeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // No launcher is added here; the welcome test's first case depends on there being none
        // until addLauncher runs.
        registerPlugins();
        clock = &useVirtualClock();
        runSync(SpUtil::getInstance());
        // The download and store links expected by the cases below are built from these two
        // settings.
        overrideSetting(&Settings::webUrl, QStringLiteral("https://web.example"));
        overrideSetting(&Settings::storeId, QStringLiteral("1234567"));
        window.resize(550, 750);
        window.show();
    }
    void TearDown() override {
        // Restores settings from the environment so the overrides do not leak into the next test.
        Settings::override(Settings::fromEnvironment());
        AppTest::TearDown();
    }

    RecordingLauncher &addLauncher() {
        auto launcher = std::make_shared<RecordingLauncher>();
        PluginRegistry::instance().registrarForPlugin("UrlLauncherPlugin").add<UrlLauncherPlugin>(launcher);
        return *launcher;
    }
    // Lets the opening animation end so the card takes input.
    void opened() { clock->advance(std::chrono::milliseconds(NoticeDialog::openMs)); }
    // Runs the closing animation and the deferred deletion that follows it.
    void settle() {
        clock->advance(std::chrono::milliseconds(NoticeDialog::closeMs));
        // Closed notices are deleted later; flushing DeferredDelete turns their QPointer null at
        // once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Clicks the first button whose text matches exactly, and fails the test when none does.
    static void press(QDialog *dialog, const QString &text) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() != text) continue;
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    static bool shows(QDialog *dialog, const QString &text) {
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        return std::ranges::any_of(labels, [&](const QLabel *label) { return label->text() == text; });
    }
    // A missing key reads as not seen.
    static bool welcomeSeen() { return SpUtil::getData<bool>(PrefKey::welcomeDialogShown, false).value_or(false); }

    VirtualClock *clock = nullptr;
    QWidget window;
    // Parent for the animation sets, so they live for the whole test.
    QObject owner;
};
} // namespace

TEST_F(NoticeTest, NoticesStayOpenOnAClickBesideAndOnEscape) {
    const NoticeAnimations welcome = NoticeAnimations::welcome(&owner);
    const NoticeAnimations offline = NoticeAnimations::forceOffline(&owner);
    // Each notice is shown in turn. The new-version prompt is built without an animation set.
    const std::pair<const char *, std::function<QDialog *()>> notices[] = {
        {"force-offline", [&] { return ForceOfflineNotificationDialog::show(&window, offline, "signed out"); }},
        {"maintenance", [&] { return MaintenanceDialog::show(&window, "maintenance", [] {}); }},
        {"welcome", [&] { return WelcomeNotificationDialog::show(&window, welcome); }},
        {"new version", [&] { return showHasNewVersion(&window); }},
    };
    for (const auto &[name, show] : notices) {
        SCOPED_TRACE(name);
        QPointer<QDialog> dialog = show();
        opened();
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->geometry(), window.geometry()) << "the backdrop covers the window";
        ASSERT_NE(dialog->focusWidget(), nullptr) << "a button has the keyboard";
        EXPECT_FALSE(dialog->focusWidget()->accessibleName().isEmpty());

        // A click at (4, 4) lands on the backdrop beside the card, then Escape is pressed; neither
        // may close the notice.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Runs any closing animation that was started, so a notice that had closed would already
        // be deleted before the checks below.
        settle();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        // Deleted by hand, since no button closed it.
        delete dialog;
    }
}

TEST_F(NoticeTest, WelcomeButtonsMarkItSeenAndCloseUnlessTheDownloadPageFails) {
    const NoticeAnimations animations = NoticeAnimations::welcome(&owner);
    {
        // Without a launcher, the download press logs its failure and keeps the notice open and
        // unseen.
        SCOPED_TRACE("no link launcher");
        QPointer<QDialog> dialog = WelcomeNotificationDialog::show(&window, animations);
        opened();
        // Captures standard output so the logged failure text can be searched.
        testing::internal::CaptureStdout();
        press(dialog, tr("前往下载"));
        settle();
        EXPECT_NE(testing::internal::GetCapturedStdout().find("无法打开下载链接: "), std::string::npos);
        EXPECT_TRUE(dialog && dialog->isVisible());
        EXPECT_FALSE(welcomeSeen());
        delete dialog;
    }

    RecordingLauncher &launcher = addLauncher();
    // closes doubles as the expected seen flag and as the opposite of whether the failure is
    // logged.
    const struct {
        const char *name;
        const char *button;
        RecordingLauncher::Answer answer;
        bool closes;
        QStringList opened;
    } cases[] = {
        {"开始体验", "开始体验", RecordingLauncher::Answer::Opens, true, {}},
        {"前往下载 opens the page", "前往下载", RecordingLauncher::Answer::Opens, true, {"https://web.example/download.html"}},
        {"前往下载 refused", "前往下载", RecordingLauncher::Answer::Refuses, false, {"https://web.example/download.html"}},
        {"前往下载 raises", "前往下载", RecordingLauncher::Answer::Throws, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts unseen, so a case that keeps the notice open must leave the flag unset.
        runSync(SpUtil::remove(PrefKey::welcomeDialogShown));
        launcher.answer = c.answer;
        launcher.opened.clear();
        QPointer<QDialog> dialog = WelcomeNotificationDialog::show(&window, animations);
        opened();

        testing::internal::CaptureStdout();
        press(dialog, tr(c.button));
        settle();
        const std::string console = testing::internal::GetCapturedStdout();

        QStringList opened;
        for (const QUrl &url : launcher.opened) opened.append(url.toString());
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(dialog.isNull(), c.closes);
        // Polled rather than checked once, because the flag is written through the asynchronous
        // store.
        EXPECT_TRUE(waitUntil([&] { return welcomeSeen() == c.closes; }));
        EXPECT_EQ(console.find("无法打开下载链接: ") != std::string::npos, !c.closes) << console;
        delete dialog;
    }
    // No notice using this animation set is left, so its loop must be paused.
    EXPECT_EQ(animations.loop()->state(), QAbstractAnimation::Paused) << "the loop rests once no notice shows it";
}

TEST_F(NoticeTest, MaintenanceConfirmRunsAfterTheNoticeClosed) {
    const QString message = QStringLiteral("  服务器维护中，预计一小时  ");
    QPointer<QDialog> dialog;
    int confirmed = 0;
    // Set inside the callback to record whether the notice still showed when the callback ran.
    bool visibleAtConfirm = true;
    dialog = MaintenanceDialog::show(&window, message, [&] {
        ++confirmed;
        visibleAtConfirm = dialog && dialog->isVisible();
    });
    opened();
    EXPECT_TRUE(shows(dialog, message)) << "the message shows as given, blanks included";
    EXPECT_TRUE(shows(dialog, QStringLiteral("🔧 系统维护")));

    press(dialog, QStringLiteral("我知道了"));
    EXPECT_EQ(confirmed, 0) << "the closing animation plays first";
    settle();
    EXPECT_EQ(confirmed, 1);
    // The callback ran only after the dialog had hidden.
    EXPECT_FALSE(visibleAtConfirm);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(NoticeTest, ForceOfflineShowsTheMessageAndItsPulseRunsOnlyWhileShown) {
    const NoticeAnimations animations = NoticeAnimations::forceOffline(&owner);
    // Just building the animation set starts nothing.
    EXPECT_EQ(animations.loop()->state(), QAbstractAnimation::Stopped) << "an idle window animates nothing";

    QPointer<QDialog> dialog = ForceOfflineNotificationDialog::show(&window, animations, "您的账号已在其他设备登录");
    opened();
    EXPECT_TRUE(shows(dialog, QStringLiteral("🚫 账号下线")));
    EXPECT_TRUE(shows(dialog, QStringLiteral("您的账号已在其他设备登录")));
    EXPECT_EQ(animations.loop()->state(), QAbstractAnimation::Running);
    // While shown, the pulse scale stays between 0.8 and 1.2.
    EXPECT_GE(animations.pulseScale(), 0.8);
    EXPECT_LE(animations.pulseScale(), 1.2);

    press(dialog, QStringLiteral("我知道了"));
    settle();
    EXPECT_TRUE(dialog.isNull());
    // Requires only that the loop is not running, so stopped and paused both pass.
    EXPECT_NE(animations.loop()->state(), QAbstractAnimation::Running);
}

TEST_F(NoticeTest, NewVersionPromptEndsWithOneAndOpensTheStoreOrWithZero) {
    RecordingLauncher &launcher = addLauncher();
    const struct {
        const char *button;
        int result;
        QStringList opened;
    } cases[] = {
        {"确定", 1, {"macappstore:/app/id1234567"}},
        {"取消", 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        launcher.opened.clear();
        // finished gives 1 for confirm and 0 for cancel; only confirm opens the store link.
        QPointer<QDialog> dialog = showHasNewVersion(&window);
        int result = -1;
        QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
        EXPECT_TRUE(shows(dialog, tr("提示!")));
        EXPECT_TRUE(shows(dialog, QStringLiteral("Update New Version？")));
        press(dialog, tr(c.button));
        // The clock is never advanced here; flushing deferred deletions is enough to destroy the
        // prompt.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(dialog.isNull());
        QStringList opened;
        for (const QUrl &url : launcher.opened) opened.append(url.toString());
        EXPECT_EQ(opened, c.opened);
    }
}
