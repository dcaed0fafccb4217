#pragma once

#include <QWidget>

class QLabel;

// The account page: the signed-in user's name.
class MinePage : public QWidget {
    Q_OBJECT
public:
    explicit MinePage(QWidget *parent = nullptr);

private:
    void showUser();

    QLabel *name_;
};
