#include "Installer.h"

#include "FileNames.h"
#include "Files.h"
#include "Processes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

// The installer's half-written files: hidden, and told apart from any other program's by length.
constexpr char kTempPrefix[] = ".vxinstall-";
constexpr qsizetype kTempNameLength = sizeof(kTempPrefix) - 1 + 6;
/// A record lists at most every entry of a download twice over; larger is not ours.
constexpr qint64 kMaxRecordBytes = qint64(64) << 20;
constexpr qint64 kReadPiece = 1 << 16;

const QLatin1String kRunning("running");
const QLatin1String kComplete("complete");
const QLatin1String kUndone("undone");
const QLatin1String kUninstalled("uninstalled");

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

int openFolder(const QString &folder)
{
    return ::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, at, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += done;
        left -= done;
    }
    return true;
}

// What a failed write means to a player.
QString writeFailure(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EIO:
        return QStringLiteral("the disk failed to write (input/output error)");
    case EROFS:
        return QStringLiteral("the folder is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to write there");
    default:
        break;
    }
    return qt_error_string(error);
}

bool isCleanAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path && path.size() > 1;
}

// The SHA-256 (hex) of the regular file at `name` in `dir`, no link followed; nothing for
// anything else.
// libcrypto's SHA-256 runs on the processor's own SHA instructions where it has them: several
// times Qt's, and hashing is most of an install's work after unpacking.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
            qFatal("SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView bytes) { EVP_DigestUpdate(m_context, bytes.data(), size_t(bytes.size())); }
    /// Lower-case hex, as the records keep it.
    QByteArray hexResult()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    EVP_MD_CTX *m_context;
};

std::optional<QByteArray> fileSha256(int dir, const QByteArray &name, qint64 *size = nullptr)
{
    // O_NONBLOCK: a FIFO put at the name must not hang the install.
    const Descriptor fd(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (size)
        *size = info.st_size;
    Sha256 hash;
    QByteArray piece(qsizetype(kReadPiece), Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd.get(), piece.data(), size_t(piece.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), got));
    }
    return hash.hexResult();
}

struct Split {
    QString folder;
    QByteArray name;
};

Split splitPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {slash == 0 ? QStringLiteral("/") : path.first(slash), encodeFileName(path.sliced(slash + 1))};
}

enum class Removal { Removed, Changed, Missing, Failed };

