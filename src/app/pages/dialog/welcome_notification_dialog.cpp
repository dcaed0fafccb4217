/*
 * Builds the first-run welcome card and shows it in an animated NoticeDialog. The card stacks a
 * pulsing icon over drifting waves, titles, a row of device marks, a feature panel and two
 * buttons, and reports only which button was pressed. WelcomeNotificationDialog::show wires those
 * signals to the closing logic. Both buttons end in finish(), which stores the seen flag and
 * starts the close. The download button first tries the registered URL launcher, and on failure it
 * logs and leaves the dialog open.
 */
#include "welcome_notification_dialog.h"

#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "notice_decorations.h"
#include "settings.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/text_style.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QPixmap icon(const QString &asset, int size) {
    // Drawings are tinted in the primary colour at the application's pixel ratio.
    return Art::image(asset, QSize(size, size), ColorUtils::priColor(), qApp->devicePixelRatio());
}

// Returns a string rather than a colour, for use inside style sheets.
QString faded(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour.name(QColor::HexArgb);
}

QLabel *text(const QString &content, int size, const QColor &colour, bool bold = false) {
    auto *label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TextStyle::font(size, bold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return label;
}

// A device mark: its drawing on a soft tile, the platform's name below.
QWidget *deviceMark(const QString &asset, const QString &name) {
    auto *mark = new QWidget;
    auto *column = new QVBoxLayout(mark);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *tile = new QLabel;
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(icon(asset, 26));
    // The tile's background is the primary colour at 12% opacity.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(faded(ColorUtils::priColor(), 0.12)));
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QLabel *label = text(name, TextStyle::caption, ColorUtils::secondaryFontColor());
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return mark;
}

// A feature: its drawing and its line.
QWidget *feature(const QString &asset, const QString &line) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(icon(asset, 20));
    layout->addWidget(mark);
    layout->addWidget(text(line, TextStyle::body, ColorUtils::fontColor()), 1);
    return row;
}

// "开始体验", and "前往下载" once the page opened: the welcome counts as seen.
void finish(NoticeDialog *dialog) {
    // Guards against a second press while closing, so the flag is not written again.
    if (dialog->isClosing()) return;
    // The write runs detached; the close does not wait for it to finish.
    detach(SpUtil::setData(PrefKey::welcomeDialogShown, true));
    dialog->closeThen(QDialog::Accepted);
}

