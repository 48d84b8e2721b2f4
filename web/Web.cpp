#include "Web.h"

#include "Files.h"
#include "JoinHistory.h"
#include "Model.h"
#include "RuntimeError.h"
#include "ServerJoin.h"
#include "ServerQuery.h"
#include "ServerStatus.h"
#include "Services.h"
#include "Shell.h"

#include <QWidget>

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

void OnMapSiteClick(Services &services)
{
    OpenWithShell(services.shell, kMapSiteAddress);
}

void JoinByStartingGame(Model &model, Services &services, const QString &server)
{
    const ParsedAddress parsed = parseServerAddress(server);
    if (!parsed.address)
        throw RuntimeError(Err::BadFileName, server, problemStatus(parsed.problem));
    joinServer(model, services, joinArgument(parsed.address->host, parsed.address->gamePort));
}

void OnJoinServerClick(Model &model, Services &services, ServerQuery &query, QWidget &window,
                       const JoinBoxRequest &request)
{
    window.hide();
    ServerStatus status(query, model.activeInstall().root);
    if (request.openServers)
        status.setAlternative(QStringLiteral("&Servers..."));
    const QString asked = typedServer(request.address);
    const QString server = typedServer(services.dialogs.inputWithHistory(
        QStringLiteral("Enter IP address of server to join"), QStringLiteral("Joining Internet Server"),
        asked.isEmpty() ? kDefaultServer : asked, QPoint(0, 0), model.joinHistory(), &status));
    if (status.alternativeChosen()) {
        window.show();
        request.openServers();
        return;
    }
    if (!server.isEmpty() && server != kDefaultServer) {
        // Remembered whatever the shell or the game make of it: the user chose this server.
        model.setJoinHistory(withJoined(model.joinHistory(), server));
        try {
            // Only a native install made by the community installer registers a handler; for
            // every other install the game itself is started on the address.
            if (joinThroughHandler(services))
                OpenWithShell(services.shell, joinAddress(server));
            else
                JoinByStartingGame(model, services, server);
        } catch (const RuntimeError &) {
            // The window has no task-bar entry: left hidden it would be lost to the user.
            window.show();
            throw;
        }
    }
    window.show();
}

void MakeDesktopShortcut(const QString &name, const QString &address)
{
    const QString path = desktopFolder() + QLatin1Char('/') + name + QStringLiteral(".url");
    const QByteArray text = "[InternetShortcut]\r\nURL=" + address.toUtf8() + "\r\n";
    writeFileAtomically(path, text);
}

} // namespace vx
