#pragma once

#include "FileNames.h"
#include "Paths.h"
#include "PositionedFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

// The one way the program reads the file system: folders listed by one reader, files opened by
// one opener that never waits on a FIFO or a device, names carried as their bytes (FileNames.h),
// and one wildcard matcher.
namespace vx {

/// Windows wildcard patterns ("*" any run of characters, "?" one character) separated by ";",
/// matched without regard to case. A name matches when any pattern matches it whole.
class Wildcards {
public:
    explicit Wildcards(QStringView patterns);

    /// A file name as the folder gives it; "?" takes one whole character however many bytes it
    /// is, and a byte that is not text is one character of its own.
    bool matches(QByteArrayView fileName) const;
    bool matches(QStringView name) const;
    bool isEmpty() const { return m_patterns.empty(); }

private:
    /// A pattern of ASCII text around one star ("DM-*.unr", "*.utx"), as most are: matched by
    /// its two ends, without decoding the name, whenever those ends of the name are ASCII too.
    struct Ends {
        QByteArray prefix, suffix; ///< lower case
    };
    template <typename Unit, typename Characters>
    bool matchesAny(const Unit *units, qsizetype size, const Characters &name) const;

    std::vector<std::vector<char32_t>> m_patterns; ///< each folded to lower case
    std::vector<std::optional<Ends>> m_ends;       ///< one a pattern
};

/// True when `name` matches one of the patterns (see Wildcards).
bool matchesWildcards(const QString &name, const QString &patterns);

/// What the file system says of a path.
struct FileStatus {
    bool isFile = false; ///< a regular file
    bool isFolder = false;
    bool isLink = false;     ///< the path itself is a symbolic link (only when links are not followed)
    bool executable = false; ///< this user may execute it
    qint64 size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The status of a local path looked up by its exact bytes; nothing when there is nothing there
/// (or a link leads nowhere, when links are followed).
std::optional<FileStatus> fileStatus(const QString &localPath, bool followLinks = true);
/// A regular file's size and modification time (FileStamp, in PositionedFile.h), links followed,
/// in one look; nothing for anything else or nothing at all.
std::optional<FileStamp> regularFileStamp(const QString &localPath);
/// What tells a folder apart however it is reached (device and inode); nothing when the path names
/// no folder.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString &localPath);
/// The path with every link resolved and "." and ".." gone; empty when it does not exist.
QString canonicalPath(const QString &localPath);

/// Lists a folder, one entry at a time, without "." and "..". Every listing of the program goes
/// through here, so that names keep their bytes and a huge folder costs no more than its entries.
class FolderReader {
public:
    explicit FolderReader(const QString &localFolder);
    ~FolderReader();
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    /// False when the folder could not be opened; error() tells why.
    bool isOpen() const { return m_dir != nullptr; }
    /// The errno of the failure to open or to read on; 0 when none.
    int error() const { return m_error; }

    struct Entry {
        QByteArrayView name; ///< valid until the next call
        unsigned char type;  ///< DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN...
    };
    /// The next entry; nothing at the end or when reading fails (error() then says why).
    std::optional<Entry> next();
    /// Whether an entry is an ordinary file or a link to one: its own type where the file system
    /// gives it, else looked up.
    bool isOrdinaryFile(const Entry &entry) const;
    /// The open folder, for looking at its entries by name; -1 when it is not open.
    int descriptor() const;

private:
    struct Dir;
    Dir *m_dir = nullptr;
    int m_error = 0;
};

/// The names of the ordinary, visible files of a folder (links to ordinary files too) that match
/// the patterns, sorted without regard to case, as the folder spells them (see FileNames.h). The
/// folder is read once. Raises 76 when the folder does not exist, 75 when it cannot be read.
FileNameList listMatchingNames(const QString &folder, const QString &patterns);
/// The same as text, each name lossless (see decodeFileName).
QStringList listMatchingFiles(const QString &folder, const QString &patterns);

/// The name of the first ordinary file the path names, empty when there is none.
/// Raises 76 for a drive that does not exist and 71 for one that is not ready.
QString firstMatch(const QString &path);

/// The length in bytes of an ordinary file. Raises 53 when there is no such file.
qint64 fileLength(const QString &path);

/// When an ordinary file was made, where the file system keeps that, else when it last
/// changed. Raises 53 when there is no such file.
QDateTime fileTimestamp(const QString &path);

/// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop), whether or not it exists.
QString desktopFolder();

/// What readSmallFile found.
enum class SmallFile { Read, Missing, Odd, Unreadable };

/// Reads a regular file of at most maxBytes without ever waiting on it. Anything else is Odd and,
/// where it can be told without opening it, not opened: a FIFO, a device, a folder, a loop of
/// links, a longer file. A missing file and a link to nothing are Missing.
SmallFile readSmallFile(const QString &localPath, qint64 maxBytes, QByteArray *bytes);

/// The first bytes of a regular file, at most maxBytes of them; nothing for anything else.
std::optional<QByteArray> readFileHead(const QString &localPath, qint64 maxBytes);

/// How a safe save ended.
enum class SaveStatus { Saved, NoFolder, Failed };

enum class CopyStatus { Copied, NameTaken, Failed };

/// Copies `source` into `localFolder` as `name` without ever replacing what stands at that name:
/// the bytes go to a new file in the folder, are synced, and the new file takes the name only
/// while it is free (NameTaken else). A failure says its stage in `reason`.
CopyStatus copyFileWithoutReplacing(const QString &source, const QString &localFolder, const QString &name,
                                    QString *reason);

/// Whether two files hold the same bytes (read a piece at a time).
bool sameFileContents(const QString &a, const QString &b);

/// Makes a folder and the missing folders above it with `mode` (less the umask); true when the
/// folder is there in the end.
bool makeFolders(const QString &localFolder, mode_t mode, QString *error = nullptr);

/// Whether new files can be made in a local folder, or in the nearest folder above it that exists
/// when it does not yet. False with "FOLDER: the system's reason" in `reason` when they cannot
/// (no write permission, a read-only file system, no folder there at all).
bool canAddFilesTo(const QString &localFolder, QString *reason = nullptr);

/// The bytes an unprivileged user may still write on the file system of a local path (or of the
/// nearest folder above it that exists); -1 when it cannot be told.
qint64 freeBytesAt(const QString &localPath);

/// Replaces the file at a local path so that the name holds either the whole old file or the
/// whole new one: the bytes go to a new file in the same folder, every write checked, the file
/// synced, then renamed over the name itself (a symbolic link standing there is replaced, never
/// followed) and the folder synced. On any failure the old file is left as it was and `reason`
/// tells what failed.
///
/// A cache that checks its own bytes when read (`Sync::No`) is replaced the same way but not
/// synced: after a crash the name may hold a file cut short, which its reader refuses and makes
/// again, and the save does not wait for the disk.
enum class Sync { Yes, No };
SaveStatus saveFileSafely(const QString &localPath, const QByteArray &bytes, QString *reason = nullptr,
                          Sync sync = Sync::Yes);

/// Removes what saves cut short (by a kill or a crash) left in a folder: the regular files of this
/// user named as saveFileSafely names its new files, and nothing else; no link is followed and
/// no folder entered. Only for a folder where no save can be under way. Returns how many went.
int removeUnfinishedSaves(const QString &localFolder);

/// saveFileSafely for a handler: raises 76 when the folder does not exist and 75 with the
/// reason when the file cannot be written.
void writeFileAtomically(const QString &localPath, const QByteArray &bytes);

} // namespace vx
