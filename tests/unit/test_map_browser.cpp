// The map browser on the real window (offscreen) over a small Wine-style install in the sandbox.
#include "ClassicWindow.h"
#include "FileNames.h"
#include "FormAccess.h"
#include "GameTree.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vx;

namespace {

// WINEPREFIX is read at each call, so the result follows the environment of that moment. With the
// variable unset the prefix is empty and the path becomes plain "/drive_c".
QString driveC()
{
    return qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/drive_c");
}

// The map files are written once for the whole suite, while googletest builds a new fixture, and
// so a new window, for each test. A test that moves or removes one of the shared files has to put
// it back before it ends.
class MapBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes before the first driveC() below, whose answer depends on WINEPREFIX at the time of
        // the call.
        test::defaultWinePrefix();
        const QString unreal = driveC() + QStringLiteral("/Unreal/Maps/");
        // The sizes lie exactly between two whole kilobytes: 2560 / 1024 = 2.5 and 3584 / 1024 =
        // 3.5. The test of the size label needs these ties to show which way halves are rounded.
        test::writeFile(unreal + QStringLiteral("DM-Deck16.unr"), QByteArray(2560, 'u'));
        test::writeFile(unreal + QStringLiteral("DM-Tundra.unr"), QByteArray(3584, 'u'));
        // The lower-case prefix must still match DM*.unr, and the space in the name makes a launch
        // put quotes around it.
        test::writeFile(unreal + QStringLiteral("dm-Ünter Wasser [v2].unr"), "u");
        test::writeFile(unreal + QStringLiteral("DK-Dark.unr"), "u");
        test::writeFile(unreal + QStringLiteral("CTF-Face.unr"), "u");
        // Of the Unreal maps here this one alone has a note beside it, so DM-Tundra.unr serves for
        // the "There is no" answer. The .txt must also stay out of the map list.
        test::writeFile(unreal + QStringLiteral("DM-Deck16.txt"), "notes");
        test::writeFile(driveC() + QStringLiteral("/Unreal/System/Unreal.exe"), "MZ");
        const QString ut = driveC() + QStringLiteral("/UnrealTournament/MAPS/");
        for (const char *name :
             {"CTF-Face.unr", "AS-Frigate.unr", "DOM-Cinder.unr", "DM-Morpheus.unr", "DM-Morpheus.txt"})
            test::writeFile(ut + QString::fromLatin1(name), "t");
    }

    void SetUp() override { window.form->show(); }

    // Labels are given by number, as the tests do throughout: 4 and 5 choose the game, 6 to 8 and
    // 11 to 14 choose a mode, 9 and 10 ask for the map's information.
    void click(int label) { window.click(test::labelNumber(*window.form, label)); }
    void selectMap(const QString &name) { window.selectMap(name); }
    void doubleClickMap(const QString &name) { window.doubleClickMap(name); }
    QStringList listed() const { return window.listed(); }
    const MainwinControls &ui() const { return window.ui(); }
    const MapList &list() const { return window.model.browser().list(); }

    // Must stay declared before the two references below: members are initialised in the order of
    // declaration, and both references are bound to parts of this window.
    test::ClassicWindow window;
    test::FakeServices &fake = window.fake;
    Model &model = window.model;
};

} // namespace

