#pragma once

#include <functional>

class QObject;

// Runs `apply` now and again after every change of the theme mode while `context` lives, so a widget
// styled from the palette follows the theme at once.
void followTheme(QObject *context, std::function<void()> apply);
