// While the application object is built, Qt's messages wait; a fatal one with no X server
// answering ends the process with the program's own line, anything else is Qt's to tell.
#include "DisplayGuard.h"
#include "X11Probe.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcGuardTest, "vx.guardtest")

std::vector<std::pair<QByteArray, QString>> g_seen; // category, text

void record(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    g_seen.emplace_back(QByteArray(context.category), text);
}

TEST(DisplayGuard, HoldsMessagesBackUntilReleasedThenPassesThemOnInOrder)
{
    g_seen.clear();
    const QtMessageHandler before = qInstallMessageHandler(record);
    {
        vx::DisplayGuard guard("unused\n");
        qCWarning(lcGuardTest) << "first";
        qWarning("second");
        EXPECT_TRUE(g_seen.empty());
        guard.release();
        const std::vector<std::pair<QByteArray, QString>> expected{{"vx.guardtest", "first"},
                                                                   {"default", "second"}};
        EXPECT_EQ(g_seen, expected);
        qWarning("third"); // once released, straight through
        EXPECT_EQ(g_seen.size(), 3u);
    }
    EXPECT_EQ(g_seen.size(), 3u); // the destructor passes nothing twice
    qInstallMessageHandler(before);
}

TEST(DisplayGuardDeathTest, AFatalMessageWithNoServerEndsWithTheLineAndStatusOne)
{
    const QByteArray display = vx::test::unansweredDisplay().toLatin1();
    ASSERT_FALSE(display.isEmpty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DISPLAY", display);
            vx::DisplayGuard guard("no X server here\n");
            qFatal("Qt gives up");
        },
        ::testing::ExitedWithCode(1), "no X server here");
}

TEST(DisplayGuardDeathTest, AFatalMessageWithAServerIsQtsOwn)
{
    const QByteArray display = qgetenv("VXP_TEST_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "needs an X display in VXP_TEST_DISPLAY";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qputenv("DISPLAY", display);
            vx::DisplayGuard guard("not this line\n");
            qWarning("held back until now");
            qFatal("something else failed");
        },
        "held back until now(.|\n)*something else failed");
}

} // namespace
