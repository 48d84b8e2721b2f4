#pragma once

namespace vx {

class Mainwin;
class Processes;
struct Services;

/// Slides the drop panel out from under the hollow edge: offsets -64 to -4 by 5. Each frame is
/// painted and then held for one refresh of the screen while pending events run, so a click
/// during the slide is handled inside it.
void SlidePanelDown(Mainwin &form, Processes &processes);
/// Slides it back: offsets 0 to -64 by -8.
void SlidePanelUp(Mainwin &form, Processes &processes);

/// Start-up: the drop panel goes behind every other panel, above the window's top edge.
void placeDropPanel(Mainwin &form);

void OnOptionsClick(Mainwin &form, Services &services);    ///< "Options..." and "Options Menu"
void OnDropArrowClick(Mainwin &form, Services &services);  ///< the drop panel's arrow
void OnSetupArrowClick(Mainwin &form, Services &services); ///< the setup panel's arrow
void OnVantorixSetupClick(Mainwin &form);                  ///< "Vantorix Setup"

} // namespace vx
