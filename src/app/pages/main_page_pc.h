#pragma once

#include "pages/dialog/notice_animations.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

class HomePage;
class QStackedWidget;

// The app root's home screen: a pager of the home and account pages. It also runs the periodic checks
// and raises the service's notices.
class MainPagePC : public QWidget {
    Q_OBJECT
public:
    explicit MainPagePC(QWidget *parent = nullptr);

    // Shows page `index`; moving to another page first closes every screen and dialog above this one.
    void _onDestinationSelected(int index);
    QCoro::Task<> _checkAndShowWelcomeDialog(bool isForceTips = false);
    // Raises the maintenance notice for each non-blank "show_server_msg" flag.
    QCoro::Task<> checkHasServer();

    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] HomePage *homePage() const { return home_; }
    static constexpr int tickSeconds = 120;

private:
    void initData();
    void initAnima();
    QCoro::Task<> initDaemon();
    void initListener();
    [[nodiscard]] bool onScreen() const { return isVisible(); }

    QStackedWidget *pager_;
    HomePage *home_ = nullptr;
    NoticeAnimations welcomeAnimations_;
    NoticeAnimations forceOfflineAnimations_;
};
