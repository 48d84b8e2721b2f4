// Installing from the windows, on stand-ins for the boxes: a drop onto the classic window, the
// menus' "Install Maps...", the summary with Undo, the progress box and its Cancel, and the new
// map in the classic list at once.
#include "App.h"
#include "Downloads.h"
#include "DownloadInstaller.h"
#include "Fakes.h"
#include "GameTree.h"
#include "LibraryWindow.h"
#include "Mainwin.h"
#include "MapBrowser.h"
#include "MapPackageWriter.h"
#include "Model.h"
#include "Sandbox.h"
#include "SearchSandbox.h"

#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::test;

namespace {

QString key(const char *name)
{
    return FakeSettingsStore::id(QStringLiteral("VantorixPro"), QStringLiteral("Settings"), QString::fromLatin1(name));
}

class InstallWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox.enter();
        GameTree tree(sandbox.root());
        exe = tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths());
        fake.settings.values.insert(key("WPL"), QStringLiteral("Yes"));
        fake.settings.values.insert(key("EXEUT"), exe);
        form = std::make_unique<Mainwin>(fake.screen);
        app = std::make_unique<App>(*form, model, fake.services, fake.serverQuery, sandboxSearchRoots());
        ASSERT_TRUE(app->start());
        model.setActiveGame(Game::Tournament);
        for (const ModeChoice &choice : modeChoices()) {
            if (choice.mode.game == Game::Tournament && choice.mode.patternText().startsWith(QLatin1String("DM")))
                OnModeLabelClick(model, choice);
        }
    }

    void TearDown() override
    {
        if (form)
            form->close();
    }

    QString root() const { return sandbox.root() + QStringLiteral("/games/UT"); }

    QString download(const QString &name, const QByteArray &bytes) const
    {
        const QString path = sandbox.root() + QStringLiteral("/downloads/") + name;
        writeFile(path, bytes);
        return path;
    }

    QStringList listed() const
    {
        QStringList names;
        const MapList &list = model.browser().list();
        for (int row = 0; row < list.rowCount(); ++row)
            names.append(list.data(list.index(row), Qt::DisplayRole).toString());
        return names;
    }

    void drop(const QStringList &files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        data.setUrls(urls);
        const QPoint at(150, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << "the window takes files";
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    }

    bool waitForBatch(QSignalSpy &finished, int count = 1)
    {
        return QTest::qWaitFor([&] { return finished.count() >= count; }, 30000);
    }

    Sandbox sandbox;
    QString exe;
    FakeServices fake;
    Model model;
    std::unique_ptr<Mainwin> form;
    std::unique_ptr<App> app;
};

TEST_F(InstallWindow, ADroppedMapIsInstalledShownAtOnceAndUndoneOnRequest)
{
    const QString map = download(QStringLiteral("DM-Dropped.unr"), titledMap("Dropped In"));
    QSignalSpy finished(&app->installer(), &DownloadInstaller::batchFinished);
    ASSERT_FALSE(listed().contains(QStringLiteral("DM-Dropped.unr")));
    bool listedDuringSummary = false;
    QStringList shownThen;
    fake.dialogs.onShow = [&] {
        if (shownThen.isEmpty())
            shownThen = listed();
        listedDuringSummary = listedDuringSummary || listed().contains(QStringLiteral("DM-Dropped.unr"));
    };
    fake.dialogs.choices = {true}; // Undo

    drop({map});
    ASSERT_TRUE(waitForBatch(finished));
    ASSERT_GE(fake.dialogs.shown.size(), 2);
    const FakeDialogs::Shown summary = fake.dialogs.shown[fake.dialogs.shown.size() - 2];
    EXPECT_EQ(summary.title, QStringLiteral("Vantorix Pro"));
    EXPECT_EQ(summary.fallback, QStringLiteral("&Undo")) << "the summary offers Undo";
    EXPECT_TRUE(summary.prompt.contains(QStringLiteral("Maps added:\n    DM-Dropped.unr \u2013 Dropped In")))
        << summary.prompt.toStdString();
    EXPECT_TRUE(listedDuringSummary) << "the new map is in the list while the summary is up: "
                                     << shownThen.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(fake.dialogs.shown.last().prompt, QStringLiteral("Taken out again: 1 file(s)."));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Maps/DM-Dropped.unr")));
    EXPECT_FALSE(listed().contains(QStringLiteral("DM-Dropped.unr")) || listed().contains(QStringLiteral("DM-Dropped")));
    EXPECT_EQ(fake.dialogs.progressBoxes, 1);

    // Kept this time.
    drop({map});
    ASSERT_TRUE(waitForBatch(finished, 2));
    EXPECT_EQ(readFile(root() + QStringLiteral("/Maps/DM-Dropped.unr")), readFile(map));
}

TEST_F(InstallWindow, TheMenusOfBothWindowsOfferTheChooser)
{
    QSignalSpy finished(&app->installer(), &DownloadInstaller::batchFinished);
    const QString first = download(QStringLiteral("DM-First.unr"), titledMap("First"));
    const QString second = download(QStringLiteral("DM-Second.unr"), titledMap("Second"));
    fake.dialogs.chosenFileLists = {{first}, {second}};

    auto *classic = form->findChild<QAction *>(QStringLiteral("installMaps"));
    ASSERT_NE(classic, nullptr);
    classic->trigger();
    ASSERT_TRUE(waitForBatch(finished));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/Maps/DM-First.unr")));
    EXPECT_TRUE(fake.dialogs.fileFilter.contains(QStringLiteral("*.umod")));

    app->openLibrary();
    ASSERT_NE(app->library(), nullptr);
    auto *library = app->library()->findChild<QAction *>(QStringLiteral("installMaps"));
    ASSERT_NE(library, nullptr);
    library->trigger();
    ASSERT_TRUE(waitForBatch(finished, 2));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/Maps/DM-Second.unr")));

    // Cancel in the chooser installs nothing and shows nothing more.
    const qsizetype boxes = fake.dialogs.shown.size();
    classic->trigger();
    QTest::qWait(DownloadInstaller::kCollectMs * 3);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(fake.dialogs.shown.size(), boxes + 1) << "only the chooser";
}

TEST_F(InstallWindow, CancelInTheProgressBoxUndoesTheInstall)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    const QString zip = packFiles(sandbox.root(), noiseTextures(QStringLiteral("Heavy"), 24, 4 << 20, 11),
                                  sandbox.root() + QStringLiteral("/downloads/Heavy.zip"), storedZip());
    ASSERT_FALSE(zip.isEmpty());
    QSignalSpy finished(&app->installer(), &DownloadInstaller::batchFinished);
    fake.dialogs.cancelProgress = true;

    app->installFiles({zip});
    ASSERT_TRUE(waitForBatch(finished));
    EXPECT_EQ(fake.dialogs.progressBoxes, 1);
    const QString summary = fake.dialogs.shown.last().prompt;
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Heavy.zip: nothing was installed, cancelled."))) << summary.toStdString();
    EXPECT_TRUE(QDir(root() + QStringLiteral("/Textures")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
