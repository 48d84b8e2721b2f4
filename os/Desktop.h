#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace vx {

/// The desktop wallpaper.
class Wallpaper {
public:
    virtual ~Wallpaper() = default;
    /// Makes the picture the user's wallpaper; true when the desktop took it.
    virtual bool set(const QString &picturePath) = 0;
};

/// Chooses the desktop's own way by XDG_CURRENT_DESKTOP, else paints the X root window.
class DesktopWallpaper final : public Wallpaper {
public:
    bool set(const QString &picturePath) override;
};

/// The desktop's clipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
};

class QtClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};

/// What the window manager does for the one window.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    /// Keeps the window above ordinary windows.
    virtual void makeTopmost(QWidget &window) = 0;
    /// Leaves the window out of the task bar and pager while it is shown, and puts it there while
    /// it is minimised, so that it can be found again.
    virtual void keepOffTaskbar(QWidget &window) = 0;
    /// Shows, restores and raises the window, as when the user asks for it again.
    virtual void bringBack(QWidget &window) = 0;
    /// Lets the window manager move the window with the pointer until the button is released.
    /// False when it cannot; the caller then moves the window itself.
    virtual bool startMove(QWidget &window, QPoint pressedAtGlobal, Qt::MouseButton button) = 0;
    virtual void minimise(QWidget &window) = 0;
};

class QtWindowSystem final : public WindowSystem {
public:
    void makeTopmost(QWidget &window) override;
    void keepOffTaskbar(QWidget &window) override;
    void bringBack(QWidget &window) override;
    bool startMove(QWidget &window, QPoint pressedAtGlobal, Qt::MouseButton button) override;
    void minimise(QWidget &window) override;
};

} // namespace vx
