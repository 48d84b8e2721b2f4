#include "ArchiveReader.h"

#include "FileNames.h"
#include "PositionedFile.h"
#include "Umod.h"
#include "Uz.h"

#include <QByteArray>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace vx {

namespace {

using Kind = DownloadEntry::Kind;

/// Enough of a file's start for every signature below and a .uz's stored name.
constexpr qint64 kHeadBytes = 512;
/// Tar's own padding and headers make a small archive unpack to many times its size: below this
/// the ratio is not held against it.
constexpr qint64 kMinUnpackBudget = qint64(64) << 20;
constexpr quint32 kPackageTag = 0x9E2A83C1;

quint32 le32(QByteArrayView bytes, qsizetype at)
{
    if (at < 0 || bytes.size() < at + 4)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

bool hasAt(QByteArrayView bytes, qsizetype at, QByteArrayView magic)
{
    return bytes.size() >= at + magic.size() && bytes.sliced(at, magic.size()) == magic;
}

bool isArchiveStart(QByteArrayView head)
{
    static const QByteArrayView starts[] = {
        QByteArrayView("PK\x03\x04", 4),               // zip
        QByteArrayView("PK\x05\x06", 4),               // an empty zip
        QByteArrayView("7z\xBC\xAF\x27\x1C", 6),       // 7z
        QByteArrayView("Rar!", 4),                     // rar, both forms
        QByteArrayView("\x1F\x8B", 2),                 // gzip
        QByteArrayView("\xFD\x37\x7A\x58\x5A\x00", 6), // xz
        QByteArrayView("BZh", 3),                      // bzip2
    };
    for (const QByteArrayView magic : starts) {
        if (hasAt(head, 0, magic))
            return true;
    }
    return hasAt(head, 257, "ustar"); // tar, POSIX and GNU
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.sliced(slash + 1);
}

QString bytesText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    return QStringLiteral("%1 bytes").arg(bytes);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString refusal(const QString &why)
{
    return QStringLiteral("refused: ") + why;
}

QString damaged(const QString &why)
{
    return QStringLiteral("damaged download: ") + why;
}

// libarchive reads the file the program opened, through positioned reads, so every pass reads the
// same file and nothing is ever opened by name again.
struct Feed {
    ByteSource *source = nullptr;
    qint64 position = 0;
    QByteArray buffer = QByteArray(kDownloadPieceBytes, Qt::Uninitialized);
};

la_ssize_t feedRead(struct archive *a, void *data, const void **buffer)
{
    auto *feed = static_cast<Feed *>(data);
    const qint64 got = feed->source->readAt(feed->position, feed->buffer.data(), feed->buffer.size());
    if (got < 0) {
        archive_set_error(a, EIO, "%s", feed->source->errorString().toUtf8().constData());
        return ARCHIVE_FATAL;
    }
    feed->position += got;
    *buffer = feed->buffer.constData();
    return la_ssize_t(got);
}

la_int64_t feedSkip(struct archive *, void *data, la_int64_t request)
{
    auto *feed = static_cast<Feed *>(data);
    const qint64 skipped = std::clamp<qint64>(request, 0, feed->source->size() - feed->position);
    feed->position += skipped;
    return skipped;
}

la_int64_t feedSeek(struct archive *, void *data, la_int64_t offset, int whence)
{
    auto *feed = static_cast<Feed *>(data);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = feed->position;
    else if (whence == SEEK_END)
        base = feed->source->size();
    else if (whence != SEEK_SET)
        return ARCHIVE_FATAL;
    if ((offset > 0 && base > feed->source->size() - offset) || base + offset < 0)
        return ARCHIVE_FATAL;
    feed->position = base + offset;
    return feed->position;
}

struct ArchiveFree {
    void operator()(struct archive *a) const { archive_read_free(a); }
};

/// One pass over an archive, from its start.
struct Pass {
    Feed feed;
    std::unique_ptr<struct archive, ArchiveFree> archive;
    int index = -1;        ///< the entry whose header was read last
    bool dataRead = false; ///< that entry's bytes were asked for
};

QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text).trimmed() : QStringLiteral("unreadable");
}

