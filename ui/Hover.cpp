/*
 * Recolours the window's captions as the pointer moves over its controls, driven by one table.
 * Each row names the control that triggers it, an optional caption to light with its colour, and
 * the captions to turn black. Connecting a window ties every row to its control's mouse-move
 * signal. Nothing here reacts to the pointer leaving, so a lit caption keeps its colour until a
 * row that blackens or recolours it runs.
 */
#include "Hover.h"

namespace vx {

// Rows hold pointers to members of the controls structure, not widgets, so one table serves any
// window. A row without a lit caption, such as the one for unrealMenu, only blackens, and its
// colour of 0 is never used. The source and the lit caption may differ: controlPanel lights
// options in navy, while options lights itself in blue.
const std::vector<HoverRow> &hoverTable()
{
    using C = MainwinControls;
    // Black lists name the captions in the order their handlers set them.
    static const std::vector<HoverRow> table = {
        {&C::options, &C::options, kHoverBlue, {}},
        {&C::controlPanel, &C::options, kHoverNavy, {}},
        {&C::unrealDeathMatch, &C::unrealDeathMatch, kHoverRed, {&C::unrealDarkMatch}},
        {&C::unrealDarkMatch,
         &C::unrealDarkMatch,
         kHoverRed,
         {&C::unrealCaptureTheFlag, &C::unrealDeathMatch}},
        {&C::unrealCaptureTheFlag,
         &C::unrealCaptureTheFlag,
         kHoverRed,
         {&C::unrealDarkMatch, &C::unrealDeathMatch, &C::unrealMapInformation}},
        {&C::unrealMapInformation,
         &C::unrealMapInformation,
         kHoverRed,
         {&C::unrealDarkMatch, &C::unrealCaptureTheFlag, &C::unrealDeathMatch}},
        {&C::unrealMenu,
         std::nullopt,
         0,
         {&C::options, &C::dudiDozeMaps, &C::unrealMaps, &C::tournamentMaps, &C::joinServer,
          &C::vantorixSetup, &C::gamingLinks, &C::unrealDarkMatch, &C::unrealCaptureTheFlag,
          &C::unrealDeathMatch, &C::unrealMapInformation}},
        {&C::tournamentDeathMatch,
         &C::tournamentDeathMatch,
         kHoverRed,
         {&C::tournamentMapInformation, &C::tournamentCaptureTheFlag, &C::tournamentAssault,
          &C::tournamentDomination}},
        {&C::tournamentAssault,
         &C::tournamentAssault,
         kHoverRed,
         {&C::tournamentDeathMatch, &C::tournamentMapInformation, &C::tournamentCaptureTheFlag,
          &C::tournamentDomination}},
        {&C::tournamentCaptureTheFlag,
         &C::tournamentCaptureTheFlag,
         kHoverRed,
         {&C::tournamentDeathMatch, &C::tournamentMapInformation, &C::tournamentAssault,
          &C::tournamentDomination}},
        {&C::tournamentDomination,
         &C::tournamentDomination,
         kHoverRed,
         {&C::tournamentDeathMatch, &C::tournamentMapInformation, &C::tournamentCaptureTheFlag,
          &C::tournamentAssault}},
        {&C::tournamentMapInformation,
         &C::tournamentMapInformation,
         kHoverRed,
         {&C::tournamentDeathMatch, &C::tournamentCaptureTheFlag, &C::tournamentAssault,
          &C::tournamentDomination}},
        {&C::tournamentMenu,
         std::nullopt,
         0,
         {&C::tournamentDeathMatch, &C::tournamentCaptureTheFlag, &C::tournamentAssault,
          &C::tournamentDomination, &C::tournamentMapInformation}},
        {&C::tournamentMaps, &C::tournamentMaps, kHoverBlue, {&C::options, &C::dudiDozeMaps, &C::unrealMaps}},
        {&C::unrealMaps, &C::unrealMaps, kHoverBlue, {&C::options, &C::dudiDozeMaps, &C::tournamentMaps}},
        {&C::dudiDozeMaps, &C::dudiDozeMaps, kHoverBlue, {&C::options, &C::unrealMaps, &C::tournamentMaps}},
        {&C::joinServer, &C::joinServer, kHoverBlue, {&C::vantorixSetup}},
        {&C::vantorixSetup, &C::vantorixSetup, kHoverBlue, {&C::joinServer, &C::gamingLinks}},
        {&C::gamingLinks, &C::gamingLinks, kHoverBlue, {&C::joinServer, &C::vantorixSetup}},
        {&C::mapBox, std::nullopt, 0, {&C::options, &C::dudiDozeMaps, &C::unrealMaps, &C::tournamentMaps}},
        {&C::dropPanel,
         std::nullopt,
         0,
         {&C::options, &C::dudiDozeMaps, &C::unrealMaps, &C::tournamentMaps, &C::joinServer,
          &C::vantorixSetup, &C::gamingLinks}},
    };
    return table;
}

QWidget *hoverSourceWidget(const Mainwin &form, const HoverSource &source)
{
    // The source is a variant over member pointers of different control types, so the generic
    // lambda converts whichever it holds to a plain widget pointer.
    return std::visit([&form](auto role) -> QWidget * { return form.ui().*role; }, source);
}

void applyHoverRow(Mainwin &form, const HoverRow &row)
{
    // The inner star unwraps the optional, and the rest applies the member pointer to this
    // window's controls. A move over unrealDarkMatch turns it red, then unrealCaptureTheFlag and
    // unrealDeathMatch black.
    if (row.lit)
        (form.ui().**row.lit)->setForeColor(row.colour);
    for (const CaptionRole label : row.black)
        (form.ui().*label)->setForeColor(kHoverBlack);
}

void connectHover(Mainwin &form)
{
    for (const HoverRow &row : hoverTable()) {
        // Capturing the row by reference is sound only because the table is static and outlives
        // every connection. Call this once per window, as a second call would connect every row
        // again.
        const auto apply = [&form, &row] { applyHoverRow(form, row); };
        std::visit(
            [&](auto role) {
                // The control is looked up once, here, so the window's controls must exist before
                // this runs.
                auto *control = form.ui().*role;
                using Control = std::remove_pointer_t<decltype(control)>;
                // The signal is named through the control's own deduced type, and using the form
                // as context drops the connection when the form is destroyed.
                QObject::connect(control, &Control::mouseMoved, &form, apply);
            },
            row.source);
    }
}

} // namespace vx
