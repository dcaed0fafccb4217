#pragma once

#include <functional>

class QString;
class QWidget;

// The bar over a pushed screen: 44 high, a back arrow that closes `screen`, the title in bold 17.
// The bar is a child of `screen`; the caller places it.
QWidget *buildTopBar(QWidget *screen, const QString &title);
// The same bar with a refresh button on the right that calls `onRefresh`.
QWidget *buildTopBar2(QWidget *screen, const QString &title, std::function<void()> onRefresh);
