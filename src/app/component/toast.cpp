/*
 * Routes every toast to the loading overlay, centred in the window.
 */
#include "toast.h"

#include "engine/loading_overlay.h"

void showToast(const QString &text) { LoadingOverlay::instance().showToast(text, LoadingStyle::Position::Center); }

void showToasts(const QString &text) { showToast(text); }
