#pragma once

#include <functional>

class QString;
class QWidget;

// The bar over a pushed screen: 44 high, a back arrow that closes `screen`, the title in bold 17.
// The bar is a child of `screen`; the caller places it. `title` is a translation key, looked up on every
// paint so the bar follows a change of locale (a text that is no key shows as it is).
QWidget *buildTopBar(QWidget *screen, const QString &title);
// The same bar with a refresh button on the right that calls `onRefresh`.
QWidget *buildTopBar2(QWidget *screen, const QString &title, std::function<void()> onRefresh);
