// The download reader: any file gives a listing or a reason, without a fault. A listing holds no
// more entries than the limit and no entry larger than it; an entry's bytes come in pieces of at
// most kDownloadPieceBytes and never pass what it lists or the limit, a whole extraction gives
// exactly what it lists, and extracting again, from a pass started again, gives the same bytes.
// A sink that stops stops the extraction. The first byte of an input picks the file's name (and
// so what its name says it is); the rest are its bytes. The file is removed as soon as it is
// opened: every pass reads the file the reader opened, never one found by name again.
#include "ArchiveReader.h"
#include "FuzzTarget.h"
#include "UmodWriter.h"
#include "UzWriter.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr vx::DownloadLimits kLimits{64, qint64(1) << 20};

const char *const kExtensions[] = {".zip", ".7z", ".tar.gz", ".umod", ".uz", ".unr"};
constexpr int kNames = int(std::size(kExtensions));

// A private folder for this process's input file, made once and removed at exit.
QByteArray g_folder;

void removeFolder()
{
    if (!g_folder.isEmpty())
        ::rmdir(g_folder.constData());
}

const QByteArray &folder()
{
    if (g_folder.isEmpty()) {
        // In memory where there is a memory file system: the file is written for every input.
        QByteArray base = QDir(QStringLiteral("/dev/shm")).exists() && ::access("/dev/shm", W_OK) == 0
                              ? QByteArray("/dev/shm")
                              : QFile::encodeName(QDir::tempPath());
        QByteArray pattern = base + "/vxp-fuzz-download-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        g_folder = pattern;
        std::atexit(removeFolder);
    }
    return g_folder;
}

/// Writes `bytes` to the process's input file under a name ending in `extension`.
QString writeInput(QByteArrayView bytes, const char *extension)
{
    const QByteArray path = folder() + "/Download" + extension;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        std::abort();
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, size_t(bytes.size() - at));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            std::abort();
        at += wrote;
    }
    ::close(fd);
    return QFile::decodeName(path);
}

struct Extracted {
    bool ok = false;
    qint64 bytes = 0;
    quint64 hash = 14695981039346656037ull;
};

// Extracts one entry, checking the pieces against the bounds as they come.
Extracted extract(vx::DownloadReader &reader, int index)
{
    const qint64 listed = reader.entries().at(index).size;
    const qint64 bound = listed >= 0 ? std::min(listed, kLimits.maxEntryBytes) : kLimits.maxEntryBytes;
    Extracted out;
    QString error;
    out.ok = reader.extract(
        index,
        [&](QByteArrayView piece) {
            if (piece.size() > vx::kDownloadPieceBytes)
                std::abort();
            out.bytes += piece.size();
            if (out.bytes > bound)
                std::abort();
            for (const char c : piece)
                out.hash = (out.hash ^ quint8(c)) * 1099511628211ull;
            return true;
        },
        &error);
    if (!out.ok && error.isEmpty())
        std::abort();
    const vx::DownloadEntry &entry = reader.entries().at(index);
    if (out.ok) {
        if (entry.kind != vx::DownloadEntry::Kind::File)
            std::abort();
        // A .uz learns its size from the whole decoding; an archive may not list one.
        if ((entry.size >= 0 || reader.kind() == vx::DownloadKind::Uz) && entry.size != out.bytes)
            std::abort();
    }
    return out;
}

void check(const QString &path)
{
    QString error;
    std::optional<vx::DownloadReader> reader = vx::DownloadReader::open(path, &error, kLimits);
    QFile::remove(path);
    if (!reader) {
        if (error.isEmpty())
            std::abort();
        return;
    }
    if (reader->kind() == vx::DownloadKind::Unknown)
        std::abort();
    const int count = int(reader->entries().size());
    if (count > kLimits.maxEntries)
        std::abort();
    for (const vx::DownloadEntry &entry : reader->entries()) {
        if (entry.size < -1 || entry.size > kLimits.maxEntryBytes)
            std::abort();
        if (entry.size == -1 && reader->kind() != vx::DownloadKind::Uz &&
            reader->kind() != vx::DownloadKind::Archive)
            std::abort();
    }

    // In order, as the installer takes them. A failed entry may cost a pass from the start, which
    // may unpack up to the reader's budget: a few are enough.
    std::vector<Extracted> first(static_cast<size_t>(count));
    int failures = 0;
    for (int i = 0; i < count && failures < 3; ++i) {
        first[size_t(i)] = extract(*reader, i);
        if (!first[size_t(i)].ok && reader->entries().at(i).kind == vx::DownloadEntry::Kind::File)
            ++failures;
    }
    if (reader->entries().size() != count)
        std::abort();

    // The last entry read again, then the first: a pass started again gives the same bytes.
    std::vector<int> read;
    for (int i = 0; i < count; ++i) {
        if (first[size_t(i)].ok)
            read.push_back(i);
    }
    if (!read.empty()) {
        for (const int i : {read.back(), read.front()}) {
            const Extracted again = extract(*reader, i);
            if (!again.ok || again.bytes != first[size_t(i)].bytes || again.hash != first[size_t(i)].hash)
                std::abort();
        }
    }

    // A sink that stops at its first piece stops the extraction.
    for (int i = 0; i < count; ++i) {
        if (!first[size_t(i)].ok || first[size_t(i)].bytes == 0)
            continue;
        int pieces = 0;
        QString stopped;
        if (reader->extract(
                i,
                [&pieces](QByteArrayView) {
                    ++pieces;
                    return false;
                },
                &stopped) ||
            pieces != 1 || stopped.isEmpty())
            std::abort();
        break;
    }

    // Out of range is refused, not read.
    QString outside;
    if (reader->extract(
            count, [](QByteArrayView) { return true; }, &outside) ||
        outside.isEmpty())
        std::abort();
    if (reader->extract(
            -1, [](QByteArrayView) { return true; }, &outside))
        std::abort();
}

