#include "ClassicWindow.h"
#include "Files.h"
#include "FormAccess.h"
#include "Mainwin.h"
#include "Processes.h"
#include "RuntimeError.h"
#include "Sandbox.h"
#include "Shell.h"
#include "StandIn.h"
#include "Web.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx;

// The limit lies between 32 and 33: 33 returns normally, 32 raises error 17 with the address as
// its subject.
TEST(OpenWithShell, AResultOf32OrLessRaises17NamingTheAddress)
{
    const struct {
        int result;
        bool raises;
    } cases[] = {{42, false}, {33, false}, {32, true}, {31, true}, {2, true}, {0, true}};
    for (const auto &c : cases) {
        test::FakeShell shell;
        shell.result = c.result;
        try {
            OpenWithShell(shell, QStringLiteral("unreal://10.0.0.5:777/index.unr"));
            // Reached only when nothing was thrown, so this line and the first check in the catch
            // block together cover both outcomes of a case.
            EXPECT_FALSE(c.raises) << c.result;
        } catch (const RuntimeError &error) {
            EXPECT_TRUE(c.raises) << c.result;
            EXPECT_EQ(error.number(), 17);
            EXPECT_EQ(error.subject(), QStringLiteral("unreal://10.0.0.5:777/index.unr"));
        }
        // Checked after the try block because the shell must have been asked exactly once whether
        // or not the call raised.
        ASSERT_EQ(shell.calls.size(), 1);
        EXPECT_EQ(shell.calls[0].verb, QStringLiteral("open"));
        EXPECT_EQ(shell.calls[0].parameters, QString());
        EXPECT_EQ(shell.calls[0].folder, QString());
        EXPECT_EQ(shell.calls[0].show, 1);
    }
}

namespace {

// Drives the real main window with fake services behind it. The members fake and form are
// references into window, so window has to stay declared before them.
class WebHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        form->show();
        // Runs while a dialog is being shown, the only moment at which a test can see whether the
        // window was hidden for the question.
        fake.dialogs.onShow = [this] { visibleWhileAsked = form->isVisible(); };
    }
    void click(int label) { QTest::mouseClick(test::labelNumber(*form, label), Qt::LeftButton); }

    test::ClassicWindow window;
    test::FakeServices &fake = window.fake;
    std::unique_ptr<Mainwin> &form = window.form;
    // Starts as true so that a test expecting a hidden window fails if the hook was not run at
    // all.
    bool visibleWhileAsked = true;
};

} // namespace

TEST_F(WebHandlers, BothLinksOpenTheMapSite)
{
    click(1);
    click(19);
    ASSERT_EQ(fake.shell.calls.size(), 2);
    for (const auto &call : fake.shell.calls)
        EXPECT_EQ(call.file, QStringLiteral("https://unrealarchive.org/"));
    // Clicking a link must not leave the focus on a control the user can see as chosen; it ends on
    // the focus sink.
    EXPECT_EQ(form->focusWidget(), form->ui().focusSink);
}

TEST_F(WebHandlers, JoinServerAsksWithTheWindowHiddenAndOpensTheJoinAddress)
{
    const struct {
        std::optional<QString> typed; // nullopt: Cancel
        QString opened;               // empty: nothing opened
    } cases[] = {
        {std::nullopt, {}},
        {QString(), {}},
        {QStringLiteral("127.0.0.1"), {}},
        {QStringLiteral("10.0.0.5:777"), QStringLiteral("unreal://10.0.0.5:777/index.unr")},
        // The blanks around the text, a link's scheme and its path go.
        {QStringLiteral(" 10.0.0.5 "), QStringLiteral("unreal://10.0.0.5/index.unr")},
        {QStringLiteral("127.0.0.1 "), {}},
        {QStringLiteral("unreal://10.0.0.5:777/index.unr"), QStringLiteral("unreal://10.0.0.5:777/index.unr")},
        {QStringLiteral("a\"b';$(x)`y`"), QStringLiteral("unreal://a\"b';$(x)`y`/index.unr")},
        {QString(2000, QLatin1Char('s')),
         QStringLiteral("unreal://%1/index.unr").arg(QString(2000, QLatin1Char('s')))},
    };
    for (const auto &c : cases) {
        fake.shell.calls.clear();
        fake.dialogs.shown.clear();
        // An empty queue is what stands for Cancel, so an answer left from an earlier case would
        // turn the Cancel case into a typed one.
        fake.dialogs.inputAnswers.clear();
        if (c.typed)
            fake.dialogs.inputAnswers.push_back(*c.typed);
        // Set back for each case; otherwise the false from the case before would satisfy the check
        // below even if the window stayed visible.
        visibleWhileAsked = true;
        click(15);
        ASSERT_EQ(fake.dialogs.shown.size(), 1);
        EXPECT_EQ(fake.dialogs.shown[0].kind, QStringLiteral("input"));
        EXPECT_EQ(fake.dialogs.shown[0].prompt, QStringLiteral("Enter IP address of server to join"));
        EXPECT_EQ(fake.dialogs.shown[0].title, QStringLiteral("Joining Internet Server"));
        EXPECT_EQ(fake.dialogs.shown[0].fallback, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(fake.dialogs.shown[0].position, QPoint(0, 0));
        EXPECT_FALSE(visibleWhileAsked);
        // The window has to come back on every path, also after Cancel and after text that opens
        // nothing.
        EXPECT_TRUE(form->isVisible());
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(fake.shell.calls.isEmpty());
        } else {
            ASSERT_EQ(fake.shell.calls.size(), 1);
            EXPECT_EQ(fake.shell.calls[0].file, c.opened);
        }
    }
}

