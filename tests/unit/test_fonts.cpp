// The window's fonts name one installed family, and the face they show is the one the full
// list of wanted families gave.
#include "Fonts.h"
#include "Printers.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

using vx::fonts::firstInstalledFamily;

bool installed(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

TEST(FirstInstalledFamily, TakesTheFirstInstalledElseTheLastNamed)
{
    if (!installed(QStringLiteral("Liberation Sans")) || !installed(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "needs fonts-liberation and fonts-dejavu-core";
    const struct {
        QStringList wanted;
        QString chosen;
    } cases[] = {
        {{"Liberation Sans", "DejaVu Sans"}, "Liberation Sans"},
        {{"No Such Family", "DejaVu Sans", "Liberation Sans"}, "DejaVu Sans"},
        {{"no such family", "liberation sans"}, "liberation sans"}, // as the system names are matched
        {{"No Such Family", "Nor This One", "Sans Serif"}, "Sans Serif"}, // left to the system
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstInstalledFamily(c.wanted), c.chosen) << c.wanted.join(QLatin1Char(',')).toStdString();
}

TEST(WindowFonts, NameOneFamilyAndShowTheFaceTheWholeListGave)
{
    const struct {
        const char *what;
        QFont font;
        QStringList wanted;
    } fonts[] = {
        {"window", vx::fonts::windowFont(), vx::fonts::windowFamilies()},
        {"title", vx::fonts::titleFont(), vx::fonts::titleFamilies()},
    };
    for (const auto &f : fonts) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.font.families().size(), 1);
        QFont listed = f.font;
        listed.setFamilies(f.wanted);
        EXPECT_EQ(QFontInfo(f.font).family(), QFontInfo(listed).family());
        EXPECT_EQ(QFontInfo(f.font).bold(), QFontInfo(listed).bold());
    }
}

} // namespace
