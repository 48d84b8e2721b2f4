#include "Application.h"

#include "FileNames.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vx;

namespace {

// A caller that connects and says nothing, as a stuck process of the same user would; the
// holder is given the chance to take it in as it comes. -1 when it cannot connect.
int connectSilently(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            QCoreApplication::processEvents();
            return fd;
        }
        if (errno != EAGAIN)
            break;
        QTest::qWait(10); // the holder's queue is full: let it take the callers in
    }
    ::close(fd);
    return -1;
}

// Whether the holder has closed its end of a caller's connection.
bool hungUp(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Sets environment variables for one scope and puts them back as they were.
class ScopedEnvironment {
public:
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    void set(const char *name, const std::optional<QByteArray> &value)
    {
        if (!m_saved.count(name))
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

struct stat statusOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

} // namespace

TEST(SingleInstance, TheSecondAsksTheFirstToShowItselfEvenAfterACrashLeftASocket)
{
    for (const bool staleSocket : {false, true}) {
        SCOPED_TRACE(staleSocket ? "after a crash" : "first start");
        QTemporaryDir runtime;
        if (staleSocket) {
            // A killed instance leaves its socket file; the next one must still be reachable.
            QFile socket(SingleInstance(runtime.path()).socketPath());
            ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        }
        SingleInstance first(runtime.path());
        ASSERT_TRUE(first.acquire());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        struct stat socket {};
        ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 0777, 0600u) << "for this user alone";

        SingleInstance second(runtime.path());
        EXPECT_FALSE(second.acquire());
        EXPECT_TRUE(second.notifyHolder());
        EXPECT_TRUE(asked.wait(2000));
        EXPECT_EQ(asked.count(), 1);
    }
}

TEST(SingleInstance, ALockHeldByAKilledProcessIsFree)
{
    QTemporaryDir runtime;
    const QByteArray lock = QFile::encodeName(SingleInstance(runtime.path()).lockPath());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    {
        SingleInstance blocked(runtime.path());
        EXPECT_FALSE(blocked.acquire());
        EXPECT_FALSE(blocked.notifyHolder()); // no one listens: the holder is not us
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SingleInstance after(runtime.path());
    EXPECT_TRUE(after.acquire());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstance, ALockThatCannotBeHadIsAFailureWithItsReason)
{
    QTemporaryDir runtime;
    SingleInstance probe(runtime.path());
    {
        QDir().mkpath(probe.lockPath()); // no file can be opened there
        SingleInstance instance(runtime.path());
        EXPECT_FALSE(instance.acquire());
        EXPECT_TRUE(instance.failure().contains(probe.lockPath())) << instance.failure().toStdString();
        QDir(probe.lockPath()).removeRecursively();
    }
    {
        SingleInstance instance(runtime.path());
        EXPECT_TRUE(instance.acquire());
        EXPECT_EQ(instance.failure(), QString());
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a lock file of another user needs root to be made";
    // A runtime folder shared by mistake: the lock belongs to someone else, held or not.
    ASSERT_EQ(::chown(QFile::encodeName(probe.lockPath()).constData(), 4242, 4242), 0);
    SingleInstance instance(runtime.path());
    EXPECT_FALSE(instance.acquire());
    EXPECT_TRUE(instance.failure().contains(QStringLiteral("another user")))
        << instance.failure().toStdString();
}

TEST(SingleInstance, ACallerThatSaysNothingHoldsNoOneUp)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    // Connected and silent, as a stuck or hostile process of the same user would be.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first.socketPath());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    SingleInstance second(runtime.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.notifyHolder());
    EXPECT_TRUE(asked.wait(2000));
    EXPECT_EQ(asked.count(), 1);
    ::close(silent);
}

TEST(SingleInstance, SilentCallersNeitherShutOutAStartNorStayPastTheirDeadline)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    // Far more silent callers than are heard at once.
    std::vector<int> silent;
    for (int i = 0; i < 3 * SingleInstance::kMaxCallers; ++i) {
        silent.push_back(connectSilently(first.socketPath()));
        ASSERT_GE(silent.back(), 0) << "caller " << i;
    }

    SingleInstance second(runtime.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.notifyHolder());
    EXPECT_TRUE(asked.wait(5000)) << "a real start was shut out by silent callers";
    EXPECT_EQ(asked.count(), 1);

    // A caller that speaks once it has been taken in is heard too.
    const int late = connectSilently(first.socketPath());
    ASSERT_GE(late, 0);
    ASSERT_EQ(::send(late, "show\n", 5, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hungUp(late); }, 5000));

    // Every silent caller is let go, the ones still waiting when their deadline comes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(silent.begin(), silent.end(), [](int fd) { return hungUp(fd); }); },
        10 * SingleInstance::kCallerDeadlineMs))
        << "silent callers are held on to";
    EXPECT_EQ(asked.count(), 2);
    for (const int fd : silent)
        ::close(fd);
    ::close(late);
}

