// The desktop entry names the window the program really opens: docks and task switchers match
// StartupWMClass against the window's WM_CLASS to tie the two together.
#include "ProgramTest.h"

#include <QFile>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vx::test;

namespace {

struct ClassHint {
    QString instance;
    QString windowClass;
};

ClassHint classHint(const QString &display, unsigned long window)
{
    ClassHint result;
    Display *connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        return result;
    XClassHint hint{};
    if (XGetClassHint(connection, window, &hint)) {
        result.instance = QString::fromLocal8Bit(hint.res_name);
        result.windowClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(connection);
    return result;
}

// A key of the entry's one group, as the desktop reads it.
QString desktopEntry(const QString &key)
{
    const QByteArray entry = readFile(QStringLiteral(VXP_DESKTOP_FILE));
    for (const QByteArray &line : entry.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == key.toUtf8())
            return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return {};
}

class DesktopEntry : public ProgramTest {};

} // namespace

TEST_F(DesktopEntry, StartupWmClassIsTheWindowsClassHoweverTheCommandIsReached)
{
    // The program's name, without the field codes that pass on what is opened with it.
    const QString command = desktopEntry(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    ASSERT_FALSE(command.isEmpty());
    // As built, and through a link with the command's name, as /usr/bin/vantorix reaches it.
    const QString link = sandbox.root() + QLatin1Char('/') + command;
    ASSERT_TRUE(QFile::link(QStringLiteral(VXP_BINARY), link));
    for (const QString &binary : {QStringLiteral(VXP_BINARY), link}) {
        SCOPED_TRACE(binary.toStdString());
        QProcess &program = start(binary);
        const unsigned long window = mainWindow();
        ASSERT_NE(window, 0u);
        const ClassHint hint = classHint(probe.displayName(), window);
        EXPECT_EQ(hint.windowClass, desktopEntry(QStringLiteral("StartupWMClass")));
        EXPECT_EQ(hint.instance, command);
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_TRUE(probe.waitForNoWindow(QStringLiteral("Vantorix Pro"), std::chrono::seconds(5)));
    }
}