// Only the formats downloads come in: nothing of what else libarchive reads is ever offered it.
std::unique_ptr<Pass> openPass(ByteSource &source, QString *error)
{
    auto pass = std::make_unique<Pass>();
    pass->feed.source = &source;
    pass->archive.reset(archive_read_new());
    struct archive *a = pass->archive.get();
    if (!a) {
        setError(error, QStringLiteral("out of memory"));
        return nullptr;
    }
    const int supported[] = {
        archive_read_support_filter_gzip(a), archive_read_support_filter_bzip2(a),
        archive_read_support_filter_xz(a),   archive_read_support_format_zip(a),
        archive_read_support_format_7zip(a), archive_read_support_format_rar(a),
        archive_read_support_format_rar5(a), archive_read_support_format_tar(a),
    };
    for (const int result : supported) {
        if (result < ARCHIVE_WARN) {
            setError(error, archiveError(a));
            return nullptr;
        }
    }
    archive_read_set_read_callback(a, feedRead);
    archive_read_set_skip_callback(a, feedSkip);
    archive_read_set_seek_callback(a, feedSeek);
    archive_read_set_callback_data(a, &pass->feed);
    if (archive_read_open1(a) < ARCHIVE_WARN) {
        setError(error, damaged(archiveError(a)));
        return nullptr;
    }
    return pass;
}

QString entryName(struct archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return decodeFileName(QByteArrayView(utf8));
    const char *bytes = archive_entry_pathname(entry);
    return bytes ? decodeFileName(QByteArrayView(bytes)) : QString();
}

Kind entryKind(struct archive_entry *entry)
{
    if (archive_entry_hardlink(entry))
        return Kind::Link;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return Kind::File;
    case AE_IFDIR:
        return Kind::Folder;
    case AE_IFLNK:
        return Kind::Link;
    case AE_IFCHR:
    case AE_IFBLK:
        return Kind::Device;
    default:
        return Kind::Other;
    }
}

} // namespace

