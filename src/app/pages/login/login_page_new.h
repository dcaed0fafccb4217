#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

class AgreemView;
class LoginFormView;
class QAbstractButton;
class QVBoxLayout;
class QVariantAnimation;

// The sign-in screen: the e-mail or phone form in one of three modes (sign in, register, change
// password), the agreement tick and Sign in with Apple. Pushed over the current screen; it closes on
// its back arrow and after a successful sign-in or registration.
class LoginPageNew : public QWidget {
    Q_OBJECT
public:
    explicit LoginPageNew(QWidget *parent = nullptr);
    ~LoginPageNew() override;

    [[nodiscard]] bool isAgree() const { return isAgree_; }
    [[nodiscard]] bool isEmail() const { return isEmail_; }
    [[nodiscard]] const QString &mode() const { return mode_; }
    [[nodiscard]] LoginFormView *form() const { return form_; }

    void setAgree(bool isAgree);
    // Shows a fresh e-mail (true) or phone form.
    void _handleToggleLoginChanged(bool isEmail);
    void _handleToggleShowLoginChanged(const QString &mode);
    // The Apple button.
    QCoro::Task<> appleLogin();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showForm();
    void close();

    bool isAgree_ = false;
    bool isEmail_ = true;
    QString mode_ = QStringLiteral("0");

    QVBoxLayout *formSlot_;
    LoginFormView *form_ = nullptr;
    QAbstractButton *tick_;
    QVariantAnimation *entrance_;
};
