// The web links, the server join and the desktop shortcut on the real window, with the real
// xdg-open handing addresses to a stand-in handler registered in the sandbox. The join box asks
// only loopback addresses: a stand-in game server's, and 127.0.0.x where nothing listens.
#include "Places.h"
#include "ProgramTest.h"
#include "StandIn.h"
#include "StandInServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <iostream>

using namespace std::chrono_literals;
using namespace vx::test;
using namespace vx::test::places;

namespace {

const QString kJoinTitle = QStringLiteral("Joining Internet Server");
const QByteArray kShortcut("[InternetShortcut]\r\nURL=https://unrealarchive.org/\r\n");

class Web : public ProgramTest {
protected:
    void SetUp() override
    {
        prepare();
        if (!IsSkipped())
            launch(start());
    }

    void prepare()
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        log = recordStandIns();
        registerStandInHandler(sandbox.dataHome(), sandbox.configHome(),
                               {QStringLiteral("unreal"), QStringLiteral("http"), QStringLiteral("https")});
        writeSettings();
    }

    void openDropPanel()
    {
        click(kOptions);
        ASSERT_TRUE(X11Probe::waitUntil(
            [&] { return probe.shapeExtents(window) == std::optional<QRect>(QRect(0, 0, 313, 196)); }, 10s));
    }

    QStringList addresses()
    {
        QStringList opened;
        for (const StandInStart &start : readStandInLog(log))
            opened << start.arguments.mid(1).join(QLatin1Char('|'));
        return opened;
    }

    bool opens(const QStringList &expected)
    {
        return X11Probe::waitUntil([&] { return addresses() == expected; }, 10s);
    }

    void openJoinBox()
    {
        click(kJoinServer);
        const auto box = probe.waitForWindow(kJoinTitle, 10s);
        ASSERT_TRUE(box.has_value()) << "no join question";
        EXPECT_FALSE(probe.isViewable(window)) << "the window stays up while asking";
        // Asked in the top-left corner of the screen, just inside the window manager's frame.
        const QRect asked = probe.geometry(*box);
        EXPECT_LT(asked.x(), 16) << asked.x();
        EXPECT_LT(asked.y(), 40) << asked.y();
        sleepFor(200ms);
    }

    // Answers the join question: typed text then Return, or Escape when nullopt.
    void join(const std::optional<QString> &typed)
    {
        openJoinBox();
        if (typed) {
            probe.key("a", true); // the default answer is replaced by what is typed
            if (typed->isEmpty())
                probe.key("BackSpace");
            probe.typeText(*typed);
            probe.key("Return");
        } else {
            probe.key("Escape");
        }
        ASSERT_TRUE(probe.waitForNoWindow(kJoinTitle, 10s));
    }

    std::optional<unsigned long> messageBox() { return messageBoxBeside(window); }

    QString log;
};

} // namespace

TEST_F(Web, TheLinksAndTheJoinHandExactlyTheirAddressesToTheHandler)
{
    openDropPanel();
    click(kDudiDozeMaps);
    ASSERT_TRUE(opens({QStringLiteral("https://unrealarchive.org/")}))
        << addresses().join(QLatin1Char(' ')).toStdString();
    click(kGamingLinks);
    ASSERT_TRUE(
        opens({QStringLiteral("https://unrealarchive.org/"), QStringLiteral("https://unrealarchive.org/")}));

    QStringList expected = addresses();
    join(QStringLiteral("127.0.0.5:777"));
    expected << QStringLiteral("unreal://127.0.0.5:777/index.unr");
    EXPECT_TRUE(opens(expected)) << addresses().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(X11Probe::waitUntil([&] { return probe.isViewable(window); }, 5s));

    for (const std::optional<QString> &nothing : {std::optional<QString>(), std::optional<QString>(QString()),
                                                  std::optional<QString>(QStringLiteral("127.0.0.1"))}) {
        join(nothing);
        EXPECT_TRUE(X11Probe::waitUntil([&] { return probe.isViewable(window); }, 5s));
    }
    sleepFor(500ms);
    EXPECT_EQ(addresses(), expected);

    const QString odd = QStringLiteral(" a b\"c';d$(touch PWNED)`touch PWNED`&|<x> ");
    join(odd);
    expected << QStringLiteral("unreal://") + odd.trimmed() + QStringLiteral("/index.unr");
    EXPECT_TRUE(opens(expected)) << addresses().last().toStdString();
    EXPECT_FALSE(QFile::exists(sandbox.home() + QStringLiteral("/PWNED")));
}

