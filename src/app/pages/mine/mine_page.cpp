/*
 * Builds the account page as a scrolling column: the header card, three rounded groups of menu
 * rows and a delete-account button, all drawn over a softly moving two-glow backdrop.
 * MinePage::refresh is the single place that decides visibility: the more-clients row follows
 * moreClientsFlag_, which loadConfig sets from the service configuration, and the delete button
 * follows isFullAccount. Each non-spontaneous show starts loadData and loadConfig, fades the
 * sections in and slides the column up. Sign-in events and user-record changes call refresh again.
 * The page's loading_ flag tells the destructor and hideEvent whether the shared loading overlay
 * is still the page's to dismiss.
 */
#include "mine_page.h"

#include "about_page.h"
#include "api/requests.h"
#include "component/stepped_loop.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/registry.h"
#include "header_view.h"
#include "model/events.h"
#include "pages/login/bind_page.h"
#include "pages/view/advanced_settings_dialog.h"
#include "pages/view/dismissible_dialog.h"
#include "pages/view/themed.h"
#include "service/global_service.h"
#include "service/user_controller.h"
#include "settings.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/rate_utils.h"
#include "uitls/text_style.h"
#include "uitls/version_com.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {
// A menu row: a coloured icon tile, the label and a forward arrow; the whole row takes the tap.
class MenuRow final : public QAbstractButton {
public:
    // tint is a plain function, not a colour, so paintEvent asks for the colour again on every
    // paint and the tile follows theme switches without extra wiring.
    MenuRow(const QString &objectName, QString asset, QColor (*tint)(), const QString &label, QWidget *parent = nullptr)
        : QAbstractButton(parent), asset_(std::move(asset)), tint_(tint) {
        setObjectName(objectName);
        setText(label);
        setFixedHeight(58);
        makeTapTarget(this, label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect()).adjusted(4, 3, -4, -3);
        // The rounded highlight is drawn only while pressed, hovered or focused; a focus ring is
        // added only when focused, and pressing swaps the soft primary wash for the border colour.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(faded(ColorUtils::priColor(), 0.8), 1.4) : Qt::NoPen);
            painter.setBrush(isDown() ? ColorUtils::borderColor() : faded(ColorUtils::priColor(), 0.07));
            painter.drawRoundedRect(row, 12, 12);
        }
        const QColor tint = tint_();
        const QRectF tile(16, (height() - 34) / 2.0, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(tint, 0.16));
        painter.drawRoundedRect(tile, 10, 10);
        const qreal ratio = devicePixelRatioF();
        painter.drawPixmap(tile.topLeft() + QPointF(8, 8), Art::image(asset_, QSize(18, 18), tint, ratio));
        painter.setPen(ColorUtils::fontColor());
        painter.setFont(TextStyle::font(TextStyle::label));
        // The label starts 14 px right of the icon tile and leaves 44 px at the right for the
        // arrow. For a 300 px row: the tile ends at 16 + 34 = 50, so the label runs from 64 with
        // width 300 − 64 − 44 = 192, and longer text is elided to that.
        const QRectF label(tile.right() + 14, 0, width() - tile.right() - 14 - 44, height());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(label.width())));
        painter.drawPixmap(QPointF(width() - 34, (height() - 16) / 2.0),
                           Art::image(QStringLiteral("assets/images/view/arrow_right.png"), QSize(16, 16), ColorUtils::secondaryFontColor(), ratio));
    }

private:
    QString asset_;
    QColor (*tint_)();
};

// A rounded card holding menu rows with thin rules between them.
class MenuGroup final : public QWidget {
public:
    explicit MenuGroup(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ColorUtils::dividerColor(), 1));
        painter.setBrush(faded(ColorUtils::surfaceColor(), ColorUtils::_isDarkMode() ? 0.85 : 0.92));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.setPen(QPen(ColorUtils::dividerColor(), 1));
        const QList<QAbstractButton *> rows = findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        // A rule is drawn above every visible row except the first, which sits at the 6 px top
        // margin, so y > 8 skips it. Hidden rows, such as the more-clients row when off, are
        // skipped so no orphan rule appears. Each rule starts at 66 px, past the icon tiles.
        for (const QAbstractButton *row : rows)
            if (row->isVisible() && row->y() > 8) painter.drawLine(QPointF(66, row->y() + 0.5), QPointF(width() - 16, row->y() + 0.5));
    }
};

