#pragma once

#include "engine/observable.h"
#include "model/login_info.h"
#include "model/user_info.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// The signed-in account: login record, token and user record.
class UserController {
public:
    Observable<UserInfo> userInfo;
    bool isLogin = false;
    QString authorization;
    std::optional<LoginInfo> loginInfo;
    bool isLimitLogin = false;

    static UserController *to();

    QCoro::Task<UserController *> init();
    QCoro::Task<> loadTokenInfo();
    [[nodiscard]] bool hasUserInfo() const;
    // The held user record, fetched first when forced or when none is held.
    QCoro::Task<UserInfo> getUserInfo(bool forceUpdate = false);
};
