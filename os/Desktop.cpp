#include "Desktop.h"

#include "X11.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace vx {

namespace {

constexpr int kToolTimeoutMs = 10000;

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool setGnome(const QString &schema, const QString &path, bool dark)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    bool ok = runTool(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), schema, QStringLiteral("picture-uri"), uri});
    if (dark)
        runTool(QStringLiteral("gsettings"),
                {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), uri});
    return ok;
}

bool setXfce(const QString &path)
{
    QByteArray listing;
    if (!runTool(QStringLiteral("xfconf-query"),
                 {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")}, &listing))
        return false;
    bool any = false;
    for (const QByteArray &line : listing.split('\n')) {
        const QString property = QString::fromUtf8(line.trimmed());
        if (!property.endsWith(QStringLiteral("/last-image")))
            continue;
        any |= runTool(QStringLiteral("xfconf-query"),
                       {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), property,
                        QStringLiteral("-s"), path});
    }
    return any;
}

} // namespace

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

bool DesktopWallpaper::set(const QString &picturePath)
{
    const QString path = QFileInfo(picturePath).absoluteFilePath();
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    const auto is = [&](const char *name) {
        return desktops.split(QLatin1Char(':')).contains(QLatin1String(name));
    };
    if (is("GNOME") || is("UNITY") || is("UBUNTU") || is("BUDGIE"))
        return setGnome(QStringLiteral("org.gnome.desktop.background"), path, true);
    if (is("X-CINNAMON") || is("CINNAMON"))
        return setGnome(QStringLiteral("org.cinnamon.desktop.background"), path, false);
    if (is("MATE"))
        return runTool(QStringLiteral("gsettings"),
                       {QStringLiteral("set"), QStringLiteral("org.mate.background"),
                        QStringLiteral("picture-filename"), path});
    if (is("XFCE"))
        return setXfce(path);
    if (is("KDE"))
        return runTool(QStringLiteral("plasma-apply-wallpaperimage"), {path});
    if (is("LXQT"))
        return runTool(QStringLiteral("pcmanfm-qt"), {QStringLiteral("--set-wallpaper"), path});
    if (is("LXDE"))
        return runTool(QStringLiteral("pcmanfm"), {QStringLiteral("--set-wallpaper"), path});

    QImage picture(path);
    if (picture.isNull())
        return false;
    return x11::setRootBackground(picture);
}

void QtWindowSystem::makeTopmost(QWidget &window)
{
    const bool visible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible)
        window.show(); // changing the flags of a shown window hides it
}

namespace {

const QList<QByteArray> kOffTaskbar = {QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                                       QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER")};

// Off the task bar while shown; on it while minimised, since a minimised window with no entry there
// could not be found again.
void followState(QWidget &window)
{
    if (window.isMinimized())
        x11::removeNetWmStates(window, kOffTaskbar);
    else
        x11::addNetWmStates(window, kOffTaskbar);
}

// The window manager forgets a window's states when it is hidden; say them again on each show, and
// as the window is minimised and restored.
class TaskbarFollowsState final : public QObject {
public:
    static constexpr char kName[] = "vxTaskbarFollowsState";
    explicit TaskbarFollowsState(QObject *window) : QObject(window) { setObjectName(QLatin1String(kName)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)
            followState(*static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void QtWindowSystem::keepOffTaskbar(QWidget &window)
{
    followState(window);
    // Found by name: without a meta-object of its own, a search by type would match any child.
    if (!window.findChild<QObject *>(QLatin1String(TaskbarFollowsState::kName), Qt::FindDirectChildrenOnly))
        window.installEventFilter(new TaskbarFollowsState(&window));
}

void QtWindowSystem::bringBack(QWidget &window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace vx

namespace vx {

bool QtWindowSystem::startMove(QWidget &window, QPoint pressedAtGlobal, Qt::MouseButton button)
{
    // On X11 the request carries the pressed point itself: Qt's startSystemMove() can hand
    // the window manager a stale pointer position, and the window then jumps on the first drag.
    if (x11::available())
        return x11::startWindowMove(window, pressedAtGlobal,
                                    button == Qt::RightButton    ? 3
                                    : button == Qt::MiddleButton ? 2
                                                                 : 1);
    QWindow *handle = window.windowHandle();
    return handle && handle->startSystemMove();
}

void QtWindowSystem::minimise(QWidget &window)
{
    window.showMinimized();
}

} // namespace vx