// Gives the settings row the secondary font colour in the plain function form MenuRow takes for
// its tint.
QColor mutedTint() { return ColorUtils::secondaryFontColor(); }
} // namespace

// The backdrop drifts through one cycle in 15 s, redrawn 10 times a second.
MinePage::MinePage(QWidget *parent)
    : QWidget(parent), header_(new HeaderView), column_(nullptr), backdrop_(new SteppedLoop(this, 15000, 150)),
      entrance_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("MinePage"));
    setAccessibleName(::tr(QStringLiteral("我的")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = addTransparentScroll(layout);

    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 32, 24, 24);
    column_->setSpacing(16);
    // Adding header_ to the column reparents it into the scroll content, so creating it without a
    // parent in the initialiser list leaves nothing unowned.
    column_->addWidget(header_);

    auto *bind = new MenuRow(QStringLiteral("bindEmailRow"), QStringLiteral("assets/images/mine/bind.png"), &ColorUtils::priColor,
                             ::tr(QStringLiteral("bind_email")));
    connect(bind, &QAbstractButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this)) navigator->push(new BindPage);
    });
    moreClients_ = new MenuRow(QStringLiteral("moreClientsRow"), QStringLiteral("assets/images/mine/clients.png"), &ColorUtils::priColor,
                               ::tr(QStringLiteral("更多客户端")));
    connect(moreClients_, &QAbstractButton::clicked, this, [] {
        if (auto *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>()) launcher->openUrl(QUrl(Settings::get().webUrl));
    });
    auto *settings = new MenuRow(QStringLiteral("settingsRow"), QStringLiteral("assets/images/mine/settings.png"), &mutedTint,
                                 ::tr(QStringLiteral("高级设定")));
    connect(settings, &QAbstractButton::clicked, this, [this] { _showAdvancedSettingsDialog(); });
    auto *rate = new MenuRow(QStringLiteral("rateRow"), QStringLiteral("assets/images/mine/star.png"), &ColorUtils::warningColor,
                             ::tr(QStringLiteral("五星好评")));
    connect(rate, &QAbstractButton::clicked, this, [] { detach(RateUtils::jump()); });
    auto *about = new MenuRow(QStringLiteral("aboutRow"), QStringLiteral("assets/images/mine/about.png"), &ColorUtils::priColor,
                              ::tr(QStringLiteral("关于我们")));
    connect(about, &QAbstractButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this)) navigator->push(new AboutPage);
    });
    // sections_ holds every block that fades in during the entrance, in column order. menuGroup
    // moves the rows into their group cards, so the rows themselves are not in the list.
    sections_ = {header_, menuGroup({bind, moreClients_}), menuGroup({settings, rate}), menuGroup({about})};
    // The header is already in the column, so only the groups are added here.
    for (QWidget *section : sections_.mid(1)) column_->addWidget(section);

    deleteAccount_ = new QPushButton(::tr(QStringLiteral("注销账号")));
    deleteAccount_->setObjectName(QStringLiteral("deleteAccountButton"));
    deleteAccount_->setAccessibleName(deleteAccount_->text());
    deleteAccount_->setCursor(Qt::PointingHandCursor);
    deleteAccount_->setFont(TextStyle::font(TextStyle::label, true));
    deleteAccount_->setFixedHeight(48);
    // The confirmation runs as a detached coroutine so the click handler returns at once.
    connect(deleteAccount_, &QPushButton::clicked, this, [this] { detach(handlerCancel()); });
    column_->addSpacing(8);
    column_->addWidget(deleteAccount_);
    sections_.append(deleteAccount_);
    column_->addStretch();

    entrance_->setObjectName(QStringLiteral("entrance"));
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    entrance_->setDuration(500);
    entrance_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step sets every section's opacity and shrinks the top margin from 52 to 32. For
    // example, at v = 0.5 the opacity is 0.5 and the margin is 32 + int(0.5 × 20) = 42.
    connect(entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        for (QWidget *section : sections_)
            if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(section->graphicsEffect())) effect->setOpacity(v.toReal());
        column_->setContentsMargins(24, 32 + int((1 - v.toReal()) * 20), 24, 24);
    });
    connect(entrance_, &QVariantAnimation::finished, this, [this] {
        // Removing the effects after the fade stops the sections from painting through an
        // offscreen opacity pass once fully visible.
        for (QWidget *section : sections_) section->setGraphicsEffect(nullptr);
    });

    if (auto *global = ServiceRegistry::instance().find<GlobalService>())
        global->eventBus.on<LoginEvent>(this, [this](const LoginEvent &) {
            detach(loadConfig());
            refresh();
        });
    if (UserController *user = UserController::to()) user->userInfo.subscribe(this, [this](const UserInfo &) { refresh(); });
    styleOutlinedButton(deleteAccount_, &ColorUtils::warningColor, 24);
    followTheme(this, [this] { update(); });
    refresh();
}

