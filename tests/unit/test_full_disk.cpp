// Saves on a real full disk: each test runs itself again inside vxp-mountns, on a small tmpfs
// of its own, and is skipped where the machine allows no private mount.
#include "Files.h"
#include "RuntimeError.h"
#include "Sandbox.h"
#include "SettingsStore.h"
#include "Web.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace vx;

namespace {

constexpr qint64 kPage = 4096;
const char *const kDiskVariable = "VXP_SMALL_DISK";

QString smallDisk()
{
    return qEnvironmentVariable(kDiskVariable);
}

// Outside: runs this one test again inside a private mount namespace with a 256 KiB tmpfs.
void runOnASmallDisk()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QTemporaryDir mountPoint;
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDiskVariable), mountPoint.path());
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral(VXP_MOUNTNS),
                {QStringLiteral("--tmpfs"), mountPoint.path(), QStringLiteral("256"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QByteArray output = inner.readAll();
    if (inner.exitCode() == 77)
        GTEST_SKIP() << "no private mount namespace here, so no small disk: " << output.trimmed().constData();
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
}

qint64 freeBytes(const QString &folder)
{
    struct statvfs info {};
    ::statvfs(QFile::encodeName(folder).constData(), &info);
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// Fills the disk, then gives back exactly `pages` pages.
void leaveFree(const QString &disk, int pages)
{
    QFile filler(disk + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    const QByteArray block(kPage, 'f');
    while (filler.write(block) == kPage) {
    }
    filler.close();
    ASSERT_EQ(freeBytes(disk), 0);
    ASSERT_TRUE(filler.resize(filler.size() - pages * kPage));
    ASSERT_EQ(freeBytes(disk), pages * kPage);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(FullDisk, TheSettingsAreSavedWhenTheyFitAndOtherwiseLeftByteForByte)
{
    if (smallDisk().isEmpty())
        return runOnASmallDisk();
    const QString config = smallDisk() + QStringLiteral("/config");
    const QString folder = config + QStringLiteral("/VantorixPro");
    const QString file = folder + QStringLiteral("/VantorixPro.ini");
    const QByteArray old = "[Settings]\nEXEU=/games/unreal/System/UnrealLinux.bin\nEXEUT=\nWPL=Yes\n";
    const QString longPath = QStringLiteral("/games/") + QString(5000, QLatin1Char('u')); // two pages
    const struct {
        const char *what;
        int freePages;
        QString newPath;
        bool saved;
    } cases[] = {{"no page free", 0, QStringLiteral("/games/ut/ut-bin"), false},
                 {"one page free, two needed", 1, longPath, false},
                 {"one page free, one needed", 1, QStringLiteral("/games/ut/ut-bin"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(config).removeRecursively();
        QFile::remove(smallDisk() + QStringLiteral("/filler"));
        test::writeFile(file, old);
        leaveFree(smallDisk(), c.freePages);

        IniSettingsStore store(config);
        ASSERT_EQ(
            store.read(QStringLiteral("VantorixPro"), QStringLiteral("Settings"), QStringLiteral("WPL"), {}),
            QStringLiteral("Yes"));
        store.save(QStringLiteral("VantorixPro"), QStringLiteral("Settings"), QStringLiteral("EXEUT"),
                   c.newPath);
        QString error;
        EXPECT_EQ(store.flush(&error), c.saved);
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("VantorixPro.ini")});
        if (c.saved) {
            EXPECT_TRUE(test::readFile(file).contains(c.newPath.toUtf8()));
            continue;
        }
        EXPECT_EQ(test::readFile(file), old);
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(qt_error_string(ENOSPC))) << error.toStdString();
        EXPECT_EQ(freeBytes(smallDisk()), c.freePages * kPage); // nothing of the attempt stays
    }
}

TEST(FullDisk, TheShortcutIsLeftByteForByteAndTheFailureRaised75)
{
    if (smallDisk().isEmpty())
        return runOnASmallDisk();
    const QString home = smallDisk() + QStringLiteral("/home");
    qputenv("HOME", QFile::encodeName(home));
    const QString desktop = desktopFolder();
    ASSERT_TRUE(desktop.startsWith(home)) << desktop.toStdString();
    const QString file = desktop + QStringLiteral("/Drennick.url");
    const QByteArray old = "[InternetShortcut]\r\nURL=https://example.org/the/users/own/\r\n";
    test::writeFile(file, old);
    leaveFree(smallDisk(), 0);
    try {
        MakeDesktopShortcut(QStringLiteral("Drennick"), kHomePageAddress);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.number(), 75);
        EXPECT_TRUE(error.detail().contains(qt_error_string(ENOSPC))) << error.detail().toStdString();
    }
    EXPECT_EQ(test::readFile(file), old);
    EXPECT_EQ(entries(desktop), QStringList{QStringLiteral("Drennick.url")});

    QFile::remove(smallDisk() + QStringLiteral("/filler")); // room again: the same save works
    MakeDesktopShortcut(QStringLiteral("Drennick"), kHomePageAddress);
    EXPECT_EQ(test::readFile(file), QByteArray("[InternetShortcut]\r\nURL=https://unrealarchive.org/\r\n"));
}
