#pragma once

#include <QWidget>

class MainPagePC;
class Navigator;

// The application root: title, palette from the effective appearance, and the screen stack whose first
// screen is the main page. Restyles itself when the theme changes.
class MainApp : public QWidget {
    Q_OBJECT
public:
    explicit MainApp(QWidget *parent = nullptr);

    [[nodiscard]] Navigator *navigator() const { return navigator_; }
    [[nodiscard]] MainPagePC *mainPage() const { return mainPage_; }

private:
    void applyTheme();

    Navigator *navigator_;
    MainPagePC *mainPage_;
};
