#pragma once

#include <QWidget>

class QLabel;

// The rate row: an upload arrow with the upload rate in green, a download arrow with the download
// rate in blue.
class LinkView : public QWidget {
    Q_OBJECT
public:
    LinkView(const QString &up, const QString &down, QWidget *parent = nullptr);

    void setRates(const QString &up, const QString &down);
    [[nodiscard]] QString up() const;
    [[nodiscard]] QString down() const;

private:
    QLabel *up_;
    QLabel *down_;
};
