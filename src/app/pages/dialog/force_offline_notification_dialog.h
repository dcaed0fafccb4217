#pragma once

#include "notice_dialog.h"

class NoticeAnimations;

// The force-offline notice: this device was signed out; the message says why.
class ForceOfflineNotificationWidget : public NoticeCard {
    Q_OBJECT
public:
    ForceOfflineNotificationWidget(const NoticeAnimations &animations, const QString &message, QWidget *parent = nullptr);

signals:
    void acknowledged();
};

class ForceOfflineNotificationDialog {
public:
    // Shows the notice over the window of `context`; "我知道了" closes it and changes nothing else.
    static QDialog *show(QWidget *context, const NoticeAnimations &animations, QString message);
};
