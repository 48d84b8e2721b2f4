// Where each file of a download goes: packages by kind into the game's folders, texts beside their
// map or into Help, an installer's System files into System; programs, links, hostile names, maps
// of the other game, a second file for one place and downloads past the limits refused.
#include "GameFolders.h"
#include "GameTree.h"
#include "InstallPlan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vx;
using test::GameTree;

namespace {

constexpr auto kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

InstallEntry file(const QString &name, qint64 size = 1)
{
    return {name, size, InstallEntry::Kind::File, {}, false};
}

InstallEntry fromUmod(const QString &name)
{
    return {name, 1, InstallEntry::Kind::File, {}, true};
}

InstallEntry map(const QString &name, const QStringList &imports)
{
    return {name, 1, InstallEntry::Kind::File, imports, false};
}

InstallEntry ofKind(const QString &name, InstallEntry::Kind kind)
{
    return {name, 0, kind, {}, false};
}

// Each decision as one line, the test's folder written "@": "NAME -> @/ut/Maps/X", "NAME (why)",
// "NAME ignored".
QStringList lines(const InstallPlan &plan, const QString &base)
{
    QStringList all;
    for (const InstallDecision &decision : plan.decisions) {
        switch (decision.action) {
        case InstallDecision::Action::Install:
            all.append(decision.name + QStringLiteral(" -> ") +
                       QString(decision.destination).replace(base, QStringLiteral("@")));
            break;
        case InstallDecision::Action::Refuse:
            all.append(decision.name + QStringLiteral(" (") + decision.reason + QLatin1Char(')'));
            break;
        case InstallDecision::Action::Ignore:
            all.append(decision.name + QStringLiteral(" ignored"));
            break;
        }
    }
    return all;
}

class InstallPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), kOpen);
        exe = tree.nativeTournament(QStringLiteral("ut"), test::standardPackagePaths());
    }

    QString at(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    GameFolders read() const { return GameFolders::read(GameInstall::of(exe), at(QStringLiteral("home"))); }
    QStringList plan(const QString &archive, const QList<InstallEntry> &entries, Game game = Game::Tournament,
                     const InstallLimits &limits = {}) const
    {
        const InstallPlan planned = planInstall(archive, entries, read(), game, limits);
        EXPECT_FALSE(planned.refused()) << planned.refusal.toStdString();
        EXPECT_EQ(planned.decisions.size(), entries.size());
        for (qsizetype i = 0; i < std::min(planned.decisions.size(), entries.size()); ++i)
            EXPECT_EQ(planned.decisions[i].name, entries[i].name);
        return lines(planned, dir.path());
    }

    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vxp-install-XXXXXX")};
    GameTree tree{dir.path()};
    QString exe;
};

} // namespace

TEST_F(InstallPlanTest, EachKindOfPackageGoesToItsFolderWhateverTheArchivesFolders)
{
    ASSERT_EQ(read().root(), at(QStringLiteral("ut")));
    const QList<InstallEntry> entries = {
        file(QStringLiteral("DM-Deck.unr")),
        file(QStringLiteral("MyPack/Maps/dm-low.UNR")),
        file(QStringLiteral("./Textures/Tex.UTX")),
        file(QStringLiteral("MyPack\\Sounds\\Snd.Uax")),
        file(QStringLiteral("MyPack//Music/Tune.umx")),
        file(QStringLiteral("Maps/Mod.u")),
        file(QStringLiteral("Mod.INT")),
        file(QStringLiteral("deep/er/still/CTF-Far.unr")),
    };
    EXPECT_EQ(plan(QStringLiteral("MyPack.zip"), entries),
              (QStringList{
                  QStringLiteral("DM-Deck.unr -> @/ut/Maps/DM-Deck.unr"),
                  QStringLiteral("MyPack/Maps/dm-low.UNR -> @/ut/Maps/dm-low.UNR"),
                  QStringLiteral("./Textures/Tex.UTX -> @/ut/Textures/Tex.UTX"),
                  QStringLiteral("MyPack\\Sounds\\Snd.Uax -> @/ut/Sounds/Snd.Uax"),
                  QStringLiteral("MyPack//Music/Tune.umx -> @/ut/Music/Tune.umx"),
                  QStringLiteral("Maps/Mod.u -> @/ut/System/Mod.u"),
                  QStringLiteral("Mod.INT -> @/ut/System/Mod.INT"),
                  QStringLiteral("deep/er/still/CTF-Far.unr -> @/ut/Maps/CTF-Far.unr"),
              }));
}

