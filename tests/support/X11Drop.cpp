#include "X11Drop.h"

#include <QFileInfo>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace vx::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long ourVersion = 5;
// The first version whose XdndPosition and XdndDrop carry the timestamps the selection needs.
constexpr long oldestVersion = 3;
// Window trees are shallow; a bound keeps a broken tree from walking us forever.
constexpr int deepestWalk = 64;

int quietErrors(Display *, XErrorEvent *)
{
    return 0; // the target may close in the middle of the drop
}

// The error handler belongs to the whole process: borrow it for the drop and give it back.
class QuietErrors {
public:
    QuietErrors() : m_previous(XSetErrorHandler(quietErrors)) {}
    ~QuietErrors() { XSetErrorHandler(m_previous); }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    XErrorHandler m_previous;
};

class Atoms {
    // First, so it is set before the atoms below are interned.
    Display *m_display;

public:
    explicit Atoms(Display *display) : m_display(display) {}

    Atom aware = intern("XdndAware");
    Atom proxy = intern("XdndProxy");
    Atom enter = intern("XdndEnter");
    Atom position = intern("XdndPosition");
    Atom status = intern("XdndStatus");
    Atom leave = intern("XdndLeave");
    Atom drop = intern("XdndDrop");
    Atom finished = intern("XdndFinished");
    Atom selection = intern("XdndSelection");
    Atom typeList = intern("XdndTypeList");
    Atom actionCopy = intern("XdndActionCopy");
    Atom targets = intern("TARGETS");
    Atom timestamp = intern("TIMESTAMP");
    Atom uriList = intern("text/uri-list");
    Atom textUtf8 = intern("text/plain;charset=utf-8");
    Atom utf8String = intern("UTF8_STRING");
    Atom textPlain = intern("text/plain");

    /// What we offer, best first, as a file manager does.
    std::vector<Atom> offered() const { return {uriList, textUtf8, utf8String, textPlain}; }

private:
    Atom intern(const char *name) const { return XInternAtom(m_display, name, False); }
};

QString atomName(Display *display, Atom atom)
{
    if (atom == None)
        return {};
    char *name = XGetAtomName(display, atom);
    if (!name)
        return {};
    const QString result = QString::fromUtf8(name);
    XFree(name);
    return result;
}

/// The first 32-bit item of a property of this type, when the window has it.
std::optional<unsigned long> firstItem(Display *display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && actualType == type && format == 32 && count >= 1)
        value = reinterpret_cast<unsigned long *>(data)[0]; // Xlib hands 32-bit items over as longs
    if (data)
        XFree(data);
    return value;
}

struct DropTarget {
    Window window = None;     // the window the messages are about
    Window messagesTo = None; // where they go: the window itself or its proxy
    long version = 0;
};

std::optional<DropTarget> awareTarget(Display *display, const Atoms &atoms, Window window)
{
    if (const auto proxy = firstItem(display, window, atoms.proxy, XA_WINDOW); proxy && *proxy != None) {
        // A proxy counts only when it names itself as well; otherwise it is left over from a dead one.
        if (firstItem(display, *proxy, atoms.proxy, XA_WINDOW) == *proxy) {
            if (const auto version = firstItem(display, *proxy, atoms.aware, XA_ATOM))
                return DropTarget{window, *proxy, long(*version)};
        }
    }
    if (const auto version = firstItem(display, window, atoms.aware, XA_ATOM))
        return DropTarget{window, window, long(*version)};
    return std::nullopt;
}

/// The first XdndAware window on the way from `start` down to the point, `start` included.
std::optional<DropTarget> findTarget(Display *display, const Atoms &atoms, Window start, QPoint rootPoint)
{
    const Window root = DefaultRootWindow(display);
    Window window = start;
    for (int depth = 0; depth < deepestWalk && window != None; ++depth) {
        if (const auto target = awareTarget(display, atoms, window))
            return target;
        int x = 0, y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display, root, window, rootPoint.x(), rootPoint.y(), &x, &y, &child))
            return std::nullopt;
        window = child;
    }
    return std::nullopt;
}

struct SourceWindow {
    Window window;
};

Bool isForSource(Display *, XEvent *event, XPointer arg)
{
    const Window window = reinterpret_cast<SourceWindow *>(arg)->window;
    switch (event->type) {
    case ClientMessage:
        return event->xclient.window == window;
    case SelectionRequest:
        return event->xselectionrequest.owner == window;
    case SelectionClear:
        return event->xselectionclear.window == window;
    case PropertyNotify:
        return event->xproperty.window == window;
    default:
        return False;
    }
}