struct ArchiveFile {
    QByteArray path;
    QByteArray bytes;
    mode_t type = AE_IFREG;
    QByteArray link; ///< a symbolic link's target
};

enum class Format { Zip, ZipStored, SevenZip, TarGz, Tar };

/// An archive written by libarchive, as the common tools write them.
QByteArray archiveOf(Format format, const QList<ArchiveFile> &files)
{
    struct archive *a = archive_write_new();
    int set = ARCHIVE_OK;
    switch (format) {
    case Format::Zip:
        set = archive_write_set_format_zip(a);
        break;
    case Format::ZipStored:
        set = archive_write_set_format_zip(a);
        if (set == ARCHIVE_OK)
            set = archive_write_set_options(a, "zip:compression=store");
        break;
    case Format::SevenZip:
        set = archive_write_set_format_7zip(a);
        break;
    case Format::TarGz:
        set = archive_write_set_format_pax_restricted(a);
        if (set == ARCHIVE_OK)
            set = archive_write_add_filter_gzip(a);
        break;
    case Format::Tar:
        set = archive_write_set_format_ustar(a);
        break;
    }
    QByteArray buffer(1 << 20, '\0');
    size_t used = 0;
    if (set != ARCHIVE_OK ||
        archive_write_open_memory(a, buffer.data(), size_t(buffer.size()), &used) != ARCHIVE_OK)
        std::abort();
    for (const ArchiveFile &file : files) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.path.constData());
        archive_entry_set_filetype(entry, file.type);
        archive_entry_set_perm(entry, file.type == AE_IFDIR ? 0755 : 0644);
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (file.type == AE_IFLNK)
            archive_entry_set_symlink(entry, file.link.constData());
        archive_entry_set_size(entry, file.type == AE_IFREG ? file.bytes.size() : 0);
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            std::abort();
        if (file.type == AE_IFREG && !file.bytes.isEmpty() &&
            archive_write_data(a, file.bytes.constData(), size_t(file.bytes.size())) != file.bytes.size())
            std::abort();
        archive_entry_free(entry);
    }
    if (archive_write_close(a) != ARCHIVE_OK)
        std::abort();
    archive_write_free(a);
    buffer.truncate(qsizetype(used));
    return buffer;
}

/// Bytes like a map's: the package tag, then names, numbers and runs.
QByteArray mapLike(int size)
{
    QByteArray bytes("\xC1\x83\x2A\x9E\x45\x00\x00\x00", 8);
    for (int i = 0; bytes.size() < size; ++i) {
        bytes += "LevelInfo" + QByteArray::number(i % 13) + '\0';
        bytes += QByteArray(i % 5 * 3, char(i));
    }
    bytes.truncate(size);
    return bytes;
}

QByteArray named(int extension, const QByteArray &bytes)
{
    return char(extension) + bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char *extension = kExtensions[data[0] % kNames];
    check(
        writeInput(QByteArrayView(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)), extension));
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    using namespace vx::test;
    const QByteArray map = mapLike(3000);
    const QByteArray readme("DM-Seed: a small arena.\r\nPut it in Maps.\r\n");
    const QList<ArchiveFile> files = {{"Maps/DM-Seed.unr", map, AE_IFREG, {}},
                                      {"Help/ReadMe.txt", readme, AE_IFREG, {}}};
    const QList<ArchiveFile> mixed = {{"Maps/", {}, AE_IFDIR, {}},
                                      {"Maps/DM-Seed.unr", map, AE_IFREG, {}},
                                      {"Maps/DM-Link.unr", {}, AE_IFLNK, "DM-Seed.unr"},
                                      {"Textures/Empty.utx", {}, AE_IFREG, {}},
                                      {"ReadMe.txt", readme, AE_IFREG, {}}};
    std::vector<QByteArray> seeds = {
        named(0, archiveOf(Format::Zip, files)),      named(0, archiveOf(Format::ZipStored, mixed)),
        named(1, archiveOf(Format::SevenZip, files)), named(2, archiveOf(Format::TarGz, files)),
        named(2, archiveOf(Format::Tar, mixed)),
    };

    UmodPlan umod;
    umod.files = {{QStringLiteral("Maps\\DM-Seed.unr"), map, 0},
                  {QStringLiteral("Help\\ReadMe.txt"), readme, 0}};
    seeds.push_back(named(3, writeUmod(umod).bytes));
    seeds.push_back(named(4, writeUz(map, QStringLiteral("DM-Seed.unr"))));
    seeds.push_back(named(4, writeUz(readme, QStringLiteral("ReadMe.txt"), vx::kUzSignature)));
    seeds.push_back(named(5, map));
    return seeds;
}