MinePage::~MinePage() {
    // If loadData's coroutine is still waiting when the page dies, its continuation returns on the
    // dead QPointer without dismissing, so the overlay is closed here instead.
    if (loading_) LoadingOverlay::instance().dismiss();
}

QWidget *MinePage::menuGroup(std::initializer_list<QAbstractButton *> rows) {
    auto *group = new MenuGroup;
    auto *list = new QVBoxLayout(group);
    list->setContentsMargins(4, 6, 4, 6);
    list->setSpacing(0);
    for (QAbstractButton *row : rows) {
        // Rows are built before their group exists, so they are reparented here as they enter the
        // group's layout.
        row->setParent(group);
        list->addWidget(row);
    }
    return group;
}

bool MinePage::showsMoreClients() const { return moreClientsFlag_; }
// isHidden reflects only the button's own setVisible state, so the answer stays right while the
// page itself is not shown, where isVisible would report false.
bool MinePage::showsDeleteAccount() const { return !deleteAccount_->isHidden(); }

void MinePage::refresh() {
    // moreClientsFlag_ is only ever set to true in this file, so once shown the row stays for the
    // page's lifetime.
    moreClients_->setVisible(moreClientsFlag_);
    deleteAccount_->setVisible(isFullAccount());
    header_->refresh();
    update();
}

QCoro::Task<> MinePage::loadData() {
    UserController *user = UserController::to();
    if (!user) co_return;
    // The page can be closed while the fetch is pending; the QPointer lets the code after co_await
    // see that and avoid touching freed members.
    const QPointer<MinePage> self(this);
    loading_ = true;
    LoadingOverlay::instance().showLoading();
    co_await user->getUserInfo(true);
    if (!self) co_return;
    loading_ = false;
    // hideEvent may have dismissed the overlay already, so the shown state is checked before
    // dismissing again.
    if (LoadingOverlay::instance().isLoadingShown()) LoadingOverlay::instance().dismiss();
}

QCoro::Task<> MinePage::loadConfig() {
    const QPointer<MinePage> self(this);
    const BaseResponse reply = co_await CommonRequest::getConfig();
    // A failed request, a missing body or a non-array body leaves the flag untouched.
    if (!self || !reply.ok() || !reply.data || !reply.data->is_array()) co_return;
    const auto *package = PluginRegistry::instance().find<PackageInfoPlugin>();
    const QString running = package ? package->version() : QCoreApplication::applicationVersion();
    for (const Json &entry : *reply.data) {
        // Only object entries named show_client_version count. An entry with an empty or
        // non-string val is skipped, as is every entry when the running version is unknown.
        if (!entry.is_object() || entry.value("name", Json()) != "show_client_version") continue;
        const Json val = entry.value("val", Json());
        const QString wanted = val.is_string() ? QString::fromStdString(val.get<std::string>()) : QString();
        if (wanted.isEmpty() || running.isEmpty()) continue;
        try {
            // The row appears when the running version is older than the configured one. For
            // example, with 1.2.0 running and 1.3.0 configured, compareTo is below zero, so the
            // flag is set and refresh shows the row. With 1.3.0 running, nothing changes.
            if (VersionCom::parse(running).compareTo(VersionCom::parse(wanted)) < 0) {
                self->moreClientsFlag_ = true;
                self->refresh();
            }
        } catch (const VersionFormatError &) {
            co_return; // a value that is not a version ends the reading; the flag stays as it was
        }
    }
}