// All modes run one after another on the same window, so each also has to replace what the mode
// before it left. Labels 11 to 14 are clicked without label 5 first, so the mode label itself must
// bring in the Tournament folder.
TEST_F(MapBrowser, EachModeListsItsMapsFromItsGamesFolder)
{
    const struct {
        int label;
        const char *folder;
        const char *pattern;
        const char *status;
        // Compared as a whole list, so the order counts too: the lower-case "dm-" name is expected
        // after the upper-case ones.
        QStringList maps;
    } cases[] = {
        {6,
         "c:\\unreal\\maps",
         "DM*.unr",
         "Unreal Death Match Selected",
         {QStringLiteral("DM-Deck16.unr"), QStringLiteral("DM-Tundra.unr"),
          QStringLiteral("dm-Ünter Wasser [v2].unr")}},
        {7, "c:\\unreal\\maps", "DK*.unr", "Unreal Dark Match Selected", {QStringLiteral("DK-Dark.unr")}},
        {8,
         "c:\\unreal\\maps",
         "CTF*.unr",
         "Unreal Capture The Flag Selected",
         {QStringLiteral("CTF-Face.unr")}},
        {13,
         "c:\\unrealtournament\\maps",
         "DM*.unr",
         "Tournament Death Match Selected",
         {QStringLiteral("DM-Morpheus.unr")}},
        {12,
         "c:\\unrealtournament\\maps",
         "AS*.unr",
         "Tournament Assault Match Selected",
         {QStringLiteral("AS-Frigate.unr")}},
        {11,
         "c:\\unrealtournament\\maps",
         "CTF*.unr",
         "Tournament CTF Match Selected",
         {QStringLiteral("CTF-Face.unr")}},
        {14,
         "c:\\unrealtournament\\maps",
         "DOM*.unr",
         "Tournament Domination Match Selected",
         {QStringLiteral("DOM-Cinder.unr")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // Old text is planted before each click; without it, empty labels afterwards would not
        // prove that the click cleared them.
        ui().mapDate->setText(QStringLiteral("old date"));
        ui().mapSize->setText(QStringLiteral("old size"));
        click(c.label);
        EXPECT_EQ(list().folder(), QString::fromUtf8(c.folder));
        EXPECT_EQ(list().pattern(), QString::fromUtf8(c.pattern));
        EXPECT_EQ(ui().statusLine->caption(), QString::fromUtf8(c.status));
        EXPECT_EQ(listed(), c.maps);
        EXPECT_EQ(ui().mapDate->text(), QString());
        EXPECT_EQ(ui().mapSize->text(), QString());
    }
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
}

// Label 5 picks Tournament and label 4 goes back to Unreal. The two directions differ in what they
// clear, so each is checked with freshly planted text.
TEST_F(MapBrowser, ChoosingAGameSwapsTheMenusAndEmptiesTheListButKeepsItsFolder)
{
    click(6);
    ui().mapDate->setText(QStringLiteral("date"));
    ui().mapSize->setText(QStringLiteral("size"));
    click(5);
    EXPECT_EQ(ui().statusLine->caption(), QStringLiteral("Unreal Tournament Maps Selected"));
    // The chosen game's frame moves to the top of the form, and the other one is put at 5000.
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame2")), 20);
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame1")), 5000);
    EXPECT_EQ(ui().mapList->count(), 0);
    // No file in the sandbox matches this pattern, which is how the list gets empty while its
    // folder stays the Unreal one. The folder changes only when a mode label is clicked.
    EXPECT_EQ(list().pattern(), QStringLiteral("*.GOD"));
    EXPECT_EQ(list().folder(), QStringLiteral("c:\\unreal\\maps"));
    EXPECT_EQ(ui().mapDate->text(), QString());
    // Label 5 clears the date but not the size, so the planted text is still there.
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("size"));

    // Label 5 has just emptied the date. It is filled again because label 4, unlike label 5, must
    // leave it alone.
    ui().mapDate->setText(QStringLiteral("date"));
    click(4);
    EXPECT_EQ(ui().statusLine->caption(), QStringLiteral("Unreal Maps Selected"));
    // Frame1 rests at 0 and Frame2 at 20, so the two positions are not interchangeable.
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame1")), 0);
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame2")), 5000);
    EXPECT_EQ(ui().mapDate->text(), QStringLiteral("date"));
    EXPECT_EQ(list().folder(), QStringLiteral("c:\\unreal\\maps"));
}

// Choosing a game keeps the list on its old folder, so a folder deleted in the meantime must
// neither raise a message nor stop the switch halfway.
TEST_F(MapBrowser, TheGameChoiceSwitchesEvenWhenTheListsFolderIsGone)
{
    const QString install = QDir::homePath() + QStringLiteral("/gone");
    test::writeFile(install + QStringLiteral("/Maps/DM-Gone.unr"), "u");
    // The program file itself is never created. The maps are looked for in the Maps folder beside
    // the executable's System folder, so the path alone is enough.
    model.setExecutable(Game::Unreal, install + QStringLiteral("/System/unreal-bin"));
    click(6);
    // Makes sure the list really stands on this folder before it is deleted; otherwise the rest
    // would prove nothing.
    ASSERT_EQ(listed(), QStringList{QStringLiteral("DM-Gone.unr")});
    ASSERT_TRUE(QDir(install).removeRecursively());
    click(5);
    EXPECT_TRUE(fake.dialogs.shown.isEmpty()) << fake.dialogs.messages().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ui().statusLine->caption(), QStringLiteral("Unreal Tournament Maps Selected"));
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame2")), 20);
    EXPECT_TRUE(listed().isEmpty());
    // The way back is tried as well, since the list still points at the deleted folder.
    click(4);
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
    EXPECT_EQ(ui().statusLine->caption(), QStringLiteral("Unreal Maps Selected"));
    EXPECT_EQ(window.form->controlTop(test::controlNamed(*window.form, "Frame1")), 0);
}