TEST_F(InstallPlanTest, TheGamesOwnFoldersFirstElseTheRootsAsTheDiskSpellsThem)
{
    // The per-user ini lists the user's Maps and a "sounds" folder for another kind of file: maps go
    // to the user's Maps, sounds to the root's "sounds" as listed, textures to the root's Textures.
    tree.folder(QStringLiteral("ut/sounds"));
    QDir(at(QStringLiteral("ut"))).rmdir(QStringLiteral("Sounds"));
    tree.userFolder(QStringLiteral("home/.utpg"),
                    {QStringLiteral("../Maps/*.unr"), QStringLiteral("../sounds/*.wav")});
    const QList<InstallEntry> entries = {file(QStringLiteral("DM-Mine.unr")), file(QStringLiteral("Snd.uax")),
                                         file(QStringLiteral("Tex.utx")), file(QStringLiteral("Mod.u")),
                                         file(QStringLiteral("Mod.int"))};
    EXPECT_EQ(plan(QStringLiteral("Mine.7z"), entries),
              (QStringList{QStringLiteral("DM-Mine.unr -> @/home/.utpg/Maps/DM-Mine.unr"),
                           QStringLiteral("Snd.uax -> @/ut/sounds/Snd.uax"),
                           QStringLiteral("Tex.utx -> @/ut/Textures/Tex.utx"),
                           QStringLiteral("Mod.u -> @/ut/System/Mod.u"),
                           QStringLiteral("Mod.int -> @/ut/System/Mod.int")}));

    // Without a game there is no folder for anything.
    const InstallPlan none = planInstall(QStringLiteral("Mine.7z"), entries, GameFolders(), Game::Tournament);
    ASSERT_EQ(none.decisions.size(), entries.size());
    for (const InstallDecision &decision : none.decisions) {
        EXPECT_EQ(decision.action, InstallDecision::Action::Refuse);
        EXPECT_EQ(decision.reason, QStringLiteral("no folder of the game takes it"));
    }
}

TEST_F(InstallPlanTest, AMapsTextGoesBesideItOtherTextsIntoHelp)
{
    const QList<InstallEntry> entries = {
        file(QStringLiteral("MyPack/dm-alpha.TXT")), // before its map, beside it all the same
        file(QStringLiteral("MyPack/Maps/DM-Alpha.unr")),
        file(QStringLiteral("MyPack/Readme.txt")),
        file(QStringLiteral("MyPack/docs/Guide.HTML")),
        file(QStringLiteral("notes.md")),
        file(QStringLiteral("a.htm")),
        file(QStringLiteral("b.rtf")),
        file(QStringLiteral("c.PDF")),
        file(QStringLiteral("d.nfo")),
        file(QStringLiteral("DM-Alpha.md")), // only a .txt is a map's
        file(QStringLiteral("manual.doc")),
        file(QStringLiteral("Screenshot.jpg")),
        file(QStringLiteral("Server.ini")),
        file(QStringLiteral("README")),
    };
    EXPECT_EQ(plan(QStringLiteral("MyPack.zip"), entries),
              (QStringList{
                  QStringLiteral("MyPack/dm-alpha.TXT -> @/ut/Maps/DM-Alpha.txt"),
                  QStringLiteral("MyPack/Maps/DM-Alpha.unr -> @/ut/Maps/DM-Alpha.unr"),
                  QStringLiteral("MyPack/Readme.txt -> @/ut/Help/MyPack/Readme.txt"),
                  QStringLiteral("MyPack/docs/Guide.HTML -> @/ut/Help/MyPack/Guide.HTML"),
                  QStringLiteral("notes.md -> @/ut/Help/MyPack/notes.md"),
                  QStringLiteral("a.htm -> @/ut/Help/MyPack/a.htm"),
                  QStringLiteral("b.rtf -> @/ut/Help/MyPack/b.rtf"),
                  QStringLiteral("c.PDF -> @/ut/Help/MyPack/c.PDF"),
                  QStringLiteral("d.nfo -> @/ut/Help/MyPack/d.nfo"),
                  QStringLiteral("DM-Alpha.md -> @/ut/Help/MyPack/DM-Alpha.md"),
                  QStringLiteral("manual.doc (not a game file)"),
                  QStringLiteral("Screenshot.jpg (not a game file)"),
                  QStringLiteral("Server.ini (not a game file)"),
                  QStringLiteral("README (not a game file)"),
              }));

    // The Help folder is the archive's name without its folders and extensions.
    const struct {
        const char *archive;
        const char *help;
    } archives[] = {{"Pack.tar.gz", "@/ut/Help/Pack/Readme.txt"},
                    {"Pack.TAR.XZ", "@/ut/Help/Pack/Readme.txt"},
                    {"/downloads/Pack.v2.zip", "@/ut/Help/Pack.v2/Readme.txt"},
                    {"Pack.umod", "@/ut/Help/Pack/Readme.txt"},
                    {"Pack", "@/ut/Help/Pack/Readme.txt"}};
    for (const auto &[archive, help] : archives) {
        EXPECT_EQ(plan(QString::fromUtf8(archive), {file(QStringLiteral("Readme.txt"))}),
                  QStringList{QStringLiteral("Readme.txt -> ") + QString::fromUtf8(help)})
            << archive;
    }
    // An archive whose name can name no folder keeps its texts out, its maps not.
    EXPECT_EQ(
        plan(QStringLiteral("..zip"), {file(QStringLiteral("Readme.txt")), file(QStringLiteral("DM-A.unr")),
                                       file(QStringLiteral("DM-A.txt"))}),
        (QStringList{QStringLiteral("Readme.txt (the archive's name cannot name a folder)"),
                     QStringLiteral("DM-A.unr -> @/ut/Maps/DM-A.unr"),
                     QStringLiteral("DM-A.txt -> @/ut/Maps/DM-A.txt")}));
}