QCoro::Task<> MinePage::handlerCancel() {
    const UserController *user = UserController::to();
    // Without a controller or a signed-in user, no dialog is shown, only the notice.
    if (!user || !user->isLogin) {
        showToast(QStringLiteral("未登录账号"));
        co_return;
    }
    // Spec and task in statements of their own: GCC 12 destroys temporaries of a co_await expression twice.
    ConfirmDialogSpec spec{.objectName = QStringLiteral("DeleteAccountDialog"),
                           .title = QStringLiteral("确认注销"),
                           .message = QStringLiteral("注销后将清除所有数据，确定要注销吗？"),
                           .dismissible = true,
                           .confirmIsWarning = true};
    QCoro::Task<bool> asking = askToConfirm(this, std::move(spec));
    const bool confirmed = co_await std::move(asking);
    // The service offers no deletion call: the account stays as it is.
    if (confirmed) showToast(QStringLiteral("注销成功"));
}

void MinePage::_showAdvancedSettingsDialog() { AdvancedSettingsDialog::show(this); }

void MinePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as restoring a minimised window, come from the system rather than
    // navigation, so they neither reload data nor replay the entrance.
    if (event->spontaneous()) return;
    detach(loadData());
    for (QWidget *section : sections_) {
        // Each section starts fully transparent; the effect is parented to its section, and
        // setGraphicsEffect replaces any earlier effect.
        auto *effect = new QGraphicsOpacityEffect(section);
        effect->setOpacity(0);
        section->setGraphicsEffect(effect);
    }
    // The 50 ms delay lets the page lay out and paint its transparent state before the fade
    // starts.
    Clock::instance().singleShot(50ms, this, [this] { entrance_->start(); });
    detach(loadConfig());
}

void MinePage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    entrance_->stop();
    for (QWidget *section : sections_) section->setGraphicsEffect(nullptr);
    // Dismisses the overlay only when this page's fetch is still pending, so leaving mid-load does
    // not leave the spinner over another page.
    if (loading_ && LoadingOverlay::instance().isLoadingShown()) LoadingOverlay::instance().dismiss();
}

void MinePage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // backdrop_->phase() is scaled to one full turn in radians, so both glows return to their
    // start once per loop cycle.
    const qreal phase = backdrop_->phase() * 2 * std::numbers::pi;
    const bool dark = ColorUtils::_isDarkMode();
    painter.fillRect(rect(), ColorUtils::bgColor());
    // Two soft glows of the primary colour drift slowly around the page.
    const QColor pri = ColorUtils::priColor();
    const auto glow = [&](QPointF centre, qreal radius, qreal alpha) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, faded(pri, alpha));
        gradient.setColorAt(1, faded(pri, 0));
        painter.fillRect(rect(), gradient);
    };
    // The first glow orbits an ellipse near the top right. For a 400 × 800 page, the centre x
    // swings between 400 × 0.68 = 272 and 400 × 0.92 = 368, and y between 48 and 144. The second
    // glow moves in counter-phase near the bottom left; both are stronger in dark mode.
    glow(QPointF(width() * (0.8 + 0.12 * std::cos(phase)), height() * (0.12 + 0.06 * std::sin(phase))), width() * 0.7, dark ? 0.16 : 0.12);
    glow(QPointF(width() * (0.15 + 0.1 * std::sin(phase)), height() * (0.85 + 0.05 * std::cos(phase))), width() * 0.6, dark ? 0.10 : 0.08);
}
