#pragma once

#include "model/user_info.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

class QAbstractButton;
class QPushButton;

// The user card of the account page: avatar, name with a copy icon, and the sign-in or sign-out
// button. Redraws on every change of the user record.
class HeaderView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderView(QWidget *parent = nullptr);

    // The record's user name, or "Cara" without one; a name over 26 characters shows as its first 10,
    // "***" and its last 8.
    static QString getUserName(const UserInfo &info);
    [[nodiscard]] QString shownName() const { return name_; }
    // "退出" for a full account, "登录" otherwise.
    [[nodiscard]] QPushButton *actionButton() const { return action_; }

    QCoro::Task<> _handleButtonPress();
    // Puts the user name on the clipboard; nothing without one.
    void copyUserName();
    // Reads the record and the sign-in state again.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();
    static int nameLeft();

    QString name_;
    QString elided_;
    QAbstractButton *copy_;
    QPushButton *action_;
};

// The sign-out question: "1" when confirmed, "0" when cancelled.
QCoro::Task<QString> handlerExitLogin(QWidget *context);
// True when someone is signed in with a full account (not the device account).
bool isFullAccount();
