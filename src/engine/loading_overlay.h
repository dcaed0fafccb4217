#pragma once

#include "engine_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// The look of the overlay, set once at start-up.
struct LoadingStyle {
    enum class Position { Top, Center, Bottom };

    int displayTimeMs = 2000;      // how long a toast or error notice stays
    int indicatorSize = 45;        // spinner diameter in pixels
    int cornerRadius = 10;         // of the panels
    bool dark = true;              // dark translucent panels with white text; else light with dark text
    Position toastPosition = Position::Top;
    bool userInteraction = true;   // false: the overlay swallows mouse input over the host while shown
    bool dismissOnTap = false;     // a click on the overlay dismisses it
};

// The busy indicator, toasts and error notices shown over a host widget (usually the app root).
//
// One thing shows at a time: a notice replaces a showing loading indicator and vice versa. Notices hide
// after the style's display time, measured on the engine clock. State is kept whether or not a host is
// attached, so the overlay can be used before the window exists and shows what is current on attach.
class OSTREL_ENGINE_EXPORT LoadingOverlay : public QObject {
    Q_OBJECT
public:
    enum class Notice { None, Toast, Error };

    explicit LoadingOverlay(QObject *parent = nullptr);
    ~LoadingOverlay() override;

    // The process-wide overlay; it lives until the process ends.
    static LoadingOverlay &instance();

    // Places the overlay layer over `host`, following its size; null detaches. The layer is a child of
    // the host and goes away with it, while this object and its state stay.
    void attach(QWidget *host);
    [[nodiscard]] QWidget *host() const { return host_; }
    // The widget drawn over the host, or null when not attached.
    [[nodiscard]] QWidget *layer() const;

    void configure(const LoadingStyle &style);
    [[nodiscard]] const LoadingStyle &style() const { return style_; }

    void showLoading(const QString &text = {});
    // An empty text shows nothing and leaves the overlay as it is. The style's position unless given.
    void showToast(const QString &text, std::optional<LoadingStyle::Position> position = std::nullopt);
    void showError(const QString &text);
    // Hides whatever is showing.
    void dismiss();

    [[nodiscard]] bool isShowing() const { return loading_ || notice_ != Notice::None; }
    [[nodiscard]] bool isLoadingShown() const { return loading_; }
    [[nodiscard]] QString loadingText() const { return loading_ ? loadingText_ : QString(); }
    [[nodiscard]] Notice currentNotice() const { return notice_; }
    // The text of the showing toast or error notice; empty when none shows.
    [[nodiscard]] QString currentToast() const { return notice_ == Notice::Toast ? noticeText_ : QString(); }
    [[nodiscard]] QString currentError() const { return notice_ == Notice::Error ? noticeText_ : QString(); }
    // Advances while the spinner animates; for drawing and tests.
    [[nodiscard]] int spinnerFrame() const { return frame_; }

private:
    class Layer;

    void showNotice(Notice kind, const QString &text);
    void startSpinner();
    void stopSpinner();
    void refresh();

    LoadingStyle style_;
    QPointer<QWidget> host_;
    QPointer<Layer> layer_;
    QPointer<QObject> ticker_; // alive while the spinner turns; its death stops the clock's repeat
    bool loading_ = false;
    QString loadingText_;
    Notice notice_ = Notice::None;
    QString noticeText_;
    LoadingStyle::Position toastPosition_ = LoadingStyle::Position::Top;
    quint64 generation_ = 0; // a notice's timer hides only the notice it was started for
    int frame_ = 0;
};
