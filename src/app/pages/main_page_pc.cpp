/*
 * Builds the home screen as a stacked pager of the home and account pages, then starts its
 * background work. The constructor runs data, animations, a detached daemon coroutine and
 * listeners in that order, so the pager and both animation sets exist before any notice can be
 * shown. The global page index switches pages, tips events raise the welcome or forced-offline
 * dialog, and a clock tick repeats the URL test, user, version and maintenance checks. Each
 * coroutine holds a QPointer to the page and checks it after awaiting, because the page can be
 * destroyed while the coroutine is suspended.
 */
#include "main_page_pc.h"

#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "model/events.h"
#include "pages/dialog/force_offline_notification_dialog.h"
#include "pages/dialog/has_new_version_dialog.h"
#include "pages/dialog/maintenance_dialog.h"
#include "pages/dialog/welcome_notification_dialog.h"
#include "pages/home/home_page.h"
#include "pages/mine/mine_page.h"
#include "service/clash_api_servier.h"
#include "service/global_service.h"
#include "service/review_service.h"
#include "service/server_config.h"
#include "service/user_controller.h"
#include "uitls/cache_utils.h"
#include "uitls/log.h"

#include <QDialog>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// How long after start-up's user record the store-rating prompt may be asked for.
constexpr auto reviewDelay = 3s;
} // namespace

MainPagePC::MainPagePC(QWidget *parent) : QWidget(parent), pager_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("MainPagePC"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pager_);
    initData();
    initAnima();
    // Detached: the constructor does not wait. Everything after initDaemon's first await runs
    // later, after the listeners are in place.
    detach(initDaemon());
    initListener();
    if (ReviewService *review = ReviewService::to()) detach(review->recordAppLaunch());
}

void MainPagePC::initData() {
    // Home is added at index 0 and the account page at 1; the global page index selects pages by
    // this order.
    home_ = new HomePage(pager_);
    pager_->addWidget(home_);
    pager_->addWidget(new MinePage(pager_));
}

void MainPagePC::initAnima() {
    welcomeAnimations_ = NoticeAnimations::welcome(this);
    forceOfflineAnimations_ = NoticeAnimations::forceOffline(this);
}

QCoro::Task<> MainPagePC::initDaemon() {
    const QPointer<MainPagePC> self(this);
    const bool hidden = co_await ServerConfig::isSoloViewHidden();
    // If the page was destroyed during the await, nothing below is scheduled.
    if (!self) co_return;
    // The welcome prompt is never tried when the server configuration reports the solo view as
    // hidden.
    if (!hidden) detach(self->_checkAndShowWelcomeDialog());

    // Never cancelled: each tick starts its four jobs side by side.
    Clock::instance().every(std::chrono::seconds(tickSeconds), self, [self] {
        detach(ClashApiService::urlTest());
        if (UserController *user = UserController::to()) detach(user->getUserInfo());
        detach(ServiceRegistry::instance().get<GlobalService>().checkVersion());
        // Only the maintenance check needs the page; the other jobs run even after self has gone.
        if (self) detach(self->checkHasServer());
    });

    if (UserController *user = UserController::to()) {
        const UserInfo record = co_await user->getUserInfo();
        // The rating prompt is scheduled only for a user record with a non-empty id, reviewDelay
        // after that record arrives.
        if (self && record.id && !record.id->isEmpty()) Clock::instance().singleShot(reviewDelay, self, [] {
            if (ReviewService *review = ReviewService::to()) detach(review->checkAndRequestReview(ReviewTrigger::afterSuccessfulConnection));
        });
    }
    // One more URL test runs here, after the user record has been fetched.
    detach(ClashApiService::urlTest());
}

void MainPagePC::initListener() {
    auto &global = ServiceRegistry::instance().get<GlobalService>();
    global.pageIndex.subscribe(this, [this](int index) { _onDestinationSelected(index); });
    // Only the flag's current value is read: a newer version found later is not shown through this
    // line.
    if (global.hasNewVersion) showHasNewVersion(this);
    global.eventBus.on<TipsInfoEvent>(this, [this](const TipsInfoEvent &event) {
        // A "welcome" message forces the welcome dialog, which skips the shown-once preference and
        // the delay. Any other text becomes the forced-offline dialog's message.
        if (event.message == QLatin1String("welcome")) detach(_checkAndShowWelcomeDialog(true));
        else ForceOfflineNotificationDialog::show(this, forceOfflineAnimations_, event.message);
    });
}

int MainPagePC::currentIndex() const { return pager_->currentIndex(); }

void MainPagePC::_onDestinationSelected(int index) {
    // Only a real page change pops the screen stack and rejects visible dialogs; selecting the
    // current index again just sets it again.
    if (index != pager_->currentIndex()) {
        if (Navigator *navigator = Navigator::of(this)) navigator->popToFirst();
        for (QDialog *dialog : window()->findChildren<QDialog *>())
            if (dialog->isVisible()) dialog->reject();
    }
    pager_->setCurrentIndex(index);
}

QCoro::Task<> MainPagePC::_checkAndShowWelcomeDialog(bool isForceTips) {
    const QPointer<MainPagePC> self(this);
    if (!isForceTips) {
        co_await SpUtil::getInstance();
        // The prompt is skipped when the stored flag is true or the page is hidden. Otherwise the
        // code waits 1 s and checks visibility once more below.
        if (*SpUtil::getData<bool>(PrefKey::welcomeDialogShown, false) || !onScreen()) co_return;
        co_await sleepFor(1s);
    }
    if (self && self->onScreen()) WelcomeNotificationDialog::show(self, self->welcomeAnimations_);
}

QCoro::Task<> MainPagePC::checkHasServer() {
    const QPointer<MainPagePC> self(this);
    const BaseResponse reply = co_await CommonRequest::getConfig();
    // A non-zero code, missing data or a non-array payload ends the check with no dialog.
    if (reply.code != 0 || !reply.data || !reply.data->is_array()) co_return;
    for (const Json &entry : *reply.data) {
        if (!entry.is_object() || entry.value("name", Json()) != "show_server_msg") continue;
        const auto val = entry.find("val");
        if (val == entry.end() || val->is_null()) continue;
        // A string value is used as it is; any other JSON type is shown serialised, so the number
        // 3 becomes "3".
        const QString message = QString::fromStdString(val->is_string() ? val->get<std::string>() : val->dump());
        if (message.trimmed().isEmpty() || !self || !self->onScreen()) continue;
        // Each notice waits 500 ms and then checks visibility again, so several matching flags
        // raise their dialogs staggered in array order.
        co_await sleepFor(500ms);
        if (self && self->onScreen())
            MaintenanceDialog::show(self, message, [] { Log::console(QStringLiteral("用户确认了维护提示")); });
    }
}
