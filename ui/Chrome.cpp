/*
 * Moves the window and works its minimise and close buttons. A drag is offered to the window
 * system first, and only when that declines does an event filter on the whole application move the
 * window. A button's press handler must run before its release handler, because both buttons share
 * one holder for the raised picture.
 */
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
    // The window is the parent, so destroying it ends an unfinished drag. Pressed at (110, 60)
    // with the window at (100, 50), the offset is (10, 10); a pointer at (200, 80) then puts the
    // window at (190, 70).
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
            // Deferred because the object is still inside its own filter call; the release event
            // itself passes on to its receiver.
            deleteLater();
            qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget &m_window;
    QPoint m_grabOffset;
};

// The pressed picture replaces the raised one, which waits in the hidden holder meanwhile.
void press(Mainwin &form, ImageBox *button, const ImageBox *pressedPicture)
{
    form.ui().focusSink->setFocus();
    form.ui().heldPicture->setPicture(button->picture());
    button->setPicture(pressedPicture->picture());
}

void release(Mainwin &form, ImageBox *button)
{
    button->setPicture(form.ui().heldPicture->picture());
}

} // namespace

void startWindowDrag(Mainwin &form, WindowSystem &windows, QPoint pressedAtGlobal, Qt::MouseButton button)
{
    if (!windows.startMove(form, pressedAtGlobal, button))
        new PointerDrag(form, pressedAtGlobal);
}

void OnMinPress(Mainwin &form)
{
    press(form, form.ui().minimise, form.ui().minimisePressed);
}

void OnMinRelease(Mainwin &form, WindowSystem &windows)
{
    release(form, form.ui().minimise);
    windows.minimise(form);
}

void OnClosePress(Mainwin &form)
{
    press(form, form.ui().close, form.ui().closePressed);
}

void OnCloseRelease(Mainwin &form)
{
    release(form, form.ui().close);
    form.close();
}

} // namespace vx