/// One drag from a window of our own that lives as long as this object.
class DragSource {
public:
    DragSource(Display *display, const QStringList &files, int timeoutMs)
        : m_display(display), m_atoms(display), m_data(uriList(files)), m_timeout(std::max(timeoutMs, 0)),
          m_deadline(Clock::now() + std::chrono::milliseconds(m_timeout))
    {
    }

    ~DragSource()
    {
        if (m_source.window == None)
            return;
        if (XGetSelectionOwner(m_display, m_atoms.selection) == m_source.window)
            XSetSelectionOwner(m_display, m_atoms.selection, None, m_time);
        XDestroyWindow(m_display, m_source.window);
        XSync(m_display, False);
        // Leave no late answer to our window in the caller's queue.
        XEvent event;
        while (XCheckIfEvent(m_display, &event, isForSource, reinterpret_cast<XPointer>(&m_source)))
            ;
    }

    DragSource(const DragSource &) = delete;
    DragSource &operator=(const DragSource &) = delete;

    const Atoms &atoms() const { return m_atoms; }

    DropResult dropOn(const std::optional<DropTarget> &target, QPoint at)
    {
        if (!target)
            return failed(QStringLiteral("no window at (%1, %2) takes drops: none on the way down carries "
                                         "XdndAware")
                              .arg(at.x())
                              .arg(at.y()));
        if (target->version < oldestVersion)
            return failed(QStringLiteral("window 0x%1 speaks XDND %2, older than %3")
                              .arg(target->window, 0, 16)
                              .arg(target->version)
                              .arg(oldestVersion));
        if (at.x() < 0 || at.y() < 0 || at.x() > 0xffff || at.y() > 0xffff)
            return failed(
                QStringLiteral("the point (%1, %2) cannot be said in XdndPosition").arg(at.x()).arg(at.y()));
        m_target = *target;
        m_version = std::min(ourVersion, target->version);
        if (!start())
            return m_result;

        const std::vector<Atom> types = m_atoms.offered();
        const long moreThanThree = types.size() > 3 ? 1 : 0;
        send(m_atoms.enter, (m_version << 24) | moreThanThree, long(types[0]), long(types[1]),
             long(types[2]));
        send(m_atoms.position, 0, (long(at.x()) << 16) | long(at.y()), long(m_time),
             long(m_atoms.actionCopy));

        // The first status answers our one position; later ones (Qt may repeat itself) are skipped.
        const auto status = waitFor(m_atoms.status);
        if (!status) {
            send(m_atoms.leave);
            return failed(QStringLiteral("no XdndStatus from window 0x%1 within %2 ms")
                              .arg(m_target.window, 0, 16)
                              .arg(m_timeout));
        }
        if (!(status->data.l[1] & 1)) {
            send(m_atoms.leave);
            return failed(QStringLiteral("window 0x%1 refused the files (XdndStatus without accept)")
                              .arg(m_target.window, 0, 16));
        }
        m_result.action = atomName(m_display, Atom(status->data.l[4]));

        send(m_atoms.drop, 0, long(m_time));
        const auto finished = waitFor(m_atoms.finished);
        if (!finished)
            return failed(QStringLiteral("no XdndFinished from window 0x%1 within %2 ms after the drop")
                              .arg(m_target.window, 0, 16)
                              .arg(m_timeout));
        m_result.finished = true;
        // Before version 5 XdndFinished says nothing of success: the accepting status is all there is.
        if (m_version >= 5) {
            m_result.accepted = finished->data.l[1] & 1;
            m_result.action = m_result.accepted ? atomName(m_display, Atom(finished->data.l[2])) : QString();
        } else {
            m_result.accepted = true;
        }
        if (!m_result.accepted && m_result.error.isEmpty())
            m_result.error = QStringLiteral("window 0x%1 took the drop but did not perform it "
                                            "(XdndFinished without success)")
                                 .arg(m_target.window, 0, 16);
        return m_result;
    }

private:
    DropResult failed(const QString &why)
    {
        m_result.accepted = false;
        m_result.error = why;
        return m_result;
    }

