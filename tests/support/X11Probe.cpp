/*
 * Watches and drives an X server from outside the program under test, over one Xlib connection.
 * Title lookups walk the whole window tree and keep the viewable matches, and the waiting calls
 * repeat such a lookup as their condition. Other methods read window properties, geometry and
 * pixels, or send requests to the window manager and inject input through XTest. The constructor
 * also replaces the process's X error handler, which the rest relies on: a window that vanishes
 * between two requests then shows up as a failed return value. Injected input ends in XSync, so
 * the server has processed it on return, though the receiving client may not have.
 */
#include "X11Probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace vx::test {

namespace {

// Xlib's default handler ends the process on a protocol error. With this one in place the failing
// call simply reports failure; Xlib ignores the value returned here.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // windows come and go while we look at them
}

// Takes the UTF-8 _NET_WM_NAME first and falls back to the older WM_NAME when that is missing, of
// another type or empty. The result is empty when neither gives a title.
QString windowTitle(Display *display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QString title;
    // The length is counted in 32-bit units, so 1024 reads up to 4096 bytes. A property of another
    // type still returns Success but with no items, hence the test on count.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data && count) {
        title = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
    }
    if (data)
        XFree(data);
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// Appends all descendants depth first, each parent before its children and siblings from bottom to
// top; the starting window itself is not added. The recursion matters because window managers put
// client windows inside frames, so a titled window is often not a direct child of the root. A
// window that is already gone adds no descendants.
void collect(Display *display, Window window, std::vector<Window> &out)
{
    Window root, parent;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        out.push_back(children[i]);
        collect(display, children[i], out);
    }
    if (children)
        XFree(children);
}

std::vector<Window> viewableWithTitle(Display *display, const QString &title)
{
    std::vector<Window> all, found;
    collect(display, DefaultRootWindow(display), all);
    for (Window window : all) {
        XWindowAttributes attributes;
        // The status must be tested first, as the attributes are not filled in when the window has
        // vanished since the walk. IsViewable also requires every ancestor to be mapped.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowTitle(display, window) == title)
            found.push_back(window);
    }
    return found;
}

// When several windows share the title, the first in tree order wins.
std::optional<Window> findViewable(Display *display, const QString &title)
{
    const std::vector<Window> found = viewableWithTitle(display, title);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

} // namespace

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

X11Probe::X11Probe() : X11Probe(qEnvironmentVariable("VXP_TEST_DISPLAY")) {}

X11Probe::X11Probe(const QString &displayName) : m_name(displayName)
{
    // XOpenDisplay would take an empty name to mean the DISPLAY variable and could connect to the
    // user's own session, so an empty name opens nothing.
    if (m_name.isEmpty())
        return;
    m_display = XOpenDisplay(m_name.toLocal8Bit().constData());
    XSetErrorHandler(ignoreErrors);
}

X11Probe::~X11Probe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<unsigned long> X11Probe::waitForWindow(const QString &title, std::chrono::milliseconds timeout)
{
    std::optional<Window> found;
    // The condition stores each lookup in found, so the window that ended the wait is still at
    // hand afterwards without a second search.
    waitUntil([&] { return (found = findViewable(m_display, title)).has_value(); }, timeout);
    if (found)
        return *found;
    return std::nullopt;
}

// A window that still exists but is unmapped counts as gone, since only viewable ones are
// searched.
bool X11Probe::waitForNoWindow(const QString &title, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return !findViewable(m_display, title); }, timeout);
}

// Gives the bounding shape's extents relative to the window's own origin, or nothing when the
// window has no bounding shape set. The clip values are only there because the call demands them.
std::optional<QRect> X11Probe::shapeExtents(unsigned long window)
{
    Bool bounding = False, clip = False;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned int bw = 0, bh = 0, cw = 0, ch = 0;
    if (!XShapeQueryExtents(m_display, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) ||
        !bounding)
        return std::nullopt;
    return QRect(bx, by, int(bw), int(bh));
}

// Direct children only, bottom to top, with positions relative to the given parent. Children that
// vanish during the loop are left out.
QList<std::pair<unsigned long, QRect>> X11Probe::children(unsigned long window)
{
    QList<std::pair<unsigned long, QRect>> result;
    Window root, parent;
    Window *list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &list, &count))
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, list[i], &attributes))
            result.append({list[i], QRect(attributes.x, attributes.y, attributes.width, attributes.height)});
    }
    if (list)
        XFree(list);
    return result;
}

