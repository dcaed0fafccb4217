#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>

class CodeCountdown;
class QLineEdit;

// Binds an e-mail address and a password to the signed-in account (normally the device account),
// proven by a verification code; a success makes it a full account with the same token.
class BindPage : public QWidget {
    Q_OBJECT
public:
    explicit BindPage(QWidget *parent = nullptr);
    ~BindPage() override;

    [[nodiscard]] CodeCountdown *countdown() const { return countdown_; }

    // The code button.
    QCoro::Task<> requestCode();
    // "提交".
    QCoro::Task<> submit();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void close();

    CodeCountdown *countdown_;
    QLineEdit *email_;
    QLineEdit *code_;
    QLineEdit *password_;
    QLineEdit *password2_;
};