TEST_F(MapBrowser, AClickOnAMapShowsHowToStartItAndItsDateAndSize)
{
    click(6);
    selectMap(QStringLiteral("DM-Deck16.unr"));
    EXPECT_EQ(ui().statusLine->caption(),
              QStringLiteral("Double click name to load  \u00a4 DM-Deck16.unr \u00a4 "));
    // The file was made today; the fake clock speaks US English: M/d/yy h:mm:ss AP, no zone.
    static const QRegularExpression dateLine(
        QStringLiteral("^Created : (\\d+/\\d+/\\d\\d) \\d\\d?:\\d\\d:\\d\\d [AP]M$"));
    const QRegularExpressionMatch date = dateLine.match(ui().mapDate->text());
    ASSERT_TRUE(date.hasMatch()) << ui().mapDate->text().toStdString();
    // Only the day is compared. The suite wrote the file at a time of day the test does not know,
    // so for the time its form has to do.
    EXPECT_EQ(date.captured(1), QDate::currentDate().toString(QStringLiteral("M/d/yy")));
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size : 2 kb.")); // 2.5 goes to the even 2

    QTest::keyClick(ui().mapList, Qt::Key_Down); // the keyboard moves the selection too
    EXPECT_EQ(ui().statusLine->caption(),
              QStringLiteral("Double click name to load  \u00a4 DM-Tundra.unr \u00a4 "));
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size : 4 kb.")); // 3.5 goes to 4
}

// CTF-Face.unr stands in both games' folders, so the name alone does not tell which file the
// details come from. Moving the Tournament folder away shows it: the details go blank although the
// Unreal file is still there.
TEST_F(MapBrowser, TheDetailsComeFromTheActiveGamesFolder)
{
    click(5);
    click(11);
    selectMap(QStringLiteral("CTF-Face.unr"));
    // The file holds one byte, and 1 / 1024 rounds to 0.
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size : 0 kb."));
    QFile::rename(driveC() + QStringLiteral("/UnrealTournament"), driveC() + QStringLiteral("/UT-moved"));
    selectMap(QStringLiteral("CTF-Face.unr"));
    // Row 0 is the only row and is selected already, so choosing it again would change nothing.
    // Going through -1 makes it a new selection, and the details are read again.
    ui().mapList->setCurrentRow(-1);
    ui().mapList->setCurrentRow(0);
    // When the file cannot be read the labels keep their fixed words and leave the value out,
    // hence the two spaces before "kb." below.
    EXPECT_EQ(ui().mapDate->text(), QStringLiteral("Created : "));
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size :  kb."));
    // Later tests use the same folder, so it gets its name back. The checks above are all EXPECT,
    // which lets the test reach this line even when one of them fails.
    QFile::rename(driveC() + QStringLiteral("/UT-moved"), driveC() + QStringLiteral("/UnrealTournament"));
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
}

// The list is filled first, then the game is pointed at a folder that does not exist and another
// mode is asked for. The failed click must change neither the names, the pattern nor the status
// line.
TEST_F(MapBrowser, AMissingModeFolderIsReportedAndTheListStaysAsItWas)
{
    click(6);
    const QStringList before = listed();
    model.setExecutable(Game::Unreal, QStringLiteral("c:\\nothere\\system\\unreal.exe"));
    click(7);
    ASSERT_EQ(fake.dialogs.messages().size(), 1);
    EXPECT_TRUE(fake.dialogs.messages()[0].contains(QStringLiteral("76")));
    EXPECT_TRUE(fake.dialogs.messages()[0].contains(QStringLiteral("c:\\nothere\\maps")));
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(list().pattern(), QStringLiteral("DM*.unr"));
    EXPECT_EQ(ui().statusLine->caption(), QStringLiteral("Unreal Death Match Selected"));

    // A path on another drive letter fails as well. The count goes from 1 to 2, so this click too
    // gives exactly one message.
    model.setExecutable(Game::Unreal, QStringLiteral("q:\\unreal\\system\\unreal.exe"));
    click(8);
    EXPECT_EQ(fake.dialogs.messages().size(), 2);
}

