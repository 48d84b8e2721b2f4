#include "CommandLine.h"
#include "Printers.h"
#include "RuntimeError.h"
#include "Strings.h"

#include <gtest/gtest.h>

using namespace vx;

TEST(CommandLine, SplitsAsWindowsProgramsDo)
{
    const struct {
        QString line;
        QStringList arguments;
    } cases[] = {
        {QStringLiteral("DM-Deck16.unr"), {QStringLiteral("DM-Deck16.unr")}},
        {QStringLiteral("  a   b\tc "), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("\"DM Map One.unr\" -log"),
         {QStringLiteral("DM Map One.unr"), QStringLiteral("-log")}},
        {QStringLiteral("a\\b c\\\\d"), {QStringLiteral("a\\b"), QStringLiteral("c\\\\d")}},
        {QStringLiteral("\"say \\\"hi\\\"\""), {QStringLiteral("say \"hi\"")}},
        {QStringLiteral("\"\""), {QString()}},
        {QStringLiteral("$(rm -rf ~) `x` ;y"),
         {QStringLiteral("$(rm"), QStringLiteral("-rf"), QStringLiteral("~)"), QStringLiteral("`x`"),
          QStringLiteral(";y")}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line.toStdString();
}

TEST(CommandLine, AQuotedArgumentComesBackWhole)
{
    const QString names[] = {
        QStringLiteral("DM-Deck16][.unr"),
        QStringLiteral("DM-My Map.unr"),
        QStringLiteral("DM-It's \"quoted\".unr"),
        QStringLiteral("DM-$(x) `y`; z.unr"),
        QStringLiteral("DM-Ünter Wasser.unr"),
        QStringLiteral("ends\\ with\\"),
        QStringLiteral("tab\there"),
        QString(),
    };
    for (const QString &name : names) {
        const QStringList back = splitCommandLine(quoteArgument(name));
        ASSERT_EQ(back.size(), 1) << name.toStdString();
        EXPECT_EQ(back.first(), name);
    }
    EXPECT_EQ(quoteArgument(QStringLiteral("DM-Deck16.unr")), QStringLiteral("DM-Deck16.unr"));
    EXPECT_EQ(quoteArgument(QStringLiteral("DM My.unr")), QStringLiteral("\"DM My.unr\""));
}

TEST(Strings, CountFromOneAndRaise5WhenOutOfRange)
{
    using namespace str;
    EXPECT_EQ(Left(QStringLiteral("DM-Deck16.unr"), 9), QStringLiteral("DM-Deck16"));
    EXPECT_EQ(Left(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(Right(QStringLiteral("10:20:18 PM"), 2), QStringLiteral("PM"));
    EXPECT_EQ(Mid(QStringLiteral("abcdef"), 2, 3), QStringLiteral("bcd"));
    EXPECT_EQ(Mid(QStringLiteral("abc"), 4), QString());
    EXPECT_EQ(InStr(1, QStringLiteral("1/31/2000"), QStringLiteral("/")), 2);
    EXPECT_EQ(InStr(3, QStringLiteral("\"a\" b"), QStringLiteral("\"")), 3);
    EXPECT_EQ(InStr(1, QString(), QStringLiteral(" ")), 0);
    for (auto bad : {+[] { Left(QStringLiteral("x"), -1); }, +[] { Mid(QStringLiteral("x"), 0); },
                     +[] { InStr(0, QStringLiteral("x"), QStringLiteral("x")); }}) {
        try {
            bad();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError &error) {
            EXPECT_EQ(error.number(), 5);
        }
    }
}
