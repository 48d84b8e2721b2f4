#pragma once

#include "Mainwin.h"

#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

namespace vx {

/// A control whose MouseMove changes the captions: a label, a panel's or a menu's background.
using HoverSource =
    std::variant<Label * MainwinControls::*, PictureBox * MainwinControls::*, MenuFrame * MainwinControls::*>;
using CaptionRole = Label *MainwinControls::*;

/// What the pointer moving over one control does to the menu captions: one label lit in a
/// colour (&H00BBGGRR), others set back to black.
struct HoverRow {
    HoverSource source;
    std::optional<CaptionRole> lit;
    quint32 colour;
    std::vector<CaptionRole> black;
};

inline constexpr quint32 kHoverBlue = 0xFF0000;
inline constexpr quint32 kHoverRed = 0x0000C0;
inline constexpr quint32 kHoverNavy = 0x800000;
inline constexpr quint32 kHoverBlack = 0x000000;

const std::vector<HoverRow> &hoverTable();

/// The control a row listens to.
QWidget *hoverSourceWidget(const Mainwin &form, const HoverSource &source);

/// Applies one row of the table.
void applyHoverRow(Mainwin &form, const HoverRow &row);

/// Connects each row to the MouseMove of its control.
void connectHover(Mainwin &form);

} // namespace vx
