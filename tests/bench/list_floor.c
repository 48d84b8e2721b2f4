/* The plain C floor the map list is measured against: readdir, the entry's type (stat only where
 * the file system does not give it, and for links), fnmatch without regard to case, qsort with
 * strcasecmp. */
#define _GNU_SOURCE
#include "list_floor.h"

#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

static int compare(const void *a, const void *b)
{
    return strcasecmp(*(char *const *)a, *(char *const *)b);
}

long list_floor(const char *folder, const char *pattern)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return -1;
    size_t count = 0, capacity = 1024;
    char **names = malloc(capacity * sizeof *names);
    struct dirent *entry;
    while ((entry = readdir(dir))) {
        if (entry->d_name[0] == '.' || fnmatch(pattern, entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        if (entry->d_type != DT_REG) {
            struct stat info;
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
                continue;
        }
        if (count == capacity)
            names = realloc(names, (capacity *= 2) * sizeof *names);
        names[count++] = strdup(entry->d_name);
    }
    closedir(dir);
    qsort(names, count, sizeof *names, compare);
    for (size_t i = 0; i < count; ++i)
        free(names[i]);
    free(names);
    return (long)count;
}
