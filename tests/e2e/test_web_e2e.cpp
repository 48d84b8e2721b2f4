// The web links, the server join and the desktop shortcut on the real window, with the real
// xdg-open handing addresses to a stand-in handler registered in the sandbox.
#include "Places.h"
#include "ProgramTest.h"
#include "StandIn.h"

#include <QDir>
#include <QFile>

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
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        log = recordStandIns();
        registerStandInHandler(sandbox.dataHome(), sandbox.configHome(),
                               {QStringLiteral("unreal"), QStringLiteral("http"), QStringLiteral("https")});
        writeFile(iniFile(), "[Settings]\nWPL=Yes\n");
        program = &start();
        window = mainWindow();
        origin = windowOrigin(window);
    }

    void click(QPoint inside) { probe.click(origin + inside); }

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

    // Answers the join question: typed text then Return, or Escape when nullopt.
    void join(const std::optional<QString> &typed)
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
    QProcess *program = nullptr;
    unsigned long window = 0;
    QPoint origin;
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
    join(QStringLiteral("10.0.0.5:777"));
    expected << QStringLiteral("unreal://10.0.0.5:777/index.unr");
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
    expected << QStringLiteral("unreal://") + odd + QStringLiteral("/index.unr");
    EXPECT_TRUE(opens(expected)) << addresses().last().toStdString();
    EXPECT_FALSE(QFile::exists(sandbox.home() + QStringLiteral("/PWNED")));

    const QString longServer(2000, QLatin1Char('s'));
    join(longServer);
    expected << QStringLiteral("unreal://") + longServer + QStringLiteral("/index.unr");
    EXPECT_TRUE(opens(expected));
}

TEST_F(Web, WithNoHandlerTheMessageAppearsAndTheWindowIsBack)
{
    registerStandInHandler(sandbox.dataHome(), sandbox.configHome(), {});
    openDropPanel();
    join(QStringLiteral("10.0.0.5:777"));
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