    /// Creates the source window and makes it own XdndSelection from a real server time, the time
    /// every later message carries.
    bool start()
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = PropertyChangeMask;
        m_source.window =
            XCreateWindow(m_display, DefaultRootWindow(m_display), -100, -100, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        if (m_source.window == None) {
            failed(QStringLiteral("could not create the drag source window"));
            return false;
        }
        // Writing the type list is the property change whose notice tells us the server's time.
        const std::vector<Atom> types = m_atoms.offered();
        XChangeProperty(m_display, m_source.window, m_atoms.typeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(types.data()), int(types.size()));
        while (m_time == CurrentTime) {
            const auto event = nextEvent();
            if (!event) {
                failed(QStringLiteral("no PropertyNotify for the drag source window within %1 ms")
                           .arg(m_timeout));
                return false;
            }
            if (event->type == PropertyNotify && event->xproperty.atom == m_atoms.typeList)
                m_time = event->xproperty.time;
        }
        XSetSelectionOwner(m_display, m_atoms.selection, m_source.window, m_time);
        if (XGetSelectionOwner(m_display, m_atoms.selection) != m_source.window) {
            failed(QStringLiteral("could not own XdndSelection"));
            return false;
        }
        return true;
    }

    void send(Atom type, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = m_display;
        event.xclient.window = m_target.window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(m_source.window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(m_display, m_target.messagesTo, False, NoEventMask, &event);
        XFlush(m_display);
    }

    /// The next event for our window, or nothing once the time is up.
    std::optional<XEvent> nextEvent()
    {
        XEvent event;
        for (;;) {
            if (XCheckIfEvent(m_display, &event, isForSource, reinterpret_cast<XPointer>(&m_source)))
                return event;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
            poll(&connection, 1, int(std::min<long long>(left.count(), 50)));
        }
    }

    /// Waits for a message of this type, serving the selection meanwhile: Qt may read the data as
    /// early as the first position.
    std::optional<XClientMessageEvent> waitFor(Atom type)
    {
        while (const auto event = nextEvent()) {
            if (event->type == SelectionRequest)
                serve(event->xselectionrequest);
            else if (event->type == SelectionClear)
                m_result.error = QStringLiteral("another client took XdndSelection during the drop");
            else if (event->type == ClientMessage && event->xclient.message_type == type)
                return event->xclient;
        }
        return std::nullopt;
    }

    void serve(const XSelectionRequestEvent &request)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = m_display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None; // refused unless answered below
        // Clients older than ICCCM 2.0 name no property and mean the target's own name.
        const Atom property = request.property != None ? request.property : request.target;
        const std::vector<Atom> types = m_atoms.offered();
        if (request.selection == m_atoms.selection) {
            m_result.requested.append(atomName(m_display, request.target));
            if (request.target == m_atoms.targets) {
                std::vector<Atom> targets{m_atoms.targets, m_atoms.timestamp};
                targets.insert(targets.end(), types.begin(), types.end());
                XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(targets.data()), int(targets.size()));
                reply.xselection.property = property;
            } else if (request.target == m_atoms.timestamp) {
                const long time = long(m_time);
                XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&time), 1);
                reply.xselection.property = property;
            } else if (std::find(types.begin(), types.end(), request.target) != types.end()) {
                if (m_data.size() <= maxPropertyBytes()) {
                    XChangeProperty(
                        m_display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(m_data.constData()), int(m_data.size()));
                    reply.xselection.property = property;
                } else {
                    m_result.error = QStringLiteral("the file list is too long for one property (%1 bytes)")
                                         .arg(m_data.size());
                }
            }
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    // Larger data would need the INCR protocol, which a test's handful of files never does.
    qsizetype maxPropertyBytes() const
    {
        const long units = std::max(XExtendedMaxRequestSize(m_display), XMaxRequestSize(m_display));
        return qsizetype(units) * 4 - 64;
    }

    QuietErrors m_quiet; // first, so it outlives the clean-up in the destructor
    Display *m_display;
    Atoms m_atoms;
    QByteArray m_data;
    int m_timeout;
    Clock::time_point m_deadline;
    SourceWindow m_source{None};
    Time m_time = CurrentTime;
    DropTarget m_target;
    long m_version = 0;
    DropResult m_result;
};

} // namespace

QByteArray uriList(const QStringList &files)
{
    QByteArray list;
    for (const QString &file : files)
        list += QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded() + "\r\n";
    return list;
}

DropResult dropFiles(Display *display, unsigned long target, const QStringList &files, QPoint at,
                     int timeoutMs)
{
    if (!display)
        return {false, false, QStringLiteral("no display"), {}, {}};
    DragSource source(display, files, timeoutMs);
    return source.dropOn(findTarget(display, source.atoms(), target, at), at);
}

DropResult dropFilesAt(Display *display, QPoint rootPoint, const QStringList &files, int timeoutMs)
{
    if (!display)
        return {false, false, QStringLiteral("no display"), {}, {}};
    DragSource source(display, files, timeoutMs);
    return source.dropOn(findTarget(display, source.atoms(), DefaultRootWindow(display), rootPoint),
                         rootPoint);
}

} // namespace vx::test
