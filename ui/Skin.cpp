#include "Skin.h"

#include "Chrome.h"
#include "Events.h"
#include "Hover.h"
#include "Mainwin.h"
#include "Services.h"
#include "Slides.h"

namespace vx {

void connectSkin(Mainwin &form, Services &services)
{
    const MainwinControls &ui = form.ui();
    const auto on = [&services](auto &&handler) {
        return [&services, handler] { runEvent(services.dialogs, handler); };
    };

    for (Label *options : {ui.options, ui.optionsMenu})
        QObject::connect(options, &Label::clicked, &form, on([&] { OnOptionsClick(form, services); }));
    QObject::connect(ui.dropArrow, &QPushButton::clicked, &form,
                     on([&] { OnDropArrowClick(form, services); }));
    QObject::connect(ui.setupArrow, &QPushButton::clicked, &form,
                     on([&] { OnSetupArrowClick(form, services); }));
    QObject::connect(ui.vantorixSetup, &Label::clicked, &form, on([&] { OnVantorixSetupClick(form); }));

    QObject::connect(ui.title, &Label::mousePressed, &form, [&](Qt::MouseButton button, QPoint at) {
        startWindowDrag(form, services.windows, form.ui().title->mapToGlobal(at), button);
    });
    QObject::connect(&form, &Mainwin::mousePressed, &form, [&](Qt::MouseButton button, QPoint at) {
        if (at.y() < kDragRows)
            startWindowDrag(form, services.windows, form.mapToGlobal(at), button);
    });
    QObject::connect(ui.minimise, &ImageBox::mousePressed, &form, [&] { OnMinPress(form); });
    QObject::connect(ui.minimise, &ImageBox::mouseReleased, &form,
                     [&] { OnMinRelease(form, services.windows); });
    QObject::connect(ui.close, &ImageBox::mousePressed, &form, [&] { OnClosePress(form); });
    QObject::connect(ui.close, &ImageBox::mouseReleased, &form, [&] { OnCloseRelease(form); });

    connectHover(form);
}

} // namespace vx
