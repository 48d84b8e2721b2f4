#include "Slides.h"

#include "Mainwin.h"
#include "Processes.h"
#include "Services.h"
#include "Shapes.h"

namespace vx {

namespace {

constexpr int kClosedOffset = -64;
constexpr int kStartTop = 71;
constexpr int kSetupShown = 127;
constexpr int kSetupHidden = 5000;

const QString kDropHolder = QStringLiteral("DropHolder");
const QString kSetupPic = QStringLiteral("SetupPic");

void frame(Mainwin &form, Processes &processes, int offset)
{
    SetWindowRgn(form, std::nullopt);
    const Region shape = BuildPanelShape(form, form.baseRgn.value_or(Region()), 1, 1, 0, qint16(offset));
    SetWindowRgn(form, shape);
    form.setControlTop(kDropHolder, offset + kDropPanelBase);
    processes.processEvents();
}

} // namespace

void SlidePanelDown(Mainwin &form, Processes &processes)
{
    for (int offset = kClosedOffset; offset < 1; offset += 5)
        frame(form, processes, offset);
}

void SlidePanelUp(Mainwin &form, Processes &processes)
{
    for (int offset = 0; offset >= kClosedOffset; offset -= 8)
        frame(form, processes, offset);
}

void PlaceDropPanel(Mainwin &form)
{
    form.control<QWidget>(kDropHolder)->lower();
    form.setControlTop(kDropHolder, kStartTop);
}

void OnOptionsClick(Mainwin &form, Services &services)
{
    form.focusSink()->setFocus();
    SlidePanelDown(form, services.processes);
    form.setControlTop(kSetupPic, kSetupHidden);
}

void OnDropArrowClick(Mainwin &form, Services &services)
{
    form.focusSink()->setFocus();
    SlidePanelUp(form, services.processes);
}

void OnSetupArrowClick(Mainwin &form, Services &services)
{
    form.focusSink()->setFocus();
    SlidePanelUp(form, services.processes);
    form.setControlTop(kSetupPic, kSetupHidden);
}

void OnVantorixSetupClick(Mainwin &form)
{
    form.setControlTop(kSetupPic, kSetupShown);
}

} // namespace vx