// The game gets the bare file name as its argument and is started in the folder of its executable.
TEST_F(MapBrowser, ADoubleClickStartsTheActiveGameOnTheMapInItsFolder)
{
    click(6);
    doubleClickMap(QStringLiteral("DM-Deck16.unr"));
    ASSERT_EQ(fake.shell.calls.size(), 1);
    // This path is the default one; the test has set no executable so far.
    EXPECT_EQ(fake.shell.calls[0].file, QStringLiteral("c:\\unreal\\system\\unreal.exe"));
    EXPECT_EQ(fake.shell.calls[0].parameters, QStringLiteral("DM-Deck16.unr"));
    EXPECT_EQ(fake.shell.calls[0].folder, QStringLiteral("c:\\unreal\\system"));
    EXPECT_EQ(fake.shell.calls[0].show, 4);

    // The executable changes without a new mode click, so the list still shows the old names. The
    // double click must take the new path, with its case as given.
    model.setExecutable(Game::Unreal, QStringLiteral("C:\\Program Files\\Unreal\\System\\Unreal.exe"));
    doubleClickMap(QStringLiteral("dm-Ünter Wasser [v2].unr"));
    ASSERT_EQ(fake.shell.calls.size(), 2);
    EXPECT_EQ(fake.shell.calls[1].file, QStringLiteral("C:\\Program Files\\Unreal\\System\\Unreal.exe"));
    // Quotes go round the argument because of its spaces; DM-Deck16.unr above went without. The
    // executable's path has a space too and stays unquoted, being passed as a field of its own.
    EXPECT_EQ(fake.shell.calls[1].parameters, QStringLiteral("\"dm-Ünter Wasser [v2].unr\""));
    EXPECT_EQ(fake.shell.calls[1].folder, QStringLiteral("C:\\Program Files\\Unreal\\System"));
}

TEST_F(MapBrowser, ADoubleClickThatLeavesNoMapSelectedStartsTheGameWithNoArgument)
{
    click(6);
    selectMap(QStringLiteral("DM-Deck16.unr"));
    const int item = ui().mapList->rowOf(QStringLiteral("DM-Deck16.unr"));
    // Control with the click takes the selection away (on its release); the double click that
    // follows still fires. The events as a real double click brings them.
    QWidget *viewport = ui().mapList->viewport();
    const QPoint at = ui().mapList->rowRect(item).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, at);
    // In a real double click the second press arrives as this event and not as another press, so
    // the order is press, release, double click, release.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(viewport, &twice);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, at);
    // The point of the test rests on this: the double click found nothing selected, yet the game
    // still starts.
    ASSERT_EQ(ui().mapList->fileName(), QString());
    ASSERT_EQ(fake.shell.calls.size(), 1);
    EXPECT_EQ(fake.shell.calls[0].file, QStringLiteral("c:\\unreal\\system\\unreal.exe"));
    EXPECT_EQ(fake.shell.calls[0].parameters, QString());
}

// File names on disk are bytes. One name here is not valid UTF-8 and the other holds a backslash,
// which is an ordinary character in a local name and must not be taken for a folder separator.
TEST_F(MapBrowser, NamesThatAreNotTextOrHoldABackslashGetTheirDetailsAndLaunchWhole)
{
    const QString install = QDir::homePath() + QStringLiteral("/games/Odd");
    QDir().mkpath(install + QStringLiteral("/Maps"));
    // The literal is in two pieces because a hex escape takes every hex digit that follows: in one
    // piece, \xfe would swallow the B of "Broken".
    const QByteArray broken = "DM-\xff\xfe"
                              "Broken.unr";
    // Made by its bytes: Qt's own file names are text.
    const QByteArray brokenPath = QFile::encodeName(install + QStringLiteral("/Maps/")) + broken;
    FILE *file = std::fopen(brokenPath.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fwrite(QByteArray(3 * 1024, 'u').constData(), 1, 3 * 1024, file);
    std::fclose(file);
    test::writeFile(install + QStringLiteral("/Maps/DM-Back\\slash.unr"), QByteArray(2 * 1024, 'u'));
    model.setExecutable(Game::Unreal, install + QStringLiteral("/System/ut-bin"));
    click(6);
    // Each of the two bytes that are not text is shown as one replacement character.
    const QString shown = QStringLiteral("DM-\ufffd\ufffdBroken.unr");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("DM-Back\\slash.unr"), shown}));

    selectMap(QStringLiteral("DM-Back\\slash.unr"));
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size : 2 kb."));
    // "Created : " with nothing after it is what an unreadable file gives, so a difference means
    // the file was found.
    EXPECT_NE(ui().mapDate->text(), QStringLiteral("Created : "));

    selectMap(shown);
    EXPECT_EQ(ui().statusLine->caption(),
              QStringLiteral("Double click name to load  \u00a4 ") + shown + QStringLiteral(" \u00a4 "));
    EXPECT_EQ(ui().mapSize->text(), QStringLiteral("Map size : 3 kb."));
    EXPECT_NE(ui().mapDate->text(), QStringLiteral("Created : "));
    doubleClickMap(shown);
    ASSERT_FALSE(fake.shell.calls.isEmpty());
    // Turned back into bytes, the argument must be the name on disk and not the replacement
    // characters shown in the list.
    EXPECT_EQ(encodeFileName(fake.shell.calls.last().parameters), broken);
    ::unlink(brokenPath.constData());
}