// Removes the file at `path` only while it holds the bytes of `sha256`.
Removal removeIfUnchanged(const QString &path, const QByteArray &sha256, int *error)
{
    const Split split = splitPath(path);
    const Descriptor dir(openFolder(split.folder));
    if (dir.get() < 0) {
        *error = errno;
        return *error == ENOENT ? Removal::Missing : Removal::Failed;
    }
    struct stat info {};
    if (::fstatat(dir.get(), split.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = errno;
        return *error == ENOENT ? Removal::Missing : Removal::Failed;
    }
    if (fileSha256(dir.get(), split.name) != sha256)
        return Removal::Changed;
    if (::unlinkat(dir.get(), split.name.constData(), 0) != 0) {
        *error = errno;
        return Removal::Failed;
    }
    ::fsync(dir.get()); // the removal is durable; a failure here changes nothing for the player
    return Removal::Removed;
}

// The hidden half-written files a killed install left in a folder: regular files of this user
// named as the installer names them.
void removeTempFiles(const QString &folder)
{
    FolderReader reader(folder);
    if (!reader.isOpen())
        return;
    QList<QByteArray> names;
    while (const std::optional<FolderReader::Entry> entry = reader.next()) {
        if (entry->name.size() == kTempNameLength && entry->name.startsWith(kTempPrefix))
            names.append(entry->name.toByteArray());
    }
    for (const QByteArray &name : std::as_const(names)) {
        struct stat info {};
        if (::fstatat(reader.descriptor(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlinkat(reader.descriptor(), name.constData(), 0);
    }
}

void removeFoldersIfEmpty(const QStringList &folders)
{
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        ::rmdir(encodeFileName(*it).constData()); // fails, as it should, on a folder not empty
}

struct RecordFile {
    QString path;
    QByteArray sha256; ///< hex, lower case
};

struct Record {
    QString download;
    QString state;
    QString started;
    QString failure;
    QString owner; ///< the process writing it (processIdentity), while it runs
    QStringList planned;
    QList<RecordFile> files;
    QStringList folders; ///< made by the install, outermost first

    QByteArray toJson() const
    {
        QJsonArray fileArray;
        for (const RecordFile &file : files)
            fileArray.append(QJsonObject{{QStringLiteral("path"), file.path},
                                         {QStringLiteral("sha256"), QString::fromLatin1(file.sha256)}});
        QJsonObject object{{QStringLiteral("download"), download},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("started"), started},
                           {QStringLiteral("planned"), QJsonArray::fromStringList(planned)},
                           {QStringLiteral("files"), fileArray},
                           {QStringLiteral("folders"), QJsonArray::fromStringList(folders)}};
        if (!failure.isEmpty())
            object.insert(QStringLiteral("failure"), failure);
        if (state == kRunning && !owner.isEmpty())
            object.insert(QStringLiteral("owner"), owner);
        return QJsonDocument(object).toJson();
    }

    bool save(const QString &path, QString *reason) const
    {
        return saveFileSafely(path, toJson(), reason) == SaveStatus::Saved;
    }

    // Our own file, but read as any outside file: bounded, and only clean absolute paths taken.
    static std::optional<Record> read(const QString &path)
    {
        QByteArray bytes;
        if (readSmallFile(path, kMaxRecordBytes, &bytes) != SmallFile::Read)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        Record record;
        record.download = object.value(QStringLiteral("download")).toString();
        record.state = object.value(QStringLiteral("state")).toString();
        record.started = object.value(QStringLiteral("started")).toString();
        record.failure = object.value(QStringLiteral("failure")).toString();
        record.owner = object.value(QStringLiteral("owner")).toString().left(64);
        const auto paths = [](const QJsonValue &value) {
            QStringList list;
            const QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size() && list.size() < kMaxInstallEntries; ++i) {
                const QString path = array.at(i).toString();
                if (isCleanAbsolute(path))
                    list.append(path);
            }
            return list;
        };
        record.planned = paths(object.value(QStringLiteral("planned")));
        record.folders = paths(object.value(QStringLiteral("folders")));
        const QJsonArray files = object.value(QStringLiteral("files")).toArray();
        for (qsizetype i = 0; i < files.size() && record.files.size() < kMaxInstallEntries; ++i) {
            const QJsonObject file = files.at(i).toObject();
            RecordFile entry{file.value(QStringLiteral("path")).toString(),
                             file.value(QStringLiteral("sha256")).toString().toLatin1()};
            if (isCleanAbsolute(entry.path) && entry.sha256.size() == 64)
                record.files.append(entry);
        }
        return record;
    }
};

// A new record's path: the start's time and four random hex digits, never one that is there.
QString newRecordPath(const QString &folder)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QLatin1Char('/') + stamp + QLatin1Char('-') +
                             QString::number(QRandomGenerator::system()->bounded(0x10000), 16)
                                 .rightJustified(4, QLatin1Char('0')) +
                             QStringLiteral(".json");
        if (!fileStatus(path, false))
            return path;
    }
    return {};
}

// Undoes the files of a record: removed while unchanged, the rest kept and listed.
QList<InstallLine> undoFiles(Record &record, InstallLine::Kind removedKind, bool reportGone)
{
    QList<InstallLine> lines;
    QList<RecordFile> remaining;
    for (auto it = record.files.crbegin(); it != record.files.crend(); ++it) {
        int error = 0;
        switch (removeIfUnchanged(it->path, it->sha256, &error)) {
        case Removal::Removed:
            lines.append({removedKind, it->path, {}});
            break;
        case Removal::Missing:
            if (reportGone)
                lines.append({InstallLine::Kind::Gone, it->path, {}});
            break;
        case Removal::Changed:
            lines.append({InstallLine::Kind::Kept, it->path, QStringLiteral("changed since")});
            remaining.prepend(*it);
            break;
        case Removal::Failed:
            lines.append({InstallLine::Kind::Kept, it->path, qt_error_string(error)});
            remaining.prepend(*it);
            break;
        }
    }
    record.files = remaining;
    return lines;
}