DownloadKind downloadKindOfName(const QString &fileName)
{
    const QString name = lastComponent(fileName).toLower();
    static const QLatin1String archives[] = {
        QLatin1String(".zip"),    QLatin1String(".7z"),  QLatin1String(".rar"),     QLatin1String(".tar"),
        QLatin1String(".tar.gz"), QLatin1String(".tgz"), QLatin1String(".tar.bz2"), QLatin1String(".tbz2"),
        QLatin1String(".tar.xz"), QLatin1String(".txz"),
    };
    for (const QLatin1String suffix : archives) {
        if (name.size() > suffix.size() && name.endsWith(suffix))
            return DownloadKind::Archive;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return DownloadKind::Unknown;
    const QStringView extension = QStringView(name).sliced(dot + 1);
    if (extension == QLatin1String("umod"))
        return DownloadKind::Umod;
    if (extension == QLatin1String("uz"))
        return DownloadKind::Uz;
    static const QLatin1String packages[] = {
        QLatin1String("unr"), QLatin1String("utx"), QLatin1String("uax"),
        QLatin1String("umx"), QLatin1String("u"),   QLatin1String("usx"),
    };
    for (const QLatin1String package : packages) {
        if (extension == package)
            return DownloadKind::Package;
    }
    return DownloadKind::Unknown;
}

DownloadKind downloadKind(const QString &fileName, QByteArrayView head, QByteArrayView tail)
{
    // An installer's first bytes are its first file's, which may be anything: its footer first.
    if (tail.size() >= kUmodFooterSize && le32(tail, tail.size() - kUmodFooterSize) == kUmodMagic)
        return DownloadKind::Umod;
    if (isArchiveStart(head))
        return DownloadKind::Archive;
    const quint32 first = le32(head, 0);
    if (first == quint32(kUzSignature) || first == quint32(kUzSignatureTwice))
        return DownloadKind::Uz;
    if (first == kPackageTag)
        return DownloadKind::Package;
    return downloadKindOfName(fileName);
}

InstallEntry toInstallEntry(const DownloadEntry &entry)
{
    InstallEntry out;
    out.name = entry.name;
    out.size = entry.size;
    out.kind = entry.kind;
    out.fromUmod = entry.fromUmod;
    return out;
}

QList<InstallEntry> toInstallEntries(const QList<DownloadEntry> &entries)
{
    QList<InstallEntry> out;
    out.reserve(entries.size());
    for (const DownloadEntry &entry : entries)
        out.append(toInstallEntry(entry));
    return out;
}

struct DownloadReader::Impl {
    DownloadKind kind = DownloadKind::Unknown;
    DownloadLimits limits;
    PositionedFile file;
    QList<DownloadEntry> entries;
    QList<UmodEntry> umodEntries; ///< for an installer: where each entry's bytes lie
    std::unique_ptr<Pass> pass;   ///< for an archive: the pass extraction goes on with
    qint64 unpackBudget = 0;

    bool listArchive(QString *error);
    bool listUmod(QString *error);
    bool listUz(QString *error);
    bool listPackage(const QString &localPath, QString *error);

    // A header of the pass, with the checks every pass makes; false at the end (error empty) or
    // on a failure (error set).
    bool nextHeader(Pass &pass, struct archive_entry **entry, QString *error) const;
    bool extractArchive(int index, const DownloadSink &sink, QString *error);
    bool extractSlice(qint64 offset, qint64 size, const DownloadSink &sink, QString *error);
    bool extractUz(const DownloadSink &sink, QString *error);
};

bool DownloadReader::Impl::nextHeader(Pass &pass, struct archive_entry **entry, QString *error) const
{
    struct archive *a = pass.archive.get();
    const int result = archive_read_next_header(a, entry);
    if (result == ARCHIVE_EOF) {
        setError(error, {});
        return false;
    }
    if (result < ARCHIVE_WARN) {
        setError(error, archive_read_has_encrypted_entries(a) > 0 ? refusal(QStringLiteral("it is encrypted"))
                                                                  : damaged(archiveError(a)));
        return false;
    }
    ++pass.index;
    pass.dataRead = false;
    // Decompressing the stream to skip entries is work too: bounded like the entries' sizes.
    if (archive_filter_bytes(a, 0) > unpackBudget) {
        setError(
            error,
            refusal(QStringLiteral("it unpacks to more than %1 times its size").arg(kMaxInstallExpansion)));
        return false;
    }
    return true;
}

bool DownloadReader::Impl::listArchive(QString *error)
{
    QString reason;
    pass = openPass(file, &reason);
    if (!pass) {
        setError(error, reason);
        return false;
    }
    qint64 listed = 0;
    struct archive_entry *header = nullptr;
    while (nextHeader(*pass, &header, &reason)) {
        DownloadEntry entry;
        entry.name = entryName(header);
        if (entries.size() >= limits.maxEntries) {
            setError(error, refusal(QStringLiteral("more than %1 files in it").arg(limits.maxEntries)));
            return false;
        }
        if (archive_entry_is_encrypted(header)) {
            setError(error, refusal(QStringLiteral("an encrypted file in it: ") + entry.name));
            return false;
        }
        entry.kind = entryKind(header);
        entry.size = archive_entry_size_is_set(header) ? qint64(archive_entry_size(header)) : -1;
        if (entry.size > limits.maxEntryBytes) {
            setError(
                error,
                refusal(QStringLiteral("a file larger than %1 in it: ").arg(bytesText(limits.maxEntryBytes)) +
                        entry.name));
            return false;
        }
        listed += std::max<qint64>(entry.size, 0);
        if (listed > unpackBudget) {
            setError(
                error,
                refusal(
                    QStringLiteral("it unpacks to more than %1 times its size").arg(kMaxInstallExpansion)));
            return false;
        }
        entries.append(entry);
        // Only the headers: the next one skips this entry's bytes.
        pass->dataRead = true;
    }
    if (!reason.isEmpty()) {
        setError(error, reason);
        return false;
    }
    return true;
}

bool DownloadReader::Impl::listUmod(QString *error)
{
    QString reason;
    std::optional<UmodArchive> umod = readUmod(file, &reason);
    if (!umod) {
        setError(error, damaged(reason));
        return false;
    }
    if (umod->entries.size() > limits.maxEntries) {
        setError(error, refusal(QStringLiteral("more than %1 files in it").arg(limits.maxEntries)));
        return false;
    }
    for (const UmodEntry &stored : std::as_const(umod->entries)) {
        // An entry outside the data or overlapping another is damage, and a name reaching out is
        // hostile: either way nothing of the installer is taken.
        if (!stored.isUsable()) {
            setError(error, damaged(stored.name + QStringLiteral(": ") + stored.problem));
            return false;
        }
        if (stored.size > limits.maxEntryBytes) {
            setError(
                error,
                refusal(QStringLiteral("a file larger than %1 in it: ").arg(bytesText(limits.maxEntryBytes)) +
                        stored.name));
            return false;
        }
        entries.append({stored.name, stored.size, Kind::File, true});
    }
    umodEntries = std::move(umod->entries);
    return true;
}

bool DownloadReader::Impl::listUz(QString *error)
{
    if (file.size() > limits.maxEntryBytes) {
        setError(
            error,
            refusal(
                QStringLiteral("a compressed package larger than %1").arg(bytesText(limits.maxEntryBytes))));
        return false;
    }
    QByteArray head(std::min(kHeadBytes, file.size()), Qt::Uninitialized);
    if (file.readAt(0, head.data(), head.size()) != head.size()) {
        setError(error, QStringLiteral("cannot be read: ") + file.errorString());
        return false;
    }
    QString reason;
    const std::optional<UzHeader> header = readUzHeader(head, &reason);
    if (!header) {
        setError(error, damaged(reason));
        return false;
    }
    entries.append({header->name, -1, Kind::File, false});
    return true;
}

bool DownloadReader::Impl::listPackage(const QString &localPath, QString *error)
{
    if (file.size() > limits.maxEntryBytes) {
        setError(error,
                 refusal(QStringLiteral("a package larger than %1").arg(bytesText(limits.maxEntryBytes))));
        return false;
    }
    entries.append({lastComponent(localPath), file.size(), Kind::File, false});
    return true;
}

bool DownloadReader::Impl::extractArchive(int index, const DownloadSink &sink, QString *error)
{
    const DownloadEntry &listedEntry = entries.at(index);
    QString reason;
    // Streaming formats read forwards only: a later entry goes on with the pass, an earlier one
    // starts again from the start.
    if (!pass || pass->index > index || (pass->index == index && pass->dataRead)) {
        pass = openPass(file, &reason);
        if (!pass) {
            setError(error, reason);
            return false;
        }
    }
    struct archive_entry *header = nullptr;
    while (pass->index < index) {
        if (!nextHeader(*pass, &header, &reason)) {
            pass.reset();
            setError(error, reason.isEmpty() ? damaged(QStringLiteral("it ends before ") + listedEntry.name)
                                             : reason);
            return false;
        }
    }
    if (header && (entryName(header) != listedEntry.name || entryKind(header) != listedEntry.kind)) {
        pass.reset();
        setError(error, damaged(QStringLiteral("it changed while it was read")));
        return false;
    }
    pass->dataRead = true;
    const qint64 limit =
        listedEntry.size >= 0 ? std::min(listedEntry.size, limits.maxEntryBytes) : limits.maxEntryBytes;
    QByteArray piece(kDownloadPieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(pass->archive.get(), piece.data(), size_t(piece.size()));
        if (got == 0)
            break;
        if (got < 0) {
            setError(error, archive_read_has_encrypted_entries(pass->archive.get()) > 0
                                ? refusal(QStringLiteral("an encrypted file in it: ") + listedEntry.name)
                                : damaged(archiveError(pass->archive.get())));
            pass.reset();
            return false;
        }
        // The header may lie: the bytes themselves are held to what it listed and to the limit.
        if (qint64(got) > limit - total) {
            pass.reset();
            setError(error, refusal(listedEntry.name + QStringLiteral(" holds more bytes than ") +
                                    (limit == listedEntry.size ? QStringLiteral("its header lists")
                                                               : bytesText(limits.maxEntryBytes))));
            return false;
        }
        total += got;
        if (!sink(QByteArrayView(piece.constData(), qsizetype(got)))) {
            setError(error, QStringLiteral("stopped"));
            return false;
        }
    }
    if (listedEntry.size >= 0 && total < listedEntry.size) {
        setError(error,
                 damaged(listedEntry.name + QStringLiteral(" holds fewer bytes than its header lists")));
        return false;
    }
    return true;
}

bool DownloadReader::Impl::extractSlice(qint64 offset, qint64 size, const DownloadSink &sink, QString *error)
{
    QByteArray piece(kDownloadPieceBytes, Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
        const qint64 length = std::min<qint64>(piece.size(), size - at);
        const qint64 got = file.readAt(offset + at, piece.data(), length);
        if (got < 0) {
            setError(error, QStringLiteral("cannot be read: ") + file.errorString());
            return false;
        }
        if (got != length) {
            setError(error, damaged(QStringLiteral("it became shorter while it was read")));
            return false;
        }
        at += got;
        if (!sink(QByteArrayView(piece.constData(), qsizetype(got)))) {
            setError(error, QStringLiteral("stopped"));
            return false;
        }
    }
    return true;
}

bool DownloadReader::Impl::extractUz(const DownloadSink &sink, QString *error)
{
    // Sized at open against the limit: the whole compressed file is decoded from memory.
    QByteArray input(file.size(), Qt::Uninitialized);
    const qint64 got = file.readAt(0, input.data(), input.size());
    if (got < 0) {
        setError(error, QStringLiteral("cannot be read: ") + file.errorString());
        return false;
    }
    input.truncate(qsizetype(got));
    bool stopped = false;
    qint64 total = 0;
    // The decoder's pieces are large: handed on in the pieces every other entry comes in.
    const UzSink pieces = [&](QByteArrayView output) {
        for (qsizetype at = 0; at < output.size(); at += kDownloadPieceBytes) {
            if (!sink(output.sliced(at, std::min<qsizetype>(kDownloadPieceBytes, output.size() - at)))) {
                stopped = true;
                return false;
            }
        }
        total += output.size();
        return true;
    };
    QString reason;
    if (!decodeUzTo(input, pieces, limits.maxEntryBytes, &reason)) {
        setError(error, stopped ? QStringLiteral("stopped") : damaged(reason));
        return false;
    }
    entries[0].size = total;
    return true;
}

std::optional<DownloadReader> DownloadReader::open(const QString &localPath, QString *error,
                                                   const DownloadLimits &limits)
{
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    if (!impl->file.open(localPath)) {
        setError(error, impl->file.error() == PositionedFile::Error::NotRegularFile
                            ? QStringLiteral("not a regular file")
                            : QStringLiteral("cannot be read: ") + impl->file.errorString());
        return std::nullopt;
    }
    const qint64 size = impl->file.size();
    QByteArray head(std::min(kHeadBytes, size), Qt::Uninitialized);
    QByteArray tail(std::min(kUmodFooterSize, size), Qt::Uninitialized);
    if (impl->file.readAt(0, head.data(), head.size()) != head.size() ||
        impl->file.readAt(size - tail.size(), tail.data(), tail.size()) != tail.size()) {
        setError(error, QStringLiteral("cannot be read: ") + impl->file.errorString());
        return std::nullopt;
    }
    impl->kind = downloadKind(lastComponent(localPath), head, tail);
    impl->unpackBudget =
        std::max(kMinUnpackBudget, size <= std::numeric_limits<qint64>::max() / kMaxInstallExpansion
                                       ? size * kMaxInstallExpansion
                                       : std::numeric_limits<qint64>::max());
    bool listed = false;
    switch (impl->kind) {
    case DownloadKind::Archive:
        listed = impl->listArchive(error);
        break;
    case DownloadKind::Umod:
        listed = impl->listUmod(error);
        break;
    case DownloadKind::Uz:
        listed = impl->listUz(error);
        break;
    case DownloadKind::Package:
        listed = impl->listPackage(localPath, error);
        break;
    case DownloadKind::Unknown:
        setError(error, QStringLiteral("not a download the program can read"));
        break;
    }
    if (!listed)
        return std::nullopt;
    return DownloadReader(std::move(impl));
}

DownloadReader::DownloadReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DownloadReader::DownloadReader(DownloadReader &&) noexcept = default;
DownloadReader &DownloadReader::operator=(DownloadReader &&) noexcept = default;
DownloadReader::~DownloadReader() = default;

DownloadKind DownloadReader::kind() const
{
    return m_impl->kind;
}

const QList<DownloadEntry> &DownloadReader::entries() const
{
    return m_impl->entries;
}

bool DownloadReader::extract(int index, const DownloadSink &sink, QString *error)
{
    if (index < 0 || index >= m_impl->entries.size()) {
        setError(error, QStringLiteral("no such entry"));
        return false;
    }
    const DownloadEntry &entry = m_impl->entries.at(index);
    if (entry.kind != Kind::File) {
        setError(error, refusal(entry.name + QStringLiteral(" is not a plain file")));
        return false;
    }
    switch (m_impl->kind) {
    case DownloadKind::Archive:
        return m_impl->extractArchive(index, sink, error);
    case DownloadKind::Umod: {
        const UmodEntry &stored = m_impl->umodEntries.at(index);
        return m_impl->extractSlice(stored.offset, stored.size, sink, error);
    }
    case DownloadKind::Uz:
        return m_impl->extractUz(sink, error);
    case DownloadKind::Package:
        return m_impl->extractSlice(0, entry.size, sink, error);
    case DownloadKind::Unknown:
        break;
    }
    setError(error, QStringLiteral("not a download the program can read"));
    return false;
}

} // namespace vx
