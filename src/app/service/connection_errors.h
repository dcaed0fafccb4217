#pragma once

#include <QString>

#include <exception>

// The notice for an error that ended a connect attempt, translated: a time-out, a refused permission,
// a bad configuration, or any other failure to start, tested in that order.
QString connectionErrorNotice(const std::exception &error);
