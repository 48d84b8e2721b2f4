// Runs a program in a private mount namespace with real file-system faults in place, so that a
// test can meet a full disk or a read-only folder without touching the machine's own mounts:
//
//   vxp-mountns [--tmpfs FOLDER KIB]... [--read-only FOLDER]... -- PROGRAM [ARGUMENT]...
//
// --tmpfs mounts an empty tmpfs of KIB kibibytes on FOLDER, --read-only mounts FOLDER on itself
// read-only. As root only the mount namespace is private; any other user gets a user namespace
// too, in which it keeps its own user and group ids (and so, after exec, no privilege).
// Exits with 77 when the machine allows neither, 127 when PROGRAM cannot be started.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kCannot = 77;

[[noreturn]] void cannot(const char *what)
{
    std::fprintf(stderr, "vxp-mountns: %s: %s\n", what, std::strerror(errno));
    std::exit(kCannot);
}

void writeProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        cannot(path);
    ::close(fd);
}

void enterNamespaces()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            cannot("a private mount namespace");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            cannot("a private user and mount namespace");
        writeProcFile("/proc/self/setgroups", "deny");
        writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Nothing mounted here may reach the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        cannot("making the mounts private");
}

// The flags a remount must keep: a user namespace may not lift them.
unsigned long lockedFlags(const char *folder)
{
    struct statvfs info {};
    if (::statvfs(folder, &info) != 0)
        cannot(folder);
    unsigned long flags = 0;
    const std::pair<unsigned long, unsigned long> map[] = {
        {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto &[statFlag, mountFlag] : map) {
        if (info.f_flag & statFlag)
            flags |= mountFlag;
    }
    return flags;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::pair<std::string, std::string>> tmpfs; // folder, KiB
    std::vector<std::string> readOnly;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tmpfs" && i + 2 < argc) {
            tmpfs.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg == "--read-only" && i + 1 < argc) {
            readOnly.emplace_back(argv[++i]);
        } else if (arg == "--") {
            ++i;
            break;
        } else {
            std::fprintf(stderr, "vxp-mountns: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: vxp-mountns [--tmpfs FOLDER KIB]... [--read-only FOLDER]... -- PROGRAM...\n");
        return 2;
    }

    enterNamespaces();
    for (const auto &[folder, kib] : tmpfs) {
        const std::string options = "size=" + kib + "k,mode=0700,uid=" + std::to_string(::geteuid()) +
                                    ",gid=" + std::to_string(::getegid());
        if (::mount("vxp-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            cannot(folder.c_str());
    }
    for (const std::string &folder : readOnly) {
        const unsigned long keep = lockedFlags(folder.c_str());
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | keep, nullptr) != 0)
            cannot(folder.c_str());
    }
    ::execvp(argv[i], argv + i);
    std::fprintf(stderr, "vxp-mountns: cannot start %s: %s\n", argv[i], std::strerror(errno));
    return 127;
}
