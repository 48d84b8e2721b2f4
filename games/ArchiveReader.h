#pragma once

#include "InstallPlan.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reading what players download, whatever it is: an archive (zip, 7z, rar, tar, compressed or
// not), a .umod installer, a .uz compressed package or a bare package. One reader lists the
// entries and hands each entry's bytes over in pieces, every count and size bounded, so that the
// installer can plan from the listing and write from the pieces.
namespace vx {

/// What a downloaded file is.
enum class DownloadKind { Archive, Umod, Uz, Package, Unknown };

/// What the file name alone says (its extension, in any case).
DownloadKind downloadKindOfName(const QString &fileName);
/// What the file's first bytes (`head`, a few hundred will do) and last 20 bytes (`tail`) say,
/// else what its name says: the bytes win when they tell.
DownloadKind downloadKind(const QString &fileName, QByteArrayView head, QByteArrayView tail = {});

/// One entry of a download, as the installer's plan takes it.
struct DownloadEntry {
    using Kind = InstallEntry::Kind;
    /// As stored: the path inside an archive, "System\\Foo.u" in an installer, the stored name of
    /// a .uz, the file's own name for a bare package.
    QString name;
    /// Uncompressed, in bytes; -1 when unknown (a .uz before it was decoded).
    qint64 size = -1;
    Kind kind = Kind::File;
    /// It comes from a .umod, whose System folder is the game's own.
    bool fromUmod = false;

    bool operator==(const DownloadEntry &other) const = default;
};

InstallEntry toInstallEntry(const DownloadEntry &entry);
QList<InstallEntry> toInstallEntries(const QList<DownloadEntry> &entries);

/// The bounds a reader keeps; tests lower them.
struct DownloadLimits {
    qint64 maxEntries = kMaxInstallEntries;
    qint64 maxEntryBytes = kMaxInstallEntryBytes;
};

/// Receives an entry's bytes in order, in pieces of at most kDownloadPieceBytes. Returns false to
/// stop.
using DownloadSink = std::function<bool(QByteArrayView)>;
inline constexpr qint64 kDownloadPieceBytes = 64 * 1024;

/// A download opened for reading. The file is opened once, as a regular file, and every pass over
/// it reads that same opened file.
class DownloadReader {
public:
    /// Opens and lists a local file. Nullopt, with the reason in `error`, when it cannot be read,
    /// is no download the program knows, is damaged, encrypted, or lists more than the limits.
    static std::optional<DownloadReader> open(const QString &localPath, QString *error = nullptr,
                                              const DownloadLimits &limits = {});

    DownloadReader(DownloadReader &&) noexcept;
    DownloadReader &operator=(DownloadReader &&) noexcept;
    ~DownloadReader();

    DownloadKind kind() const;
    /// The entries in the download's order; a .uz's size is known once it was extracted whole.
    const QList<DownloadEntry> &entries() const;

    /// Hands the bytes of the file entry `index` to `sink`. False, with the reason, when the entry
    /// is no file, cannot be read, holds more bytes than listed or than the limit (the sink never
    /// gets those) or fewer than listed, or the sink stopped. The sink may have had some bytes before
    /// a failure: they must then be thrown away.
    bool extract(int index, const DownloadSink &sink, QString *error = nullptr);

private:
    struct Impl;
    explicit DownloadReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace vx
