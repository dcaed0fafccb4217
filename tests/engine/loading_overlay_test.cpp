/*
 * Tests the loading overlay, which draws a spinner, toasts and errors on a layer over a host
 * widget. A VirtualClock replaces the process clock, so timers fire only when a test advances it.
 * The fixture builds a host holding a label and a button, attaches the overlay and shows the host.
 * Tests then check how long notices stay up, that an older timer leaves newer content alone, and
 * that the layer tracks the host's size and stacking. They also check input blocking and tap
 * dismissal for each style, and where things are painted, by comparing grabs row by row.
 */
#include "engine/clock.h"
#include "engine/loading_overlay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A window-sized host with some content under the overlay, on a virtual clock.
class LoadingOverlayTest : public ::testing::Test {
protected:
    // previous_ is declared before overlay, so this install runs before the overlay is
    // constructed. The overlay therefore starts on the virtual clock.
    LoadingOverlayTest() : previous_(Clock::install(std::make_unique<VirtualClock>())) {
        host->resize(550, 750);
        host->setAutoFillBackground(true);
        // The layout parents the label and the button to host. From then on host owns them, even
        // though button is a raw member pointer.
        auto *column = new QVBoxLayout(host.get());
        column->addWidget(new QLabel("Home screen content"));
        column->addStretch();
        column->addWidget(button);
        // Attached before the host is shown, so every test starts with the layer already inside
        // the host.
        overlay.attach(host.get());
        host->show();
    }
    // Puts back whichever clock was installed before the fixture, so later tests do not inherit
    // this virtual one.
    ~LoadingOverlayTest() override { Clock::install(std::move(previous_)); }

    // The cast holds only while the clock installed by the constructor is still the current
    // instance.
    VirtualClock &clock() { return static_cast<VirtualClock &>(Clock::instance()); }

    // Each call starts from a default LoadingStyle and changes only what tweak sets. A loop
    // iteration therefore carries no setting over from the previous one.
    template <class Tweak> void showLoadingStyled(Tweak tweak) {
        LoadingStyle style;
        tweak(style);
        overlay.configure(style);
        overlay.showLoading();
    }

    std::unique_ptr<Clock> previous_;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Created without a parent; the constructor's layout hands it to host.
    QPushButton *button = new QPushButton("Connect");
    LoadingOverlay overlay;
};

// Rows of the host that the overlay changed, from a grab without it and one with it.
std::pair<int, int> changedRows(const QImage &before, const QImage &after) {
    // -1 in both means no row differs. Example: if only rows 10 to 40 differ, the result is {10,
    // 40}. Callers check first >= 0 before using the range.
    int first = -1, last = -1;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                if (first < 0) first = y;
                last = y;
                // One differing pixel is enough to mark the row, so the rest of that row is
                // skipped.
                break;
            }
    return {first, last};
}

void saveForReview(const QPixmap &pixmap, const QString &name) {
    // Grabs are written only when this environment variable names a directory; otherwise nothing
    // is saved.
    const QString dir = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!dir.isEmpty()) pixmap.save(QDir(dir).filePath(name));
}

TEST_F(LoadingOverlayTest, NoticesHideAfterTheDisplayTime) {
    LoadingStyle style;
    style.displayTimeMs = 500;
    overlay.configure(style);

    // The same timing checks run once for a toast and once for an error.
    const std::function<void(const QString &)> shows[] = {[this](const QString &text) { overlay.showToast(text); },
                                                           [this](const QString &text) { overlay.showError(text); }};
    for (const auto &show : shows) {
        show("Saved");
        // The two accessors are concatenated, so one expectation covers whichever kind of notice
        // was shown.
        EXPECT_EQ(overlay.currentToast() + overlay.currentError(), "Saved");
        EXPECT_TRUE(overlay.layer()->isVisible());
        // Still showing at 499 ms and gone at exactly 500 ms, which pins the displayTimeMs
        // boundary from both sides.
        clock().advance(499ms);
        EXPECT_TRUE(overlay.isShowing());
        clock().advance(1ms);
        EXPECT_FALSE(overlay.isShowing());
        EXPECT_EQ(overlay.currentNotice(), LoadingOverlay::Notice::None);
        EXPECT_FALSE(overlay.layer()->isVisible());
    }
}

