/*
 * Tests a navigator widget that keeps a stack of screens over a root. Push makes the new screen a
 * child sized to the navigator and hides the ones below. Pop removes the top screen and deletes it
 * later, and the root can never be popped. Because deletion is deferred, tests flush
 * DeferredDelete events with runDeferredDeletes before checking QPointer guards. Tests also cover
 * popToFirst, self-pop from a click, Escape, screens deleted from outside, ownership and repeated
 * pushes.
 */
#include "engine/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Delivers pending deferred deletes without running an event loop. QPointer guards read null only
// after this has run.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class NavigatorTest : public ::testing::Test {
protected:
    NavigatorTest() {
        nav.resize(300, 400);
        nav.setRoot(root);
        nav.show();
    }

    QWidget *pushLabel(const QString &name) {
        auto *screen = new QLabel(name);
        nav.push(screen);
        return screen;
    }

    Navigator nav;
    // A QPointer, so tests can see whether the navigator deleted the root.
    QPointer<QWidget> root = new QLabel("root");
};

TEST_F(NavigatorTest, PushShowsTheScreenOverTheRootAndPopDeletesIt) {
    ASSERT_EQ(nav.depth(), 1);
    QPointer<QWidget> a = pushLabel("a");
    QPointer<QWidget> b = pushLabel("b");
    EXPECT_EQ(nav.depth(), 3);
    EXPECT_EQ(nav.top(), b);
    // A pushed screen becomes a child of the navigator, and only the top screen is visible.
    EXPECT_EQ(b->parentWidget(), &nav);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(root->isVisible());
    EXPECT_EQ(b->size(), nav.size());

    EXPECT_TRUE(nav.pop());
    runDeferredDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(nav.top(), a);
    EXPECT_TRUE(a->isVisible());

    EXPECT_TRUE(nav.pop());
    // pop returns false once only the root is left.
    EXPECT_FALSE(nav.pop()) << "the root must stay";
    runDeferredDeletes();
    EXPECT_TRUE(a.isNull());
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top(), root);
    EXPECT_TRUE(root->isVisible());
}

TEST_F(NavigatorTest, PopToFirstLeavesOnlyTheRootAndSignalsOnce) {
    QPointer<QWidget> screens[] = {pushLabel("a"), pushLabel("b"), pushLabel("c")};
    // The spy is attached after the pushes, so only popToFirst's signals are counted.
    QSignalSpy changes(&nav, &Navigator::stackChanged);

    nav.popToFirst();
    runDeferredDeletes();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top(), root);
    EXPECT_TRUE(root->isVisible());
    for (const auto &s : screens) EXPECT_TRUE(s.isNull());

    nav.popToFirst();
    // With only the root left, popToFirst emits nothing.
    EXPECT_EQ(changes.count(), 1) << "nothing to pop, nothing changed";
}

TEST_F(NavigatorTest, AScreenCanPopItselfFromItsOwnClick) {
    auto *button = new QPushButton("close");
    // The slot pops the very button being clicked. The stack shrinks at once, but the button is
    // deleted only when deferred deletes run.
    QObject::connect(button, &QPushButton::clicked, &nav, [this] { nav.pop(); });
    nav.push(button);
    QPointer<QWidget> guard = button;

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(nav.depth(), 1);
    runDeferredDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(NavigatorTest, EscapeLeavesThePushedScreenButNeverTheRoot) {
    // Shortcuts reach only the active window.
    QApplication::setActiveWindow(&nav);
    auto *screen = new QPushButton("screen");
    nav.push(screen);
    screen->setFocus();
    // Escape on a pushed screen pops it.
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_EQ(nav.depth(), 1);
    runDeferredDeletes();
    root->setFocus();
    // Escape on the root leaves the depth at 1 and the root alive.
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_FALSE(root.isNull());
}

TEST_F(NavigatorTest, AScreenDeletedElsewhereLeavesTheStack) {
    QWidget *a = pushLabel("a");
    QWidget *b = pushLabel("b");
    QSignalSpy changes(&nav, &Navigator::stackChanged);

    // A screen deleted directly leaves the stack at once with one stackChanged signal, and the
    // screen below becomes visible.
    delete b;
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top(), a);
    EXPECT_TRUE(a->isVisible());
}

TEST_F(NavigatorTest, OwnsItsScreensAndIgnoresRepeatedPushes) {
    QPointer<QWidget> a = pushLabel("a");
    // Pushing a screen already on the stack, the root or null changes nothing, so the depth stays
    // 2.
    nav.push(a);
    nav.push(root);
    nav.push(nullptr);
    EXPECT_EQ(nav.depth(), 2);

    auto other = std::make_unique<Navigator>();
    QPointer<QWidget> owned = new QLabel("owned");
    other->setRoot(new QLabel("r"));
    other->push(owned);
    EXPECT_EQ(other->depth(), 2);
    // Destroying the navigator deletes the screens it still holds.
    other.reset();
    EXPECT_TRUE(owned.isNull());
}

TEST(Navigator, ReplacingTheRootKeepsPushedScreensOnTop) {
    Navigator nav;
    QPointer<QWidget> first = new QLabel("first");
    nav.setRoot(first);
    QWidget *screen = new QLabel("screen");
    nav.push(screen);

    QWidget *second = new QLabel("second");
    // After deferred deletes the old root is gone. The pushed screen stays on top and the depth
    // stays 2.
    nav.setRoot(second);
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top(), screen);
    EXPECT_TRUE(nav.pop());
    EXPECT_EQ(nav.top(), second);
}

} // namespace
