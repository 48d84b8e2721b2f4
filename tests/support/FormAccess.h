#pragma once

#include "Mainwin.h"

// Tests find the window's controls by their design names, as the user's view of the layout
// names them; the handlers use the typed roles.
namespace vx::test {

template <typename T = QWidget> T *controlNamed(const QObject &form, const char *name)
{
    return form.findChild<T *>(QLatin1String(name));
}

inline Label *labelNumber(const QObject &form, int number)
{
    return form.findChild<Label *>(QStringLiteral("Label%1").arg(number));
}

} // namespace vx::test
