/*
 * Declares the e-mail variant of the shared login form. It keeps the agreement state that its
 * sign-in check reads.
 */
#pragma once

#include "login_form_view.h"

// The e-mail form: speaks in toasts, and signing in needs the agreement tick.
class LoginEmailView : public LoginFormView {
    Q_OBJECT
public:
    LoginEmailView(QString mode, bool isAgree, std::function<void(bool)> onToggleLogin,
                   std::function<void(QString)> onToggleShowLogin, QWidget *parent = nullptr);

    // The page calls this when the tick toggles, so a form already on screen follows the tick. A
    // form built later gets the value through the constructor instead.
    void setAgree(bool isAgree) { isAgree_ = isAgree; }

protected:
    // Returning true makes accountType() "email", makes requestCode send the account under
    // "email", and makes the e-mail method button the highlighted one.
    [[nodiscard]] bool isEmailForm() const override { return true; }
    [[nodiscard]] QString accountHint() const override;
    [[nodiscard]] bool isValidAccount(const QString &text) const override;
    [[nodiscard]] QString invalidAccountText() const override;
    void notice(const QString &text) const override;
    [[nodiscard]] bool signInAllowed() const override;
    void codeAnswered(qint64 code, const QString &message) const override;

private:
    bool isAgree_;
};
