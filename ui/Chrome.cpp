#include "Chrome.h"

#include "Desktop.h"
#include "Mainwin.h"

#include <QApplication>
#include <QMouseEvent>

namespace vx {

namespace {

// Follows the pointer until the button is released, for window systems that will not move
// the window themselves.
class PointerDrag final : public QObject {
public:
    PointerDrag(QWidget &window, QPoint pressedAtGlobal)
        : QObject(&window), m_window(window), m_grabOffset(pressedAtGlobal - window.pos())
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            m_window.move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_grabOffset);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            deleteLater();
            qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget &m_window;
    QPoint m_grabOffset;
};

void press(Mainwin &form, const char *button, const char *pressedPicture)
{
    form.focusSink()->setFocus();
    auto *image = form.control<ImageBox>(QString::fromLatin1(button));
    form.control<ImageBox>(QStringLiteral("TempHolder"))->setPicture(image->picture());
    image->setPicture(form.control<ImageBox>(QString::fromLatin1(pressedPicture))->picture());
}

void release(Mainwin &form, const char *button)
{
    form.control<ImageBox>(QString::fromLatin1(button))
        ->setPicture(form.control<ImageBox>(QStringLiteral("TempHolder"))->picture());
}

} // namespace

void StartWindowDrag(Mainwin &form, WindowSystem &windows, QPoint pressedAtGlobal, Qt::MouseButton button)
{
    if (!windows.startMove(form, pressedAtGlobal, button))
        new PointerDrag(form, pressedAtGlobal);
}

void OnMinPress(Mainwin &form)
{
    press(form, "Min", "MinHolder");
}

void OnMinRelease(Mainwin &form, WindowSystem &windows)
{
    release(form, "Min");
    windows.minimise(form);
}

void OnClosePress(Mainwin &form)
{
    press(form, "CloseB", "CloseHolder");
}

void OnCloseRelease(Mainwin &form)
{
    release(form, "CloseB");
    form.close();
}

} // namespace vx
