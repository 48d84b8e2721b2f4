#include "Module1.h"

#include "Application.h"
#include "Desktop.h"
#include "Paths.h"
#include "Screen.h"
#include "Units.h"

#include <QWidget>

namespace vx {

bool EndIfAlreadyRunning(Application &application)
{
    return application.anotherInstanceRunning();
}

void MakeTopmost(WindowSystem &windows, QWidget &form)
{
    windows.makeTopmost(form);
}

void CenterForm(const Screen &screen, QWidget &form)
{
    const double tppX = screen.twipsPerPixelX();
    const double tppY = screen.twipsPerPixelY();
    const double left = (screen.widthTwips() - form.width() * tppX) / 2;
    const double top = (screen.heightTwips() - form.height() * tppY) / 2;
    form.move(roundHalfEven(left / tppX), roundHalfEven(top / tppY));
}

bool SetWallpaper(Wallpaper &wallpaper, const QString &path)
{
    const MappedPath local = mapPath(path);
    return local.ok() && wallpaper.set(local.path);
}

} // namespace vx
