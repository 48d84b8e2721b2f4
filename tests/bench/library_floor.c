/* The plain C floors the map library is measured against, POSIX calls only:
 * - the names: the ini file read whole, then readdir over each package folder, the regular files
 *   whose names match its pattern without regard to case collected into a malloc'd array;
 * - the details: each map opened, looked at with fstat and read with pread at exactly the
 *   offsets and lengths the package reader fetches, then closed;
 * - the whole files: each map opened and read to its end;
 * - the look at each map a kept index needs at the least: its size and time, with stat. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void read_whole_fd(int fd, char *buffer, size_t capacity, long long *total)
{
    for (;;) {
        const ssize_t got = read(fd, buffer, capacity);
        if (got <= 0)
            return;
        *total += got;
    }
}

long library_names_floor(const char *ini, const char *const *folders, const char *const *patterns, int count)
{
    size_t capacity = 1 << 16;
    char *buffer = malloc(capacity);
    long long iniBytes = 0;
    int fd = open(ini, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        read_whole_fd(fd, buffer, capacity, &iniBytes);
        close(fd);
    }
    free(buffer);

    size_t used = 0, room = 1024;
    char **names = malloc(room * sizeof *names);
    for (int i = 0; i < count; ++i) {
        DIR *dir = opendir(folders[i]);
        if (!dir)
            continue;
        struct dirent *entry;
        while ((entry = readdir(dir))) {
            if (entry->d_name[0] == '.' || fnmatch(patterns[i], entry->d_name, FNM_CASEFOLD) != 0)
                continue;
            if (entry->d_type != DT_REG) {
                struct stat info;
                if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                    continue;
                if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
                    continue;
            }
            if (used == room)
                names = realloc(names, (room *= 2) * sizeof *names);
            names[used++] = strdup(entry->d_name);
        }
        closedir(dir);
    }
    for (size_t i = 0; i < used; ++i)
        free(names[i]);
    free(names);
    return (long)used;
}

long long library_ranges_floor(const char *const *paths, int count, const long long *ranges,
                               const int *firstRange)
{
    long long total = 0;
    size_t capacity = 1 << 16;
    char *buffer = malloc(capacity);
    for (int i = 0; i < count; ++i) {
        int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) == 0) {
            for (int r = firstRange[i]; r < firstRange[i + 1]; ++r) {
                const long long offset = ranges[2 * r], length = ranges[2 * r + 1];
                if ((size_t)length > capacity)
                    buffer = realloc(buffer, capacity = (size_t)length);
                const ssize_t got = pread(fd, buffer, (size_t)length, (off_t)offset);
                if (got > 0)
                    total += got;
            }
        }
        close(fd);
    }
    free(buffer);
    return total;
}

long long library_whole_floor(const char *const *paths, int count)
{
    long long total = 0;
    size_t capacity = 1 << 20;
    char *buffer = malloc(capacity);
    for (int i = 0; i < count; ++i) {
        const int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        read_whole_fd(fd, buffer, capacity, &total);
        close(fd);
    }
    free(buffer);
    return total;
}

long library_stat_floor(const char *const *paths, int count)
{
    long found = 0;
    for (int i = 0; i < count; ++i) {
        struct stat info;
        if (stat(paths[i], &info) == 0 && S_ISREG(info.st_mode))
            ++found;
    }
    return found;
}
