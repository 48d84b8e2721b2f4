// Writing a download's files into a game: never replacing what is there, undoing a failed or
// cancelled install, the record that lets a killed install be undone and a finished one be taken out.
#include "Installer.h"
#include "Sandbox.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <atomic>

using namespace vx;

namespace {

// The bytes in pieces of `piece`, as an archive reader hands them over.
InstallByteSource bytesOf(const QByteArray &bytes, qsizetype piece = 7)
{
    return [bytes, piece](const InstallSink &sink, QString *) {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            if (!sink(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at))))
                return false;
        }
        return true;
    };
}

// Hands over the first half, then finds the download damaged.
InstallByteSource damagedAfterHalf(const QByteArray &bytes)
{
    return [bytes](const InstallSink &sink, QString *error) {
        if (!sink(QByteArrayView(bytes).first(bytes.size() / 2)))
            return false;
        *error = QStringLiteral("the download is damaged");
        return false;
    };
}

InstallItem install(const QString &destination, const InstallByteSource &bytes)
{
    return {{QFileInfo(destination).fileName(), InstallDecision::Action::Install, destination, {}}, bytes};
}

InstallItem install(const QString &destination, const QByteArray &bytes)
{
    return install(destination, bytesOf(bytes));
}

InstallItem refuse(const QString &name, const QString &reason)
{
    return {{name, InstallDecision::Action::Refuse, {}, reason}, {}};
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QJsonObject readRecord(const QString &path)
{
    return QJsonDocument::fromJson(test::readFile(path)).object();
}

// Every file under a folder, hidden ones too, relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isDir() && !info.isSymLink()) {
            files.append(info.fileName() + QLatin1Char('/'));
            for (const QString &inner : filesUnder(info.filePath()))
                files.append(info.fileName() + QLatin1Char('/') + inner);
        } else {
            files.append(info.fileName());
        }
    }
    return files;
}

class Installing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/Maps")));
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/System")));
        m_options.gameRoot = root();
        m_options.recordFolder = records();
    }

    QString root() const { return m_dir.path() + QStringLiteral("/game"); }
    QString records() const { return m_dir.path() + QStringLiteral("/records"); }
    QString at(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    InstallResult run(const QList<InstallItem> &items)
    {
        return installDownload(QStringLiteral("Pack.zip"), items, m_options);
    }

    QTemporaryDir m_dir;
    InstallOptions m_options;
};

} // namespace