TEST_F(MapBrowser, ANativeGamesNoteIsNamedAsTheFileIsSpelledOnDisk)
{
    const QString install = QDir::homePath() + QStringLiteral("/games/UT");
    test::writeFile(install + QStringLiteral("/Maps/DM-Native.unr"), "u");
    test::writeFile(install + QStringLiteral("/Maps/DM-Native.txt"), "notes");
    model.setExecutable(Game::Unreal, install + QStringLiteral("/System64/ut-bin"));
    click(6);
    selectMap(QStringLiteral("DM-Native.unr"));
    click(9);
    ASSERT_EQ(fake.dialogs.shown.size(), 1);
    EXPECT_EQ(fake.dialogs.shown[0].prompt, install + QStringLiteral("/Maps/DM-Native.txt"));
}

TEST_F(MapBrowser, MapInformationNamesTheNoteOrSaysThereIsNone)
{
    click(6);
    selectMap(QStringLiteral("DM-Deck16.unr"));
    click(9);
    ASSERT_EQ(fake.dialogs.shown.size(), 1);
    EXPECT_EQ(fake.dialogs.shown[0].prompt, QStringLiteral("c:\\unreal\\maps\\DM-Deck16.txt"));
    EXPECT_EQ(fake.dialogs.shown[0].title, QStringLiteral("Vantorix Pro"));
    EXPECT_TRUE(window.form->isVisible());

    selectMap(QStringLiteral("DM-Tundra.unr"));
    // Starts as true, so that the check below also fails if onShow is never called. The hook looks
    // at the window while the message is up: it must be hidden then and visible again afterwards.
    bool visibleDuringMessage = true;
    fake.dialogs.onShow = [&] { visibleDuringMessage = window.form->isVisible(); };
    click(9);
    ASSERT_EQ(fake.dialogs.shown.size(), 2);
    EXPECT_EQ(fake.dialogs.shown[1].prompt, QStringLiteral("There is no DM-Tundra.txt file."));
    EXPECT_EQ(fake.dialogs.shown[1].title, QStringLiteral("Vantorix Pro Speaks"));
    EXPECT_FALSE(visibleDuringMessage);
    EXPECT_TRUE(window.form->isVisible());
}

// Labels 9 and 10 ask the same question from the two menus. The answer must come from the folder
// of the active game, whichever of them was used.
TEST_F(MapBrowser, MapInformationFollowsTheActiveGameNotTheLabel)
{
    click(5);
    click(11);
    selectMap(QStringLiteral("CTF-Face.unr"));
    click(10);
    ASSERT_EQ(fake.dialogs.shown.size(), 1);
    EXPECT_EQ(fake.dialogs.shown[0].prompt, QStringLiteral("There is no CTF-Face.txt file."));
    click(13);
    selectMap(QStringLiteral("DM-Morpheus.unr"));
    // The signal is emitted directly, since this label's menu is not the one in view for a mouse
    // click.
    Q_EMIT test::labelNumber(*window.form, 9)
        ->clicked(); // the Unreal menu's label, while the Tournament menu is shown
    ASSERT_EQ(fake.dialogs.shown.size(), 2);
    EXPECT_EQ(fake.dialogs.shown[1].prompt, QStringLiteral("c:\\unrealtournament\\maps\\DM-Morpheus.txt"));
}