TEST(SingleInstance, ALaterStartHandsOverTheServerListOrALinkWhateverWayItsBytesCome)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    QSignalSpy library(&first, &SingleInstance::libraryRequested);
    QSignalSpy servers(&first, &SingleInstance::serversRequested);
    QSignalSpy joins(&first, &SingleInstance::joinRequested);

    SingleInstance second(runtime.path());
    ASSERT_FALSE(second.acquire());
    EXPECT_TRUE(second.notifyHolder({InstanceRequest::Servers, {}, {}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return servers.count() == 1; }, 5000));
    const QString link = QStringLiteral("unreal://10.0.0.5:7000/index.unr?Name=Plä yer");
    EXPECT_TRUE(second.notifyHolder({InstanceRequest::Join, link, {}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return joins.count() == 1; }, 5000));
    EXPECT_EQ(joins[0][0].toString(), link);

    // A request in two pieces is heard whole; a link with a control character only shows the window.
    const int split = connectSilently(first.socketPath());
    ASSERT_GE(split, 0);
    ASSERT_EQ(::send(split, "join unreal://10.0", 18, MSG_NOSIGNAL), 18);
    QTest::qWait(100);
    ASSERT_EQ(::send(split, ".0.6/\n", 6, MSG_NOSIGNAL), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return joins.count() == 2; }, 5000));
    EXPECT_EQ(joins[1][0].toString(), QStringLiteral("unreal://10.0.0.6/"));
    const int shownBefore = int(shown.count());
    const int hostile = connectSilently(first.socketPath());
    ASSERT_GE(hostile, 0);
    ASSERT_EQ(::send(hostile, "join unreal://a\tb\n", 18, MSG_NOSIGNAL), 18);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == shownBefore + 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(joins.count(), 2);
    EXPECT_EQ(library.count(), 0);
    EXPECT_EQ(servers.count(), 1);
    ::close(split);
    ::close(hostile);
}

