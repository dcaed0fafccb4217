#pragma once

#include "engine_export.h"

#include <QWidget>

#include <vector>

class QStackedLayout;

// A stack of screens over the app root: only the top one is shown, filling the navigator.
// The navigator owns every screen on it, the root included.
class OSTREL_ENGINE_EXPORT Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // Sets the bottom screen, which pop() never removes; deletes a previous root. Screens already
    // pushed stay above it.
    void setRoot(QWidget *root);
    // Takes ownership and shows `screen` above everything else. Pushing a screen already on the
    // stack, or null, does nothing.
    void push(QWidget *screen);
    // Removes the top screen and deletes it on the next event-loop pass (so a screen may pop itself
    // from its own handlers). False when nothing but the root is left.
    bool pop();
    // Pops every screen above the root.
    void popToFirst();

    // The navigator that holds `widget` (or one of its ancestors); null when none does.
    static Navigator *of(const QWidget *widget);

    // Screens on the stack, the root included.
    [[nodiscard]] int depth() const;
    // The screen being shown: the last pushed, else the root, else null.
    [[nodiscard]] QWidget *top() const;
    [[nodiscard]] QWidget *root() const { return root_; }

signals:
    // After every change of the stack, including a screen deleted from outside.
    void stackChanged();

private:
    void adopt(QWidget *screen);
    void release(QWidget *screen);
    void forget(QObject *screen);

    QStackedLayout *layout_;
    QWidget *root_ = nullptr;
    std::vector<QWidget *> screens_; // above the root, bottom first
};
