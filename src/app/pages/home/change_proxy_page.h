#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QWidget>

#include <vector>

class ChangeProxyItem;
class QScrollArea;
class QVariantAnimation;
class SteppedLoop;
class QVBoxLayout;

// The node selection screen: one entry per region of the catalogue; choosing one makes its automatic
// group the current node, starting the core first when no connection is up.
class ChangeProxyPage : public QWidget {
    Q_OBJECT
public:
    explicit ChangeProxyPage(QWidget *parent = nullptr);
    ~ChangeProxyPage() override;

    // (Re)reads the catalogue (the cached list when there is one) and the current node, then rebuilds.
    QCoro::Task<> loadData();
    // Makes `tag` the current node; `name` is its display name.
    QCoro::Task<> changeProxy(QString name, QString tag);

    // True while the connection status is Starting or Stopping.
    [[nodiscard]] bool isOperationInProgress() const;
    [[nodiscard]] bool isLoading() const { return !loaded_; }
    [[nodiscard]] const QString &currentNode() const { return currentNode_; }
    // The entries in list order.
    [[nodiscard]] QList<ChangeProxyItem *> items() const { return {items_.begin(), items_.end()}; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Region {
        QString key;   // the nodes' source
        QString title; // the title of the region's first node
    };

    void rebuild();
    int delayFor(const QString &tag);

    std::vector<Region> regions_; // insertion order; entries are only ever added
    QString currentNode_;
    bool loaded_ = false;
    QRandomGenerator random_;

    QWidget *ring_;
    QScrollArea *list_;
    QVBoxLayout *column_;
    std::vector<ChangeProxyItem *> items_;
    SteppedLoop *backdrop_;
    QVariantAnimation *fadeIn_;
};