TEST(SingleInstance, ALaterStartHandsOverFilesToInstallOneRequestEach)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    QSignalSpy installs(&first, &SingleInstance::installRequested);

    SingleInstance second(runtime.path());
    ASSERT_FALSE(second.acquire());
    // A name keeps its bytes, whatever they are; the longest path a system allows gets through.
    const QString odd = QStringLiteral("/downloads/Caf\u00e9 ") + decodeFileName("\xff\xfe") + QStringLiteral(".zip");
    const QString longest = QLatin1Char('/') + QString(4095, QLatin1Char('a'));
    EXPECT_TRUE(second.notifyHolder({InstanceRequest::Install, {}, odd}));
    EXPECT_TRUE(second.notifyHolder({InstanceRequest::Install, {}, longest}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return installs.count() == 2; }, 5000));
    EXPECT_EQ(installs[0][0].toString(), odd);
    EXPECT_EQ(installs[1][0].toString(), longest);
    EXPECT_EQ(encodeFileName(installs[0][0].toString()), encodeFileName(odd));

    // Too long or with a line break it is not sent at all; a relative path or a control character
    // heard from elsewhere only shows the window.
    EXPECT_FALSE(second.notifyHolder({InstanceRequest::Install, {}, longest + QLatin1Char('b')}));
    EXPECT_FALSE(second.notifyHolder({InstanceRequest::Install, {}, QStringLiteral("/a\nshow")}));
    const int shownBefore = int(shown.count());
    for (const QByteArray &request : {QByteArray("install relative/Pack.zip\n"), QByteArray("install /a\tb.zip\n")}) {
        const int fd = connectSilently(first.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        ::close(fd);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == shownBefore + 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(installs.count(), 2);
}

TEST(SingleInstance, TheLockIsOpenedOnlyAsARegularFileNeverThroughALink)
{
    QTemporaryDir outside;
    const QString chosen = outside.path() + QStringLiteral("/chosen");
    const QString existing = outside.path() + QStringLiteral("/existing");
    test::writeFile(existing, "kept");
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
    const struct stat before = statusOf(existing);
    QDir().mkpath(outside.path() + QStringLiteral("/folder"));

    const struct {
        const char *what;
        std::function<bool(const QByteArray &)> make;
        mode_t type;
    } cases[] = {
        {"a link to a file another user would have made",
         [&](const QByteArray &at) { return ::symlink(QFile::encodeName(chosen).constData(), at) == 0; },
         S_IFLNK},
        {"a link to an existing file",
         [&](const QByteArray &at) { return ::symlink(QFile::encodeName(existing).constData(), at) == 0; },
         S_IFLNK},
        {"a link to a folder",
         [&](const QByteArray &at) {
             return ::symlink(QFile::encodeName(outside.path() + QStringLiteral("/folder")).constData(),
                              at) == 0;
         },
         S_IFLNK},
        {"a FIFO", [](const QByteArray &at) { return ::mkfifo(at, 0600) == 0; }, S_IFIFO},
        {"a folder", [](const QByteArray &at) { return ::mkdir(at, 0700) == 0; }, S_IFDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        SingleInstance instance(runtime.path());
        const QByteArray lock = QFile::encodeName(instance.lockPath());
        ASSERT_TRUE(c.make(lock));
        EXPECT_FALSE(instance.acquire());
        EXPECT_TRUE(instance.failure().contains(instance.lockPath())) << instance.failure().toStdString();
        EXPECT_TRUE(instance.failure().contains(QStringLiteral("must be yours alone")))
            << instance.failure().toStdString();
        EXPECT_EQ(statusOf(instance.lockPath()).st_mode & S_IFMT, c.type) << "left as it was";
        EXPECT_FALSE(QFileInfo::exists(instance.socketPath())) << "no one is listening";
    }
    EXPECT_FALSE(QFileInfo::exists(chosen)) << "nothing is made where a link points";
    const struct stat after = statusOf(existing);
    EXPECT_EQ(test::readFile(existing), QByteArray("kept"));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("existing"), QStringLiteral("folder")}));
    EXPECT_TRUE(QDir(outside.path() + QStringLiteral("/folder")).isEmpty());
}

TEST(SingleInstance, AnEmptyOrRelativeRuntimeFolderIsNone)
{
    for (const QString &folder : {QStringLiteral("runtime"), QStringLiteral("./runtime"), QString()}) {
        SCOPED_TRACE(folder.toStdString());
        SingleInstance instance(folder);
        EXPECT_FALSE(instance.acquire());
        EXPECT_TRUE(instance.failure().contains(QStringLiteral("no runtime folder")))
            << instance.failure().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("runtime")));
        EXPECT_FALSE(QFileInfo::exists(instance.lockPath())) << instance.lockPath().toStdString();
    }
}

namespace {

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
    }
    QString privateFolder() const { return cache.path() + QStringLiteral("/VantorixPro/runtime"); }

    ScopedEnvironment environment;
    QTemporaryDir cache;
};

} // namespace