TEST_F(Installing, EachFileIsAddedOrLeftAsItIsWhenSomethingIsAtItsName)
{
    const QByteArray bytes = "a map of the download, long enough for several pieces";
    const struct {
        const char *what;
        QByteArray there; ///< what is at the name first; empty for nothing
        bool link;        ///< a link to a file holding `there`
        InstallLine::Kind kind;
        QString reason;
    } cases[] = {
        {"nothing there", {}, false, InstallLine::Kind::Added, {}},
        {"the same bytes there", bytes, false, InstallLine::Kind::Same, {}},
        {"other bytes there", "the stock map", false, InstallLine::Kind::Kept, QStringLiteral("differs")},
        {"the same bytes and one more", bytes + "!", false, InstallLine::Kind::Kept,
         QStringLiteral("differs")},
        {"a link to the same bytes", bytes, true, InstallLine::Kind::Kept, QStringLiteral("differs")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = at(QStringLiteral("Maps/DM-Pack.unr"));
        QFile::remove(file);
        if (!c.there.isEmpty() && !c.link)
            test::writeFile(file, c.there);
        if (c.link) {
            test::writeFile(m_dir.path() + QStringLiteral("/elsewhere.unr"), c.there);
            ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/elsewhere.unr"), file));
        }

        const InstallResult result = run({install(file, bytes)});
        EXPECT_TRUE(result.ok) << result.failure.toStdString();
        EXPECT_EQ(result.lines, (QList<InstallLine>{{c.kind, file, c.reason}}));
        EXPECT_EQ(test::readFile(file), c.there.isEmpty() ? bytes : c.there);
        EXPECT_EQ(QFileInfo(file).isSymLink(), c.link);
        EXPECT_EQ(filesUnder(at(QStringLiteral("Maps"))), QStringList{QStringLiteral("DM-Pack.unr")});
    }
}

TEST_F(Installing, TheLinesSayWhatHappenedInTheOrderOfThePlan)
{
    test::writeFile(at(QStringLiteral("System/Engine.u")), "the game's own");
    test::writeFile(at(QStringLiteral("Maps/DM-Old.unr")), "old");
    const InstallResult result = run({
        install(at(QStringLiteral("Maps/DM-New.unr")), "new"),
        refuse(QStringLiteral("setup.exe"), QStringLiteral("a program")),
        {{QStringLiteral("Textures/"), InstallDecision::Action::Ignore, {}, {}}, {}},
        install(at(QStringLiteral("Maps/DM-Old.unr")), "old"),
        install(at(QStringLiteral("System/Engine.u")), "a replacement"),
    });
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(installResultText(result),
              (QStringList{QStringLiteral("added ") + at(QStringLiteral("Maps/DM-New.unr")),
                           QStringLiteral("refused setup.exe (a program)"),
                           QStringLiteral("same ") + at(QStringLiteral("Maps/DM-Old.unr")),
                           QStringLiteral("kept ") + at(QStringLiteral("System/Engine.u")) +
                               QStringLiteral(" (differs)")}));
    EXPECT_EQ(test::readFile(at(QStringLiteral("System/Engine.u"))), QByteArray("the game's own"));
    EXPECT_EQ(QFileInfo(at(QStringLiteral("Maps/DM-New.unr"))).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup |
                  QFile::ReadOther)
        << "0644 less the umask";
}

TEST_F(Installing, MissingFoldersAreMadeOnlyInsideTheGame)
{
    const QString readme = at(QStringLiteral("Help/Pack/readme.txt"));
    InstallResult result = run({install(readme, "read me")});
    EXPECT_TRUE(result.ok) << result.failure.toStdString();
    EXPECT_EQ(test::readFile(readme), QByteArray("read me"));

    const QString outside = m_dir.path() + QStringLiteral("/elsewhere/readme.txt");
    result = run({install(outside, "read me")});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.failure.contains(QStringLiteral("outside the game's root")))
        << result.failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/elsewhere")));

    // A link inside the root that leads out of it is no way out either.
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/away")));
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/away"), at(QStringLiteral("Out"))));
    result = run({install(at(QStringLiteral("Out/Deep/readme.txt")), "read me")});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(filesUnder(m_dir.path() + QStringLiteral("/away")).isEmpty());
}

TEST_F(Installing, AFailureOrACancelMidwayUndoesTheWholeInstall)
{
    std::atomic<bool> cancel = false;
    const QString first = at(QStringLiteral("Maps/DM-One.unr"));
    const QString second = at(QStringLiteral("Help/Pack/readme.txt"));
    const QString third = at(QStringLiteral("Maps/DM-Three.unr"));
    const QByteArray big(4000, 'x');
    const InstallByteSource cancelledMidway = [&](const InstallSink &sink, QString *) {
        if (!sink(QByteArrayView(big).first(100)))
            return false;
        cancel = true;
        return sink(QByteArrayView(big).sliced(100));
    };
    const struct {
        const char *what;
        InstallByteSource secondBytes;
        QString failure;
    } cases[] = {
        {"a damaged download", damagedAfterHalf(big),
         QStringLiteral("reading readme.txt from the download: the download is damaged")},
        {"a cancel", cancelledMidway, QStringLiteral("cancelled")},
    };
    m_options.cancel = &cancel;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cancel = false;
        test::writeFile(at(QStringLiteral("Maps/DM-Stock.unr")), "stock");
        const InstallResult result =
            run({install(first, "one"), install(at(QStringLiteral("Maps/DM-Stock.unr")), "stock"),
                 install(second, c.secondBytes), install(third, "three")});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(installResultText(result),
                  (QStringList{QStringLiteral("added ") + first,
                               QStringLiteral("same ") + at(QStringLiteral("Maps/DM-Stock.unr")),
                               QStringLiteral("undone ") + first, QStringLiteral("failed: ") + c.failure}));
        // Nothing half-written, nothing added, the folders made gone again, the stock file kept.
        EXPECT_EQ(filesUnder(root()),
                  (QStringList{QStringLiteral("Maps/"), QStringLiteral("Maps/DM-Stock.unr"),
                               QStringLiteral("System/")}));
        const QJsonObject record = readRecord(result.recordPath);
        EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
        EXPECT_EQ(record.value(QStringLiteral("failure")).toString(), c.failure);
        EXPECT_TRUE(record.value(QStringLiteral("files")).toArray().isEmpty());
    }
}