class Installer {
public:
    Installer(const QString &download, const InstallOptions &options) : m_options(options)
    {
        m_record.download = download;
        m_record.state = kRunning;
        m_record.owner = processIdentity();
        m_record.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    }

    InstallResult run(const QList<InstallItem> &items)
    {
        for (const InstallItem &item : items) {
            if (item.decision.action == InstallDecision::Action::Install)
                m_record.planned.append(item.decision.destination);
        }
        if (!start())
            return m_result;
        for (const InstallItem &item : items) {
            const InstallDecision &decision = item.decision;
            if (decision.action == InstallDecision::Action::Refuse) {
                m_result.lines.append({InstallLine::Kind::Refused, decision.name, decision.reason});
                continue;
            }
            if (decision.action != InstallDecision::Action::Install)
                continue;
            if (cancelled() || !writePending(decision, item.bytes) ||
                (int(m_pending.size()) >= m_batch && !flushPending())) {
                if (m_failure.isEmpty())
                    m_failure = QStringLiteral("cancelled");
                undo();
                return m_result;
            }
        }
        if (!flushPending()) {
            undo();
            return m_result;
        }
        m_record.state = kComplete;
        QString reason;
        if (!m_record.save(m_result.recordPath, &reason)) {
            // Every file is in place and listed; only the mark is missing, so a later start would
            // take the install for a killed one and undo it. Better undone now, and said.
            m_failure = QStringLiteral("could not finish the install record: ") + reason;
            undo();
        }
        return m_result;
    }

private:
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }

    bool start()
    {
        const QString folder =
            m_options.recordFolder.isEmpty() ? installRecordFolder() : m_options.recordFolder;
        QString reason;
        if (!makeFolders(folder, 0700, &reason)) {
            fail(QStringLiteral("could not make the install records' folder ") + folder +
                 QStringLiteral(": ") + reason);
            return false;
        }
        m_result.recordPath = newRecordPath(folder);
        if (m_result.recordPath.isEmpty() || !m_record.save(m_result.recordPath, &reason)) {
            fail(QStringLiteral("could not write the install record: ") + reason);
            m_result.recordPath.clear();
            return false;
        }
        return true;
    }

    void fail(const QString &failure)
    {
        m_result.ok = false;
        m_result.failure = failure;
    }

    // Makes the missing folders above a file, only inside the game's root.
    bool makeFolder(const QString &folder)
    {
        if (const std::optional<FileStatus> status = fileStatus(folder); status && status->isFolder)
            return true;
        const QString root = QDir::cleanPath(m_options.gameRoot);
        if (m_options.gameRoot.isEmpty() || !folder.startsWith(root + QLatin1Char('/'))) {
            m_failure = QStringLiteral("no folder ") + folder + QStringLiteral(" outside the game's root");
            return false;
        }
        QStringList missing;
        QString existing = folder;
        while (existing.size() > root.size() && !fileStatus(existing)) {
            missing.prepend(existing);
            existing = existing.first(existing.lastIndexOf(QLatin1Char('/')));
        }
        // The folder found must be the root or inside it, however links lead.
        const QString realRoot = canonicalPath(root);
        const QString realExisting = canonicalPath(existing);
        if (realRoot.isEmpty() ||
            (realExisting != realRoot && !realExisting.startsWith(realRoot + QLatin1Char('/')))) {
            m_failure =
                QStringLiteral("the folder ") + existing + QStringLiteral(" leads outside the game's root");
            return false;
        }
        for (const QString &made : std::as_const(missing)) {
            if (::mkdir(encodeFileName(made).constData(), 0777) == 0) {
                m_record.folders.append(made);
            } else if (errno != EEXIST) {
                m_failure =
                    writeFailure(errno) + QStringLiteral(" (making the folder ") + made + QLatin1Char(')');
                return false;
            }
        }
        return true;
    }

    // A file written under its hidden name, waiting for the record to list it and for its name.
    struct Pending {
        QString folder;
        QByteArray name;
        QByteArray temp;
        QString path;
        QByteArray sha256;
        qint64 size = 0;
        qsizetype line = 0; ///< its place among the lines, kept in the plan's order
    };

    bool writePending(const InstallDecision &decision, const InstallByteSource &source)
    {
        const QString &path = decision.destination;
        if (!isCleanAbsolute(path) || !source) {
            m_failure = QStringLiteral("no place to write ") + decision.name;
            return false;
        }
        const Split split = splitPath(path);
        if (!makeFolder(split.folder))
            return false;
        const Descriptor dir(openFolder(split.folder));
        if (dir.get() < 0) {
            m_failure = writeFailure(errno) + QStringLiteral(" (opening ") + split.folder + QLatin1Char(')');
            return false;
        }

        // A new hidden name in the folder: O_EXCL never opens what is there, O_NOFOLLOW never a link.
        QByteArray temp;
        Descriptor out;
        for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
            temp = kTempPrefix;
            static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            for (int i = 0; i < 6; ++i)
                temp.append(letters[QRandomGenerator::system()->bounded(36)]);
            out.reset(::openat(dir.get(), temp.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (out.get() < 0 && errno != EEXIST) {
                m_failure = writeFailure(errno) + QStringLiteral(" (writing ") + path + QLatin1Char(')');
                return false;
            }
        }
        if (out.get() < 0) {
            m_failure = writeFailure(EEXIST) + QStringLiteral(" (writing ") + path + QLatin1Char(')');
            return false;
        }
        const auto discard = [&](const QString &failure) {
            out.reset();
            ::unlinkat(dir.get(), temp.constData(), 0);
            m_failure = failure;
            return false;
        };

        Sha256 hash;
        qint64 written = 0;
        QString sinkFailure;
        const InstallSink sink = [&](QByteArrayView piece) {
            if (cancelled()) {
                sinkFailure = QStringLiteral("cancelled");
                return false;
            }
            if (written + piece.size() > kMaxInstallEntryBytes) {
                sinkFailure = decision.name + QStringLiteral(" is larger than any game file");
                return false;
            }
            if (!writeAll(out.get(), piece)) {
                sinkFailure = writeFailure(errno) + QStringLiteral(" (writing ") + path + QLatin1Char(')');
                return false;
            }
            hash.addData(piece);
            written += piece.size();
            return true;
        };
        QString sourceError;
        const bool read = source(sink, &sourceError);
        if (!sinkFailure.isEmpty())
            return discard(sinkFailure);
        if (!read)
            return discard(QStringLiteral("reading ") + decision.name +
                           QStringLiteral(" from the download: ") +
                           (sourceError.isEmpty() ? QStringLiteral("it could not be read") : sourceError));
        if (::fsync(out.get()) != 0)
            return discard(writeFailure(errno) + QStringLiteral(" (syncing ") + path + QLatin1Char(')'));
        if (::close(out.release()) != 0)
            return discard(writeFailure(errno) + QStringLiteral(" (closing ") + path + QLatin1Char(')'));
        // Its line waits in its place until the file has its name, or is found there already.
        m_pending.push_back({split.folder, split.name, temp, path, hash.hexResult(), written, m_result.lines.size()});
        m_result.lines.append({InstallLine::Kind::Added, QString(), {}});
        return true;
    }

    // Drops the hidden files still waiting after a failure; a file found at one's name is said
    // as it would have been, the other places among the lines go.
    void dropPending()
    {
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            const Descriptor dir(openFolder(it->folder));
            struct stat info {};
            if (dir.get() >= 0)
                ::unlinkat(dir.get(), it->temp.constData(), 0);
            if (dir.get() >= 0 && ::fstatat(dir.get(), it->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                m_result.lines[it->line] = thereLine(dir.get(), *it);
            else
                m_result.lines.removeAt(it->line);
        }
        m_pending.clear();
    }

    // Gives the waiting files their names: those whose name is taken are compared and dropped,
    // the record lists the rest (one save for the batch, so that a kill after it leaves nothing
    // unlisted), each takes its name only while it is free, and each folder is synced once.
    bool flushPending()
    {
        if (m_pending.empty())
            return true;
        std::vector<Pending> naming;
        for (Pending &pending : m_pending) {
            const Descriptor dir(openFolder(pending.folder));
            struct stat info {};
            if (dir.get() >= 0 && ::fstatat(dir.get(), pending.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                ::unlinkat(dir.get(), pending.temp.constData(), 0);
                m_result.lines[pending.line] = thereLine(dir.get(), pending);
            } else {
                naming.push_back(pending);
            }
        }
        const qsizetype listedBefore = m_record.files.size();
        for (const Pending &pending : naming)
            m_record.files.append({pending.path, pending.sha256});
        QString reason;
        if (!naming.empty() && !m_record.save(m_result.recordPath, &reason)) {
            m_record.files.resize(listedBefore);
            m_pending = std::move(naming);
            dropPending();
            m_failure = QStringLiteral("could not write the install record: ") + reason;
            return false;
        }
        m_pending.clear();
        QSet<QString> folders;
        for (size_t i = 0; i < naming.size(); ++i) {
            const Pending &pending = naming[i];
            const Descriptor dir(openFolder(pending.folder));
            int error = dir.get() < 0 ? errno : 0;
            if (error == 0 && ::renameat2(dir.get(), pending.temp.constData(), dir.get(), pending.name.constData(),
                                          RENAME_NOREPLACE) != 0) {
                error = errno;
                if (error == EINVAL || error == ENOSYS) {
                    // A file system without the no-replace rename: a hard link refuses a taken name too.
                    error = ::linkat(dir.get(), pending.temp.constData(), dir.get(), pending.name.constData(), 0) == 0
                                ? 0
                                : errno;
                }
                ::unlinkat(dir.get(), pending.temp.constData(), 0);
            }
            if (error == EEXIST) {
                // Taken since the look: that file is not ours; the record drops it at its next save.
                unlist(pending.path);
                m_result.lines[pending.line] = thereLine(dir.get(), pending);
                continue;
            }
            if (error != 0) {
                unlist(pending.path);
                // The rest were never named: out of the record, their hidden files gone.
                for (size_t j = i + 1; j < naming.size(); ++j) {
                    unlist(naming[j].path);
                    m_pending.push_back(naming[j]);
                }
                m_result.lines.removeAt(pending.line);
                for (Pending &rest : m_pending)
                    --rest.line;
                dropPending();
                m_failure = writeFailure(error) + QStringLiteral(" (naming ") + pending.path + QLatin1Char(')');
                return false;
            }
            m_result.lines[pending.line] = {InstallLine::Kind::Added, pending.path, {}};
            folders.insert(pending.folder);
        }
        for (const QString &folder : std::as_const(folders)) {
            const Descriptor dir(openFolder(folder));
            if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
                m_failure = writeFailure(errno) + QStringLiteral(" (syncing the folder ") + folder + QLatin1Char(')');
                return false;
            }
        }
        // Batches grow, so that a download of many files saves its record a few times, not once a file.
        m_batch = std::min(m_batch * 2, kLargestBatch);
        return true;
    }

    void unlist(const QString &path)
    {
        for (qsizetype i = m_record.files.size() - 1; i >= 0; --i) {
            if (m_record.files[i].path == path) {
                m_record.files.removeAt(i);
                return;
            }
        }
    }

    // What the file found at a waiting file's name is beside it.
    InstallLine thereLine(int dir, const Pending &pending)
    {
        qint64 thereSize = -1;
        const std::optional<QByteArray> there = fileSha256(dir, pending.name, &thereSize);
        if (there && thereSize == pending.size && *there == pending.sha256)
            return {InstallLine::Kind::Same, pending.path, {}};
        return {InstallLine::Kind::Kept, pending.path, QStringLiteral("differs")};
    }

    void undo()
    {
        dropPending();
        fail(m_failure);
        m_result.lines.append(undoFiles(m_record, InstallLine::Kind::Undone, false));
        removeFoldersIfEmpty(m_record.folders);
        m_record.state = kUndone;
        m_record.failure = m_failure;
        QString reason;
        if (!m_result.recordPath.isEmpty() && !m_record.save(m_result.recordPath, &reason)) {
            // Left "running", it is undone again at the next start; that finds the same files gone.
            m_result.failure += QStringLiteral("; the install record still says running: ") + reason;
        }
    }

    const InstallOptions &m_options;
    Record m_record;
    InstallResult m_result;
    QString m_failure;
    std::vector<Pending> m_pending;
    int m_batch = 1; ///< how many files wait before they get their names
    static constexpr int kLargestBatch = 256;
};

} // namespace