TEST_F(InstallPlanTest, AnInstallersSystemFilesGoToSystemItsManifestNowhere)
{
    const QList<InstallEntry> entries = {
        fromUmod(QStringLiteral("System\\Manifest.ini")),
        fromUmod(QStringLiteral("system\\MANIFEST.INT")),
        fromUmod(QStringLiteral("System\\MyMod.u")),
        fromUmod(QStringLiteral("System\\MyMod.int")),
        fromUmod(QStringLiteral("System\\MyMod.ini")),
        fromUmod(QStringLiteral("System\\MyMod.dll")),
        fromUmod(QStringLiteral("System\\libMyMod.so.2")),
        fromUmod(QStringLiteral("System\\Setup.EXE")),
        fromUmod(QStringLiteral("System\\ucc-bin.sh")),
        fromUmod(QStringLiteral("System\\MyMod.bin")),
        fromUmod(QStringLiteral("System\\fix.bat")),
        fromUmod(QStringLiteral("Maps\\DM-Umod.unr")),
        fromUmod(QStringLiteral("Help\\MyMod.txt")),
        fromUmod(QStringLiteral("Help\\Settings.ini")),
        fromUmod(QStringLiteral("Manifest.ini")),
        // Outside an installer a System folder is only a folder of the archive.
        file(QStringLiteral("System/Other.ini")),
        file(QStringLiteral("System/Manifest.ini")),
    };
    EXPECT_EQ(plan(QStringLiteral("MyMod.umod"), entries),
              (QStringList{
                  QStringLiteral("System\\Manifest.ini ignored"),
                  QStringLiteral("system\\MANIFEST.INT ignored"),
                  QStringLiteral("System\\MyMod.u -> @/ut/System/MyMod.u"),
                  QStringLiteral("System\\MyMod.int -> @/ut/System/MyMod.int"),
                  QStringLiteral("System\\MyMod.ini -> @/ut/System/MyMod.ini"),
                  QStringLiteral("System\\MyMod.dll (a program, not installed)"),
                  QStringLiteral("System\\libMyMod.so.2 (a program, not installed)"),
                  QStringLiteral("System\\Setup.EXE (a program, not installed)"),
                  QStringLiteral("System\\ucc-bin.sh (a program, not installed)"),
                  QStringLiteral("System\\MyMod.bin (a program, not installed)"),
                  QStringLiteral("System\\fix.bat (a program, not installed)"),
                  QStringLiteral("Maps\\DM-Umod.unr -> @/ut/Maps/DM-Umod.unr"),
                  QStringLiteral("Help\\MyMod.txt -> @/ut/Help/MyMod/MyMod.txt"),
                  QStringLiteral("Help\\Settings.ini (not a game file)"),
                  QStringLiteral("Manifest.ini (not a game file)"),
                  QStringLiteral("System/Other.ini (not a game file)"),
                  QStringLiteral("System/Manifest.ini (not a game file)"),
              }));
}

