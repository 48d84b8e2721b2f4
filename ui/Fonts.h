#pragma once

#include <QFont>

namespace vx::fonts {

/// "Small Fonts" 6.75 point, or the narrow sans from Debian's fonts-liberation where it is missing.
QFont windowFont();
/// "MS Sans Serif" 8.25 point bold, or Liberation Sans (same metrics as Arial).
QFont titleFont();

} // namespace vx::fonts
