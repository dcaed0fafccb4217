#pragma once

#include "notice_dialog.h"

#include <functional>

// The maintenance notice: the service is under maintenance; the message says what the service said.
class MaintenanceWidget : public NoticeCard {
    Q_OBJECT
public:
    explicit MaintenanceWidget(const QString &message, QWidget *parent = nullptr);

signals:
    void confirmed();
};

class MaintenanceDialog {
public:
    // Shows the notice over the window of `context`; "我知道了" closes it, then calls `onConfirm`.
    static QDialog *show(QWidget *context, QString message, std::function<void()> onConfirm);
};
