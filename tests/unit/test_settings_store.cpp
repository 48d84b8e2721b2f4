#include "IniFile.h"
#include "Sandbox.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vx;

namespace {

const QString kApp = QStringLiteral("VantorixPro");
const QString kSection = QStringLiteral("Settings");

mode_t typeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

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

TEST_F(Store, StrayLinesAreSkippedSilentlyAndTheSaveSucceeds)
{
    const QByteArray cases[] = {
        "[Settings]\nEXEU=/opt/ut/System/ut-bin\nstray line without equals\nWPL=Yes\n",
        "garbage without equals\n[Settings]\nEXEU=/opt/ut/System/ut-bin\n=\nWPL=Yes\n",
        "[Settings\nEXEU=/opt/ut/System/ut-bin\nWPL=Yes",
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.constData());
        test::writeFile(file(), text);
        {
            IniSettingsStore store(dir.path());
            EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("EXEU"), {}),
                      QStringLiteral("/opt/ut/System/ut-bin"));
            EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("WPL"), {}), QStringLiteral("Yes"));
            store.save(kApp, kSection, QStringLiteral("EXEUT"), QStringLiteral("d:\\ut\\ut.exe"));
            QString error;
            EXPECT_TRUE(store.flush(&error));
            EXPECT_EQ(error, QString());
            EXPECT_EQ(store.setAsideFile(), QString());
        }
        EXPECT_TRUE(asideFiles().isEmpty());
        EXPECT_EQ(test::readFile(file()),
                  QByteArray("[Settings]\nEXEU=/opt/ut/System/ut-bin\nWPL=Yes\nEXEUT=d:\\\\ut\\\\ut.exe\n"));
    }
}

TEST_F(Store, OddFilesAreKeptAsideUnopenedAndTheDefaultsApply)
{
    const auto makeFifo = [this] { ::mkfifo(QFile::encodeName(file()).constData(), 0600); };
    const auto makeZero = [this] { QFile::link(QStringLiteral("/dev/zero"), file()); };
    const auto makeHuge = [this] {
        test::writeFile(file(), "[Settings]\nWPL=Yes\n");
        QFile huge(file());
        huge.open(QIODevice::ReadWrite);
        huge.resize(qint64(2) << 30);
    };
    const auto makeJustTooLong = [this] {
        test::writeFile(file(), "[Settings]\nWPL=Yes\n;" + QByteArray(IniSettingsStore::kMaxFileBytes, 'x'));
    };
    const auto makeLoop = [this] { QFile::link(file(), file()); };
    const auto makeFolder = [this] { QDir().mkpath(file()); };
    const struct {
        const char *what;
        std::function<void()> make;
        bool isLink;
    } cases[] = {{"a FIFO", makeFifo, false},         {"a link to /dev/zero", makeZero, true},
                 {"a 2 GiB file", makeHuge, false},   {"a file just over 1 MiB", makeJustTooLong, false},
                 {"a loop of links", makeLoop, true}, {"a folder", makeFolder, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path() + QStringLiteral("/VantorixPro")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/VantorixPro"));
        c.make();
        const mode_t kind = typeOf(file());
        IniSettingsStore store(dir.path());
        EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("No")),
                  QStringLiteral("No"));
        const QString folder = dir.path() + QStringLiteral("/VantorixPro");
        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("VantorixPro.ini.damaged-*")},
                                   QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(store.setAsideFile(), folder + QLatin1Char('/') + aside.first());
        EXPECT_EQ(typeOf(store.setAsideFile()), kind); // the entry itself, moved as it was
        EXPECT_EQ(kind == S_IFLNK, c.isLink);
        store.save(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("Yes"));
        ASSERT_TRUE(store.flush(nullptr));
        EXPECT_TRUE(QFileInfo(file()).isFile());
        EXPECT_FALSE(QFileInfo(file()).isSymLink());
        EXPECT_EQ(test::readFile(file()), QByteArray("[Settings]\nWPL=Yes\n"));
    }
}

TEST_F(Store, ALinkedSettingsFileIsReadAndReplacedNotWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/dotfiles.ini");
    test::writeFile(target, "[Settings]\nEXEU=/from/the/link\n");
    QDir().mkpath(dir.path() + QStringLiteral("/VantorixPro"));
    QFile::link(target, file());
    IniSettingsStore store(dir.path());
    EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("EXEU"), {}), QStringLiteral("/from/the/link"));
    store.save(kApp, kSection, QStringLiteral("WPL"), QStringLiteral("Yes"));
    ASSERT_TRUE(store.flush(nullptr));
    EXPECT_EQ(test::readFile(target), QByteArray("[Settings]\nEXEU=/from/the/link\n"));
    EXPECT_FALSE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(test::readFile(file()), QByteArray("[Settings]\nEXEU=/from/the/link\nWPL=Yes\n"));
}

TEST_F(Store, NothingSavedMeansNothingWritten)
{
    test::writeFile(file(), "; hand-written\n[Settings]\nWPL=Yes\n");
    IniSettingsStore store(dir.path());
    EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("WPL"), {}), QStringLiteral("Yes"));
    EXPECT_TRUE(store.flush(nullptr));
    EXPECT_EQ(test::readFile(file()), QByteArray("; hand-written\n[Settings]\nWPL=Yes\n"));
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

