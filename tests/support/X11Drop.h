#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

typedef struct _XDisplay Display;

namespace vx::test {

/// What came of one drop.
struct DropResult {
    /// The window took the files: its last XdndStatus accepted them and its XdndFinished said it
    /// performed the drop.
    bool accepted = false;
    /// The window answered the drop with XdndFinished.
    bool finished = false;
    /// Why the drop was not accepted, or what went wrong on the way, in words for a test's failure
    /// message; empty when all went well.
    QString error;
    /// The action the window reported ("XdndActionCopy"), empty when none.
    QString action;
    /// The data types the window asked for from the selection, in order ("text/uri-list").
    QStringList requested;
};

/// Drops local files onto a window as a file manager does, speaking XDND 5 over the X server with
/// a hidden window of our own as the drag source. It offers the files as "text/uri-list" (file
/// URIs, percent-encoded, each line ending in CRLF) and as plain text.
///
/// `target` is a top-level window, either the client window or the window manager's frame around
/// it: the XdndAware window is looked for from `target` down towards the point `at` (root
/// coordinates), following XdndProxy. Sends XdndEnter, one XdndPosition offering XdndActionCopy,
/// waits for XdndStatus, then sends XdndDrop and serves the selection until XdndFinished, or sends
/// XdndLeave when the window refuses. Never blocks longer than about `timeoutMs` in all.
///
/// Only events for the source window are taken from the display's queue; the caller's own events
/// stay there. Not thread-safe: it swaps the process's X error handler while it runs.
DropResult dropFiles(Display *display, unsigned long target, const QStringList &files, QPoint at,
                     int timeoutMs = 5000);

/// The same, onto whichever window is at the point of the screen: walks down from the root to the
/// first window carrying XdndAware (or XdndProxy), as a real drag source does through the window
/// manager's frames.
DropResult dropFilesAt(Display *display, QPoint rootPoint, const QStringList &files, int timeoutMs = 5000);

/// The text/uri-list a drop of these local paths carries.
QByteArray uriList(const QStringList &files);

} // namespace vx::test
