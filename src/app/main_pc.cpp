/*
 * Places the PC root screen in the host window with no margins and hands its inner main app to the
 * loading overlay.
 */
#include "main_pc.h"

#include "engine/loading_overlay.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "pages/main_app.h"
#include "pages/pc_main_app.h"

#include <QVBoxLayout>
#include <QWidget>

void mountRoot(WindowManager &window) {
    QWidget *host = window.window();
    if (!host) return;
    // Reuses the window's layout when it has one, else gives it a vertical one.
    auto *layout = host->layout() ? host->layout() : new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new PcMainApp(host);
    layout->addWidget(root);
    LoadingOverlay::instance().attach(root->mainApp());
}
