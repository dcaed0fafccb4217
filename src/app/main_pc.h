#pragma once

class WindowManager;

// Puts the root screen into the window, wrapped in the loading-overlay layer.
void mountRoot(WindowManager &window);