TEST_F(Installing, ACancelBeforeTheStartWritesNothing)
{
    std::atomic<bool> cancel = true;
    m_options.cancel = &cancel;
    const InstallResult result = run({install(at(QStringLiteral("Maps/DM-One.unr")), "one")});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, QStringLiteral("cancelled"));
    EXPECT_TRUE(result.lines.isEmpty());
    EXPECT_EQ(filesUnder(root()), (QStringList{QStringLiteral("Maps/"), QStringLiteral("System/")}));
}

TEST_F(Installing, TheRecordListsEachFileWithItsHashBeforeItTakesItsNameAndEndsComplete)
{
    const QString first = at(QStringLiteral("Maps/DM-One.unr"));
    const QString second = at(QStringLiteral("Help/Pack/readme.txt"));
    const QString same = at(QStringLiteral("Maps/DM-Same.unr"));
    test::writeFile(same, "same");
    QJsonObject midway;
    QString recordPath;
    const InstallByteSource looking = [&](const InstallSink &sink, QString *) {
        const QDir dir(records());
        const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
        if (names.size() == 1) {
            recordPath = dir.filePath(names.first());
            midway = readRecord(recordPath);
        }
        return sink("read me");
    };
    const InstallResult result =
        run({install(first, "one"), install(same, "same"), install(second, looking)});
    ASSERT_TRUE(result.ok) << result.failure.toStdString();
    EXPECT_EQ(result.recordPath, recordPath);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-[0-9a-f]{4}\\.json$"))
                    .match(QFileInfo(result.recordPath).fileName())
                    .hasMatch())
        << result.recordPath.toStdString();

    const QJsonArray planned{first, same, second};
    EXPECT_EQ(midway.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    EXPECT_EQ(midway.value(QStringLiteral("download")).toString(), QStringLiteral("Pack.zip"));
    EXPECT_EQ(midway.value(QStringLiteral("planned")).toArray(), planned);
    EXPECT_EQ(midway.value(QStringLiteral("files")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("path"), first},
                                      {QStringLiteral("sha256"), QString::fromLatin1(sha256("one"))}}}));

    const QJsonObject done = readRecord(result.recordPath);
    EXPECT_EQ(done.value(QStringLiteral("state")).toString(), QStringLiteral("complete"));
    EXPECT_EQ(done.value(QStringLiteral("planned")).toArray(), planned);
    EXPECT_EQ(done.value(QStringLiteral("files")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("path"), first},
                                      {QStringLiteral("sha256"), QString::fromLatin1(sha256("one"))}},
                          QJsonObject{{QStringLiteral("path"), second},
                                      {QStringLiteral("sha256"), QString::fromLatin1(sha256("read me"))}}}));
    EXPECT_EQ(done.value(QStringLiteral("folders")).toArray(),
              (QJsonArray{at(QStringLiteral("Help")), at(QStringLiteral("Help/Pack"))}));
    EXPECT_EQ(QDir(records()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(result.recordPath).fileName()})
        << "no half-written record beside it";
}

TEST_F(Installing, TheRecordsLieInTheUsersDataFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
    m_options.recordFolder.clear();
    const InstallResult result = run({install(at(QStringLiteral("Maps/DM-One.unr")), "one")});
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_TRUE(result.ok) << result.failure.toStdString();
    EXPECT_EQ(QFileInfo(result.recordPath).path(),
              m_dir.path() + QStringLiteral("/data/VantorixPro/installs"));
    EXPECT_TRUE(QFileInfo::exists(result.recordPath));
}