TEST_F(WebHandlers, ARefusedJoinShowsTheWindowAgainBeforeTheMessage)
{
    // 31 is below the limit of 33, so the join raises error 17 and the handler has to report it.
    fake.shell.result = 31;
    fake.dialogs.inputAnswers.push_back(QStringLiteral("10.0.0.5:777"));
    bool visibleAtMessage = false;
    // Replaces the fixture's hook. Two dialogs appear here, the input with the window hidden and
    // then the message, and only the second may be sampled. It relies on the fake adding a dialog
    // to its list before calling the hook.
    fake.dialogs.onShow = [&] {
        if (fake.dialogs.shown.last().kind == QLatin1String("message"))
            visibleAtMessage = form->isVisible();
    };
    click(15);
    ASSERT_EQ(fake.dialogs.messages().size(), 1);
    EXPECT_TRUE(fake.dialogs.messages()[0].contains(QStringLiteral("17")));
    EXPECT_TRUE(fake.dialogs.messages()[0].contains(QStringLiteral("unreal://10.0.0.5:777/index.unr")));
    EXPECT_TRUE(visibleAtMessage);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WebHandlers, ADoubleClickOnTheMapBoxFrameWritesTheShortcutOnTheDesktop)
{
    const QString desktop = desktopFolder();
    const QString file = desktop + QStringLiteral("/Drennick.url");
    // Starts without a desktop folder, whatever earlier tests left there.
    QDir(desktop).removeRecursively();
    QWidget *box = test::controlNamed<PictureBox>(*form, "Picture1");
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(166, 40));
    ASSERT_EQ(fake.dialogs.messages().size(), 1); // no desktop folder yet
    EXPECT_TRUE(fake.dialogs.messages()[0].contains(QStringLiteral("76")));
    // The failed attempt must not create the folder on its own.
    EXPECT_FALSE(QFileInfo::exists(desktop));

    QDir().mkpath(desktop);
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(166, 40));
    // The second double click finds the shortcut already there and has to replace it without a
    // message.
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(166, 40));
    EXPECT_EQ(test::readFile(file), QByteArray("[InternetShortcut]\r\nURL=https://unrealarchive.org/\r\n"));
    // Hidden files are listed too, so a temporary file left behind by the writing would show up
    // here.
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Drennick.url")});

    // A shortcut that cannot be replaced is reported, and what stood there is kept.
    QFile::remove(file);
    // A folder under the shortcut's name is something a file cannot replace, which forces the
    // error path.
    QDir().mkpath(file);
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(166, 40));
    // Messages add up over the whole test: index 0 is the one about the absent desktop folder,
    // index 1 this one.
    ASSERT_EQ(fake.dialogs.messages().size(), 2);
    EXPECT_TRUE(fake.dialogs.messages()[1].contains(QStringLiteral("75")));
    EXPECT_TRUE(QFileInfo(file).isDir());
    // The last check asks whether anything exists under this name, and a folder would count, so it
    // has to go first.
    QDir(file).removeRecursively();

    // Double clicks on the list, the date and the size are not clicks on the frame and must write
    // nothing.
    QTest::mouseDClick(form->ui().mapList->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(form->ui().mapDate, Qt::LeftButton);
    QTest::mouseDClick(form->ui().mapSize, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(WebHandlers, TheShortcutReplacesALinkOnTheDesktopAndNeverWritesThroughIt)
{
    const QString desktop = desktopFolder();
    const QString file = desktop + QStringLiteral("/Drennick.url");
    QDir(desktop).removeRecursively();
    QDir().mkpath(desktop);
    QTemporaryDir outside;
    const QString precious = outside.path() + QStringLiteral("/precious.txt");
    const QString missing = outside.path() + QStringLiteral("/never-made.txt");
    test::writeFile(precious, "the user's own text");
    // Writing through the link would show in two ways: with the first target the text in
    // precious.txt changes, with the second never-made.txt comes into being. Both are checked
    // after the loop.
    for (const QString &target : {precious, missing}) {
        // A link cannot be made over an existing name, so the shortcut written in the first round
        // is removed before the second.
        QFile::remove(file);
        ASSERT_TRUE(QFile::link(target, file));
        QTest::mouseDClick(form->ui().mapBox, Qt::LeftButton, {}, QPoint(166, 40));
        EXPECT_TRUE(fake.dialogs.messages().isEmpty());
        // The link itself has to be gone, with an ordinary file in its place.
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        EXPECT_EQ(test::readFile(file),
                  QByteArray("[InternetShortcut]\r\nURL=https://unrealarchive.org/\r\n"));
    }
    EXPECT_EQ(test::readFile(precious), QByteArray("the user's own text"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    QDir(desktop).removeRecursively();
}

TEST(DesktopShellOpen, HandsAnAddressToXdgOpenWhenTheSchemeHasAHandler)
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    test::FakeProcesses processes;
    DesktopShell shell(processes);

    test::registerStandInHandler(dataHome, configHome, {QStringLiteral("unreal")});
    // Blanks, quotes, shell characters and a letter outside ASCII must arrive as one unchanged
    // argument, which holds only if no shell command line is built from the address.
    const QString address = QStringLiteral("unreal://a b\"c';$(touch x)`y`Ü/index.unr");
    EXPECT_GT(shell.execute(QStringLiteral("open"), address, QString(), QString(), 1), 32);
    ASSERT_EQ(processes.started.size(), 1);
    EXPECT_TRUE(processes.started[0].program.endsWith(QStringLiteral("/xdg-open")));
    EXPECT_EQ(processes.started[0].arguments, QStringList{address});
    EXPECT_FALSE(processes.started[0].watched); // a handler is no game

    // Each of these gives 31: a scheme with no handler, text without a scheme, a scheme that
    // begins with a digit, which the URI syntax does not allow, and an empty address.
    for (const QString &unhandled :
         {QStringLiteral("ftp://unrealarchive.org/"), QStringLiteral("no scheme at all"),
          QStringLiteral("1unreal://x"), QString()})
        EXPECT_EQ(shell.execute(QStringLiteral("open"), unhandled, QString(), QString(), 1), 31)
            << unhandled.toStdString();
    // The same shell object now refuses the address it accepted above, so the handlers must be
    // looked up at each call and not remembered.
    test::registerStandInHandler(dataHome, configHome, {});
    EXPECT_EQ(shell.execute(QStringLiteral("open"), address, QString(), QString(), 1), 31);
    // Still the one start from the accepted address: a refusal happens before any process is
    // started.
    EXPECT_EQ(processes.started.size(), 1);
}

TEST(DesktopShellOpen, AWebPageGoesToXdgOpenWhoseExitStatusDecides)
{
    // No handler is registered, and yet the pages below reach xdg-open: unlike unreal addresses,
    // web pages are not refused for want of one.
    test::registerStandInHandler(qEnvironmentVariable("XDG_DATA_HOME"),
                                 qEnvironmentVariable("XDG_CONFIG_HOME"), {});
    const struct {
        BriefRun run;
        bool opened;
    } cases[] = {
        {{BriefRun::State::Ended, 0, {}}, true},
        {{BriefRun::State::StillRunning, 0, {}}, true}, // a browser that keeps it waiting
        {{BriefRun::State::Ended, 3, {}}, false},
        {{BriefRun::State::Ended, -1, {}}, false},
        {{BriefRun::State::NotStarted, 0, QStringLiteral("Permission denied")}, false},
    };
    // Only an exit status of 0 or a process still running counts as opened; 3, -1 and a failed
    // start all give 32 or less.
    for (const auto &c : cases) {
        test::FakeProcesses processes;
        processes.briefRun = c.run;
        DesktopShell shell(processes);
        // The second address checks that the scheme is recognised in capitals as well.
        for (const char *page : {"https://unrealarchive.org/", "HTTP://unrealarchive.org/"}) {
            const int result = shell.execute(QStringLiteral("open"), QString::fromLatin1(page), {}, {}, 1);
            EXPECT_EQ(result > 32, c.opened) << page << " " << int(c.run.state) << " " << c.run.exitStatus;
        }
        // The fake records every attempt, so there are two entries even in the case where the
        // start itself fails.
        ASSERT_EQ(processes.started.size(), 2);
        EXPECT_EQ(processes.started[0].arguments, QStringList{QStringLiteral("https://unrealarchive.org/")});
    }
}

TEST(DesktopShellOpen, WithOnlyABrowserInTheEnvironmentTheRealXdgOpenOpensTheLinks)
{
    // No handler for web pages, and $BROWSER a stand-in: xdg-open hands the page to it.
    test::registerStandInHandler(qEnvironmentVariable("XDG_DATA_HOME"),
                                 qEnvironmentVariable("XDG_CONFIG_HOME"), {});
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/browser.log");
    qputenv("BROWSER", VXP_STANDIN);
    qputenv("VXP_STANDIN_LOG", log.toUtf8());
    QtProcesses processes;
    DesktopShell shell(processes);
    EXPECT_GT(shell.execute(QStringLiteral("open"), kMapSiteAddress, {}, {}, 1), 32);
    const QList<test::StandInStart> starts = test::readStandInLog(log);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments.mid(1), QStringList{kMapSiteAddress});

    // A browser that fails: xdg-open says so, and so does the shell.
    qputenv("VXP_STANDIN_EXIT", "1");
    EXPECT_LE(shell.execute(QStringLiteral("open"), kMapSiteAddress, {}, {}, 1), 32);
    // There is no fixture to tidy up here, and these variables would reach the processes started
    // by later tests.
    qunsetenv("VXP_STANDIN_EXIT");
    qunsetenv("VXP_STANDIN_LOG");
    qunsetenv("BROWSER");
}
