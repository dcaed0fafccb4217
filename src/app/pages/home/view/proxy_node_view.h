#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractButton>

#include <functional>

// The card of the current node: its region's flag, "切换节点" and the region's name; pressing it calls
// `onTap`.
class ProxyNodeView : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProxyNodeView(std::function<void()> onTap, QWidget *parent = nullptr);

    // Reads the stored show name again and redraws.
    QCoro::Task<> reload();

    // The display name and tag a show name ("香港,HK-auto") stands for; Hong Kong when it is not one.
    static std::pair<QString, QString> parseShowName(const QString &showName);

    [[nodiscard]] QString displayName() const { return name_; }
    [[nodiscard]] QString tag() const { return tag_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QString tag_;
};
