/*
 * Declares the first page's widget. Its accessors expose the child views, and it holds the
 * traffic-stream state: a guarded reply pointer plus a generation counter that lets only the
 * newest listener keep its reply. loadConfig, subEvent and listenTraffic are public, and showEvent
 * calls all three once on the first show.
 */
#pragma once

#include "component/cached_picture.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

class ConnectionBtn;
class LinkView;
class ProxyNodeView;
class QNetworkReply;
class QPainter;
class QPushButton;
class SteppedLoop;

// The first page: live rates, the connect button, the current node's card and the way to the other
// clients.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    QCoro::Task<> loadConfig();
    void subEvent();
    QCoro::Task<> listenTraffic();

    [[nodiscard]] ConnectionBtn *connectionBtn() const { return button_; }
    [[nodiscard]] ProxyNodeView *proxyNodeView() const { return card_; }
    [[nodiscard]] LinkView *linkView() const { return rates_; }
    [[nodiscard]] QPushButton *otherClientsButton() const { return otherClients_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cancelTraffic();
    void openNodeSelection();
    void applyTheme();
    void paintBackdrop(QPainter &painter) const;

    LinkView *rates_;
    ConnectionBtn *button_;
    ProxyNodeView *card_;
    QPushButton *otherClients_;
    SteppedLoop *drift_;
    // Turns null when the reply is deleted, so cancelTraffic never aborts a freed reply.
    QPointer<QNetworkReply> traffic_;
    // Bumped by every cancel and every listen; a listener keeps its reply only if the count still
    // matches its own.
    quint64 trafficGeneration_ = 0;
    bool started_ = false;
    CachedPicture backdrop_;
};
