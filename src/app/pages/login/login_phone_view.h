#pragma once

#include "login_form_view.h"

// The phone form: speaks in error notices; the number is typed after a fixed "+86" that is not sent.
class LoginPhoneView : public LoginFormView {
    Q_OBJECT
public:
    LoginPhoneView(QString mode, std::function<void(bool)> onToggleLogin, std::function<void(QString)> onToggleShowLogin,
                   QWidget *parent = nullptr);

protected:
    [[nodiscard]] bool isEmailForm() const override { return false; }
    [[nodiscard]] QString accountHint() const override;
    [[nodiscard]] bool isValidAccount(const QString &text) const override;
    [[nodiscard]] QString invalidAccountText() const override;
    void notice(const QString &text) const override;
    void decorateAccountField(QLineEdit *field) override;
};
