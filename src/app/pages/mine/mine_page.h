#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>

class HeaderView;
class QAbstractButton;
class QPushButton;
class QVariantAnimation;
class SteppedLoop;
class QVBoxLayout;

// The account page: the user card, the menu (bind an e-mail, more clients, settings, rating, about)
// and, for a full account, the delete-account button. Fetches the user record and the service
// configuration each time it shows, and redraws after every sign-in.
class MinePage : public QWidget {
    Q_OBJECT
public:
    explicit MinePage(QWidget *parent = nullptr);
    ~MinePage() override;

    QCoro::Task<> loadData();
    QCoro::Task<> loadConfig();
    QCoro::Task<> handlerCancel();
    void _showAdvancedSettingsDialog();

    [[nodiscard]] HeaderView *header() const { return header_; }
    [[nodiscard]] bool showsMoreClients() const;
    [[nodiscard]] bool showsDeleteAccount() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QWidget *menuGroup(std::initializer_list<QAbstractButton *> rows);

    HeaderView *header_;
    QAbstractButton *moreClients_;
    QPushButton *deleteAccount_;
    QVBoxLayout *column_;
    QList<QWidget *> sections_;
    bool moreClientsFlag_ = false;
    bool loading_ = false;
    SteppedLoop *backdrop_;
    QVariantAnimation *entrance_;
};