QString installLineText(const InstallLine &line)
{
    switch (line.kind) {
    case InstallLine::Kind::Added:
        return QStringLiteral("added ") + line.path;
    case InstallLine::Kind::Same:
        return QStringLiteral("same ") + line.path;
    case InstallLine::Kind::Kept:
        return QStringLiteral("kept ") + line.path + QStringLiteral(" (") + line.reason + QLatin1Char(')');
    case InstallLine::Kind::Refused:
        return QStringLiteral("refused ") + line.path + QStringLiteral(" (") + line.reason + QLatin1Char(')');
    case InstallLine::Kind::Undone:
        return QStringLiteral("undone ") + line.path;
    case InstallLine::Kind::Removed:
        return QStringLiteral("removed ") + line.path;
    case InstallLine::Kind::Gone:
        break;
    }
    return QStringLiteral("gone ") + line.path;
}

QStringList installResultText(const InstallResult &result)
{
    QStringList text;
    for (const InstallLine &line : result.lines)
        text.append(installLineText(line));
    if (!result.failure.isEmpty())
        text.append(QStringLiteral("failed: ") + result.failure);
    return text;
}

QString installRecordFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!data.startsWith(QLatin1Char('/')))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/VantorixPro/installs");
}

InstallResult installDownload(const QString &downloadName, const QList<InstallItem> &items,
                              const InstallOptions &options)
{
    return Installer(downloadName, options).run(items);
}

