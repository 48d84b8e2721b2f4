#pragma once

#include "PositionedFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The map library's index: what was read from each map file, kept on disk between runs so that a
// second opening reads only the files that changed.
//
// The file, little-endian throughout (see MapIndex.cpp for the layout): a 28-byte header (magic
// "VXMAPIDX", version, CRC-32 of the rest, three counts), the folders of the paths, the names of
// the packages maps need, each once, then one record per map. Strings are a 16-bit length and
// the bytes; paths keep their exact bytes. Every table is sorted and holds nothing unused, so one
// index has exactly one file and parse() refuses anything else as damaged.
namespace vx {

/// What the index keeps of one map file.
struct IndexedMap {
    qint64 size = 0;
    qint64 modifiedNs = 0; ///< the file's modification time, nanoseconds since the epoch
    bool readable = false; ///< the reader took it for a map package
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> idealPlayers;
    QStringList needs; ///< the packages it imports, as the reader gave them
    QString guid;      ///< "%08X%08X%08X%08X", empty when unknown
    friend bool operator==(const IndexedMap &, const IndexedMap &) = default;
};

/// CRC-32 (the IEEE polynomial, as zlib computes it): what the index file's header carries of
/// the bytes after it.
quint32 mapIndexChecksum(QByteArrayView bytes);

class MapIndex {
    struct StoredFolder;

public:
    /// Bounds of the file, and of what insert() keeps.
    static constexpr qsizetype kMaxEntries = 1'000'000;
    static constexpr qsizetype kMaxNeedNames = 1'000'000; ///< different package names over all maps
    static constexpr qsizetype kMaxFieldBytes = 4096;     ///< a folder, a file name, a text, a need, a GUID
    static constexpr qsizetype kMaxNeeds = 4096;          ///< per map
    static constexpr qsizetype kMaxFileBytes = qsizetype(256) << 20;
    static constexpr quint32 kVersion = 1;

    /// The index file of this user: $XDG_CACHE_HOME/VantorixPro/maps.index (~/.cache when unset or
    /// relative).
    static QString defaultPath();
    /// Reads an index file. A missing file gives an empty index; a damaged or foreign one (wrong
    /// magic or version, cut short, counts past the data, more than the bounds), or anything but a
    /// regular file, an empty index with wasDamaged() true. Never blocks on a FIFO or a device.
    static MapIndex load(const QString &localPath);

    /// The entry of a file when it still has this size and time; nothing when it changed or is
    /// unknown.
    std::optional<IndexedMap> find(const QString &localPath, qint64 size, qint64 modifiedNs) const;
    /// True when find() would find the entry, without making it.
    bool holds(const QString &localPath, qint64 size, qint64 modifiedNs) const;
    /// The entry of a path whatever its file is like now: what to show until the file is looked at.
    std::optional<IndexedMap> findAny(const QString &localPath) const;
    /// Keeps an entry, replacing the path's old one. An entry past the bounds (a path whose folder
    /// or name, or a text, need or GUID longer than kMaxFieldBytes in UTF-8, more than kMaxNeeds
    /// needs, the kMaxEntries-th and later new path) or a path no file name decodes to is not
    /// kept, and the path's old entry goes: the file is simply read again next time.
    void insert(const QString &localPath, IndexedMap entry);
    /// An entry made ready to be kept, with everything insert() does that needs no index: readers
    /// prepare what they read on their own and hold the index only to insert it.
    struct Prepared {
        QString path;
        bool keep = false; ///< false: the entry is past the bounds, and insert() removes the path's
        qint64 size = 0;
        qint64 modifiedNs = 0;
        QByteArray bytes; ///< the path's bytes, then the record's flags, texts and GUID
        quint32 folderBytes = 0;
        quint32 pathBytes = 0;
        QStringList needs;
    };
    static Prepared prepare(const QString &localPath, IndexedMap entry);
    void insert(Prepared entry);
    /// Room for this many more entries inserted, so that thousands in a row do not grow it step by
    /// step.
    void reserve(qsizetype more);
    void remove(const QString &localPath);
    qsizetype count() const { return m_storedLeft + m_added.size(); }

    /// A record of the file read that still holds the path: read where it lies, so a copy of the
    /// index taken when it was loaded can serve thousands of rows without an entry made for each.
    std::optional<quint32> storedRecord(const QString &localPath) const { return stored(localPath); }
    /// Finds the records of many paths in a row. Paths of a few folders, each folder's in about
    /// the file's order (by name), cost about one comparison each. Finds what storedRecord finds.
    class StoredFinder {
    public:
        explicit StoredFinder(const MapIndex &index) : m_index(index) {}
        std::optional<quint32> find(const QString &localPath);

    private:
        struct Folder {
            QString text; ///< up to and with its last "/"
            const StoredFolder *stored = nullptr;
            quint32 next = 0; ///< the record after the last one found in it
        };
        const MapIndex &m_index;
        std::vector<Folder> m_folders;
        QByteArray m_name;
    };

