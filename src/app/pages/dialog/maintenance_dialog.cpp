/*
 * Builds the maintenance notice card with a warning icon that is given no animations and no waves,
 * and shows it as a dialog that closes on its button and then runs the caller's callback.
 */
#include "maintenance_dialog.h"

#include "notice_decorations.h"
#include "uitls/color_utils.h"

#include <QPushButton>

MaintenanceWidget::MaintenanceWidget(const QString &message, QWidget *parent)
    : NoticeCard(ColorUtils::surfaceColor(), 360, parent) {
    setObjectName(QStringLiteral("MaintenanceWidget"));
    QPushButton *button = layOutAcknowledgedNotice(
        this, 28, new NoticeIcon(QStringLiteral("assets/images/dialog/maintenance.png"), ColorUtils::warningColor(), std::nullopt),
        QStringLiteral("🔧 系统维护"), message);
    connect(button, &QPushButton::clicked, this, &MaintenanceWidget::confirmed);
}

QDialog *MaintenanceDialog::show(QWidget *context, QString message, std::function<void()> onConfirm) {
    auto *card = new MaintenanceWidget(message);
    auto *dialog = new NoticeDialog(context, card, 0.7);
    dialog->setObjectName(QStringLiteral("MaintenanceDialog"));
    dialog->setAccessibleName(QStringLiteral("🔧 系统维护"));
    QObject::connect(card, &MaintenanceWidget::confirmed, dialog,
                     [dialog, onConfirm = std::move(onConfirm)] { dialog->closeThen(QDialog::Accepted, onConfirm); });
    dialog->open();
    return dialog;
}
