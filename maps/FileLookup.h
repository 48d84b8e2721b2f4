#pragma once

#include <QString>

namespace vx {

/// True when the path names an ordinary file. Never fails: any error means false.
bool FileExists(const QString &path);

} // namespace vx