TEST_F(Web, TheWindowStaysOffTheTaskBarAndPagerAcrossEveryHideAndShow)
{
    const auto offTheBars = [&] {
        const QList<QByteArray> states = probe.netWmState(window);
        return states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("_NET_WM_STATE_SKIP_PAGER") &&
               states.contains("_NET_WM_STATE_ABOVE");
    };
    ASSERT_TRUE(X11Probe::waitUntil(offTheBars, 5s)) << "at start";
    openDropPanel();
    for (int round = 0; round < 2; ++round) {
        join(std::nullopt); // hidden while the join box is up, then shown again
        ASSERT_TRUE(X11Probe::waitUntil([&] { return probe.isViewable(window); }, 5s));
        EXPECT_TRUE(X11Probe::waitUntil(offTheBars, 5s))
            << "after hide and show " << round << " " << probe.netWmState(window).join(" ").toStdString();
    }
}

TEST_F(Web, WithNoWebHandlerTheLinksOpenInTheBrowserXdgOpenFinds)
{
    // Only $BROWSER, no handler registered for web pages: the real xdg-open finds it.
    program->terminate();
    expectCleanExit(*program);
    registerStandInHandler(sandbox.dataHome(), sandbox.configHome(), {QStringLiteral("unreal")});
    extraEnvironment.insert(QStringLiteral("BROWSER"), QStringLiteral(VXP_STANDIN));
    program = &start();
    window = mainWindow();
    origin = windowOrigin(window);
    openDropPanel();
    click(kDudiDozeMaps);
    EXPECT_TRUE(opens({QStringLiteral("https://unrealarchive.org/")}))
        << addresses().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(messageBox().has_value());
}

TEST_F(Web, WithNoHandlerTheMessageAppearsAndTheWindowIsBack)
{
    registerStandInHandler(sandbox.dataHome(), sandbox.configHome(), {});
    openDropPanel();
    join(QStringLiteral("127.0.0.5:777"));
    const auto message = messageBox();
    ASSERT_TRUE(message.has_value()) << "no message";
    EXPECT_TRUE(probe.isViewable(window));
    probe.requestClose(*message);
    EXPECT_TRUE(probe.waitUntil([&] { return probe.countWindows(QStringLiteral("Vantorix Pro")) == 1; }, 5s));
    EXPECT_TRUE(addresses().isEmpty());
}

TEST_F(Web, ADoubleClickOnTheMapBoxFramePutsTheShortcutOnTheDesktop)
{
    const QString desktop = sandbox.home() + QStringLiteral("/Desktop");
    const QString file = desktop + QStringLiteral("/Drennick.url");
    probe.click(origin + kMapBoxFrame, 2);
    const auto message = messageBox(); // no desktop folder yet
    ASSERT_TRUE(message.has_value());
    probe.requestClose(*message);
    EXPECT_FALSE(QFileInfo::exists(desktop));

    QDir().mkpath(desktop);
    probe.waitForNoWindow(QStringLiteral("no such window"), 300ms);
    probe.click(origin + kMapBoxFrame, 2);
    EXPECT_TRUE(X11Probe::waitUntil([&] { return readFile(file) == kShortcut; }, 5s));
    sleepFor(500ms);
    probe.click(origin + kMapBoxFrame, 2);
    sleepFor(500ms);
    EXPECT_EQ(readFile(file), kShortcut);
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Drennick.url")});

    QFile::remove(file);
    probe.click(origin + kFirstMap, 2);
    sleepFor(500ms);
    EXPECT_FALSE(QFile::exists(file));
}

namespace {

// The program started with its dialogs' status lines logged to a file the test reads: the
// join box's status is text drawn on the screen, which X does not tell.
class JoinBox : public Web {
protected:
    void SetUp() override { prepare(); }

    QProcess &startLogged()
    {
        auto *process = new QProcess;
        QProcessEnvironment env = sandbox.environment();
        env.insert(QStringLiteral("DISPLAY"), probe.displayName());
        for (const QString &key : extraEnvironment.keys())
            env.insert(key, extraEnvironment.value(key));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantorix.dialogs.info=true"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(sandbox.home());
        process->setStandardErrorFile(statusLog(), QIODevice::Append);
        process->start(QStringLiteral(VXP_BINARY), {});
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.append(process);
        return *process;
    }

