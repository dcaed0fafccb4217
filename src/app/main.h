#pragma once

#include "app_export.h"

#include <qcoro/qcorotask.h>

// The library's entry, run by the host once its window and plug-ins exist. Returns at once; start-up
// continues on the event loop.
extern "C" OSTREL_APP_EXPORT void ostrelAppMain();

QCoro::Task<> setWindow();
// What quitting does before the window goes: stop the core and clear the system proxy.
QCoro::Task<> beforeQuit();
QCoro::Task<> initAppService();
// The whole start-up sequence; completes when the root screen is mounted.
QCoro::Task<> runApp();
