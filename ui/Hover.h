#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vx {

class Mainwin;

/// What the pointer moving over one control does to the menu captions: one label lit in a
/// colour (&H00BBGGRR), others set back to black.
struct HoverRow {
    const char *source;
    std::optional<int> lit;
    quint32 colour;
    std::vector<int> black;
};

inline constexpr quint32 kHoverBlue = 0xFF0000;
inline constexpr quint32 kHoverRed = 0x0000C0;
inline constexpr quint32 kHoverNavy = 0x800000;
inline constexpr quint32 kHoverBlack = 0x000000;

const std::vector<HoverRow> &hoverTable();

/// Applies one row of the table.
void ApplyHoverRow(Mainwin &form, const HoverRow &row);

/// Connects each row to the MouseMove of its control.
void ConnectHover(Mainwin &form);

} // namespace vx