// Finds visible top-level windows that bypass the window manager, as menus and tooltips do. They
// are direct children of the root, so their places are already root coordinates.
QList<std::pair<unsigned long, QRect>> X11Probe::unmanagedWindows()
{
    QList<std::pair<unsigned long, QRect>> result;
    for (const auto &[window, place] : children(DefaultRootWindow(m_display))) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            result.append({window, place});
    }
    return result;
}

// Places a plain window beneath all others to record presses that get through what lies above it;
// pressesOn counts them. Override-redirect keeps the window manager from framing or moving it.
unsigned long X11Probe::createWitness(const QRect &area)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00ff00;
    attributes.event_mask = ButtonPressMask;
    const Window window =
        XCreateWindow(m_display, DefaultRootWindow(m_display), area.x(), area.y(), unsigned(area.width()),
                      unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(m_display, window);
    XLowerWindow(m_display, window);
    XSync(m_display, False);
    return window;
}

int X11Probe::pressesOn(unsigned long witness)
{
    // The round trip brings in events the server has already generated, and False keeps them
    // queued. The loop then removes them, so two presses give 2 now and 0 on the next call.
    XSync(m_display, False);
    int presses = 0;
    XEvent event;
    while (XCheckWindowEvent(m_display, witness, ButtonPressMask, &event))
        ++presses;
    return presses;
}