TEST_F(InstallPlanTest, ProgramsAndUnknownFilesAreRefused)
{
    const QStringList programs = {
        QStringLiteral("Setup.exe"), QStringLiteral("a/b.DLL"),   QStringLiteral("lib.so"),
        QStringLiteral("run.sh"),    QStringLiteral("go.bat"),    QStringLiteral("go.CMD"),
        QStringLiteral("x.com"),     QStringLiteral("ut.bin"),    QStringLiteral("tool.py"),
        QStringLiteral("s.ps1"),     QStringLiteral("s.vbs"),     QStringLiteral("s.js"),
        QStringLiteral("i.msi"),     QStringLiteral("g.desktop"), QStringLiteral("a.jar"),
    };
    for (const QString &name : programs)
        EXPECT_EQ(plan(QStringLiteral("P.zip"), {file(name)}),
                  QStringList{name + QStringLiteral(" (a program, not installed)")});
    for (const QString &name : {QStringLiteral("x.zip"), QStringLiteral("DM-X.unr.bak"),
                                QStringLiteral("noext"), QStringLiteral("x.uz"), QStringLiteral("x.umod")})
        EXPECT_EQ(plan(QStringLiteral("P.zip"), {file(name)}),
                  QStringList{name + QStringLiteral(" (not a game file)")});
}

TEST_F(InstallPlanTest, HostileNamesAreRefused)
{
    const QString longName = QString(252, QLatin1Char('x')) + QStringLiteral(".unr");
    const QStringList hostile = {
        QString(),
        QStringLiteral("../DM-X.unr"),
        QStringLiteral("Maps/../../DM-X.unr"),
        QStringLiteral("Maps\\..\\..\\Mod.u"),
        QStringLiteral("Maps/.."),
        QStringLiteral(".."),
        QStringLiteral("/etc/DM-X.unr"),
        QStringLiteral("\\DM-X.unr"),
        QStringLiteral("\\\\server\\share\\DM-X.unr"),
        QStringLiteral("C:DM-X.unr"),
        QStringLiteral("c:\\UnrealTournament\\Maps\\DM-X.unr"),
        QStringLiteral("Maps/DM-X.unr:stream"),
        QStringLiteral("Maps/DM-\nX.unr"),
        QStringLiteral("Maps\tX/DM-X.unr"),
        QStringLiteral("Maps/DM-X") + QChar(0x01) + QStringLiteral(".unr"),
        QStringLiteral("Maps/DM-X") + QChar(0x7f) + QStringLiteral(".unr"),
        QStringLiteral("Maps/DM-X") + QChar(0x9b) + QStringLiteral(".unr"),
        QStringLiteral("DM-X") + QChar() + QStringLiteral(".unr"),
        QStringLiteral("Maps/"),
        QStringLiteral("Maps\\"),
        QStringLiteral("Maps/."),
        QStringLiteral("./"),
        QStringLiteral("Maps/.hidden.unr"),
        QStringLiteral("Maps/DM-X..unr"),
        longName,
    };
    QList<InstallEntry> entries;
    QStringList expected;
    for (const QString &name : hostile) {
        entries.append(file(name));
        expected.append(name + QStringLiteral(" (unsafe name)"));
    }
    EXPECT_EQ(plan(QStringLiteral("Evil.zip"), entries), expected);
    // The same in an installer.
    for (InstallEntry &entry : entries)
        entry.fromUmod = true;
    EXPECT_EQ(plan(QStringLiteral("Evil.umod"), entries), expected);
    // A name of 255 bytes is still a name.
    const QString longest = QString(251, QLatin1Char('x')) + QStringLiteral(".unr");
    EXPECT_EQ(plan(QStringLiteral("Long.zip"), {file(longest)}),
              QStringList{longest + QStringLiteral(" -> @/ut/Maps/") + longest});
}

