#include "Web.h"

#include "Events.h"
#include "Files.h"
#include "Game.h"
#include "JoinHistory.h"
#include "Mainwin.h"
#include "ServerStatus.h"
#include "Services.h"
#include "Shell.h"

namespace vx {

namespace {
constexpr int kShowNormal = 1;
const QString kDefaultServer = QStringLiteral("127.0.0.1");
} // namespace

void OpenWithShell(Shell &shell, const QString &target)
{
    const int result = shell.execute(QStringLiteral("open"), target, QString(), QString(), kShowNormal);
    if (result <= 32)
        throw RuntimeError(Err::CantPerform, target);
}

QString joinAddress(const QString &server)
{
    return QStringLiteral("unreal://") + server + QStringLiteral("/index.unr");
}

void OnMapSiteClick(Mainwin &form, Services &services)
{
    form.ui().focusSink->setFocus();
    OpenWithShell(services.shell, kMapSiteAddress);
}

void OnJoinServerClick(Mainwin &form, Services &services)
{
    form.hide();
    ServerStatus status(services.serverQuery, gameRoot(executablePath(form, activeGame(form))));
    const QString server = services.dialogs.inputWithHistory(
        QStringLiteral("Enter IP address of server to join"), QStringLiteral("Joining Internet Server"),
        kDefaultServer, QPoint(0, 0), readJoinHistory(services.settings), &status);
    if (!server.isEmpty() && server != kDefaultServer) {
        // Remembered whatever the shell or the game make of it: the user chose this server.
        rememberJoin(services.settings, server);
        try {
            OpenWithShell(services.shell, joinAddress(server));
        } catch (const RuntimeError &) {
            // The window has no task-bar entry: left hidden it would be lost to the user.
            form.show();
            throw;
        }
    }
    form.show();
}

void MakeDesktopShortcut(const QString &name, const QString &address)
{
    const QString path = desktopFolder() + QLatin1Char('/') + name + QStringLiteral(".url");
    const QByteArray text = "[InternetShortcut]\r\nURL=" + address.toUtf8() + "\r\n";
    writeFileAtomically(path, text);
}

void connectWeb(Mainwin &form, Services &services)
{
    for (Label *link : {form.ui().dudiDozeMaps, form.ui().gamingLinks}) {
        QObject::connect(link, &Label::clicked, &form,
                         [&] { runEvent(services.dialogs, [&] { OnMapSiteClick(form, services); }); });
    }
    QObject::connect(form.ui().joinServer, &Label::clicked, &form,
                     [&] { runEvent(services.dialogs, [&] { OnJoinServerClick(form, services); }); });
    QObject::connect(form.ui().mapBox, &PictureBox::doubleClicked, &form, [&services] {
        runEvent(services.dialogs, [] { MakeDesktopShortcut(QStringLiteral("Drennick"), kHomePageAddress); });
    });
}

} // namespace vx
