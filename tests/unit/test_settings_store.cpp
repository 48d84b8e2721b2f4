#include "Sandbox.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vx;

namespace {

const QString kApp = QStringLiteral("VantorixPro");
const QString kSection = QStringLiteral("Settings");

class Store : public ::testing::Test {
protected:
    QString file() const { return dir.path() + QStringLiteral("/VantorixPro/VantorixPro.ini"); }
    QStringList asideFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/VantorixPro"))
            .entryList({QStringLiteral("VantorixPro.ini.damaged-*")}, QDir::Files);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Store, ValuesSurviveARoundTripThroughTheIniFile)
{
    const QString huge(200000, QLatin1Char('x'));
    const QString odd = QStringLiteral("C:\\Program Files\\Ünreal; \"quoted\" = [x] %1 #");
    {
        IniSettingsStore store(dir.path());
        EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("EXEU"), QStringLiteral("fallback")),
                  QStringLiteral("fallback"));
        store.save(kApp, kSection, QStringLiteral("EXEU"), odd);
        store.save(kApp, kSection, QStringLiteral("EXEUT"), huge);
        store.save(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("Yes"));
        QString error;
        ASSERT_TRUE(store.flush(&error)) << error.toStdString();
    }
    const QByteArray text = test::readFile(file());
    EXPECT_TRUE(text.startsWith("[Settings]")) << text.left(40).constData();
    EXPECT_TRUE(text.contains("WPL=Yes"));

    IniSettingsStore again(dir.path());
    EXPECT_EQ(again.read(kApp, kSection, QStringLiteral("EXEU"), {}), odd);
    EXPECT_EQ(again.read(kApp, kSection, QStringLiteral("EXEUT"), {}), huge);
    EXPECT_EQ(again.read(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("No")), QStringLiteral("Yes"));
    // An atomic save leaves no temporary files behind.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/VantorixPro")).entryList(QDir::Files),
              QStringList{QStringLiteral("VantorixPro.ini")});
}

TEST_F(Store, ADamagedFileGivesTheDefaultsAndIsKeptAside)
{
    const QByteArray cases[] = {
        QByteArray("[Settings]\nEXEU=c:\\x\0\x01\x02\xff binary", 30),
        QByteArray("[Settings]\nEXEU=\xc3\x28\xa0\xa1 broken utf-8\n"),
    };
    for (const QByteArray &damaged : cases) {
        for (const QString &aside : asideFiles())
            QFile::remove(dir.path() + QStringLiteral("/VantorixPro/") + aside);
        test::writeFile(file(), damaged);
        IniSettingsStore store(dir.path());
        EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("No")),
                  QStringLiteral("No"));
        ASSERT_EQ(asideFiles().size(), 1);
        EXPECT_EQ(test::readFile(dir.path() + QStringLiteral("/VantorixPro/") + asideFiles().first()),
                  damaged);
        store.save(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("Yes"));
        ASSERT_TRUE(store.flush(nullptr));
        EXPECT_EQ(IniSettingsStore(dir.path()).read(kApp, kSection, QStringLiteral("WPL"), {}),
                  QStringLiteral("Yes"));
    }
}

TEST_F(Store, JunkLinesAroundGoodOnesKeepTheGoodValues)
{
    test::writeFile(file(), "garbage without equals\n[Settings]\nEXEU=/opt/ut/System/ut-bin\n=\n");
    IniSettingsStore store(dir.path());
    EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("EXEU"), {}),
              QStringLiteral("/opt/ut/System/ut-bin"));
}

TEST_F(Store, AFolderThatCannotBeWrittenIsReported)
{
    // A file where the settings folder should be: no user, root included, can write there.
    test::writeFile(dir.path() + QStringLiteral("/VantorixPro"), "not a folder");
    IniSettingsStore store(dir.path());
    store.save(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("Yes"));
    QString error;
    EXPECT_FALSE(store.flush(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("VantorixPro.ini"))) << error.toStdString();
    EXPECT_EQ(test::readFile(dir.path() + QStringLiteral("/VantorixPro")), QByteArray("not a folder"));
}

TEST(StoreLocation, FollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(userConfigFolder(), QStringLiteral("/somewhere/config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigFolder(), QDir::homePath() + QStringLiteral("/.config"));
    qputenv("XDG_CONFIG_HOME", saved);
}