TEST_F(InstallPlanTest, LinksDevicesAndOtherKindsAreRefusedFoldersPassedOver)
{
    using Kind = InstallEntry::Kind;
    const QList<InstallEntry> entries = {
        ofKind(QStringLiteral("Maps/"), Kind::Folder),
        ofKind(QStringLiteral("../../etc/"), Kind::Folder), // never made: only file names are used
        ofKind(QStringLiteral("Maps/DM-Link.unr"), Kind::Link),
        ofKind(QStringLiteral("System/Core.u"), Kind::Link),
        ofKind(QStringLiteral("Maps/DM-Dev.unr"), Kind::Device),
        ofKind(QStringLiteral("Maps/DM-Fifo.unr"), Kind::Other),
        file(QStringLiteral("Maps/DM-Real.unr")),
    };
    EXPECT_EQ(
        plan(QStringLiteral("Kinds.tar"), entries),
        (QStringList{QStringLiteral("Maps/ ignored"), QStringLiteral("../../etc/ ignored"),
                     QStringLiteral("Maps/DM-Link.unr (a link)"), QStringLiteral("System/Core.u (a link)"),
                     QStringLiteral("Maps/DM-Dev.unr (not a plain file)"),
                     QStringLiteral("Maps/DM-Fifo.unr (not a plain file)"),
                     QStringLiteral("Maps/DM-Real.unr -> @/ut/Maps/DM-Real.unr")}));
}

TEST_F(InstallPlanTest, ATournamentMapNeverGoesIntoUnreal)
{
    const QList<InstallEntry> entries = {
        map(QStringLiteral("DM-UT.unr"), {QStringLiteral("Engine"), QStringLiteral("BotPack")}),
        file(QStringLiteral("DM-UT.txt")),
        map(QStringLiteral("DM-Both.unr"), {QStringLiteral("Engine"), QStringLiteral("UnrealShare")}),
        map(QStringLiteral("UTMod.u"), {QStringLiteral("Botpack")}), // not a map: goes in
        file(QStringLiteral("Tex.utx")),
    };
    EXPECT_EQ(plan(QStringLiteral("Mixed.zip"), entries, Game::Unreal),
              (QStringList{QStringLiteral("DM-UT.unr (needs Unreal Tournament (Botpack))"),
                           QStringLiteral("DM-UT.txt -> @/ut/Help/Mixed/DM-UT.txt"),
                           QStringLiteral("DM-Both.unr -> @/ut/Maps/DM-Both.unr"),
                           QStringLiteral("UTMod.u -> @/ut/System/UTMod.u"),
                           QStringLiteral("Tex.utx -> @/ut/Textures/Tex.utx")}));
    EXPECT_EQ(plan(QStringLiteral("Mixed.zip"), entries, Game::Tournament),
              (QStringList{QStringLiteral("DM-UT.unr -> @/ut/Maps/DM-UT.unr"),
                           QStringLiteral("DM-UT.txt -> @/ut/Maps/DM-UT.txt"),
                           QStringLiteral("DM-Both.unr -> @/ut/Maps/DM-Both.unr"),
                           QStringLiteral("UTMod.u -> @/ut/System/UTMod.u"),
                           QStringLiteral("Tex.utx -> @/ut/Textures/Tex.utx")}));

    EXPECT_EQ(gameForEntries(entries), Game::Tournament);
    EXPECT_EQ(gameForEntries(entries.mid(1)), Game::Unreal);
    EXPECT_EQ(gameForEntries({map(QStringLiteral("Maps\\dm-ut.UNR"), {QStringLiteral("botpack")})}),
              Game::Tournament);
    EXPECT_EQ(gameForEntries({}), std::nullopt);
    EXPECT_EQ(gameForEntries({ofKind(QStringLiteral("Maps/"), InstallEntry::Kind::Folder)}), std::nullopt);
}

