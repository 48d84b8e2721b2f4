// The join box: the status texts, the history and how it is stored, the status source, the
// handler with the dialog stand-in, and the real box driven offscreen against a stand-in server.
#include "ClassicWindow.h"
#include "Events.h"
#include "GameTree.h"
#include "JoinHistory.h"
#include "Sandbox.h"
#include "ServerStatus.h"
#include "Settings.h"
#include "StandInServer.h"
#include "Web.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace vx;
using namespace std::chrono_literals;
using Reply = vx::test::StandInServer::Reply;

namespace {

// Polls `done` while the event loop runs: each pass lets Qt process events for 5 ms, so the
// timers, sockets and queued calls that `done` depends on can fire. The condition is tested before
// the first wait, so one that already holds costs no time. On timeout the result is false and
// nothing is thrown, so callers put the call inside an ASSERT or EXPECT.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout.count())
        QTest::qWait(5);
    // Asks again instead of returning a flag, because the condition may have come true during the
    // last wait, the one that passed the timeout. `done` is therefore called repeatedly and should
    // have no side effects.
    return done();
}

// The baseline for the expected texts in the tests that don't use a real socket. Changing a value
// here changes strings far below: 7 and 12 become "7/12 players", and CTFGame becomes "Capture the
// Flag". The password flag keeps its default, since the first rows expect no password line.
ServerInfo standInInfo()
{
    ServerInfo info;
    info.hostName = QStringLiteral("Stand-in Server");
    info.mapTitle = QStringLiteral("Facing Worlds");
    info.mapName = QStringLiteral("CTF-Face");
    info.gameType = QStringLiteral("CTFGame");
    info.players = 7;
    info.maxPlayers = 12;
    return info;
}

// Wraps the info as a successful answer with an empty error text. The default of 54 is where the
// "54 ms" in the expected lines comes from; tests that pass another time expect that one instead.
ServerAnswer answered(const ServerAddress &address, const ServerInfo &info, int roundTripMs = 54)
{
    return ServerAnswer{address, QueryOutcome::Answered, info, roundTripMs, {}};
}

const ServerAddress kLocal{QStringLiteral("127.0.0.1"), 7777};

} // namespace