namespace {

// Values a user could type into a path box, and worse.
QStringList oddValues()
{
    return {QStringLiteral("c:\\unreal\\system\\unreal.exe"),
            QStringLiteral("C:\\Program Files\\Ünreal; \"quoted\" = [x] %1 #, comma"),
            QStringLiteral("  leading and trailing  "),
            QStringLiteral("\ttab\tand\nnew line\r"),
            QString(QChar(1)) + QStringLiteral("A") + QChar(0) + QStringLiteral("7f") + QChar(0x7f),
            QStringLiteral("@Invalid()"),
            QStringLiteral("@@twice"),
            QStringLiteral("emoji \U0001F600 and \u00e9\u0301"),
            QString(),
            QStringLiteral("back\\slash at the end\\"),
            QStringLiteral(";starts like a comment"),
            QStringLiteral("[not a section]"),
            QString(2000, QLatin1Char('z'))};
}

ini::Entry entry(const char *section, const char *key, const char *value)
{
    return {QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(value)};
}

} // namespace

TEST(IniText, ReadsWhatQSettingsWrote)
{
    QTemporaryDir dir;
    int n = 0;
    for (const QString &value : oddValues()) {
        const QString path = dir.path() + QStringLiteral("/qsettings-%1.ini").arg(n++);
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Settings/EXEU"), value);
            settings.setValue(QStringLiteral("Settings/Key with space/and ä"), value);
            settings.setValue(QStringLiteral("top"), value);
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        const QList<ini::Entry> entries = ini::parse(test::readFile(path));
        const QList<ini::Entry> expected{
            {QString(), QStringLiteral("top"), value},
            {QStringLiteral("Settings"), QStringLiteral("EXEU"), value},
            {QStringLiteral("Settings"), QStringLiteral("Key with space/and ä"), value}};
        EXPECT_EQ(entries.size(), 3) << value.toStdString();
        for (const ini::Entry &one : expected)
            EXPECT_TRUE(entries.contains(one))
                << one.key.toStdString() << " = " << value.toStdString() << "\n"
                << test::readFile(path).constData();
    }
}

TEST(IniText, QSettingsReadsWhatIsWritten)
{
    QTemporaryDir dir;
    int n = 0;
    for (const QString &value : oddValues()) {
        if (value == QLatin1String("@Invalid()"))
            continue; // stands for no value, for QSettings as for parse
        const QString path = dir.path() + QStringLiteral("/ours-%1.ini").arg(n++);
        test::writeFile(path, ini::format({{QStringLiteral("Settings"), QStringLiteral("EXEU"), value},
                                           {QStringLiteral("general"), QStringLiteral("x/y z"), value},
                                           {QString(), QStringLiteral("top"), value}}));
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("Settings/EXEU")).toString(), value)
            << test::readFile(path).constData();
        EXPECT_EQ(settings.value(QStringLiteral("general/x/y z")).toString(), value);
        EXPECT_EQ(settings.value(QStringLiteral("top")).toString(), value);
        EXPECT_EQ(settings.status(), QSettings::NoError);
    }
}

TEST(IniText, ParsesTheSyntaxAndWritesItBack)
{
    const struct {
        const char *text;
        QList<ini::Entry> entries;
    } cases[] = {
        {"", {}},
        {"\xef\xbb\xbf[Settings]\r\nEXEU=a\r\n", {entry("Settings", "EXEU", "a")}},
        {"; comment\n[Settings] ; trailing\nEXEU = a b ; comment\n", {entry("Settings", "EXEU", "a b")}},
        {"[Settings]\nEXEU=\"a;b\" \nWPL=\"\"\n",
         {entry("Settings", "EXEU", "a;b"), entry("Settings", "WPL", "")}},
        {"[Settings]\nEXEU=first\nEXEU=second\n", {entry("Settings", "EXEU", "second")}},
        {"k=top\n[S]\na=1\n[T]\nb=2\n[S]\nc=3\n",
         {entry("", "k", "top"), entry("S", "a", "1"), entry("S", "c", "3"), entry("T", "b", "2")}},
        {"[%General]\na=1\n[General]\nb=2\n", {entry("General", "a", "1"), entry("", "b", "2")}},
        {"[a%20b%U00e4]\nk%3Dx\\y=v\n", {entry("a b\u00e4", "k=x/y", "v")}},
        {"[S]\nv=\"multi\nline\"\nw=con\\\ntinued\n",
         {entry("S", "v", "multi\nline"), entry("S", "w", "continued")}},
        {"[S]\nv=\\x41\\102\\?\\q\\\"\n", {entry("S", "v", "AB?\"")}},
        {"[S]\nv=@Invalid()\nw=@@at\n=empty key\nno equals\nx=@String(a\\0b)\n",
         {entry("S", "w", "@at"), {"S", "x", QStringLiteral("a") + QChar(0) + QStringLiteral("b")}}},
        {"[S]\nv=a, b,c\n", {entry("S", "v", "a, b,c")}},
        {"[S/]\nk%2F=end slash\n", {entry("S/", "k/", "end slash")}},
        {"[S]\nv=\"\xef\xbb\xbf\"x\n", {{"S", "v", QChar(0xfeff) + QStringLiteral("x")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QList<ini::Entry> entries = ini::parse(QByteArray(c.text));
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(ini::parse(ini::format(entries)), entries) << ini::format(entries).constData();
    }
}

TEST(IniText, ReadsAtMostItsShareOfKeys)
{
    QByteArray text = "[S]\n";
    for (int i = 0; i < ini::kMaxEntries + 10; ++i)
        text += "k" + QByteArray::number(i) + "=v\n";
    text += "k0=last\n";
    const QList<ini::Entry> entries = ini::parse(text);
    ASSERT_EQ(entries.size(), ini::kMaxEntries);
    EXPECT_EQ(entries.first().value, QStringLiteral("last"));
}