TEST_F(InstallPlanTest, TheFirstFileForAPlaceWinsInAnyCase)
{
    const QList<InstallEntry> entries = {
        file(QStringLiteral("A/DM-X.unr")),
        file(QStringLiteral("B/dm-x.UNR")),
        file(QStringLiteral("A/readme.txt")),
        file(QStringLiteral("B/README.TXT")),
        file(QStringLiteral("A/DM-X.txt")),
        file(QStringLiteral("Maps/dm-x.TXT")), // beside the same map
        file(QStringLiteral("Mod.u")),
        file(QStringLiteral("Textures/Mod.u")),
        ofKind(QStringLiteral("A/"), InstallEntry::Kind::Folder),
        ofKind(QStringLiteral("A/"), InstallEntry::Kind::Folder),
    };
    EXPECT_EQ(plan(QStringLiteral("Twice.zip"), entries),
              (QStringList{QStringLiteral("A/DM-X.unr -> @/ut/Maps/DM-X.unr"),
                           QStringLiteral("B/dm-x.UNR (twice in the archive)"),
                           QStringLiteral("A/readme.txt -> @/ut/Help/Twice/readme.txt"),
                           QStringLiteral("B/README.TXT (twice in the archive)"),
                           QStringLiteral("A/DM-X.txt -> @/ut/Maps/DM-X.txt"),
                           QStringLiteral("Maps/dm-x.TXT (twice in the archive)"),
                           QStringLiteral("Mod.u -> @/ut/System/Mod.u"),
                           QStringLiteral("Textures/Mod.u (twice in the archive)"),
                           QStringLiteral("A/ ignored"), QStringLiteral("A/ ignored")}));
}

TEST_F(InstallPlanTest, ADownloadPastALimitIsRefusedWhole)
{
    const GameFolders folders = read();
    constexpr qint64 kGiB = qint64(1) << 30;
    const auto refusal = [&](const QList<InstallEntry> &entries, const InstallLimits &limits) {
        const InstallPlan plan =
            planInstall(QStringLiteral("Big.zip"), entries, folders, Game::Tournament, limits);
        if (plan.refused())
            EXPECT_TRUE(plan.decisions.isEmpty());
        else
            EXPECT_EQ(plan.decisions.size(), entries.size());
        return plan.refusal;
    };

    // Ten thousand files at most, each decided (and quickly: one pass, one set).
    QList<InstallEntry> many;
    for (int i = 0; i < 10000; ++i)
        many.append(file(QStringLiteral("Maps/DM-%1.unr").arg(i)));
    EXPECT_EQ(refusal(many, {}), QString());
    many.append(ofKind(QStringLiteral("Maps/"), InstallEntry::Kind::Folder));
    EXPECT_EQ(refusal(many, {}), QStringLiteral("more than 10000 files in it"));

    // A gibibyte a file at most.
    EXPECT_EQ(refusal({file(QStringLiteral("DM-Big.unr"), kGiB)}, {}), QString());
    EXPECT_EQ(refusal({file(QStringLiteral("Readme.txt")), file(QStringLiteral("DM-Big.unr"), kGiB + 1)}, {}),
              QStringLiteral("a file larger than 1 GiB in it: DM-Big.unr"));

    // A hundred times the archive at most; an archive of unknown size is not measured.
    const QList<InstallEntry> thousand = {file(QStringLiteral("DM-A.unr"), 600),
                                          file(QStringLiteral("DM-B.unr"), 400),
                                          file(QStringLiteral("DM-C.unr"), -5)};
    EXPECT_EQ(refusal(thousand, {10, -1}), QString());
    EXPECT_EQ(refusal(thousand, {9, -1}), QStringLiteral("it unpacks to more than 100 times its size"));
    EXPECT_EQ(refusal(thousand, {0, -1}), QString());
    EXPECT_EQ(refusal({file(QStringLiteral("DM-A.unr"), kGiB)}, {std::numeric_limits<qint64>::max(), -1}),
              QString());

    // No more than the free space; unknown free space is not measured.
    EXPECT_EQ(refusal(thousand, {0, 1000}), QString());
    EXPECT_EQ(refusal(thousand, {0, 999}),
              QStringLiteral("not enough free space: it needs 1000 bytes, 999 are free"));
    EXPECT_EQ(refusal(thousand, {0, 0}),
              QStringLiteral("not enough free space: it needs 1000 bytes, 0 are free"));
    EXPECT_EQ(refusal(thousand, {0, -1}), QString());

    // Even hostile entries count: the limits come before any name is looked at.
    QList<InstallEntry> hostile(10001, file(QStringLiteral("../x.unr")));
    EXPECT_EQ(refusal(hostile, {}), QStringLiteral("more than 10000 files in it"));
}