TEST_F(LoadingOverlayTest, ANoticeReplacesTheLoadingIndicator) {
    overlay.showLoading("Connecting");
    EXPECT_TRUE(overlay.isLoadingShown());
    EXPECT_EQ(overlay.loadingText(), "Connecting");

    overlay.showError("Net Error, Try Again");
    EXPECT_FALSE(overlay.isLoadingShown());
    EXPECT_EQ(overlay.currentError(), "Net Error, Try Again");

    // Two seconds is past any timer that the indicator or the error could have started.
    clock().advance(2s);
    EXPECT_FALSE(overlay.isShowing()) << "the indicator must not come back after the notice";
    // Zero pending timers means the spinner's animation stopped when the error replaced the
    // indicator.
    EXPECT_EQ(clock().pending(), 0u) << "the spinner's animation kept running";
}

TEST_F(LoadingOverlayTest, AnOldNoticeTimerLeavesNewerContentAlone) {
    overlay.showToast("first");
    // The first toast is 1500 ms old when the second appears. The second must still show 1000 ms
    // later and be gone 2000 ms later, whatever the first toast's timer does.
    clock().advance(1500ms);
    overlay.showToast("second");
    clock().advance(1000ms);
    EXPECT_EQ(overlay.currentToast(), "second") << "the first toast's timer hid the second";
    clock().advance(1000ms);
    EXPECT_FALSE(overlay.isShowing());

    overlay.showToast("toast");
    clock().advance(1000ms);
    // The earlier toast's timer is still pending here. It must not hide the indicator when it
    // fires.
    overlay.showLoading();
    clock().advance(5s);
    EXPECT_TRUE(overlay.isLoadingShown()) << "a toast's timer hid the loading indicator";
}

TEST_F(LoadingOverlayTest, SpinnerAnimatesOnTheClockUntilDismissed) {
    overlay.showLoading();
    // The frame must change within 250 ms of virtual time, so the animation runs on the installed
    // clock and not on wall time.
    const int frame = overlay.spinnerFrame();
    clock().advance(250ms);
    EXPECT_NE(overlay.spinnerFrame(), frame);

    overlay.dismiss();
    EXPECT_FALSE(overlay.isShowing());
    EXPECT_FALSE(overlay.layer()->isVisible());
    clock().advance(1s);
    // After dismiss, no timer is left on the virtual clock.
    EXPECT_EQ(clock().pending(), 0u);
    overlay.showToast("kept");
    // An empty toast is ignored, so the earlier text stays current.
    overlay.showToast("");
    EXPECT_EQ(overlay.currentToast(), "kept") << "an empty toast changes nothing";
}

TEST_F(LoadingOverlayTest, LayerFollowsTheHostAndStaysOnTop) {
    overlay.showLoading();
    host->resize(400, 300);
    // The layer is resized along with the host while it is showing.
    EXPECT_EQ(overlay.layer()->geometry(), host->rect());

    auto *late = new QLabel("added later", host.get());
    late->show();
    // children() lists siblings in stacking order with the topmost last. The overlay must stay
    // above a child added after it was shown.
    EXPECT_EQ(host->children().last(), overlay.layer());
}

TEST_F(LoadingOverlayTest, BlocksInputOnlyWhenInteractionIsNotAllowed) {
    // The button is a direct child of host, so its geometry is already in host coordinates.
    const QPoint onButton = button->geometry().center();
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "interaction allowed" : "interaction blocked");
        showLoadingStyled([&](LoadingStyle &s) { s.userInteraction = allowed; });
        // childAt returns the topmost widget under the point. It reaches the button only when the
        // layer does not claim that point.
        EXPECT_EQ(host->childAt(onButton) == button, allowed);
        // The spinner in the middle always belongs to the overlay.
        EXPECT_EQ(host->childAt(host->rect().center()), overlay.layer());
        overlay.dismiss();
        // Once dismissed, the button is reachable whatever the style said.
        EXPECT_EQ(host->childAt(onButton), button);
    }
}