TEST_F(RuntimeFolder, TheSessionsFolderWhenItNamesOneElseAPrivateFolderOfThisUsersOwn)
{
    QTemporaryDir session;
    QTemporaryDir home;
    const QString homeCache = home.path() + QStringLiteral("/.cache/VantorixPro/runtime");
    test::writeFile(session.path() + QStringLiteral("/file"), "");
    enum Cache { Own, Unset, Relative };
    const struct {
        const char *what;
        std::optional<QByteArray> runtime;
        Cache cacheHome;
        QString expected;
    } cases[] = {
        {"the session's folder", QFile::encodeName(session.path()), Own, session.path()},
        {"no XDG_RUNTIME_DIR", std::nullopt, Own, privateFolder()},
        {"an empty one", QByteArray(), Own, privateFolder()},
        {"a folder that does not exist", QFile::encodeName(session.path() + QStringLiteral("/gone")), Own,
         privateFolder()},
        {"a file", QFile::encodeName(session.path() + QStringLiteral("/file")), Own, privateFolder()},
        {"a relative path", QByteArray("."), Own, privateFolder()},
        {"nor XDG_CACHE_HOME", std::nullopt, Unset, homeCache},
        {"a relative XDG_CACHE_HOME", std::nullopt, Relative, homeCache},
    };
    environment.set("HOME", QFile::encodeName(home.path()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(cache.path() + QStringLiteral("/VantorixPro")).removeRecursively();
        QDir(home.path() + QStringLiteral("/.cache")).removeRecursively();
        environment.set("XDG_RUNTIME_DIR", c.runtime);
        environment.set("XDG_CACHE_HOME", c.cacheHome == Own ? std::optional(QFile::encodeName(cache.path()))
                                          : c.cacheHome == Relative ? std::optional(QByteArray("cache"))
                                                                    : std::nullopt);
        QString failure;
        const QString folder = userRuntimeFolder(&failure);
        EXPECT_EQ(folder, c.expected) << failure.toStdString();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        const struct stat info = statusOf(folder);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        if (c.expected != session.path()) {
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        }
        SingleInstance instance(folder);
        EXPECT_TRUE(instance.acquire()) << instance.failure().toStdString();
    }
}

TEST_F(RuntimeFolder, APrivateFolderOthersMayUseIsMadePrivateAgain)
{
    for (const mode_t mode : {0755, 0770, 0701, 0777}) {
        SCOPED_TRACE(mode);
        QDir().mkpath(privateFolder());
        ASSERT_EQ(::chmod(QFile::encodeName(privateFolder()).constData(), mode), 0);
        QString failure;
        EXPECT_EQ(userRuntimeFolder(&failure), privateFolder()) << failure.toStdString();
        EXPECT_EQ(statusOf(privateFolder()).st_mode & 07777, 0700u);
    }
}

TEST_F(RuntimeFolder, AnythingButAFolderOfThisUsersOwnIsRefused)
{
    QTemporaryDir outside;
    const QString target = outside.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(target);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    QDir().mkpath(cache.path() + QStringLiteral("/VantorixPro"));
    const QByteArray at = QFile::encodeName(privateFolder());

    const auto refused = [&](const char *why) {
        QString failure = QStringLiteral("untouched");
        EXPECT_EQ(userRuntimeFolder(&failure), QString());
        EXPECT_TRUE(failure.contains(privateFolder())) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QLatin1String(why))) << failure.toStdString();
    };
    {
        SCOPED_TRACE("a link to a folder");
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), at.constData()), 0);
        refused("link");
        EXPECT_EQ(statusOf(target).st_mode & 07777, 0755u) << "the link is not followed";
        EXPECT_TRUE(QDir(target).isEmpty());
        ASSERT_EQ(::unlink(at.constData()), 0);
    }
    {
        SCOPED_TRACE("a link to nowhere");
        ASSERT_EQ(::symlink(QFile::encodeName(target + QStringLiteral("/made")).constData(), at.constData()),
                  0);
        refused("link");
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/made")));
        ASSERT_EQ(::unlink(at.constData()), 0);
    }
    {
        SCOPED_TRACE("a file");
        test::writeFile(privateFolder(), "");
        refused("not a folder");
        ASSERT_EQ(::unlink(at.constData()), 0);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to be made";
    {
        SCOPED_TRACE("a folder of another user");
        ASSERT_EQ(::mkdir(at.constData(), 0755), 0);
        ASSERT_EQ(::chown(at.constData(), 4242, 4242), 0);
        refused("another user");
        EXPECT_EQ(statusOf(privateFolder()).st_mode & 07777, 0755u) << "left as it was";
        EXPECT_EQ(statusOf(privateFolder()).st_uid, 4242u);
    }
}