    /// The entry a storedRecord() holds. Every record with the same needs gives the same list.
    IndexedMap storedEntry(quint32 record) const;
    /// The size and modification time of a storedRecord(), without the rest.
    FileStamp storedStamp(quint32 record) const;
    /// Entries kept since the file was read (findAny finds them, storedRecord does not).
    qsizetype addedCount() const { return m_added.size(); }
    /// True when load() found a file it could not use.
    bool wasDamaged() const { return m_damaged; }

    /// The bytes of the index file: the same index always gives the same bytes. May be longer
    /// than kMaxFileBytes, which save() then refuses.
    QByteArray serialize() const;
    /// The reverse, bounded: nothing in the bytes can make it allocate or loop past the bounds.
    /// Nullopt for anything damaged or foreign.
    static std::optional<MapIndex> parse(QByteArrayView bytes);

    /// Writes the whole index atomically (a new file in the same folder, renamed over the name),
    /// making its folder and any missing folder above it (mode 0700) first, so that two programs
    /// writing at once never leave a damaged file (the last one's stands). Not synced: a file a
    /// crash cut short fails its checksum and is read as damaged. False with the reason when it
    /// could not be written.
    bool save(const QString &localPath, QString *error = nullptr) const;

private:
    /// An entry kept since the file was read.
    struct Record {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        /// The path's bytes as the file keeps them, then the entry as the file's record holds it
        /// after the two numbers: flags, texts, GUID and the needs as indices into m_needNames.
        QByteArray bytes;
        quint32 folderBytes = 0; ///< of the path: its folder, up to and with its last "/"
        quint32 pathBytes = 0;
        QByteArrayView folder() const { return QByteArrayView(bytes).first(folderBytes); }
        QByteArrayView name() const { return QByteArrayView(bytes).sliced(folderBytes, pathBytes - folderBytes); }
        QByteArrayView packed() const { return QByteArrayView(bytes).sliced(pathBytes); }
    };
    /// A folder of the file read, as offsets into it, with the range of its records.
    struct StoredFolder {
        quint32 at = 0;
        quint32 size = 0;
        quint32 first = 0;
        quint32 end = 0;
    };

    static std::optional<MapIndex> parseFile(QByteArray bytes);
    /// `needs`: the record's list of needs when it is made already.
    IndexedMap unpack(qint64 size, qint64 modifiedNs, QByteArrayView packed,
                      const QStringList *needs = nullptr) const;
    QByteArrayView storedName(quint32 record) const;
    QByteArrayView storedTail(quint32 record) const;
    /// The record of the file read that holds the path and was not replaced since.
    std::optional<quint32> stored(const QString &localPath) const;
    /// The folder of the file read with these bytes (ending in "/").
    const StoredFolder *storedFolder(QByteArrayView folder) const;
    /// The record of the folder with this name, dropped or not.
    std::optional<quint32> recordIn(const StoredFolder &folder, QByteArrayView name) const;
    void dropStored(const QString &localPath);
    void indexNeedNames();
    quint32 needId(const QByteArray &name);

    // The file read stays whole and its records are read where they lie: a library of thousands
    // of maps costs one block and an offset a map, and opens without building a table.
    QByteArray m_file;
    std::vector<StoredFolder> m_storedFolders; ///< in the file's order, which is by bytes
    std::vector<quint32> m_storedAt;           ///< where each record of the file begins
    std::vector<quint32> m_storedNeedList;     ///< each record's list in m_storedNeeds
    std::vector<QStringList> m_storedNeeds;    ///< each different list of needs of the file, once
    std::vector<bool> m_dropped;               ///< its records replaced or removed since
    qsizetype m_storedLeft = 0;                ///< its records not dropped
    // Kept side by side, so that a save walks them in a row; a removed one stays empty
    // (pathBytes 0) until the rest are packed again.
    std::vector<Record> m_addedRecords;
    QHash<QString, quint32> m_added; ///< where each path's is in m_addedRecords
    void dropAdded(const QString &localPath);
    /// Every package name an entry needs, each once; records refer to them by index. The file's
    /// own come first, in its order.
    std::vector<QString> m_needNames;
    QHash<QByteArray, quint32> m_needIds; ///< by their bytes; built on the first insert after a parse
    QHash<QString, quint32> m_needIdsByText; ///< the same, for the texts inserted so far
    /// The ids of each list of needs inserted, by where its names lie.
    struct ListIds {
        QStringList needs;
        std::vector<quint32> ids;
    };
    QHash<const QString *, ListIds> m_idsOfList;
    std::vector<quint32> m_unsharedIds; ///< those of the last list not shared
    /// The ids of a list's names, new names numbered; nullptr when they would pass kMaxNeedNames.
    const std::vector<quint32> *needIdsOf(const QStringList &needs);
    bool m_damaged = false;
};

} // namespace vx
