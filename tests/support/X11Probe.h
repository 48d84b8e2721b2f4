#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

typedef struct _XDisplay Display;

namespace vx::test {

/// Looks at the private test display from outside, as a user or window manager would.
class X11Probe {
public:
    /// Connects to $VXP_TEST_DISPLAY; valid() is false when there is none.
    X11Probe();
    /// Connects to the named display.
    explicit X11Probe(const QString &displayName);
    ~X11Probe();
    X11Probe(const X11Probe &) = delete;
    X11Probe &operator=(const X11Probe &) = delete;

    bool valid() const { return m_display != nullptr; }
    /// The connection, for a test that speaks X itself (a drag and drop).
    Display *display() const { return m_display; }
    QString displayName() const { return m_name; }

    /// The first viewable top-level client window with this title, waiting for it to appear.
    std::optional<unsigned long> waitForWindow(const QString &title, std::chrono::milliseconds timeout);
    /// True once no viewable window has this title.
    bool waitForNoWindow(const QString &title, std::chrono::milliseconds timeout);

    /// The client windows from bottom to top, as the window manager stacks them.
    QList<unsigned long> stacking();
    /// How many viewable windows have this title.
    int countWindows(const QString &title);
    /// The viewable windows with this title.
    QList<unsigned long> windowsTitled(const QString &title);
    bool isViewable(unsigned long window);

    /// The bounding box of the window's X shape, in its own coordinates; nullopt when unshaped.
    std::optional<QRect> shapeExtents(unsigned long window);
    /// The viewable windows the window manager does not manage (tooltips, menus), with their
    /// places on the screen, bottom to top.
    QList<std::pair<unsigned long, QRect>> unmanagedWindows();
    /// The window's child windows with their places inside it, bottom to top.
    QList<std::pair<unsigned long, QRect>> children(unsigned long window);

    /// A plain window of our own at a place of the screen, kept below every other window, that
    /// counts the button presses it receives.
    unsigned long createWitness(const QRect &area);
    int pressesOn(unsigned long witness);
    void destroyWindow(unsigned long window);

    /// The window's place and size on the screen.
    QRect geometry(unsigned long window);
    QList<QByteArray> netWmState(unsigned long window);
    /// ICCCM WM_STATE: 1 normal, 3 iconic, 0 when absent.
    int wmState(unsigned long window);
    /// The decorations word of _MOTIF_WM_HINTS, or nullopt when not set.
    std::optional<long> motifDecorations(unsigned long window);
    QSize screenSize();

    /// Asks the window manager to close the window (_NET_CLOSE_WINDOW).
    void requestClose(unsigned long window);
    void iconify(unsigned long window);

    /// Clicks the left button at a point of the screen, `count` times in quick succession.
    void click(QPoint at, int count = 1);
    /// Moves the pointer, pressing or releasing the left button on the way when asked.
    void movePointer(QPoint to);
    void pressButton(bool down);

    /// Types text as key presses on the focused window (ASCII letters, digits and punctuation).
    void typeText(const QString &text);
    /// Presses and releases one key by its X keysym name ("Return", "Escape", "a"), with
    /// Control held when asked.
    void key(const char *keysymName, bool control = false);
    /// Presses or releases one key by its keysym name and leaves it so: release what you press.
    void holdKey(const char *keysymName, bool down);

    /// A pixel of the root window as the screen shows it.
    QColor rootPixel(QPoint at);
    /// A part of the screen as it shows, in RGB32.
    QImage rootImage(const QRect &area);
    /// Paints the root window a plain colour and forgets any published wallpaper pixmap.
    void resetRoot(const QColor &colour);

    /// Waits until the predicate holds, pumping nothing but time.
    template <typename Predicate>
    static bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout);

private:
    Display *m_display = nullptr;
    QString m_name;
};

void sleepFor(std::chrono::milliseconds duration);

template <typename Predicate> bool X11Probe::waitUntil(Predicate predicate, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate())
            return true;
        sleepFor(std::chrono::milliseconds(25));
    }
    return predicate();
}

/// A display name no X server answers on, as ":N"; empty when none of those tried is free.
QString unansweredDisplay();

} // namespace vx::test
