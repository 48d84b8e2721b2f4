#include "Skin.h"

#include "Chrome.h"
#include "Events.h"
#include "Hover.h"
#include "Mainwin.h"
#include "Services.h"
#include "Slides.h"

namespace vx {

void ConnectSkin(Mainwin &form, Services &services)
{
    const auto on = [&services](auto &&handler) {
        return [&services, handler] { runEvent(services.dialogs, handler); };
    };
    const auto button = [&form](const char *name) {
        return form.control<QPushButton>(QString::fromLatin1(name));
    };
    const auto image = [&form](const char *name) {
        return form.control<ImageBox>(QString::fromLatin1(name));
    };

    for (const int options : {2, 40})
        QObject::connect(form.label(options), &Label::clicked, &form,
                         on([&] { OnOptionsClick(form, services); }));
    QObject::connect(button("btnUp"), &QPushButton::clicked, &form,
                     on([&] { OnDropArrowClick(form, services); }));
    QObject::connect(button("Command1"), &QPushButton::clicked, &form,
                     on([&] { OnSetupArrowClick(form, services); }));
    QObject::connect(form.label(16), &Label::clicked, &form, on([&] { OnVantorixSetupClick(form); }));

    QObject::connect(form.label(3), &Label::mousePressed, &form, [&](Qt::MouseButton button, QPoint at) {
        StartWindowDrag(form, services.windows, form.label(3)->mapToGlobal(at), button);
    });
    QObject::connect(&form, &Mainwin::mousePressed, &form, [&](Qt::MouseButton button, QPoint at) {
        if (at.y() < kDragRows)
            StartWindowDrag(form, services.windows, form.mapToGlobal(at), button);
    });
    QObject::connect(image("Min"), &ImageBox::mousePressed, &form, [&] { OnMinPress(form); });
    QObject::connect(image("Min"), &ImageBox::mouseReleased, &form,
                     [&] { OnMinRelease(form, services.windows); });
    QObject::connect(image("CloseB"), &ImageBox::mousePressed, &form, [&] { OnClosePress(form); });
    QObject::connect(image("CloseB"), &ImageBox::mouseReleased, &form, [&] { OnCloseRelease(form); });
    for (const char *dots : {"Command2", "Command3"})
        QObject::connect(button(dots), &QPushButton::clicked, &form,
                         [&form] { form.focusSink()->setFocus(); });

    ConnectHover(form);
}

} // namespace vx
