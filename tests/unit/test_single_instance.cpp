#include "Application.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;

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
