// The wallpaper goes through each desktop's own tool, started with an argument list: stand-ins
// named like the tools, first on PATH, record how they were started.
#include "Desktop.h"
#include "Sandbox.h"
#include "StandIn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vx;

namespace {

class DesktopWallpaperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(bin());
        for (const char *tool :
             {"gsettings", "xfconf-query", "plasma-apply-wallpaperimage", "pcmanfm-qt", "pcmanfm"})
            QFile::copy(QStringLiteral(VXP_STANDIN), bin() + QLatin1Char('/') + QLatin1String(tool));
        picture = dir.path() + QStringLiteral("/my pictures/vxp.bmp");
        test::writeFile(picture, "BM");
        log = dir.path() + QStringLiteral("/tools.log");
        // Read before the lines below overwrite PATH, so that TearDown can put the old values back
        // for the tests that follow in the same process.
        saved = {qgetenv("PATH"), qgetenv("XDG_CURRENT_DESKTOP")};
        qputenv("PATH", bin().toUtf8());
        qputenv("VXP_STANDIN_LOG", log.toUtf8());
    }
    void TearDown() override
    {
        qputenv("PATH", saved.first);
        qputenv("XDG_CURRENT_DESKTOP", saved.second);
        qunsetenv("VXP_STANDIN_LOG");
        qunsetenv("VXP_STANDIN_STDOUT");
    }
    QString bin() const { return dir.path() + QStringLiteral("/bin"); }

    // Each start as "tool arg arg ...".
    QStringList starts() const
    {
        QStringList lines;
        for (const test::StandInStart &start : test::readStandInLog(log)) {
            QStringList words = start.arguments;
            // The first word is the program as it was started; cutting it to the file name keeps
            // the scratch folder out of the expected text.
            words[0] = QFileInfo(words[0]).fileName();
            lines << words.join(QLatin1Char(' '));
        }
        return lines;
    }

    QTemporaryDir dir;
    QString picture, log;
    std::pair<QByteArray, QByteArray> saved;
};

} // namespace

TEST_F(DesktopWallpaperTest, EachDesktopIsAskedThroughItsOwnTool)
{
    // The blank in the folder name becomes %20 here. MATE, KDE, LXQt and LXDE are expected to get
    // the plain path instead.
    const QString uri = QStringLiteral("file://") + dir.path() + QStringLiteral("/my%20pictures/vxp.bmp");
    const QString gnome = QStringLiteral("gsettings set org.gnome.desktop.background ");
    const struct {
        const char *desktop;
        QStringList starts;
    } cases[] = {
        {"GNOME",
         {gnome + QStringLiteral("picture-uri ") + uri, gnome + QStringLiteral("picture-uri-dark ") + uri}},
        {"ubuntu:GNOME",
         {gnome + QStringLiteral("picture-uri ") + uri, gnome + QStringLiteral("picture-uri-dark ") + uri}},
        {"Budgie:GNOME",
         {gnome + QStringLiteral("picture-uri ") + uri, gnome + QStringLiteral("picture-uri-dark ") + uri}},
        {"X-Cinnamon", {QStringLiteral("gsettings set org.cinnamon.desktop.background picture-uri ") + uri}},
        {"MATE", {QStringLiteral("gsettings set org.mate.background picture-filename ") + picture}},
        {"KDE", {QStringLiteral("plasma-apply-wallpaperimage ") + picture}},
        {"LXQt", {QStringLiteral("pcmanfm-qt --set-wallpaper ") + picture}},
        {"LXDE", {QStringLiteral("pcmanfm --set-wallpaper ") + picture}},
    };
    for (const auto &c : cases) {
        // Starts add up in one log, so without this the two GNOME starts would still be there when
        // the next desktop is compared.
        QFile::remove(log);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_TRUE(DesktopWallpaper().set(picture)) << c.desktop;
        EXPECT_EQ(starts(), c.starts) << c.desktop;
    }
}

TEST_F(DesktopWallpaperTest, XfceSetsEveryMonitorsLastImage)
{
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    qputenv("VXP_STANDIN_STDOUT", "/backdrop/screen0/monitorVGA-1/workspace0/last-image\n"
                                  "/backdrop/screen0/monitorVGA-1/workspace0/image-style\n"
                                  "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n");
    EXPECT_TRUE(DesktopWallpaper().set(picture));
    const QString set = QStringLiteral(
        "xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitor%1/workspace0/last-image -s ");
    EXPECT_EQ(starts(), (QStringList{QStringLiteral("xfconf-query -c xfce4-desktop -l"),
                                     set.arg(QStringLiteral("VGA-1")) + picture,
                                     set.arg(QStringLiteral("HDMI-1")) + picture}));
}

TEST_F(DesktopWallpaperTest, AMissingToolOrAPictureThatIsNotOneIsRefusedQuietly)
{
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    QFile::remove(bin() + QStringLiteral("/plasma-apply-wallpaperimage"));
    EXPECT_FALSE(DesktopWallpaper().set(picture));
    // No other tool may be tried in place of the missing one. The log was not written in this
    // test, and that reads as no starts.
    EXPECT_TRUE(starts().isEmpty());

    // Elsewhere the picture is painted on the X root window, which needs a real picture.
    qputenv("XDG_CURRENT_DESKTOP", "");
    test::writeFile(picture, "this is not a bitmap");
    EXPECT_FALSE(DesktopWallpaper().set(picture));
    EXPECT_FALSE(DesktopWallpaper().set(dir.path() + QStringLiteral("/missing.bmp")));
}
