#include "MapBrowser.h"

#include "CommandLine.h"
#include "Events.h"
#include "FileLookup.h"
#include "FileNames.h"
#include "Game.h"
#include "Mainwin.h"
#include "ModeTable.h"
#include "Services.h"
#include "ShellRun.h"
#include "Strings.h"

namespace vx {

namespace {

const QString kEmptyPattern = QStringLiteral("*.GOD");

QString activeRoot(const Mainwin &form)
{
    return gameRoot(executablePath(form, activeGame(form)));
}

} // namespace

void OnGameLabelClick(Mainwin &form, const GameChoice &choice)
{
    const MainwinControls &ui = form.ui();
    ui.mapList->showNothing(kEmptyPattern);
    if (choice.clearsDate)
        ui.mapDate->clear();
    ui.statusLine->setCaption(QString::fromUtf8(choice.status));
    showModeMenu(form, choice.game);
}

void OnModeLabelClick(Mainwin &form, const ModeChoice &choice)
{
    form.ui().mapSize->clear();
    form.ui().mapDate->clear();
    const QString folder = mapsFolder(gameRoot(executablePath(form, choice.game)));
    form.ui().mapList->setLocation(folder, QString::fromUtf8(choice.pattern));
    form.ui().statusLine->setCaption(QString::fromUtf8(choice.status));
}

void OnMapListClick(Mainwin &form, Services &services)
{
    const QString name = form.ui().mapList->fileName();
    form.ui().statusLine->setCaption(QStringLiteral("Double click name to load  \u00a4 ") +
                                     displayFileName(name) + QStringLiteral(" \u00a4 "));
    const QString path = mapFilePath(activeRoot(form), name);
    form.ui().mapDate->setText(QStringLiteral("Created : ") + FileCreated(path, services.clock));
    form.ui().mapDate->setCursorPosition(0);
    const std::optional<qint64> size = FileSize(path);
    form.ui().mapSize->setText(QStringLiteral("Map size : ") +
                               (size ? QString::number(kilobytes(*size)) : QString()) +
                               QStringLiteral(" kb."));
    form.ui().mapSize->setCursorPosition(0);
}

QString mapLaunchCommand(const QString &executablePath, const QString &mapFileName)
{
    // ShellRun ends a quoted program at the next double quote and an unquoted one at the first
    // space, and has no escape: such a path cannot be handed over whole.
    if (executablePath.contains(QLatin1Char('"')) &&
        (executablePath.contains(QLatin1Char(' ')) || executablePath.startsWith(QLatin1Char('"'))))
        throw RuntimeError(
            Err::BadFileName, executablePath,
            QStringLiteral("a game path holding a double quote cannot be started when it also "
                           "holds a space or begins with the quote; rename the folder or file"));
    const QString program = executablePath.contains(QLatin1Char(' '))
                                ? QLatin1Char('"') + executablePath + QLatin1Char('"')
                                : executablePath;
    // With no map the command ends in its space, and the game gets no argument at all.
    if (mapFileName.isEmpty())
        return program + QLatin1Char(' ');
    return program + QLatin1Char(' ') + quoteArgument(mapFileName);
}

void OnMapListDblClick(Mainwin &form, Services &services)
{
    QString command = mapLaunchCommand(executablePath(form, activeGame(form)), form.ui().mapList->fileName());
    ShellRun(command, kShowNoActivate, services.shell, services.processes);
}

void OnMapInformationClick(Mainwin &form, Services &services)
{
    const QString name = form.ui().mapList->fileName();
    QString base;
    try {
        base = str::Left(name, name.size() - 4);
    } catch (const RuntimeError &) {
        return; // no map selected: nothing can be named, so nothing is shown
    }
    const QString root = activeRoot(form);
    const QString notePath = mapFilePath(root, base + QStringLiteral(".txt"));
    if (FileExists(notePath)) {
        services.dialogs.message(displayFileName(pathAsOnDisk(notePath)), kAppTitle);
        return;
    }
    form.hide();
    services.dialogs.message(QStringLiteral("There is no ") + displayFileName(base) +
                                 QStringLiteral(".txt file") + QStringLiteral("."),
                             QStringLiteral("Vantorix Pro Speaks"));
    form.show();
}

void connectMapBrowser(Mainwin &form, Services &services)
{
    Dialogs &dialogs = services.dialogs;
    for (const GameChoice &choice : gameChoices()) {
        QObject::connect(form.ui().*choice.label, &Label::clicked, &form, [&form, &dialogs, &choice] {
            runEvent(dialogs, [&] { OnGameLabelClick(form, choice); });
        });
    }
    for (const ModeChoice &choice : modeChoices()) {
        QObject::connect(form.ui().*choice.label, &Label::clicked, &form, [&form, &dialogs, &choice] {
            runEvent(dialogs, [&] { OnModeLabelClick(form, choice); });
        });
    }
    QObject::connect(form.ui().mapList, &FileListBox::clicked, &form, [&form, &services] {
        runEvent(services.dialogs, [&] { OnMapListClick(form, services); });
    });
    QObject::connect(form.ui().mapList, &FileListBox::doubleClicked, &form, [&form, &services] {
        runEvent(services.dialogs, [&] { OnMapListDblClick(form, services); });
    });
    for (const auto label : kMapInformationLabels) {
        QObject::connect(form.ui().*label, &Label::clicked, &form, [&form, &services] {
            runEvent(services.dialogs, [&] { OnMapInformationClick(form, services); });
        });
    }
}

} // namespace vx
