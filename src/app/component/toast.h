#pragma once

#include <QString>

// A short toast in the middle of the window; the text is already translated.
void showToast(const QString &text);
// The same as showToast, under the other name callers use.
void showToasts(const QString &text);
