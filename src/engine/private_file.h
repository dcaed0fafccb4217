#pragma once

#include "engine_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files only the user may read: written whole or not at all, mode 0600, folder created on demand.
namespace PrivateFile {
OSTREL_ENGINE_EXPORT std::optional<QByteArray> read(const QString &path);
OSTREL_ENGINE_EXPORT bool write(const QString &path, const QByteArray &content);
// Deletes what a write that died between writing and renaming left beside `path`.
OSTREL_ENGINE_EXPORT void removeStaleTemporaries(const QString &path);
} // namespace PrivateFile
