#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QPointer>

class GlobalService;
class QVariantAnimation;
class WaterRipple;

// The large connect button: connects when stopped, disconnects when started, and shows the status
// (spinning rings while starting or stopping, a glow and ripples while started, a sweeping highlight
// while stopped).
class ConnectionBtn : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectionBtn(QWidget *parent = nullptr);
    ~ConnectionBtn() override;

    // The press.
    QCoro::Task<> handlerConnect();
    QCoro::Task<> startVpn();
    QCoro::Task<> stopVpn();
    [[nodiscard]] bool isOperationInProgress() const;

    // The disc's diameter for a page of `width`: 80 % of it, at most 260.
    static int diameterFor(int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    class Disc;

    [[nodiscard]] QString status() const;
    void setStatus(const QString &status);
    void applyStatus();
    void updateAnimations();

    GlobalService *global_;
    Disc *disc_;
    WaterRipple *ripple_;
    QVariantAnimation *spin_;
    QVariantAnimation *sweep_;
    QPointer<QObject> sweepTicker_; // alive while the highlight repeats
};
