#pragma once

#include <QWidget>

class MainApp;
class QAbstractButton;

// The frame: a navigation rail on the left (logo, one button per page) and the app root beside it.
class PcMainApp : public QWidget {
    Q_OBJECT
public:
    explicit PcMainApp(QWidget *parent = nullptr);

    [[nodiscard]] MainApp *mainApp() const { return app_; }
    [[nodiscard]] int highlighted() const { return highlighted_; }
    [[nodiscard]] QAbstractButton *logoButton() const { return logo_; }
    [[nodiscard]] QAbstractButton *pageButton(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void highlight(int index);
    void applyTheme();

    MainApp *app_;
    QAbstractButton *logo_;
    QList<QAbstractButton *> pageButtons_;
    int highlighted_ = 0;
};
