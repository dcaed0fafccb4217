#pragma once

#include "notice_dialog.h"

class NoticeAnimations;

// The first-run welcome: what the service offers and where the other clients are.
class WelcomeNotificationWidget : public NoticeCard {
    Q_OBJECT
public:
    explicit WelcomeNotificationWidget(const NoticeAnimations &animations, QWidget *parent = nullptr);

signals:
    void downloadRequested();
    void startRequested();
};

class WelcomeNotificationDialog {
public:
    // Shows the notice over the window of `context`. "开始体验" marks the welcome as seen and closes it;
    // "前往下载" opens the web site's download page first and stays open when that fails.
    static QDialog *show(QWidget *context, const NoticeAnimations &animations);
};
