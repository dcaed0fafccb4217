#pragma once

#include "engine/observable.h"
#include "model/login_info.h"
#include "model/user_info.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <optional>

// The signed-in account: login record, token and user record. Signs in with the device account by
// itself whenever no token is held.
class UserController : public QObject {
    Q_OBJECT
public:
    UserController();
    ~UserController() override;

    Observable<UserInfo> userInfo;
    bool isLogin = false;
    QString authorization;
    std::optional<LoginInfo> loginInfo;
    bool isLimitLogin = false;

    // The controller, from the moment it is created (the service client needs its token before
    // registration completes).
    static UserController *to();

    QCoro::Task<UserController *> init();
    QCoro::Task<> loadTokenInfo();
    QCoro::Task<bool> loginByUUID();
    QCoro::Task<> setLogin(LoginInfo record);
    QCoro::Task<UserInfo> getUserInfo(bool forceUpdate = false);
    QCoro::Task<UserInfo> _fetchUserInfo();
    [[nodiscard]] bool hasUserInfo() const;
    QCoro::Task<> resetLogin();
    QCoro::Task<> limitLogin(QString message);

    static constexpr int refreshPeriodSeconds = 600;
    // A service that keeps answering "no rows" right after fresh sign-ins is not asked forever: after
    // this many in a row (no user record in between) the record stays empty.
    static constexpr int maxNoRowsSignIns = 3;

private:
    void announceLogin();
    int noRowsSignIns_ = 0;
};