void X11Probe::destroyWindow(unsigned long window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

int X11Probe::countWindows(const QString &title)
{
    return int(viewableWithTitle(m_display, title).size());
}

// Reads the window manager's own list of managed windows, bottom to top. It is empty when no
// window manager publishes one.
QList<unsigned long> X11Probe::stacking()
{
    QList<unsigned long> windows;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                           XInternAtom(m_display, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands over 32-bit properties as an array of longs, even where a long has 64 bits,
        // so the items can be read as Window directly.
        const auto *ids = reinterpret_cast<Window *>(data);
        for (unsigned long i = 0; i < count; ++i)
            windows.append(ids[i]);
    }
    if (data)
        XFree(data);
    return windows;
}

QList<unsigned long> X11Probe::windowsTitled(const QString &title)
{
    QList<unsigned long> windows;
    for (const Window window : viewableWithTitle(m_display, title))
        windows.append(window);
    return windows;
}

bool X11Probe::isViewable(unsigned long window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
}

QRect X11Probe::geometry(unsigned long window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    // The attributes' x and y are relative to the parent, which may be a window manager's frame,
    // so the origin is translated to root coordinates instead.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QList<QByteArray> X11Probe::netWmState(unsigned long window)
{
    QList<QByteArray> names;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        const auto *atoms = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char *name = XGetAtomName(m_display, atoms[i]);
            names.append(QByteArray(name));
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return names;
}

// Returns the first word of WM_STATE: 1 is normal and 3 is iconic. Zero means withdrawn, and is
// also the result when the property is absent.
int X11Probe::wmState(unsigned long window)
{
    const Atom wmStateAtom = XInternAtom(m_display, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    int state = 0;
    if (XGetWindowProperty(m_display, window, wmStateAtom, 0, 2, False, wmStateAtom, &type, &format, &count,
                           &after, &data) == Success &&
        data && count >= 1)
        state = int(reinterpret_cast<long *>(data)[0]);
    if (data)
        XFree(data);
    return state;
}

std::optional<long> X11Probe::motifDecorations(unsigned long window)
{
    const Atom hints = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::optional<long> decorations;
    // The words are flags, functions and decorations, so three are needed. Flags 2 with
    // decorations 0 returns 0, an explicit wish for none; flags 1 returns nothing, as the window
    // states no wish.
    if (XGetWindowProperty(m_display, window, hints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && count >= 3) {
        const long *words = reinterpret_cast<long *>(data);
        if (words[0] & 2) // MWM_HINTS_DECORATIONS
            decorations = words[2];
    }
    if (data)
        XFree(data);
    return decorations;
}

QSize X11Probe::screenSize()
{
    const int screen = DefaultScreen(m_display);
    return QSize(DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
}

// Asks the window manager to close the window. The message names the window but goes to the root,
// where the window manager listens through these masks. Nothing waits for the result, so a caller
// has to wait for the window to go.
void X11Probe::requestClose(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // from a pager or taskbar, as a user's request
    XSendEvent(m_display, DefaultRootWindow(m_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

void X11Probe::iconify(unsigned long window)
{
    XIconifyWindow(m_display, window, DefaultScreen(m_display));
    XFlush(m_display);
}

void X11Probe::movePointer(QPoint to)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), to.x(), to.y(), CurrentTime);
    XSync(m_display, False);
}

// Works the first button. A press stays held in the server until the matching release, which
// allows drags with movePointer in between.
void X11Probe::pressButton(bool down)
{
    XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

// The first pause lets the window under the pointer react to its arrival. Presses follow about 60
// ms apart (20 held, 40 released), close enough for a count of 2 to pass as a double click.
void X11Probe::click(QPoint at, int count)
{
    movePointer(at);
    sleepFor(std::chrono::milliseconds(30));
    for (int i = 0; i < count; ++i) {
        pressButton(true);
        sleepFor(std::chrono::milliseconds(20));
        pressButton(false);
        sleepFor(std::chrono::milliseconds(40));
    }
}

namespace {

// Modifiers go down before the key and up after it, because the server stamps each key event with
// the modifier state of that moment.
void tapKey(Display *display, KeyCode code, bool shift, bool control)
{
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(display, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(display, controlCode, True, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, controlCode, False, CurrentTime);
    XSync(display, False);
    sleepFor(std::chrono::milliseconds(5));
}

} // namespace

void X11Probe::typeText(const QString &text)
{
    for (const QChar c : text) {
        // Latin-1 keysyms have the same numbers as their characters, for example 0x41 for 'A'.
        // Characters without a key in the current layout are skipped.
        const KeySym sym = c == QLatin1Char(' ') ? XK_space : KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (!code)
            continue;
        // The key's unshifted symbol decides: for 'A' it is 'a', which differs, so Shift is held;
        // for 'a' it matches.
        const bool shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != sym;
        tapKey(m_display, code, shift, false);
    }
    sleepFor(std::chrono::milliseconds(50));
}

void X11Probe::key(const char *keysymName, bool control)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    if (code)
        tapKey(m_display, code, false, control);
}

// The key stays down across later calls until released with down false, so a modifier can be held
// during a click.
void X11Probe::holdKey(const char *keysymName, bool down)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    if (!code)
        return;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

QColor X11Probe::rootPixel(QPoint at)
{
    const QImage pixel = rootImage(QRect(at, QSize(1, 1)));
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
}

// Copies the screen's contents, or returns a null image when the server refuses the area.
QImage X11Probe::rootImage(const QRect &area)
{
    XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage result(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        // Keeps the low 24 bits as red, green and blue and forces full opacity: 0x123456 becomes
        // 0xFF123456.
        for (int x = 0; x < area.width(); ++x)
            result.setPixel(x, y, 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu));
    }
    XDestroyImage(image);
    return result;
}

// Wallpaper setters leave their pixmap's id in these two properties, so they are removed to stop
// other programs reading the old one. Setting a background repaints nothing by itself, hence the
// clear.
void X11Probe::resetRoot(const QColor &colour)
{
    const Window root = DefaultRootWindow(m_display);
    XDeleteProperty(m_display, root, XInternAtom(m_display, "_XROOTPMAP_ID", False));
    XDeleteProperty(m_display, root, XInternAtom(m_display, "ESETROOT_PMAP_ID", False));
    XSetWindowBackground(m_display, root,
                         (unsigned long)((colour.red() << 16) | (colour.green() << 8) | colour.blue()));
    XClearWindow(m_display, root);
    XSync(m_display, False);
}

// Tries displays :4711 to :4799 with a short-lived probe each and returns the first that gives no
// valid one, or an empty string when there is none.
QString unansweredDisplay()
{
    for (int number = 4711; number < 4800; ++number) {
        const QString candidate = QStringLiteral(":%1").arg(number);
        if (!X11Probe(candidate).valid())
            return candidate;
    }
    return {};
}

} // namespace vx::test
