/*
 * Shows one screen at a time through a QStackedLayout: an optional root kept at index 0 under the
 * screens in screens_, with top() choosing the current one. A screen enters through adopt, which
 * ties its destroyed signal to forget, so a screen deleted elsewhere leaves the stack. It leaves
 * through release, which cuts that link, takes it out of the layout and hides it before
 * deleteLater. Each change ends with stackChanged.
 */
#include "navigator.h"

#include <QShortcut>
#include <QStackedLayout>

#include <algorithm>

Navigator::Navigator(QWidget *parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // Escape leaves a pushed screen, as its back arrow does; the root stays.
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // With this context, Escape fires only while focus is in the navigator or in a widget inside
    // it.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, &Navigator::pop);
}

Navigator::~Navigator() {
    // The screens are deleted by QWidget after this object's own part is gone; `forget` must not run then.
    if (root_) disconnect(root_, nullptr, this, nullptr);
    for (QWidget *screen : screens_) disconnect(screen, nullptr, this, nullptr);
}

void Navigator::setRoot(QWidget *root) {
    // A widget that is already pushed cannot become the root, so one widget never sits twice in
    // the layout.
    if (root == root_ || (root && std::ranges::find(screens_, root) != screens_.end())) return;
    if (root_) {
        release(root_);
        root_->deleteLater();
    }
    root_ = root;
    if (root_) {
        adopt(root_);
        // Index 0 keeps the root below any screens pushed before it.
        layout_->insertWidget(0, root_);
    }
    layout_->setCurrentWidget(top());
    emit stackChanged();
}

void Navigator::push(QWidget *screen) {
    if (!screen || screen == root_ || std::ranges::find(screens_, screen) != screens_.end()) return;
    adopt(screen);
    screens_.push_back(screen);
    layout_->addWidget(screen);
    layout_->setCurrentWidget(screen);
    emit stackChanged();
}

bool Navigator::pop() {
    if (screens_.empty()) return false;
    QWidget *screen = screens_.back();
    screens_.pop_back();
    release(screen);
    screen->deleteLater();
    // After the last pushed screen goes, top() falls back to the root; with no root, nothing is
    // set here.
    if (QWidget *shown = top()) layout_->setCurrentWidget(shown);
    emit stackChanged();
    return true;
}

void Navigator::popToFirst() {
    if (screens_.empty()) return;
    for (QWidget *screen : screens_) {
        release(screen);
        screen->deleteLater();
    }
    screens_.clear();
    if (root_) layout_->setCurrentWidget(root_);
    emit stackChanged();
}

// For example, a root with two pushed screens gives 3; without a root the result is just the
// pushed count.
int Navigator::depth() const { return int(screens_.size()) + (root_ ? 1 : 0); }

QWidget *Navigator::top() const { return screens_.empty() ? root_ : screens_.back(); }

void Navigator::adopt(QWidget *screen) {
    connect(screen, &QObject::destroyed, this, &Navigator::forget);
}

void Navigator::release(QWidget *screen) {
    disconnect(screen, nullptr, this, nullptr);
    layout_->removeWidget(screen);
    screen->hide();
}

void Navigator::forget(QObject *screen) {
    // A screen deleted by someone else leaves the stack; the layout already dropped it.
    if (screen == root_) {
        root_ = nullptr;
    } else {
        const auto it = std::ranges::find(screens_, screen);
        if (it == screens_.end()) return;
        screens_.erase(it);
    }
    if (QWidget *shown = top()) layout_->setCurrentWidget(shown);
    emit stackChanged();
}

Navigator *Navigator::of(const QWidget *widget) {
    // The search starts at the parent, so a navigator passed in is found only when it sits inside
    // another one.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w)) return navigator;
    return nullptr;
}