TEST(JoinStatusText, SaysWhatTheAnswerSaysLineByLine)
{
    // Gives a fresh copy of the baseline with one change applied, so a row in the table shows just
    // the field it is about and can't affect the next row.
    const auto with = [](std::function<void(ServerInfo &)> change) {
        ServerInfo info = standInInfo();
        change(info);
        return info;
    };
    const QString line =
        QStringLiteral("Facing Worlds (CTF-Face) - Capture the Flag - 7/12\u00a0players - 54\u00a0ms");
    // `haveMap` has three states, and only false adds the line about the map; nullopt reads the
    // same as true. The edge rows fix the rest: 12/12 and 13/12 both say "no room", a round trip
    // of 0 is shown but -1 is left out, a maximum of -1 leaves "7 players", and -1 for both drops
    // the player part. An empty host name removes its whole line instead of leaving a blank one.
    const struct {
        ServerAnswer answer;
        std::optional<bool> haveMap;
        QString status;
    } cases[] = {
        {answered(kLocal, standInInfo()), true, QStringLiteral("Stand-in Server\n") + line},
        {answered(kLocal, standInInfo()), std::nullopt, QStringLiteral("Stand-in Server\n") + line},
        {answered(kLocal, standInInfo()), false,
         QStringLiteral("Stand-in Server\n") + line + QStringLiteral("\nYou do not have this map")},
        {answered(kLocal, with([](ServerInfo &i) { i.password = true; })), false,
         QStringLiteral("Stand-in Server\n") + line +
             QStringLiteral("\nPassword required\nYou do not have this map")},
        {answered(kLocal, with([](ServerInfo &i) { i.players = 12; })), true,
         QStringLiteral(
             "Stand-in Server\nFacing Worlds (CTF-Face) - Capture the Flag - 12/12\u00a0players, no "
             "room - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.players = 13; })), true,
         QStringLiteral(
             "Stand-in Server\nFacing Worlds (CTF-Face) - Capture the Flag - 13/12\u00a0players, no "
             "room - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.hostName.clear(); }), 0), true,
         QStringLiteral("Facing Worlds (CTF-Face) - Capture the Flag - 7/12\u00a0players - 0\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.mapTitle.clear(); })), true,
         QStringLiteral("Stand-in Server\nCTF-Face - Capture the Flag - 7/12\u00a0players - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.mapName.clear(); })), std::nullopt,
         QStringLiteral(
             "Stand-in Server\nFacing Worlds - Capture the Flag - 7/12\u00a0players - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.gameType = QStringLiteral("MyMod.JailBreak"); })), true,
         QStringLiteral(
             "Stand-in Server\nFacing Worlds (CTF-Face) - MyMod.JailBreak - 7/12\u00a0players - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.maxPlayers = -1; })), true,
         QStringLiteral(
             "Stand-in Server\nFacing Worlds (CTF-Face) - Capture the Flag - 7\u00a0players - 54\u00a0ms")},
        {answered(kLocal, with([](ServerInfo &i) { i.players = i.maxPlayers = -1; }), -1), true,
         QStringLiteral("Stand-in Server\nFacing Worlds (CTF-Face) - Capture the Flag")},
        {ServerAnswer{kLocal, QueryOutcome::NoAnswer, {}, -1, {}}, std::nullopt,
         QStringLiteral("No answer from 127.0.0.1:7778")},
        {ServerAnswer{{QStringLiteral("::1"), 7000}, QueryOutcome::NoAnswer, {}, -1, {}}, std::nullopt,
         QStringLiteral("No answer from [::1]:7001")},
        {ServerAnswer{{QStringLiteral("nowhere.invalid"), 7777}, QueryOutcome::HostNotFound, {}, -1, {}},
         std::nullopt, QStringLiteral("Cannot find nowhere.invalid")},
        {ServerAnswer{kLocal, QueryOutcome::Unreadable, {}, -1, {}}, std::nullopt,
         QStringLiteral("127.0.0.1:7778 answered, but not as a game server")},
        {ServerAnswer{kLocal, QueryOutcome::Failed, {}, -1, QStringLiteral("Network unreachable")},
         std::nullopt, QStringLiteral("Cannot ask 127.0.0.1:7778: Network unreachable")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answerStatus(c.answer, c.haveMap), c.status);

    EXPECT_EQ(askingStatus(kLocal), QStringLiteral("Asking 127.0.0.1:7778..."));
    // An IPv6 address gets brackets, so that the colon before the port can be told from those in
    // the address. The port is again one up: 27015 is asked at 27016.
    EXPECT_EQ(askingStatus({QStringLiteral("2001:db8::5"), 27015}),
              QStringLiteral("Asking [2001:db8::5]:27016..."));
    // The highest port is 65534 and not 65535, because the question goes to the port above it and
    // 65536 does not fit in 16 bits.
    const struct {
        AddressProblem problem;
        QString status;
    } problems[] = {
        {AddressProblem::Empty, QStringLiteral("Type the address of a server")},
        {AddressProblem::Spaces, QStringLiteral("A server address has no spaces")},
        {AddressProblem::BadHost, QStringLiteral("Not a server address")},
        {AddressProblem::BadPort, QStringLiteral("The port must be a number from 1 to 65534")},
    };
    for (const auto &p : problems)
        EXPECT_EQ(problemStatus(p.problem), p.status);
}

TEST(JoinStatusText, NamesTheGameTypesOfBothGames)
{
    // The lookup ignores case, as "ctfgame" shows. A class it doesn't know comes back unchanged
    // with its package prefix, so the status line still says something, and an empty class gives
    // an empty name. TeamGamePlus and TeamGame are near alike but have different names, so
    // matching on a prefix would go wrong.
    const struct {
        const char *gameClass, *name;
    } cases[] = {
        {"DeathMatchPlus", "Deathmatch"},
        {"TeamGamePlus", "Team Deathmatch"},
        {"CTFGame", "Capture the Flag"},
        {"ctfgame", "Capture the Flag"},
        {"Domination", "Domination"},
        {"Assault", "Assault"},
        {"LastManStanding", "Last Man Standing"},
        {"DeathMatchGame", "Deathmatch"},
        {"TeamGame", "Team Game"},
        {"DarkMatch", "Dark Match"},
        {"KingOfTheHill", "King of the Hill"},
        {"CoopGame", "Cooperative"},
        {"BotPack.Unknown", "BotPack.Unknown"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gameTypeName(QString::fromLatin1(c.gameClass)), QString::fromLatin1(c.name)) << c.gameClass;
}

TEST(JoinStatusText, TheMapCheckLooksInTheGamesMapsFolder)
{
    QTemporaryDir dir;
    // The check takes the folder with its closing slash, the same form in which the fixtures below
    // hand a root to the status source.
    const QString root = dir.path() + QLatin1Char('/');
    test::writeFile(root + QStringLiteral("maps/CTF-Face.unr"), "u");
    // Writing a file beneath it turns "DM-Folder.unr" into a directory. The name then exists in
    // the maps folder without being a map, and the check must say false.
    test::writeFile(root + QStringLiteral("maps/DM-Folder.unr/x"), "not a file");
    // This file really exists one level above the maps folder. If a name with ".." were followed,
    // the check would find it and say true, so the nullopt expected below shows that the name was
    // refused and not merely missed.
    test::writeFile(root + QStringLiteral("DM-Above.unr"), "u");
    // True and false are verdicts about a plain map name; nullopt means no verdict, for an empty
    // name, one with a path in it or one that starts with a dot. The name goes in without its
    // extension, so "CTF-Face.unr" counts as a map that isn't there.
    const struct {
        QString map;
        std::optional<bool> have;
    } cases[] = {
        {QStringLiteral("CTF-Face"), true},
        {QStringLiteral("DM-Nowhere"), false},
        {QStringLiteral("DM-Folder"), false},
        {QStringLiteral("CTF-Face.unr"), false},
        {QString(), std::nullopt},
        {QStringLiteral("../DM-Above"), std::nullopt},
        {QStringLiteral("..\\DM-Above"), std::nullopt},
        {QStringLiteral(".hidden"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(haveMapFile(root, c.map), c.have) << c.map.toStdString();
}

TEST(JoinHistory, KeepsTenMostRecentFirstWithoutRepeats)
{
    QStringList history;
    // Twelve joins into a list of ten push out the two oldest, .1 and .2, which leaves .12 first
    // and .3 last.
    for (int n = 1; n <= 12; ++n)
        history = withJoined(history, QStringLiteral("10.0.0.%1").arg(n));
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.first(), QStringLiteral("10.0.0.12"));
    EXPECT_EQ(history.last(), QStringLiteral("10.0.0.3"));
    // The address is already in the list, so it moves to the front instead of being added: the
    // size stays ten, nothing falls off the end, and the others keep their order behind it.
    history = withJoined(history, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.mid(0, 3), (QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.12"),
                                              QStringLiteral("10.0.0.11")}));
    EXPECT_EQ(history.count(QStringLiteral("10.0.0.5")), 1);
    // Only the same text is the same address.
    EXPECT_EQ(withJoined({QStringLiteral("10.0.0.5")}, QStringLiteral(" 10.0.0.5")).size(), 2);
}

TEST(JoinHistory, ReadsAHandEditedValueKindly)
{
    const struct {
        QString stored;
        QStringList history;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("a b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("  a \t b  a "), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("%20x %2"), {QStringLiteral(" x"), QStringLiteral("%2")}},
        {QStringLiteral("%C3%9C \u00dc"), {QStringLiteral("\u00dc")}},
        {QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12"),
         QStringLiteral("1 2 3 4 5 6 7 8 9 10").split(QLatin1Char(' '))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeJoinHistory(c.stored), c.history) << c.stored.toStdString();
}

TEST(JoinHistory, AnyTypedAddressSurvivesTheSettingsFileAndTheOtherKeysStayAsTheyAre)
{
    // Each of the stranger entries holds something an INI file or the percent encoding could
    // mangle: list commas, quotes, comment signs, Qt's own @Variant notation, text that already
    // looks encoded, a line break followed by a section header, characters outside Latin-1 and
    // outside 16 bits, and great length. There are exactly ten, the history's limit; an eleventh
    // would push one out and the final comparison would fail.
    const QStringList odd = {
        QStringLiteral("10.0.0.5:777"),
        QStringLiteral("[::1]:7000"),
        QStringLiteral(" a, b; c = \"d\" 'e' #f "),
        QStringLiteral("@Variant(\\0\\0\\0\\x7f) @Invalid()"),
        QStringLiteral("%41%%20 \\\\server\\share\t\n"),
        QStringLiteral("\u00dcnreal \u4e16\u754c \U0001F600"),
        QStringLiteral("[Settings]\nWPL=No"),
        QString(2000, QLatin1Char('s')),
        QStringLiteral(","),
        QStringLiteral("\"quoted\""),
    };
    // Reads the history through the store and decodes it, with an empty value as the default when
    // the key isn't there.
    const auto readHistory = [](SettingsStore &store) {
        return decodeJoinHistory(
            store.read(settings::kApplication, settings::kSection, settings::kJoinHistory.name, {}));
    };
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/VantorixPro/VantorixPro.ini");
    // The other keys cover a quoted path with a comma and doubled backslashes, an empty value and
    // a plain one. A store that parsed and rewrote the file in its own style would alter at least
    // some of these bytes.
    const QByteArray before = "[Settings]\nEXEU=\"C:\\\\Program Files, x\\\\Unreal.exe\"\nEXEUT=\nWPL=Yes\n";
    test::writeFile(file, before);
    QString exeu;
    {
        // The store lives in its own scope, so it is gone before the file is examined and what
        // follows is read from disk rather than from its memory.
        IniSettingsStore store(dir.path());
        exeu = store.read(settings::kApplication, settings::kSection, QStringLiteral("EXEU"), {});
        QStringList history;
        // `withJoined` puts the newest entry first, so joining from the back of the list to the
        // front leaves the history in the same order as `odd`.
        for (auto it = odd.rbegin(); it != odd.rend(); ++it)
            history = withJoined(history, *it);
        store.save(settings::kApplication, settings::kSection, settings::kJoinHistory.name,
                   encodeJoinHistory(history));
        // Everything below reads the file, so a failed write has to end the test here instead of
        // showing up as a row of confusing mismatches.
        ASSERT_TRUE(store.flush(nullptr));
    }
    const QByteArray text = test::readFile(file);
    // Each original line is looked for together with its line end, so a value that had something
    // appended to it would not pass.
    for (const QByteArray &line : before.split('\n'))
        EXPECT_TRUE(text.contains(line + '\n')) << line.constData() << "\n" << text.constData();
    const qsizetype at = text.indexOf("JoinHistory=");
    ASSERT_GE(at, 0) << text.constData();
    // 12 is the length of "JoinHistory=", so this cuts out what stands between the equals sign and
    // the end of the line. The characters are checked on these raw bytes, before any reader has
    // had a chance to undo quotes or escapes.
    const QByteArray value = text.mid(at + 12, text.indexOf('\n', at) - at - 12);
    // Nothing in the stored form asks the INI reader for quotes, escapes or lists.
    for (const char special : {'"', '\\', ',', ';', '=', '@', '#', '\t'})
        EXPECT_FALSE(value.contains(special)) << special << " in " << value.constData();

    // A second store starts from the file alone, so equality here proves the full round trip:
    // encode, write, read and decode.
    IniSettingsStore again(dir.path());
    EXPECT_EQ(readHistory(again), odd);
    EXPECT_EQ(again.read(settings::kApplication, settings::kSection, QStringLiteral("EXEU"), {}), exeu);
    EXPECT_EQ(again.read(settings::kApplication, settings::kSection, QStringLiteral("WPL"), {}),
              QStringLiteral("Yes"));
    // As any other reader of the file sees it.
    QSettings plain(file, QSettings::IniFormat);
    // QSettings turns an unquoted comma in an INI value into a string list. A plain string type
    // shows that the ten entries are still one value to it.
    EXPECT_EQ(plain.value(QStringLiteral("Settings/JoinHistory")).typeId(), QMetaType::QString);
    // No key stands outside a section. Together with the exact list of four below, this shows that
    // the entry containing "[Settings]" and "WPL=No" created neither a section nor a key of its
    // own.
    EXPECT_EQ(plain.childKeys().size(), 0);
    plain.beginGroup(QStringLiteral("Settings"));
    EXPECT_EQ(plain.childKeys(), (QStringList{QStringLiteral("EXEU"), QStringLiteral("EXEUT"),
                                              QStringLiteral("JoinHistory"), QStringLiteral("WPL")}));
}

namespace {

// Runs the status source without network or window. Questions pile up in `query.asked` and are
// answered by hand through `query.answer`, so a test decides when an answer comes, for which
// address, and whether one comes at all.
class Status : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records each text as it is emitted, the empty ones included, because clearing the line
        // is part of what the tests check.
        QObject::connect(&status, &InputStatus::statusChanged, &status,
                         [this](const QString &text) { shown.append(text); });
    }
    // The marker keeps "nothing was ever emitted" apart from "the last text emitted was empty".
    QString last() const { return shown.isEmpty() ? QStringLiteral("<none>") : shown.last(); }

    QTemporaryDir dir;
    test::FakeServerQuery query;
    // Declared after `query`, and so destroyed before it: a status source that goes away with a
    // question open cancels it on the query, which must still exist then.
    ServerStatus status{query, dir.path() + QLatin1Char('/')};
    QStringList shown;
};

} // namespace

TEST_F(Status, AsksOnlyOnceTypingHasStoppedAndOnlyForTheLastText)
{
    test::writeFile(dir.path() + QStringLiteral("/maps/CTF-Face.unr"), "u");
    // The five changes follow one another without the event loop running, so the typing delay
    // can't run out between them however slow the machine is.
    for (const char *typed : {"1", "12", "127.0.0.1", "127.0.0.1:", "127.0.0.1:7000"})
        status.textChanged(QString::fromLatin1(typed));
    EXPECT_EQ(shown, QStringList(5, QString())); // each change clears what was said
    EXPECT_TRUE(query.asked.isEmpty());
    // Now the loop runs and the delay ends. One question results from five changes, and it carries
    // the game port 7000 while the status names 7001, the port being asked.
    ASSERT_TRUE(waitFor([&] { return !query.asked.isEmpty(); }));
    EXPECT_EQ(query.asked, QList<ServerAddress>{(ServerAddress{QStringLiteral("127.0.0.1"), 7000})});
    EXPECT_EQ(last(), QStringLiteral("Asking 127.0.0.1:7001..."));

    query.answer(answered({QStringLiteral("127.0.0.1"), 7000}, standInInfo(), 3));
    EXPECT_EQ(
        last(),
        QStringLiteral(
            "Stand-in Server\nFacing Worlds (CTF-Face) - Capture the Flag - 7/12\u00a0players - 3\u00a0ms"));
    // Changes the map's file name but not its title: the check for a local copy goes by the name,
    // and "DM-Nowhere" has no file under the maps folder.
    ServerInfo missing = standInInfo();
    missing.mapName = QStringLiteral("DM-Nowhere");
    status.textChanged(QStringLiteral("127.0.0.1:7001"));
    ASSERT_TRUE(waitFor([&] { return query.asked.size() == 2; }));
    query.answer(answered({QStringLiteral("127.0.0.1"), 7001}, missing, 3));
    EXPECT_TRUE(last().endsWith(QStringLiteral("\nYou do not have this map"))) << last().toStdString();
}

TEST(TypedServer, APastedLinkOrBlanksAroundGiveTheAddress)
{
    const struct {
        const char *typed, *server;
    } cases[] = {
        {"10.0.0.5:7777", "10.0.0.5:7777"},
        {"  10.0.0.5:7777\t\n", "10.0.0.5:7777"},
        {"unreal://10.0.0.5:7777/index.unr", "10.0.0.5:7777"},
        {" UNREAL://host.example/ ", "host.example"},
        {"unreal://unreal://10.0.0.5/index.unr", "unreal:"},
        {"[::1]:7000/x", "[::1]:7000"},
        {"10.0.0.5 :777", "10.0.0.5 :777"}, // blanks inside stay, and are said to be wrong
        {"", ""},
        {"unreal://", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typedServer(QString::fromUtf8(c.typed)), QString::fromUtf8(c.server)) << c.typed;
}

TEST_F(Status, APastedLinkIsAskedForTheServerItNames)
{
    // The status source must clean up the text in the same way as the join itself, or the box
    // would call a pasted link a bad address that OK then accepts.
    status.textChanged(QStringLiteral(" unreal://127.0.0.1:7000/index.unr "));
    ASSERT_TRUE(waitFor([&] { return !query.asked.isEmpty(); }));
    EXPECT_EQ(query.asked, QList<ServerAddress>{(ServerAddress{QStringLiteral("127.0.0.1"), 7000})});
}

TEST_F(Status, AnAnswerForAnotherTextIsNotShownAndTheQuestionIsDroppedWithTheText)
{
    status.textChanged(QStringLiteral("10.0.0.5:777"));
    ASSERT_TRUE(waitFor([&] { return !query.asked.isEmpty(); }));
    // Taken as a baseline because the tests care about the change in the count, not about its
    // absolute value.
    const int cancelsBefore = query.cancels;
    status.textChanged(QStringLiteral("10.0.0.5:778"));
    // The open question is cancelled by the change itself, before the typing delay for the new
    // text has even begun to run out.
    EXPECT_EQ(query.cancels, cancelsBefore + 1);
    // The first stale answer comes while no question is open. The line must stay empty, since the
    // text it belonged to has been replaced.
    query.answer(answered({QStringLiteral("10.0.0.5"), 777}, standInInfo()));
    EXPECT_EQ(last(), QString());
    ASSERT_TRUE(waitFor([&] { return query.asked.size() == 2; }));
    // The second stale answer comes while a question for port 778 is open. Host and outcome look
    // right and only the port differs, so the full address has to be compared before an answer is
    // shown.
    query.answer(answered({QStringLiteral("10.0.0.5"), 777}, standInInfo()));
    EXPECT_EQ(last(), QStringLiteral("Asking 10.0.0.5:779..."));
    query.answer(ServerAnswer{{QStringLiteral("10.0.0.5"), 778}, QueryOutcome::NoAnswer, {}, -1, {}});
    EXPECT_EQ(last(), QStringLiteral("No answer from 10.0.0.5:779"));
    // The right address, but the question was already settled by the answer before it, so the line
    // does not change again.
    query.answer(answered({QStringLiteral("10.0.0.5"), 778}, standInInfo())); // only one answer counts
    EXPECT_EQ(last(), QStringLiteral("No answer from 10.0.0.5:779"));

    status.textChanged(QStringLiteral("10.0.0.5:780"));
    ASSERT_TRUE(waitFor([&] { return query.asked.size() == 3; }));
    // Read after the question for port 780 has gone out, so what follows is measured against a
    // settled count.
    const int open = query.cancels;
    {
        // A second source on the same query, in a scope of its own so that its end can be
        // observed. Giving it its first text must cancel nothing, because it has no question open
        // yet; otherwise the total below would be more than one higher.
        ServerStatus closing(query, QString());
        closing.textChanged(QStringLiteral("10.0.0.6"));
        ASSERT_TRUE(waitFor([&] { return query.asked.size() == 4; }));
    }
    EXPECT_EQ(query.cancels, open + 1); // the box closed with its question open
}

TEST_F(Status, ATextThatNamesNoServerSaysWhyAndAsksNothing)
{
    const struct {
        QString typed, status;
    } cases[] = {
        {QString(), QStringLiteral("Type the address of a server")},
        {QStringLiteral("10.0.0.5 :777"), QStringLiteral("A server address has no spaces")},
        {QStringLiteral("10.0.0.5:70000"), QStringLiteral("The port must be a number from 1 to 65534")},
        {QStringLiteral("a\"b';$(x)`y`"), QStringLiteral("Not a server address")},
        {QStringLiteral("255.255.255.255"), QStringLiteral("Not a server address")},
    };
    for (const auto &c : cases) {
        // The last two rows expect the same text. They are still checked separately, because each
        // change first clears the line and the wait can't be satisfied by what the row before left
        // behind.
        status.textChanged(c.typed);
        EXPECT_TRUE(waitFor([&] { return last() == c.status; })) << last().toStdString();
    }
    // Checked once at the end, so it covers the five texts together, after the delay of each has
    // passed.
    EXPECT_TRUE(query.asked.isEmpty());
}

namespace {

class JoinHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString prefix = test::defaultWinePrefix();
        // Both games get the map, so the map check gives the same result whichever of them is the
        // active one.
        for (const char *game : {"Unreal", "UnrealTournament"})
            test::writeFile(prefix + QStringLiteral("/drive_c/%1/Maps/CTF-Face.unr").arg(QLatin1String(game)),
                            "u");
        // Two of the tests assert that the window is still visible after a join, which means
        // something only if it was shown beforehand.
        form->show();
    }
    // Clicks the button with one answer prepared. Leftover answers are removed first so that one
    // test step can't feed the next, and nullopt leaves the list empty, which stands for Cancel.
    // The click is handled before this returns, so the history and the shell calls can be checked
    // right after it.
    void join(const std::optional<QString> &typed)
    {
        fake.dialogs.inputAnswers.clear();
        if (typed)
            fake.dialogs.inputAnswers.push_back(*typed);
        QTest::mouseClick(form->ui().joinServer, Qt::LeftButton);
    }
    // Asks the model each time instead of keeping a copy, so a check sees what the last join has
    // left there.
    QStringList stored() { return window.model.joinHistory(); }

    test::ClassicWindow window;
    // These two refer to members of `window`, so they have to stay declared after it.
    test::FakeServices &fake = window.fake;
    std::unique_ptr<Mainwin> &form = window.form;
};

} // namespace

TEST_F(JoinHandler, OffersTheHistoryAndRemembersEachJoinWhateverTheShellSaid)
{
    join(QStringLiteral("10.0.0.5:777"));
    join(QStringLiteral("10.0.0.6"));
    fake.shell.result = 2; // refused: a message, and still remembered
    join(QStringLiteral("[::1]:7000"));
    fake.shell.result = shellresult::kSuccess;
    // One message for three joins: the refused one. The two that worked say nothing.
    EXPECT_EQ(fake.dialogs.messages().size(), 1);
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("[::1]:7000"), QStringLiteral("10.0.0.6"),
                                     QStringLiteral("10.0.0.5:777")}));

    // Cancel, an empty answer and the default text join nothing, so nothing is remembered.
    for (const std::optional<QString> &nothing : {std::optional<QString>(), std::optional<QString>(QString()),
                                                  std::optional<QString>(QStringLiteral("127.0.0.1"))})
        join(nothing);
    // Joining the oldest entry again moves it to the front. That the list still has just three
    // entries also shows that the three steps before this added nothing.
    join(QStringLiteral("10.0.0.5:777"));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("10.0.0.5:777"), QStringLiteral("[::1]:7000"),
                                     QStringLiteral("10.0.0.6")}));

    // A pasted link joins and is remembered as the server it names.
    join(QStringLiteral(" unreal://10.0.0.9:7777/index.unr "));
    ASSERT_FALSE(fake.shell.calls.isEmpty());
    // The shell gets a whole link, while the history below keeps only the host and port. The link
    // is thus built anew from the cleaned address, and a later join from the history gives the
    // same one.
    EXPECT_EQ(fake.shell.calls.last().file, QStringLiteral("unreal://10.0.0.9:7777/index.unr"));
    EXPECT_EQ(stored().first(), QStringLiteral("10.0.0.9:7777"));

    const QList<test::FakeDialogs::Shown> &shown = fake.dialogs.shown;
    // Messages are recorded in the same list, so the input boxes are picked out first; otherwise
    // the refused join would shift the indexes below.
    QList<QStringList> offered;
    for (const auto &box : shown)
        if (box.kind == QLatin1String("input"))
            offered.append(box.history);
    // Three joins, three that join nothing, one repeat and one pasted link make eight boxes, the
    // cancelled ones included.
    ASSERT_EQ(offered.size(), 8);
    EXPECT_EQ(offered[0], QStringList());
    EXPECT_EQ(offered[1], QStringList{QStringLiteral("10.0.0.5:777")});
    EXPECT_EQ(offered[6], (QStringList{QStringLiteral("[::1]:7000"), QStringLiteral("10.0.0.6"),
                                       QStringLiteral("10.0.0.5:777")}));
    for (const auto &box : shown) {
        if (box.kind != QLatin1String("input"))
            continue;
        EXPECT_EQ(box.prompt, QStringLiteral("Enter IP address of server to join"));
        EXPECT_EQ(box.title, QStringLiteral("Joining Internet Server"));
        // The field starts with the same default for all eight boxes; the address joined last is
        // offered in the list but is not filled in.
        EXPECT_EQ(box.fallback, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(box.position, QPoint(0, 0));
    }
    EXPECT_TRUE(fake.serverQuery.asked.isEmpty()); // nothing was typed into the box itself
}

TEST_F(JoinHandler, WithoutAnotherProgramForUnrealLinksTheGameIsStartedOnTheAddress)
{
    const QString executable = window.model.activeInstall().executable;
    ASSERT_FALSE(executable.isEmpty());
    struct Case {
        QString handler;
        QString typed;
        QString parameters; ///< what the game gets; empty: nothing is started
    };
    const Case cases[] = {
        {QString(), QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.5:7777")},
        {QString(), QStringLiteral(" unreal://10.0.0.9:7000/index.unr "), QStringLiteral("10.0.0.9:7000")},
        {QStringLiteral("vantorix.desktop"), QStringLiteral("[::1]:7000"), QStringLiteral("[::1]:7000")},
        {QStringLiteral("Vantorix.desktop"), QStringLiteral("server.example.org:7010"),
         QStringLiteral("server.example.org:7010")},
        {QString(), QStringLiteral("10.0.0.5:99999"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        fake.shell.handler = c.handler;
        // The calls are cleared for each case, so index 0 belongs to this one. The messages are
        // not, which is why their number is noted first and compared afterwards.
        fake.shell.calls.clear();
        const qsizetype messages = fake.dialogs.messages().size();
        join(c.typed);
        // The handler is looked up for a bad address as well, so this check stands before the
        // branch.
        EXPECT_EQ(fake.shell.schemesAsked.last(), QStringLiteral("unreal"));
        if (c.parameters.isEmpty()) {
            EXPECT_TRUE(fake.shell.calls.isEmpty());
            EXPECT_EQ(fake.dialogs.messages().size(), messages + 1); // says why, and nothing starts
            continue;
        }
        ASSERT_EQ(fake.shell.calls.size(), 1);
        EXPECT_EQ(fake.shell.calls[0].verb, QString());
        EXPECT_EQ(fake.shell.calls[0].file, executable);
        EXPECT_EQ(fake.shell.calls[0].parameters, c.parameters);
        EXPECT_EQ(fake.dialogs.messages().size(), messages);
    }
    // Starting the game directly leaves the main window open.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(JoinHandler, AnAddressGivenOpensTheBoxWithItAndServersOpensTheList)
{
    int opened = 0;
    InputStatus *seen = nullptr;
    fake.dialogs.onShow = [&] {
        seen = fake.dialogs.status;
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->alternative(), QStringLiteral("&Servers..."));
        // Does what a press of the extra button does in the real box.
        seen->chooseAlternative();
    };
    // The box still hands back a usable address. Choosing the alternative must win over it: the
    // list is opened once, nothing reaches the shell and the history stays empty.
    fake.dialogs.inputAnswers = {QStringLiteral("10.0.0.5")}; // what the field held: not joined
    runEvent(fake.dialogs, [&] {
        // Called directly because a click through `join` has no way to pass a starting address and
        // a function that opens the list.
        OnJoinServerClick(window.model, fake.services, fake.serverQuery, *form,
                          {QStringLiteral("unreal://10.0.0.7:7001/index.unr"), [&] { ++opened; }});
    });
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(fake.shell.calls.isEmpty());
    EXPECT_TRUE(window.model.joinHistory().isEmpty());
    ASSERT_FALSE(fake.dialogs.shown.isEmpty());
    // The link has been reduced to its server before it fills the field, where it takes the place
    // of 127.0.0.1.
    EXPECT_EQ(fake.dialogs.shown.last().fallback, QStringLiteral("10.0.0.7:7001"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(JoinHandler, TheBoxsStatusAsksTheServerAndChecksTheActiveGamesMaps)
{
    QStringList statuses;
    bool openedWhileAsking = true;
    // This runs inside the click made by `join` further down. It leaves the box in three different
    // situations in turn: a map that is present, a map that is missing, and a question that has no
    // answer yet.
    fake.dialogs.onShow = [&] {
        InputStatus *status = fake.dialogs.status;
        ASSERT_NE(status, nullptr);
        QObject::connect(status, &InputStatus::statusChanged, status,
                         [&](const QString &text) { statuses.append(text); });
        status->textChanged(QStringLiteral("127.0.0.1:7000"));
        // The question goes out only after the typing delay, so answering straight away would come
        // too early and be ignored.
        ASSERT_TRUE(waitFor([&] { return fake.serverQuery.asked.size() == 1; }));
        ServerInfo info = standInInfo();
        fake.serverQuery.answer(answered({QStringLiteral("127.0.0.1"), 7000}, info));
        status->textChanged(QStringLiteral("127.0.0.1:7001"));
        ASSERT_TRUE(waitFor([&] { return fake.serverQuery.asked.size() == 2; }));
        info.mapName = QStringLiteral("DM-Nowhere");
        fake.serverQuery.answer(answered({QStringLiteral("127.0.0.1"), 7001}, info));
        status->textChanged(QStringLiteral("127.0.0.1:7002"));
        ASSERT_TRUE(waitFor([&] { return fake.serverQuery.asked.size() == 3; }));
        openedWhileAsking = fake.shell.calls.isEmpty();
    };
    // Noted before the join; changing the text may cancel as well, so the check afterwards asks
    // for more and not for an exact number.
    const int cancels = fake.serverQuery.cancels;
    join(QStringLiteral("127.0.0.1:7002")); // OK while the last question is open
    EXPECT_TRUE(openedWhileAsking);
    // The unanswered question did not hold up the join, and the address is passed on exactly as
    // typed.
    ASSERT_EQ(fake.shell.calls.size(), 1);
    EXPECT_EQ(fake.shell.calls[0].file, QStringLiteral("unreal://127.0.0.1:7002/index.unr"));
    EXPECT_GT(fake.serverQuery.cancels, cancels); // the open question went with the box
    // With the clearing texts gone, five remain: asking 7001, its answer, asking 7002, its answer,
    // asking 7003. The answers are therefore at 1 and 3 and the open question at 4.
    statuses.removeAll(QString());
    ASSERT_EQ(statuses.size(), 5) << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(statuses[1].contains(QStringLiteral("You do not have this map")));
    EXPECT_TRUE(statuses[3].endsWith(QStringLiteral("\nYou do not have this map")));
    EXPECT_EQ(statuses[4], QStringLiteral("Asking 127.0.0.1:7003..."));
}

namespace {

// The real box, driven while it is up: the script runs once it is shown, and must close it.
class JoinBox : public ::testing::Test {
protected:
    // Shows the box, runs the script in it and returns what the box gave back. `inputWithHistory`
    // blocks in an event loop of its own, so the script is queued beforehand with a zero timer and
    // fires from inside that loop. An ASSERT within the script ends the script but not the test.
    QString ask(const std::function<void(QDialog &)> &script, const QStringList &history = {})
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            // Fetched through the application because the box is created inside the call and not
            // handed out.
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ran = true;
            script(*box);
            // An early ASSERT or a missing click would leave the modal loop running and hang the
            // whole test program. Closing the box turns that into an ordinary failure.
            if (box->isVisible()) {
                ADD_FAILURE() << "the script left the box open";
                box->reject();
            }
        });
        const QString answer = dialogs.inputWithHistory(
            QStringLiteral("Enter IP address of server to join"), QStringLiteral("Joining Internet Server"),
            QStringLiteral("127.0.0.1"), QPoint(0, 0), history, &status);
        // Catches the case where the call returned without the script having run, in which the
        // returned text would prove nothing.
        EXPECT_TRUE(ran);
        return answer;
    }
    // The parts of the box are found by object name, so the names "inputField", "inputStatus" and
    // "inputAlternative" have to stay the same in the dialog.
    static QComboBox *field(QDialog &box) { return box.findChild<QComboBox *>(QStringLiteral("inputField")); }
    static QLabel *statusLine(QDialog &box) { return box.findChild<QLabel *>(QStringLiteral("inputStatus")); }
    // Replaces the text as a user would: everything is selected and the first key overwrites it.
    // An empty text sends no key and leaves the old text selected, so a caller who wants an empty
    // field must press Backspace as well.
    static void type(QDialog &box, const QString &text)
    {
        QLineEdit *edit = field(box)->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Waits for a part of the line rather than for the whole, because the round trip time of a
    // real answer can't be known beforehand.
    static bool shows(QDialog &box, const QString &part)
    {
        return waitFor([&] { return statusLine(box)->text().contains(part); });
    }
    // Closes the box with its real OK button, so it belongs at the end of a script.
    static void ok(QDialog &box)
    {
        QTest::mouseClick(box.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }

    QTemporaryDir dir;
    QString root = dir.path() + QLatin1Char('/');
    // The real query over UDP. `status` refers to it and to `root`, so both are declared first.
    UdpServerQuery query;
    ServerStatus status{query, root};
    QtDialogs dialogs;
};

} // namespace

TEST_F(JoinBox, KeepsItsQuestionAndOffersTheHistoryInAnEditableDropDown)
{
    const QStringList history = {QStringLiteral("10.0.0.5:777"), QStringLiteral("[::1]:7000")};
    const QString answer = ask(
        [&](QDialog &box) {
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Joining Internet Server"));
            EXPECT_EQ(box.objectName(), QStringLiteral("inputBox"));
            EXPECT_EQ(box.pos(), QPoint(0, 0));
            EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
            QStringList labels;
            for (const QLabel *label : box.findChildren<QLabel *>())
                labels << label->text();
            EXPECT_TRUE(labels.contains(QStringLiteral("Enter IP address of server to join")));
            QComboBox *combo = field(box);
            ASSERT_NE(combo, nullptr);
            EXPECT_TRUE(combo->isEditable());
            EXPECT_EQ(combo->currentText(), QStringLiteral("127.0.0.1"));
            // The default is selected, so that typing replaces it at once instead of adding to it.
            EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("127.0.0.1"));
            // Either is right: a combo box and the line edit inside it can hand the focus to one
            // another.
            EXPECT_TRUE(box.focusWidget() == combo || box.focusWidget() == combo->lineEdit())
                << box.focusWidget()->metaObject()->className();
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            EXPECT_EQ(items, history);
            // The line shows text sent by a stranger's server. As plain text, tags in it appear as
            // characters and are not interpreted as markup.
            EXPECT_EQ(statusLine(box)->textFormat(), Qt::PlainText);
            // The status answers for the default text too: nothing listens on the local query port.
            QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
            // The default text is not in the history, so the first Down goes to the first entry
            // and not past it.
            EXPECT_EQ(combo->currentText(), QStringLiteral("10.0.0.5:777"));
            QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
            EXPECT_EQ(combo->currentText(), QStringLiteral("[::1]:7000"));
            QTest::keyClick(combo->lineEdit(), Qt::Key_Up);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        },
        history);
    EXPECT_EQ(answer, QStringLiteral("10.0.0.5:777"));
}

TEST_F(JoinBox, ShowsWhatTheStandInServerSaysUnderTheField)
{
    test::writeFile(root + QStringLiteral("maps/CTF-Face.unr"), "u");
    test::StandInServer server(Reply::ThreePackets);
    ASSERT_TRUE(server.valid());
    const QString answer = ask([&](QDialog &box) {
        // (The "Asking" line a loopback answer replaces at once is checked against silent servers.)
        type(box, server.address());
        // The expected part stops before the round trip time, which differs from run to run; its
        // unit is checked separately below.
        ASSERT_TRUE(
            shows(box, QStringLiteral("Facing Worlds (CTF-Face) - Capture the Flag - 7/12\u00a0players - ")))
            << statusLine(box)->text().toStdString();
        // Two lines and no third, because the map file was written at the start of the test.
        // Without it, the line about the missing map would follow.
        const QStringList lines = statusLine(box)->text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("Stand-in Server"));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\u00a0ms")));
        ok(box);
    });
    EXPECT_EQ(answer, server.address());
    // The address was typed key by key, yet a single question arrived, so the typing delay works
    // in the real box too. It asks for info and rules in one datagram.
    EXPECT_EQ(server.questions(), QList<QByteArray>{QByteArray("\\info\\\\rules\\")});
}

TEST_F(JoinBox, SaysWhenAPasswordOrAMapIsMissingOrTheServerIsFull)
{
    // No map file is written in this test, so the locked server brings up both extra lines, the
    // password first.
    test::StandInServer locked(Reply::Password);
    test::StandInServer full(Reply::Full);
    ask([&](QDialog &box) {
        type(box, locked.address());
        EXPECT_TRUE(shows(box, QStringLiteral("\nPassword required\nYou do not have this map")))
            << statusLine(box)->text().toStdString();
        // The box grows to show every line of it.
        QLabel *line = statusLine(box);
        // The layout follows the text a little later, so this waits. The label must be as high as
        // its wrapped text needs at its present width, and must end above the buttons instead of
        // running under them.
        EXPECT_TRUE(waitFor([&] {
            return line->height() >= line->heightForWidth(line->width()) &&
                   line->geometry().bottom() < box.findChild<QDialogButtonBox *>()->geometry().top();
        })) << line->height()
            << " < " << line->heightForWidth(line->width());
        // The same box goes on to a second server, whose answer has to replace the lines of the
        // first.
        type(box, full.address());
        EXPECT_TRUE(shows(box, QStringLiteral(" - 12/12\u00a0players, no room - ")))
            << statusLine(box)->text().toStdString();
        box.reject();
    });
}

TEST_F(JoinBox, BadInputAndBadServersGetAClearLineAndTheBoxStaysAlive)
{
    // The servers are created before the box and outlive it, so their ports stay taken and the
    // port numbers in the expected texts hold.
    test::StandInServer silent(Reply::Silent);
    test::StandInServer flood(Reply::Flood);
    test::StandInServer hostile(Reply::Hostile);
    test::StandInServer slow(Reply::Slow);
    const QString answer = ask([&](QDialog &box) {
        // The rows run one after another in the same box, so a leftover from one would disturb the
        // next. The .invalid ending is reserved and doesn't resolve. The slow server does reply,
        // but after the query has given up, and so it counts as no answer. The silent and the slow
        // row must wait for that, which is where this test spends its time.
        const struct {
            QString typed, status;
        } cases[] = {
            {QStringLiteral("nowhere.invalid:7000"), QStringLiteral("Cannot find nowhere.invalid")},
            {QStringLiteral("127.0.0.1:65535"), QStringLiteral("The port must be a number from 1 to 65534")},
            {QStringLiteral("127.0.0.1 :7000"), QStringLiteral("A server address has no spaces")},
            {QString(), QStringLiteral("Type the address of a server")},
            {silent.address(), QStringLiteral("No answer from 127.0.0.1:%1").arg(silent.queryPort())},
            {slow.address(), QStringLiteral("No answer from 127.0.0.1:%1").arg(slow.queryPort())},
            {flood.address(),
             QStringLiteral("127.0.0.1:%1 answered, but not as a game server").arg(flood.queryPort())},
            {hostile.address(), QStringLiteral("Evil[31m <b>Server</b>HHH")},
        };
        for (const auto &c : cases) {
            type(box, c.typed);
            if (c.typed.isEmpty())
                QTest::keyClick(field(box)->lineEdit(), Qt::Key_Backspace);
            EXPECT_TRUE(shows(box, c.status))
                << c.typed.toStdString() << ": " << statusLine(box)->text().toStdString();
        }
        // The hostile server is the last row, so its answer is still shown. Its overlong map title
        // appears shortened at the front, and the line structure of the status is kept.
        EXPECT_TRUE(
            statusLine(box)->text().contains(QStringLiteral("\n\u2026Titletab (../../etc/passwd) - ")))
            << statusLine(box)->text().toStdString();
        // A map name that contains a path gets no verdict from the map check, so the box says
        // nothing about having the map or not.
        EXPECT_FALSE(statusLine(box)->text().contains(QStringLiteral("this map")));
        // Typing goes on while a flood pours in.
        type(box, flood.address());
        // The first question to this server came from the table. Waiting for the second makes sure
        // that the flood is under way before the next key is pressed.
        ASSERT_TRUE(waitFor([&] { return flood.questions().size() == 2; }));
        QTest::keyClicks(field(box)->lineEdit(), QStringLiteral("9"));
        EXPECT_EQ(field(box)->currentText(), flood.address() + QStringLiteral("9"));
        type(box, QStringLiteral("10.0.0.5:777"));
        ok(box);
    });
    EXPECT_EQ(answer, QStringLiteral("10.0.0.5:777"));
    // A server that doesn't answer is asked once and not again.
    EXPECT_EQ(silent.questions().size(), 1);
}

TEST_F(JoinBox, OkCancelAndEscapeAnswerAsBeforeAndTheStatusNeverHoldsUpOk)
{
    test::StandInServer slow(Reply::Slow);
    // OK is pressed while the question is still open, and the typed address comes back without
    // waiting for the answer.
    EXPECT_EQ(ask([&](QDialog &box) {
                  type(box, slow.address());
                  ASSERT_TRUE(shows(box, QStringLiteral("Asking ")));
                  ok(box);
              }),
              slow.address());
    // An untouched box gives the default text.
    EXPECT_EQ(ask([&](QDialog &box) { ok(box); }), QStringLiteral("127.0.0.1"));
    // Cancel and Escape discard what was typed and give an empty text. OK on an emptied field
    // gives the same, so by the answer alone the two can't be told apart.
    EXPECT_EQ(ask([&](QDialog &box) {
                  type(box, QStringLiteral("10.0.0.5"));
                  QTest::mouseClick(box.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                                    Qt::LeftButton);
              }),
              QString());
    EXPECT_EQ(ask([&](QDialog &box) {
                  type(box, QStringLiteral("10.0.0.5"));
                  QTest::keyClick(field(box)->lineEdit(), Qt::Key_Escape);
              }),
              QString());
    EXPECT_EQ(ask([&](QDialog &box) {
                  type(box, QStringLiteral("x"));
                  QTest::keyClick(field(box)->lineEdit(), Qt::Key_Backspace);
                  QTest::keyClick(field(box)->lineEdit(), Qt::Key_Return);
              }),
              QString());
    // The slow server's late reply finds no box and no question.
    QTest::qWait(int(test::StandInServer::kSlowDelay.count()) + 200);
}

TEST_F(JoinBox, TheServersButtonClosesTheBoxAsCancelAndSaysItWasChosen)
{
    // Without an alternative the box has OK and Cancel only.
    ask([&](QDialog &box) {
        EXPECT_EQ(box.findChild<QPushButton *>(QStringLiteral("inputAlternative")), nullptr);
        box.reject();
    });
    // Closing the box in another way must not set the flag, or a plain Cancel would open the
    // server list.
    EXPECT_FALSE(status.alternativeChosen());

    // Set before the box is shown, since that is when the box decides whether to have the button.
    status.setAlternative(QStringLiteral("&Servers..."));
    const QString answer = ask([&](QDialog &box) {
        auto *servers = box.findChild<QPushButton *>(QStringLiteral("inputAlternative"));
        ASSERT_NE(servers, nullptr);
        EXPECT_EQ(servers->text(), QStringLiteral("&Servers..."));
        // Typed so that there is something to throw away: the button must give back an empty text
        // even though the field holds a good address.
        type(box, QStringLiteral("10.0.0.5"));
        QTest::mouseClick(servers, Qt::LeftButton);
    });
    EXPECT_TRUE(answer.isEmpty()); // nothing is joined
    // With the answer empty as after Cancel, this flag is what tells the caller to open the list.
    EXPECT_TRUE(status.alternativeChosen());
}

TEST(Favourites, KeepEveryStarredServerInOneValueAndReadAHandEditedOneKindly)
{
    QStringList many;
    // Together with the two below this makes 42 entries, well over the limit of the history, so
    // the two lists can't be sharing it. Their order is kept as well.
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("10.0.0.%1:7778").arg(i));
    many.append(QStringLiteral("[::1]:7778"));
    many.append(QStringLiteral("server name with blanks:7778"));
    EXPECT_EQ(decodeFavourites(encodeFavourites(many)), many); // more than the history's ten
    // The entries are parted by single blanks and a blank inside a name is encoded. Two in a row
    // would mean an empty entry or a raw blank.
    EXPECT_FALSE(encodeFavourites(many).contains(QStringLiteral("  ")));
    // Reads like the history does: any run of blanks separates, "%5B::1%5D" is decoded to "[::1]",
    // and the repeated address is kept once.
    EXPECT_EQ(decodeFavourites(QStringLiteral("  10.0.0.1:7778\t10.0.0.1:7778 %5B::1%5D:7778 ")),
              (QStringList{QStringLiteral("10.0.0.1:7778"), QStringLiteral("[::1]:7778")}));
    QStringList tooMany;
    // Built from the constant, so the test still holds if the limit is changed. The five entries
    // too many are dropped.
    for (int i = 0; i < kFavouritesLength + 5; ++i)
        tooMany.append(QString::number(i));
    EXPECT_EQ(decodeFavourites(tooMany.join(u' ')).size(), kFavouritesLength);
}
