#include "Setup.h"

#include "Events.h"
#include "Mainwin.h"
#include "Paths.h"
#include "Services.h"

#include <QDir>
#include <QFileInfo>

namespace vx {

namespace {

QString startFolder(const QString &executablePath)
{
    const MappedPath mapped = mapPath(executablePath);
    if (mapped.ok()) {
        const QFileInfo folder(QFileInfo(mapped.path).absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

} // namespace

void OnChooseExecutableClick(Mainwin &form, Services &services, Game game)
{
    form.ui().focusSink->setFocus();
    TextBox *box = game == Game::Unreal ? form.ui().unrealPath : form.ui().tournamentPath;
    const QString title = game == Game::Unreal ? QStringLiteral("Choose the Unreal executable")
                                               : QStringLiteral("Choose the Unreal Tournament executable");
    const std::optional<QString> chosen = services.dialogs.chooseFile(title, startFolder(box->text()));
    if (!chosen)
        return;
    box->setText(*chosen);
    box->setCursorPosition(0);
}

void connectSetup(Mainwin &form, Services &services)
{
    const std::pair<CommandButton *, Game> buttons[] = {{form.ui().chooseUnreal, Game::Unreal},
                                                        {form.ui().chooseTournament, Game::Tournament}};
    for (const auto &[button, game] : buttons) {
        QObject::connect(button, &QPushButton::clicked, &form, [&form, &services, game = game] {
            runEvent(services.dialogs, [&] { OnChooseExecutableClick(form, services, game); });
        });
    }
}

} // namespace vx
