#include "ServerJoin.h"

#include "Model.h"
#include "Services.h"
#include "Shell.h"
#include "ShellRun.h"

namespace vx {

QString joinArgument(const QString &host, quint16 gamePort, const QString &password)
{
    QString argument = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    argument += QLatin1Char(':') + QString::number(gamePort);
    if (!password.isEmpty())
        argument += QStringLiteral("?password=") + password;
    return argument;
}

void joinServer(const Model &model, Services &services, const QString &argument)
{
    // Quoted as a map's name is, so that the game gets the address as one argument.
    QString command = mapLaunchCommand(model.activeInstall().executable, argument);
    ShellRun(command, kShowNoActivate, services.shell, services.processes);
}

bool joinThroughHandler(Services &services)
{
    const QString handler = services.shell.schemeHandler(QStringLiteral("unreal"));
    return !handler.isEmpty() && handler.compare(kOwnDesktopEntry, Qt::CaseInsensitive) != 0;
}

} // namespace vx