// Why the download page did not open, or nothing when it did.
QString openDownloadPage() {
    const QUrl page(Settings::get().webUrl + QStringLiteral("/download.html"));
    auto *launcher = PluginRegistry::instance().find<UrlLauncherPlugin>();
    if (!launcher) return QStringLiteral("no link launcher is registered");
    try {
        // Both a refusal by the launcher and an exception it throws become a message, so the
        // caller logs and keeps the dialog open.
        if (!launcher->openUrl(page)) return QStringLiteral("the platform did not open ") + page.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

WelcomeNotificationWidget::WelcomeNotificationWidget(const NoticeAnimations &animations, QWidget *parent)
    : NoticeCard(ColorUtils::surfaceColor(), 420, parent) {
    setObjectName(QStringLiteral("WelcomeNotificationWidget"));
    const int top = 24;
    // The middle is 24 + 88 / 2 = 68 px, the icon's centre below the card's top margin.
    setDecoration(new NoticeWaves(animations, ColorUtils::priColor(), top + NoticeIcon::side / 2));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, top, 28, 24);
    column->setSpacing(0);
    // Passing the animations makes the icon pulse alongside the waves.
    column->addWidget(new NoticeIcon(QStringLiteral("assets/images/dialog/launch.png"), ColorUtils::priColor(), animations), 0,
                      Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(noticeTitle(QStringLiteral("🎉 ") + ::tr(QStringLiteral("欢迎使用Ostrel"))));
    column->addSpacing(6);
    QLabel *subtitle = text(::tr(QStringLiteral("全平台客户端，一键连接，极速体验")), TextStyle::body, ColorUtils::priColor(), true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    column->addSpacing(12);
    column->addWidget(noticeMessage(::tr(QStringLiteral("支持 iOS、Android、Windows、macOS 等全平台设备\n\n"
                                                        "一个账号，1+1设备使用\n随时随地切换，畅享高速网络体验"))));
    column->addSpacing(18);

    auto *devices = new QHBoxLayout;
    devices->setSpacing(14);
    devices->addStretch();
    const QString phone = QStringLiteral("assets/images/dialog/phone.png");
    const QString laptop = QStringLiteral("assets/images/dialog/laptop.png");
    // The phone drawing is shared by iOS and Android, and the laptop drawing by Windows and macOS.
    for (const auto &[asset, name] : {std::pair{phone, "iOS"}, {phone, "Android"}, {laptop, "Windows"}, {laptop, "macOS"},
                                      {QStringLiteral("assets/images/dialog/tablet.png"), "Tablet"}})
        devices->addWidget(deviceMark(asset, QString::fromUtf8(name)));
    devices->addStretch();
    column->addLayout(devices);
    column->addSpacing(18);

    auto *features = new QWidget;
    features->setObjectName(QStringLiteral("features"));
    // A plain QWidget paints a style sheet background only with this attribute.
    features->setAttribute(Qt::WA_StyledBackground);
    // The object-name selector keeps the rule from cascading to the feature rows inside the panel.
    features->setStyleSheet(QStringLiteral("#features { background: %1; border-radius: 12px; }").arg(faded(ColorUtils::priColor(), 0.07)));
    auto *featureColumn = new QVBoxLayout(features);
    featureColumn->setContentsMargins(18, 12, 18, 12);
    featureColumn->setSpacing(10);
    featureColumn->addWidget(feature(QStringLiteral("assets/images/dialog/security.png"), ::tr(QStringLiteral("金融级加密保护"))));
    featureColumn->addWidget(feature(QStringLiteral("assets/images/dialog/speed.png"), ::tr(QStringLiteral("全球高速节点"))));
    featureColumn->addWidget(feature(QStringLiteral("assets/images/dialog/devices.png"), ::tr(QStringLiteral("多设备共享"))));
    column->addWidget(features);
    column->addSpacing(22);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton *download = noticeButton(::tr(QStringLiteral("前往下载")), false, this);
    QPushButton *start = noticeButton(::tr(QStringLiteral("开始体验")), true, this);
    download->setObjectName(QStringLiteral("download"));
    start->setObjectName(QStringLiteral("start"));
    // As the default button, it gets focus when the dialog finishes opening.
    start->setDefault(true);
    // A stretch of 1 on both buttons gives them equal widths.
    buttons->addWidget(download, 1);
    buttons->addWidget(start, 1);
    column->addLayout(buttons);
    connect(download, &QPushButton::clicked, this, &WelcomeNotificationWidget::downloadRequested);
    connect(start, &QPushButton::clicked, this, &WelcomeNotificationWidget::startRequested);
}

QDialog *WelcomeNotificationDialog::show(QWidget *context, const NoticeAnimations &animations) {
    auto *card = new WelcomeNotificationWidget(animations);
    // A 0.6 backdrop; the default argument leaves the dialog animated.
    auto *dialog = new NoticeDialog(context, card, 0.6);
    dialog->setObjectName(QStringLiteral("WelcomeNotificationDialog"));
    dialog->setAccessibleName(QStringLiteral("🎉 ") + tr(QStringLiteral("欢迎使用Ostrel")));
    // The dialog is the connection's context, so the connection ends when the dialog deletes
    // itself.
    QObject::connect(card, &WelcomeNotificationWidget::startRequested, dialog, [dialog] { finish(dialog); });
    QObject::connect(card, &WelcomeNotificationWidget::downloadRequested, dialog, [dialog] {
        if (dialog->isClosing()) return; // the page opened already; a second press opens nothing more
        if (const QString failure = openDownloadPage(); !failure.isEmpty()) {
            // Only the log records the failure; the dialog stays open for another try or for
            // "开始体验".
            Log::console(QStringLiteral("无法打开下载链接: ") + failure);
            return;
        }
        finish(dialog);
    });
    // open() shows the dialog window-modally and returns at once, so the pointer is handed back
    // while the dialog is still up.
    dialog->open();
    return dialog;
}