// A mode click selects no map. Without a name there is no note to look for, so not even the "There
// is no" message may appear.
TEST_F(MapBrowser, WithNothingSelectedMapInformationShowsNothing)
{
    click(6);
    click(9);
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
    EXPECT_TRUE(window.form->isVisible());
}

TEST_F(MapBrowser, TheGamesOtherMapFoldersJoinTheListAndGiveTheirOwnDetails)
{
    // A native Tournament whose ini adds a folder, and a per-user folder the game looks in first.
    test::GameTree tree(QDir::homePath() + QStringLiteral("/library"));
    // The added path leads to UT/MyMaps, where the files below are put.
    const QString exe = tree.nativeTournament(QStringLiteral("UT"), test::standardPackagePaths()
                                                                        << QStringLiteral("../MyMaps/*.unr"));
    const QString root = QDir::homePath() + QStringLiteral("/library/UT");
    // The same name has 1024 bytes here and 9216 in MyMaps, so the size label tells which file was
    // taken: 1 kb or 9 kb.
    tree.file(QStringLiteral("UT/Maps/DM-Deck16.unr"), QByteArray(1024, 'm'));
    tree.file(QStringLiteral("UT/MyMaps/DM-Deck16.unr"), QByteArray(9216, 'x')); // the game loads Maps' one
    tree.file(QStringLiteral("UT/MyMaps/DM-Mine.unr"), QByteArray(5120, 'x'));
    tree.file(QStringLiteral("UT/MyMaps/DM-Mine.txt"), "mine");
    // In a folder that joins the list, but of another mode, so the DM pattern must leave it out.
    tree.file(QStringLiteral("UT/MyMaps/CTF-Other.unr"), "x");
    tree.file(QStringLiteral("UT/Textures/DM-Texture.unr"), "x"); // not a folder of maps
    const QString user = QDir::homePath() + QStringLiteral("/.utpg");
    test::writeFile(user + QStringLiteral("/Maps/DM-Home.unr"), QByteArray(3072, 'h'));
    test::writeFile(user + QStringLiteral("/Maps/DM-Home.txt"), "home");
    model.setExecutable(Game::Tournament, exe);

    click(5);
    click(13); // DeathMatch
    // The three folders give one sorted list, in which DM-Deck16.unr appears once although two
    // folders hold it.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("DM-Deck16.unr"), QStringLiteral("DM-Home.unr"),
                                     QStringLiteral("DM-Mine.unr")}));
    // Each map has a size of its own, so a detail read from the wrong folder shows. Empty notes
    // mean that the message about a missing note is expected.
    const struct {
        const char *map;
        const char *size;
        QString notes;
    } cases[] = {
        {"DM-Deck16.unr", "Map size : 1 kb.", QString()},
        {"DM-Mine.unr", "Map size : 5 kb.", root + QStringLiteral("/MyMaps/DM-Mine.txt")},
        {"DM-Home.unr", "Map size : 3 kb.", user + QStringLiteral("/Maps/DM-Home.txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        // Emptied for each row, so that shown[0] is that row's own message.
        fake.dialogs.shown.clear();
        selectMap(QString::fromLatin1(c.map));
        EXPECT_EQ(ui().mapSize->text(), QString::fromLatin1(c.size));
        EXPECT_TRUE(ui().mapDate->text().startsWith(QStringLiteral("Created : ")))
            << ui().mapDate->text().toStdString();
        EXPECT_GT(ui().mapDate->text().size(), QStringLiteral("Created : ").size());
        click(9);
        ASSERT_EQ(fake.dialogs.shown.size(), 1);
        if (!c.notes.isEmpty())
            EXPECT_EQ(fake.dialogs.shown[0].prompt, c.notes);
        else
            EXPECT_EQ(fake.dialogs.shown[0].prompt, QStringLiteral("There is no DM-Deck16.txt file."));
    }
    fake.shell.calls.clear();
    doubleClickMap(QStringLiteral("DM-Mine.unr"));
    ASSERT_EQ(fake.shell.calls.size(), 1);
    EXPECT_EQ(fake.shell.calls[0].file, exe);
    // Only the name is passed, although the map lies in MyMaps and not in Maps.
    EXPECT_EQ(fake.shell.calls[0].parameters, QStringLiteral("DM-Mine.unr"));
    // The per-user folder is outside the game's tree, and left behind it would still be there for
    // later tests with the same home.
    QDir(user).removeRecursively();
}
