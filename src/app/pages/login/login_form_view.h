#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

#include <functional>

class CodeCountdown;
class QLabel;
class QLineEdit;
class QPushButton;

// What the e-mail and phone forms share: the method buttons, the fields of each mode, the code button
// with its countdown, the main button and the mode link, and the sign-in, register and change-password
// flows. The two forms differ in the account rule, the request's account type and how they speak.
class LoginFormView : public QWidget {
    Q_OBJECT
public:
    // `onToggleLogin(true)` asks for the e-mail form, `(false)` for the phone form; `onToggleShowLogin`
    // asks for a mode ("0" sign in, "1" register, "2" change password).
    LoginFormView(QString mode, std::function<void(bool)> onToggleLogin, std::function<void(QString)> onToggleShowLogin,
                  QWidget *parent = nullptr);
    ~LoginFormView() override;

    // Changes the mode; the typed texts stay.
    void setMode(const QString &mode);
    [[nodiscard]] const QString &mode() const { return mode_; }
    [[nodiscard]] CodeCountdown *countdown() const { return countdown_; }

    // The main button's action for the current mode.
    QCoro::Task<> submit();
    QCoro::Task<> signIn();
    // The code button.
    QCoro::Task<> requestCode();

signals:
    // A sign-in or registration went through: the screen closes.
    void finished();

protected:
    // Builds the widgets; subclasses call it from their constructor once they can answer the hooks.
    void build();

    [[nodiscard]] virtual bool isEmailForm() const = 0;
    [[nodiscard]] virtual QString accountHint() const = 0;
    [[nodiscard]] virtual bool isValidAccount(const QString &text) const = 0;
    [[nodiscard]] virtual QString invalidAccountText() const = 0;
    // A check failure: a toast on the e-mail form, an error notice on the phone form.
    virtual void notice(const QString &text) const = 0;
    // The check the form makes before anything else when signing in; true to go on.
    [[nodiscard]] virtual bool signInAllowed() const { return true; }
    // The answer to a code request that the form shows, if any.
    virtual void codeAnswered(qint64 code, const QString &message) const;
    // A widget shown inside the account field's left end ("+86"), or none.
    virtual void decorateAccountField(QLineEdit *field);

    [[nodiscard]] QString accountType() const { return isEmailForm() ? QStringLiteral("email") : QStringLiteral("phone"); }

private:
    QCoro::Task<> registerOrChange();
    void restyleMethods();

    QString mode_;
    std::function<void(bool)> onToggleLogin_;
    std::function<void(QString)> onToggleShowLogin_;

    QPushButton *emailMethod_ = nullptr;
    QPushButton *phoneMethod_ = nullptr;
    QLineEdit *account_ = nullptr;
    QLineEdit *code_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *password2_ = nullptr;
    QWidget *forgot_ = nullptr;
    QPushButton *main_ = nullptr;
    QPushButton *switch_ = nullptr;
    CodeCountdown *countdown_;
};