TEST_F(LoadingOverlayTest, TapDismissesOnlyWhenConfigured) {
    for (bool dismissOnTap : {false, true}) {
        SCOPED_TRACE(dismissOnTap ? "dismiss on tap" : "tap ignored");
        showLoadingStyled([&](LoadingStyle &s) { s.dismissOnTap = dismissOnTap; });
        // A left click at the centre of the layer. Only a style with dismissOnTap set may close
        // the overlay.
        QTest::mouseClick(overlay.layer(), Qt::LeftButton, {}, overlay.layer()->rect().center());
        EXPECT_EQ(overlay.isShowing(), !dismissOnTap);
        overlay.dismiss();
    }
}

TEST_F(LoadingOverlayTest, ToastIsDrawnWhereTheStyleSaysAndSpinnerOverTheMiddle) {
    const QImage plain = host->grab().toImage();
    // Splits the host into three bands, 250 rows each at the fixture's height of 750. Neighbouring
    // bands share their edge row.
    const int third = host->height() / 3;
    const struct {
        LoadingStyle::Position position;
        int minRow, maxRow;
    } cases[] = {
        {LoadingStyle::Position::Top, 0, third},
        {LoadingStyle::Position::Center, third, 2 * third},
        {LoadingStyle::Position::Bottom, 2 * third, host->height()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.position));
        LoadingStyle style;
        style.toastPosition = c.position;
        overlay.configure(style);
        overlay.showToast("Network settings have been reset");
        const QPixmap shot = host->grab();
        // Rows the toast painted are found by comparing with the plain grab. They must all lie
        // inside the band expected for the position.
        const auto [first, last] = changedRows(plain, shot.toImage());
        ASSERT_GE(first, 0) << "nothing was drawn";
        EXPECT_GE(first, c.minRow);
        EXPECT_LE(last, c.maxRow);
        if (c.position == LoadingStyle::Position::Top) saveForReview(shot, "ostrel-overlay-toast.png");
        overlay.dismiss();
    }

    // The spinner is drawn with the default style and must paint only within the middle third.
    overlay.configure(LoadingStyle{});
    overlay.showLoading("Connecting…");
    const QPixmap spinner = host->grab();
    const auto [first, last] = changedRows(plain, spinner.toImage());
    EXPECT_GE(first, third);
    EXPECT_LE(last, 2 * third);
    saveForReview(spinner, "ostrel-overlay-spinner.png");

    overlay.showError("Net Error, Try Again");
    // The error grab is saved for viewing only; nothing is asserted about it.
    saveForReview(host->grab(), "ostrel-overlay-error.png");
}

// Runs without the fixture. It installs its own virtual clock and restores the previous one before
// the end.
TEST(LoadingOverlay, WorksBeforeAHostExistsAndAfterItIsGone) {
    auto previous = Clock::install(std::make_unique<VirtualClock>());
    LoadingOverlay overlay;
    // No layer exists until a host is attached, yet the show calls below must still record their
    // content.
    EXPECT_EQ(overlay.layer(), nullptr);
    overlay.showLoading("early");
    overlay.showToast("early toast");
    EXPECT_EQ(overlay.currentToast(), "early toast");

    auto host = std::make_unique<QWidget>();
    host->resize(300, 300);
    overlay.attach(host.get());
    ASSERT_NE(overlay.layer(), nullptr);
    // Content requested before attaching must be visible as soon as the layer exists.
    EXPECT_FALSE(overlay.layer()->isHidden()) << "what was showing before attaching must show";

    // Destroying the host drops the layer. Later show, dismiss and clock advances must run with no
    // layer present.
    host.reset();
    EXPECT_EQ(overlay.layer(), nullptr);
    overlay.showError("after");
    overlay.dismiss();
    static_cast<VirtualClock &>(Clock::instance()).advance(3s);
    Clock::install(std::move(previous));

    // instance() returns the same object on every call.
    EXPECT_EQ(&LoadingOverlay::instance(), &LoadingOverlay::instance());
}

} // namespace
