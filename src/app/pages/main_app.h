#pragma once

#include <QWidget>

class Navigator;
class QLabel;

// The application root: title, palette from the effective appearance, and the screen stack whose first
// screen is the home screen. Restyles itself when the theme changes.
class MainApp : public QWidget {
    Q_OBJECT
public:
    explicit MainApp(QWidget *parent = nullptr);

    [[nodiscard]] Navigator *navigator() const { return navigator_; }

private:
    void applyTheme();

    Navigator *navigator_;
    QLabel *status_;
};