TEST_F(Installing, AnInstallKilledMidwayIsUndoneAtTheNextStart)
{
    // What a kill leaves: a record still running, its files, a half-written file, a folder made.
    const QString unchanged = at(QStringLiteral("Maps/DM-One.unr"));
    const QString changed = at(QStringLiteral("Maps/DM-Two.unr"));
    const QString neverNamed = at(QStringLiteral("Help/Pack/readme.txt"));
    test::writeFile(unchanged, "one");
    test::writeFile(changed, "two, edited since");
    test::writeFile(at(QStringLiteral("Maps/.vxinstall-ab12cd")), "half of thr");
    test::writeFile(at(QStringLiteral("Maps/.vxinstall-notours")), "some other program's");
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Help/Pack"))));
    test::writeFile(at(QStringLiteral("Help/Pack/.vxinstall-zz99yy")), "read");
    const auto entry = [](const QString &path, const QByteArray &bytes) {
        return QJsonObject{{QStringLiteral("path"), path},
                           {QStringLiteral("sha256"), QString::fromLatin1(sha256(bytes))}};
    };
    const QString running = records() + QStringLiteral("/20261214-115500-ab12.json");
    test::writeFile(
        running,
        QJsonDocument(
            QJsonObject{{QStringLiteral("download"), QStringLiteral("Pack.zip")},
                        {QStringLiteral("state"), QStringLiteral("running")},
                        {QStringLiteral("planned"),
                         QJsonArray{unchanged, changed, at(QStringLiteral("Maps/DM-Three.unr")), neverNamed}},
                        {QStringLiteral("files"), QJsonArray{entry(unchanged, "one"), entry(changed, "two"),
                                                             entry(neverNamed, "read me")}},
                        {QStringLiteral("folders"),
                         QJsonArray{at(QStringLiteral("Help")), at(QStringLiteral("Help/Pack"))}}})
            .toJson());
    // A finished install beside it stays as it is.
    const QString finished = at(QStringLiteral("Maps/DM-Done.unr"));
    test::writeFile(finished, "done");
    const QString complete = records() + QStringLiteral("/20261213-090000-0001.json");
    const QByteArray completeRecord =
        QJsonDocument(QJsonObject{{QStringLiteral("download"), QStringLiteral("Done.zip")},
                                  {QStringLiteral("state"), QStringLiteral("complete")},
                                  {QStringLiteral("planned"), QJsonArray{finished}},
                                  {QStringLiteral("files"), QJsonArray{entry(finished, "done")}}})
            .toJson();
    test::writeFile(complete, completeRecord);

    const QList<InstallLine> lines = undoIncompleteInstalls(records());
    EXPECT_EQ(lines, (QList<InstallLine>{{InstallLine::Kind::Kept, changed, QStringLiteral("changed since")},
                                         {InstallLine::Kind::Undone, unchanged, {}}}));
    EXPECT_EQ(filesUnder(root()),
              (QStringList{QStringLiteral("Maps/"), QStringLiteral("Maps/.vxinstall-notours"),
                           QStringLiteral("Maps/DM-Done.unr"), QStringLiteral("Maps/DM-Two.unr"),
                           QStringLiteral("System/")}));
    const QJsonObject record = readRecord(running);
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
    EXPECT_EQ(record.value(QStringLiteral("files")).toArray(), QJsonArray{entry(changed, "two")});
    EXPECT_EQ(test::readFile(complete), completeRecord);

    EXPECT_TRUE(undoIncompleteInstalls(records()).isEmpty()) << "undone once";
}

TEST_F(Installing, UninstallRemovesTheFilesAsWrittenAndKeepsAChangedOne)
{
    const QString first = at(QStringLiteral("Maps/DM-One.unr"));
    const QString second = at(QStringLiteral("Help/Pack/readme.txt"));
    const QString third = at(QStringLiteral("System/Pack.u"));
    const InstallResult installed =
        run({install(first, "one"), install(second, "read me"), install(third, "code")});
    ASSERT_TRUE(installed.ok) << installed.failure.toStdString();
    test::writeFile(second, "read me, with the player's notes");
    QFile::remove(third);

    InstallResult result = uninstall(installed.recordPath);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(installResultText(result),
              (QStringList{QStringLiteral("gone ") + third,
                           QStringLiteral("kept ") + second + QStringLiteral(" (changed since)"),
                           QStringLiteral("removed ") + first,
                           QStringLiteral("failed: some files were changed since the install and stay")}));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(test::readFile(second), QByteArray("read me, with the player's notes"));
    QJsonObject record = readRecord(installed.recordPath);
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("complete"));
    EXPECT_EQ(record.value(QStringLiteral("files")).toArray().size(), 1);

    // Put back as it was written, it goes at the second try, and so do the folders made for it.
    test::writeFile(second, "read me");
    result = uninstall(installed.recordPath);
    EXPECT_TRUE(result.ok) << result.failure.toStdString();
    EXPECT_EQ(installResultText(result), QStringList{QStringLiteral("removed ") + second});
    EXPECT_EQ(filesUnder(root()), (QStringList{QStringLiteral("Maps/"), QStringLiteral("System/")}));
    record = readRecord(installed.recordPath);
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("uninstalled"));

    result = uninstall(m_dir.path() + QStringLiteral("/no-such-record.json"));
    EXPECT_FALSE(result.ok);
}