QList<InstallLine> undoIncompleteInstalls(const QString &recordFolder)
{
    const QString folder = recordFolder.isEmpty() ? installRecordFolder() : recordFolder;
    removeUnfinishedSaves(folder);
    QStringList records;
    {
        FolderReader reader(folder);
        while (reader.isOpen()) {
            const std::optional<FolderReader::Entry> entry = reader.next();
            if (!entry)
                break;
            if (!entry->name.startsWith('.') && entry->name.endsWith(".json") && entry->type != DT_DIR &&
                records.size() < kMaxInstallEntries)
                records.append(folder + QLatin1Char('/') + decodeFileName(entry->name));
        }
    }
    records.sort();
    QList<InstallLine> lines;
    for (const QString &path : std::as_const(records)) {
        std::optional<Record> record = Record::read(path);
        if (!record || record->state != kRunning)
            continue;
        // Another program (a second window, a script's install) may be writing it right now.
        if (!record->owner.isEmpty() && record->owner != processIdentity() &&
            record->owner == processIdentity(record->owner.section(QLatin1Char(':'), 0, 0).toLongLong()))
            continue;
        lines.append(undoFiles(*record, InstallLine::Kind::Undone, false));
        QSet<QString> folders;
        for (const QString &planned : std::as_const(record->planned))
            folders.insert(splitPath(planned).folder);
        for (const QString &temps : std::as_const(folders))
            removeTempFiles(temps);
        removeFoldersIfEmpty(record->folders);
        record->state = kUndone;
        record->failure = QStringLiteral("the program ended during the install");
        record->save(path, nullptr); // left running, it is tried again at the next start
    }
    return lines;
}

InstallResult uninstall(const QString &recordPath)
{
    InstallResult result;
    result.recordPath = recordPath;
    std::optional<Record> record = Record::read(recordPath);
    if (!record) {
        result.ok = false;
        result.failure = QStringLiteral("no install record ") + recordPath;
        return result;
    }
    result.lines = undoFiles(*record, InstallLine::Kind::Removed, true);
    removeFoldersIfEmpty(record->folders);
    if (record->files.isEmpty()) {
        record->state = kUninstalled;
    } else {
        result.ok = false;
        result.failure = QStringLiteral("some files were changed since the install and stay");
    }
    QString reason;
    if (!record->save(recordPath, &reason)) {
        result.ok = false;
        result.failure = (result.failure.isEmpty() ? QString() : result.failure + QStringLiteral("; ")) +
                         QStringLiteral("could not update the install record: ") + reason;
    }
    return result;
}

} // namespace vx