    QString statusLog() const { return sandbox.root() + QStringLiteral("/status.log"); }
    int logged(const QString &line) { return QString::fromUtf8(readFile(statusLog())).count(line); }

    QString storedHistory()
    {
        return QSettings(iniFile(), QSettings::IniFormat)
            .value(QStringLiteral("Settings/JoinHistory"))
            .toString();
    }
};

} // namespace

TEST_F(JoinBox, ShowsTheServersMapUnderTheFieldJoinsItAndOffersItAtTheNextStart)
{
    StandInServer server(StandInServer::Reply::OnePacket);
    ASSERT_TRUE(server.valid());
    const QString joined = QStringLiteral("unreal://") + server.address() + QStringLiteral("/index.unr");
    const QString status =
        kJoinTitle + QStringLiteral(": Stand-in Server / Facing Worlds (CTF-Face) - Capture the "
                                    "Flag - 7/12 players - ");

    QProcess &first = startLogged();
    launch(first);
    openDropPanel();
    openJoinBox();
    probe.key("a", true);
    probe.typeText(server.address());
    QElapsedTimer typed;
    typed.start();
    ASSERT_TRUE(X11Probe::waitUntil([&] { return logged(status) == 1; }, 10s))
        << readFile(statusLog()).constData();
    std::cout << "[ figures  ] the server's status " << typed.elapsed()
              << " ms after the typing ended (a 500 ms pause, then the question)" << std::endl;
    EXPECT_GE(server.questions().size(), 1);
    probe.key("Return");
    ASSERT_TRUE(probe.waitForNoWindow(kJoinTitle, 10s));
    EXPECT_TRUE(opens({joined})) << addresses().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(X11Probe::waitUntil([&] { return probe.isViewable(window); }, 5s));

    click(kClose);
    expectCleanExit(first);
    expectSavedSettings(QStringLiteral("c:\\unreal\\system\\unreal.exe"),
                        QStringLiteral("c:\\unrealtournament\\system\\unrealtournament.exe"));
    EXPECT_EQ(storedHistory(), server.address());

    // At the next start the drop-down offers it: the first entry down from the default text.
    launch(startLogged());
    openDropPanel();
    openJoinBox();
    probe.key("Down");
    EXPECT_TRUE(X11Probe::waitUntil([&] { return logged(status) == 2; }, 10s))
        << readFile(statusLog()).constData();
    probe.key("Return");
    ASSERT_TRUE(probe.waitForNoWindow(kJoinTitle, 10s));
    EXPECT_TRUE(opens({joined, joined})) << addresses().join(QLatin1Char(' ')).toStdString();
}

TEST_F(JoinBox, BadAddressesAndSilentServersGetAClearLineAndTheBoxStaysUsable)
{
    StandInServer silent(StandInServer::Reply::Silent);
    launch(startLogged());
    openDropPanel();
    openJoinBox();
    const struct {
        QString typed, status;
    } cases[] = {
        {QStringLiteral("nowhere.invalid"), QStringLiteral("Cannot find nowhere.invalid")},
        {QStringLiteral("127.0.0.1:70000"), QStringLiteral("The port must be a number from 1 to 65534")},
        {silent.address(), QStringLiteral("No answer from 127.0.0.1:") + QString::number(silent.queryPort())},
    };
    for (const auto &c : cases) {
        probe.key("a", true);
        if (c.typed.startsWith(QLatin1String("nowhere"))) {
            // Typed from the end, so that no part of it is a name to look up.
            probe.typeText(QStringLiteral(".invalid"));
            probe.key("Home");
            probe.typeText(QStringLiteral("nowhere"));
        } else {
            probe.typeText(c.typed);
        }
        EXPECT_TRUE(X11Probe::waitUntil(
            [&] { return logged(kJoinTitle + QStringLiteral(": ") + c.status) == 1; }, 10s))
            << c.typed.toStdString() << "\n"
            << readFile(statusLog()).constData();
    }
    // Still answering keys: Escape closes it and nothing is joined or remembered.
    probe.key("Escape");
    ASSERT_TRUE(probe.waitForNoWindow(kJoinTitle, 10s));
    EXPECT_TRUE(X11Probe::waitUntil([&] { return probe.isViewable(window); }, 5s));
    sleepFor(300ms);
    EXPECT_TRUE(addresses().isEmpty());
    click(kClose);
    expectCleanExit(*program);
    EXPECT_EQ(storedHistory(), QString());
}