// On a real full disk: the test runs itself again inside vxp-mountns over a small tmpfs, and is
// skipped where the machine allows no private mount.
TEST(InstallingOnAFullDisk, TheFailureIsSaidAndEveryFileUndone)
{
    const char *const variable = "VXP_SMALL_DISK";
    const QString disk = qEnvironmentVariable(variable);
    if (disk.isEmpty()) {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        QTemporaryDir mountPoint;
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(variable), mountPoint.path());
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(
            QStringLiteral(VXP_MOUNTNS),
            {QStringLiteral("--tmpfs"), mountPoint.path(), QStringLiteral("256"), QStringLiteral("--"),
             QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2")
                 .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
        ASSERT_TRUE(inner.waitForFinished(120000));
        const QByteArray output = inner.readAll();
        if (inner.exitCode() == 77)
            GTEST_SKIP() << "no private mount namespace here, so no small disk: "
                         << output.trimmed().constData();
        EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(inner.exitCode(), 0) << output.constData();
        return;
    }
    const auto freeBytes = [&] {
        struct statvfs info {};
        ::statvfs(QFile::encodeName(disk).constData(), &info);
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    };
    const QString root = disk + QStringLiteral("/game");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Maps")));
    const qint64 before = freeBytes();
    ASSERT_GT(before, 64 * 1024);
    const QString small = root + QStringLiteral("/Maps/DM-Small.unr");
    const QString large = root + QStringLiteral("/Maps/DM-Large.unr");
    InstallOptions options;
    options.gameRoot = root; // the record lies in the sandbox's data folder, off the small disk
    const InstallResult result = installDownload(
        QStringLiteral("Pack.zip"),
        {install(small, QByteArray(8192, 's')), install(large, bytesOf(QByteArray(before, 'l'), 1 << 16))},
        options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, QStringLiteral("the disk is full (writing ") + large + QLatin1Char(')'));
    EXPECT_EQ(installResultText(result),
              (QStringList{QStringLiteral("added ") + small, QStringLiteral("undone ") + small,
                           QStringLiteral("failed: ") + result.failure}));
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/Maps")).isEmpty());
    EXPECT_EQ(freeBytes(), before) << "nothing of the attempt stays";
    EXPECT_EQ(readRecord(result.recordPath).value(QStringLiteral("state")).toString(),
              QStringLiteral("undone"));
}

TEST_F(Installing, ARecordIsReadAsOutsideInputAndOnlyCleanAbsolutePathsAreTaken)
{
    const QString victim = m_dir.path() + QStringLiteral("/victim");
    test::writeFile(victim, "x");
    const QString hash = QString::fromLatin1(sha256("x"));
    const QJsonArray files{
        QJsonObject{{QStringLiteral("path"), root() + QStringLiteral("/../victim")},
                    {QStringLiteral("sha256"), hash}},
        QJsonObject{{QStringLiteral("path"), QStringLiteral("victim")}, {QStringLiteral("sha256"), hash}},
        QJsonObject{{QStringLiteral("path"), victim}, {QStringLiteral("sha256"), QStringLiteral("short")}},
        QJsonObject{{QStringLiteral("path"), 7}, {QStringLiteral("sha256"), hash}},
        QStringLiteral("not an object")};
    test::writeFile(records() + QStringLiteral("/20261214-115500-0002.json"),
                    QJsonDocument(QJsonObject{{QStringLiteral("state"), QStringLiteral("running")},
                                              {QStringLiteral("files"), files},
                                              {QStringLiteral("planned"), 12}})
                        .toJson());
    test::writeFile(records() + QStringLiteral("/20261214-115500-0003.json"),
                    "{\"state\": \"running\", \"files\": [");
    test::writeFile(records() + QStringLiteral("/20261214-115500-0004.json"), QByteArray(1000, '\0'));
    EXPECT_TRUE(undoIncompleteInstalls(records()).isEmpty());
    EXPECT_EQ(test::readFile(victim), QByteArray("x"));
}
