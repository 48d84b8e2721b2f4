#include "FileLookup.h"

#include "Files.h"
#include "RuntimeError.h"

namespace vx {

bool FileExists(const QString &path)
{
    bool exists = false;
    resumeNext([&] { exists = !firstMatch(path).isEmpty(); });
    return exists;
}

} // namespace vx
