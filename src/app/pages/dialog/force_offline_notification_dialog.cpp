/*
 * Builds the force-offline notice card, with a warning-coloured icon and waves behind it, and
 * shows it as a dialog that closes once its button is pressed.
 */
#include "force_offline_notification_dialog.h"

#include "notice_decorations.h"
#include "uitls/color_utils.h"

#include <QPushButton>

ForceOfflineNotificationWidget::ForceOfflineNotificationWidget(const NoticeAnimations &animations, const QString &message,
                                                               QWidget *parent)
    : NoticeCard(ColorUtils::surfaceColor(), 360, parent) {
    setObjectName(QStringLiteral("ForceOfflineNotificationWidget"));
    const int top = 28;
    // The waves are centred on the icon's middle: the top margin of 28 plus half the icon's side.
    setDecoration(new NoticeWaves(animations, ColorUtils::warningColor(), top + NoticeIcon::side / 2));
    QPushButton *button = layOutAcknowledgedNotice(
        this, top, new NoticeIcon(QStringLiteral("assets/images/dialog/sign_out.png"), ColorUtils::warningColor(), animations),
        QStringLiteral("🚫 账号下线"), message);
    connect(button, &QPushButton::clicked, this, &ForceOfflineNotificationWidget::acknowledged);
}

QDialog *ForceOfflineNotificationDialog::show(QWidget *context, const NoticeAnimations &animations, QString message) {
    auto *card = new ForceOfflineNotificationWidget(animations, message);
    auto *dialog = new NoticeDialog(context, card, 0.7);
    dialog->setObjectName(QStringLiteral("ForceOfflineNotificationDialog"));
    dialog->setAccessibleName(QStringLiteral("🚫 账号下线"));
    // The card's acknowledged signal ends the dialog with Accepted; nothing else runs after it
    // closes.
    QObject::connect(card, &ForceOfflineNotificationWidget::acknowledged, dialog, [dialog] { dialog->closeThen(QDialog::Accepted); });
    // open shows the dialog without blocking, so the caller gets it back while it is still on
    // screen.
    dialog->open();
    return dialog;
}
