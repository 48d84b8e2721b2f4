// A stand-in for a game (and for wine and the desktop's tools): records how it was started, then
// ends. Each start appends one record to $VXP_STANDIN_LOG: NUL-separated name and value pairs, the
// working folder, WINEPREFIX, then every argument including argv[0], closed by "end". It writes
// $VXP_STANDIN_STDOUT, when set, to its standard output, as a tool that answers a query would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
void field(std::FILE *out, const char *name, const char *value)
{
    std::fwrite(name, 1, std::strlen(name) + 1, out);
    std::fwrite(value, 1, std::strlen(value) + 1, out);
}
} // namespace

int main(int argc, char **argv)
{
    const char *log = std::getenv("VXP_STANDIN_LOG");
    if (!log)
        return 0;
    std::FILE *out = std::fopen(log, "ab");
    if (!out)
        return 1;
    char folder[8192];
    field(out, "cwd", getcwd(folder, sizeof folder) ? folder : "?");
    const char *prefix = std::getenv("WINEPREFIX");
    field(out, "wineprefix", prefix ? prefix : "");
    for (int i = 0; i < argc; ++i)
        field(out, "arg", argv[i]);
    field(out, "end", "");
    std::fclose(out);
    if (const char *answer = std::getenv("VXP_STANDIN_STDOUT"))
        std::fputs(answer, stdout);
    return 0;
}
