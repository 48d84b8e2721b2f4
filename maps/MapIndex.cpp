#include "MapIndex.h"

#include "FileNames.h"
#include "Files.h"
#include "PositionedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

// The index file, every number little-endian, every string a u16 length and its bytes:
//
//   0   8   magic "VXMAPIDX"
//   8   u32 version (1)
//   12  u32 CRC-32 of every byte from offset 16 to the end
//   16  u32 folders F, u32 package names N, u32 records E
//   28  F folders: empty or ending in "/", in increasing byte order
//       N package names, in increasing byte order
//       E records, in increasing order of (folder, name):
//         u32 folder, string name (no "/"), i64 size, i64 modification time in ns
//         u8 flags: 1 readable, 2 title, 4 author, 8 ideal players, 16 GUID as four u32,
//            32 GUID as a string (one that is not 32 upper-case hex digits)
//         the title, author and ideal players that are flagged, then the GUID
//         u16 needs, each a u32 index into the package names
//
// A path is its folder's bytes followed by its name's (split after the last "/"); the texts are
// kept as encodeFileName gives them, so any text comes back exactly. Every folder and package name
// is used, nothing is repeated and nothing follows the last record: one index, one file.
namespace vx {

namespace {

constexpr QByteArrayView kMagic = "VXMAPIDX";
constexpr qsizetype kHeaderBytes = 28;
constexpr qsizetype kChecksumFrom = 16;
constexpr qsizetype kMinRecordBytes = 4 + 2 + 8 + 8 + 1 + 2;
constexpr qsizetype kGuidDigits = 32;

enum Flag : quint8 {
    Readable = 0x01,
    HasTitle = 0x02,
    HasAuthor = 0x04,
    HasIdealPlayers = 0x08,
    GuidNumbers = 0x10,
    GuidText = 0x20,
    KnownFlags = 0x3F,
};

// Reads what a file or a record holds, every read checked against the end: past it, every later
// read gives zeros and ok() turns false for good.
class Reader {
public:
    explicit Reader(QByteArrayView bytes, qsizetype at = 0) : m_bytes(bytes), m_at(at) {}

    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    qsizetype left() const { return m_bytes.size() - m_at; }
    void fail() { m_ok = false; }

    quint8 u8() { return take(1) ? quint8(m_bytes[m_at - 1]) : 0; }
    quint16 u16() { return take(2) ? qFromLittleEndian<quint16>(m_bytes.data() + m_at - 2) : 0; }
    quint32 u32() { return take(4) ? qFromLittleEndian<quint32>(m_bytes.data() + m_at - 4) : 0; }
    qint64 i64() { return take(8) ? qFromLittleEndian<qint64>(m_bytes.data() + m_at - 8) : 0; }
    QByteArrayView string()
    {
        const quint16 length = u16();
        if (length > MapIndex::kMaxFieldBytes) {
            fail();
            return {};
        }
        return take(length) ? m_bytes.sliced(m_at - length, length) : QByteArrayView();
    }

private:
    bool take(qsizetype n)
    {
        if (!m_ok || left() < n) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// Appended in place: a record is made of a few small numbers and strings.
template <typename Number> void putNumber(QByteArray &out, Number value)
{
    const qsizetype at = out.size();
    out.resize(at + qsizetype(sizeof(Number)));
    qToLittleEndian(value, out.data() + at);
}

void putU16(QByteArray &out, quint16 value)
{
    putNumber(out, value);
}

void putU32(QByteArray &out, quint32 value)
{
    putNumber(out, value);
}

void putString(QByteArray &out, QByteArrayView bytes)
{
    putU16(out, quint16(bytes.size()));
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four numbers of a GUID written as the reader writes it; nothing for any other text.
std::optional<std::array<quint32, 4>> guidNumbers(QByteArrayView text)
{
    if (text.size() != kGuidDigits)
        return std::nullopt;
    std::array<quint32, 4> numbers{};
    for (qsizetype i = 0; i < kGuidDigits; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        numbers[size_t(i / 8)] = (numbers[size_t(i / 8)] << 4) | quint32(digit);
    }
    return numbers;
}

QString guidText(const std::array<quint32, 4> &numbers)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text(kGuidDigits, Qt::Uninitialized);
    QChar *out = text.data();
    for (const quint32 number : numbers) {
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = QLatin1Char(kDigits[(number >> shift) & 0xF]);
    }
    return text;
}

// The rest of a record after its two numbers, checked: flags, texts, GUID and needs, the needs'
// indices below `needNames` and marked as used. False when it is damaged.
bool checkRecordTail(Reader &reader, quint32 needNames, std::vector<bool> &used)
{
    const quint8 flags = reader.u8();
    if ((flags & ~KnownFlags) || ((flags & GuidNumbers) && (flags & GuidText)))
        return false;
    for (const Flag text : {HasTitle, HasAuthor, HasIdealPlayers}) {
        if (flags & text)
            reader.string();
    }
    if (flags & GuidNumbers) {
        reader.i64();
        reader.i64();
    } else if (flags & GuidText) {
        const QByteArrayView guid = reader.string();
        if (guid.isEmpty() || guidNumbers(guid)) // those are kept as numbers
            return false;
    }
    const quint16 needs = reader.u16();
    if (needs > MapIndex::kMaxNeeds || reader.left() < qsizetype(needs) * 4)
        return false;
    for (quint16 i = 0; i < needs; ++i) {
        const quint32 need = reader.u32();
        if (need >= needNames)
            return false;
        used[need] = true;
    }
    return reader.ok();
}

// Where a kept record's needs begin: past its flags, texts and GUID.
qsizetype needsOffset(QByteArrayView packed)
{
    Reader reader(packed);
    const quint8 flags = reader.u8();
    for (const Flag text : {HasTitle, HasAuthor, HasIdealPlayers, GuidText}) {
        if (flags & text)
            reader.string();
    }
    if (flags & GuidNumbers) {
        reader.i64();
        reader.i64();
    }
    return reader.at();
}

// Strictly after, by bytes.
bool isAfter(QByteArrayView later, QByteArrayView earlier)
{
    return later.compare(earlier) > 0;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// An ASCII text's bytes, written at `out`: the file keeps such a text as it is.
void narrowAscii(QStringView text, char *out)
{
    std::transform(text.begin(), text.end(), out, [](QChar c) { return char(c.unicode()); });
}

// A path's bytes as the file keeps them, into `out` (an ASCII path without a new block). False
// for a text no file name decodes to: it is no path of the file, nor could it be found again.
bool pathBytes(const QString &localPath, QByteArray &out)
{
    if (isAscii(localPath)) {
        out.resize(localPath.size());
        narrowAscii(localPath, out.data());
        return true;
    }
    out = encodeFileName(localPath);
    return decodeFileName(out) == localPath;
}

// The position after a path's last "/": its folder before, its name after.
qsizetype folderEnd(QByteArrayView path)
{
    return path.lastIndexOf('/') + 1;
}

} // namespace

quint32 mapIndexChecksum(QByteArrayView bytes)
{
    uLong crc = ::crc32(0, nullptr, 0);
    // zlib takes at most 4 GiB at once.
    for (qsizetype at = 0; at < bytes.size();) {
        const uInt length = uInt(std::min<qsizetype>(bytes.size() - at, qsizetype(1) << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(bytes.data() + at), length);
        at += length;
    }
    return quint32(crc);
}

QString MapIndex::defaultPath()
{
    QString cache = decodeFileName(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/VantorixPro/maps.index"));
}

MapIndex MapIndex::load(const QString &localPath)
{
    MapIndex damaged;
    damaged.m_damaged = true;
    PositionedFile file;
    if (!file.open(localPath)) {
        const bool missing = file.error() == PositionedFile::Error::System &&
                             (file.errorNumber() == ENOENT || file.errorNumber() == ENOTDIR);
        return missing ? MapIndex() : damaged;
    }
    if (file.size() > kMaxFileBytes)
        return damaged;
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    if (file.readAt(0, bytes.data(), bytes.size()) != bytes.size())
        return damaged;
    std::optional<MapIndex> index = parseFile(std::move(bytes));
    return index ? std::move(*index) : damaged;
}

std::optional<MapIndex> MapIndex::parse(QByteArrayView bytes)
{
    if (bytes.size() < kHeaderBytes || bytes.size() > kMaxFileBytes || !bytes.startsWith(kMagic))
        return std::nullopt;
    return parseFile(bytes.toByteArray());
}

std::optional<MapIndex> MapIndex::parseFile(QByteArray file)
{
    const QByteArrayView bytes = file;
    if (bytes.size() < kHeaderBytes || bytes.size() > kMaxFileBytes || !bytes.startsWith(kMagic))
        return std::nullopt;
    Reader reader(bytes, kMagic.size());
    if (reader.u32() != kVersion || reader.u32() != mapIndexChecksum(bytes.sliced(kChecksumFrom)))
        return std::nullopt;
    const quint32 folders = reader.u32();
    const quint32 needNames = reader.u32();
    const quint32 records = reader.u32();
    // Every count is checked against the bytes that remain before anything is reserved for it.
    if (folders > kMaxEntries || needNames > kMaxNeedNames || records > kMaxEntries ||
        qsizetype(folders) * 2 + qsizetype(needNames) * 2 + qsizetype(records) * kMinRecordBytes >
            reader.left())
        return std::nullopt;

    std::vector<QByteArrayView> folderBytes;
    folderBytes.reserve(folders);
    for (quint32 i = 0; i < folders; ++i) {
        const QByteArrayView folder = reader.string();
        if (!reader.ok() || (!folder.isEmpty() && !folder.endsWith('/')) ||
            (i > 0 && !isAfter(folder, folderBytes.back())))
            return std::nullopt;
        folderBytes.push_back(folder);
    }

    MapIndex index;
    index.m_needNames.reserve(needNames);
    QByteArrayView previousNeed;
    for (quint32 i = 0; i < needNames; ++i) {
        const QByteArrayView need = reader.string();
        if (!reader.ok() || (i > 0 && !isAfter(need, previousNeed)))
            return std::nullopt;
        index.m_needNames.push_back(decodeFileName(need));
        previousNeed = need;
    }

    std::vector<bool> needUsed(needNames, false);
    index.m_storedFolders.resize(folders);
    for (quint32 i = 0; i < folders; ++i) {
        index.m_storedFolders[i].at = quint32(folderBytes[i].data() - bytes.data());
        index.m_storedFolders[i].size = quint32(folderBytes[i].size());
    }
    index.m_storedAt.reserve(records);
    index.m_storedNeedList.reserve(records);
    QHash<QByteArrayView, quint32> needLists; ///< by the bytes of the ids
    quint32 previousFolder = 0;
    QByteArrayView previousName;
    for (quint32 i = 0; i < records; ++i) {
        const qsizetype recordAt = reader.at();
        const quint32 folder = reader.u32();
        const QByteArrayView name = reader.string();
        if (!reader.ok() || folder >= folders || name.contains('/'))
            return std::nullopt;
        if (i > 0 && (folder < previousFolder || (folder == previousFolder && !isAfter(name, previousName))))
            return std::nullopt;
        previousFolder = folder;
        previousName = name;
        StoredFolder &stored = index.m_storedFolders[folder];
        if (stored.first == stored.end)
            stored.first = i;
        stored.end = i + 1;
        reader.i64();
        reader.i64();
        const qsizetype tailAt = reader.at();
        if (!checkRecordTail(reader, needNames, needUsed))
            return std::nullopt;
        index.m_storedAt.push_back(quint32(recordAt));
        // Thousands of maps need the same few packages in the same order: each list is made once.
        const QByteArrayView tail = bytes.sliced(tailAt, reader.at() - tailAt);
        const QByteArrayView needs = tail.sliced(needsOffset(tail));
        auto known = needLists.constFind(needs);
        if (known == needLists.constEnd()) {
            Reader ids(needs);
            QStringList list;
            for (quint16 n = ids.u16(); n > 0; --n)
                list.append(index.m_needNames[ids.u32()]);
            known = needLists.insert(needs, quint32(index.m_storedNeeds.size()));
            index.m_storedNeeds.push_back(std::move(list));
        }
        index.m_storedNeedList.push_back(*known);
    }
    const bool everyFolderUsed = std::all_of(index.m_storedFolders.begin(), index.m_storedFolders.end(),
                                             [](const StoredFolder &folder) { return folder.end > 0; });
    if (reader.left() != 0 || !everyFolderUsed ||
        std::find(needUsed.begin(), needUsed.end(), false) != needUsed.end())
        return std::nullopt;
    index.m_dropped.assign(records, false);
    index.m_storedLeft = records;
    index.m_file = std::move(file);
    return index;
}

QByteArrayView MapIndex::storedName(quint32 record) const
{
    const qsizetype at = m_storedAt[record] + 4;
    const quint16 length = qFromLittleEndian<quint16>(m_file.constData() + at);
    return QByteArrayView(m_file.constData() + at + 2, length);
}

// A record's two numbers and what follows them up to the next record.
QByteArrayView MapIndex::storedTail(quint32 record) const
{
    const QByteArrayView name = storedName(record);
    const qsizetype from = name.data() + name.size() - m_file.constData();
    const qsizetype end = record + 1 < m_storedAt.size() ? m_storedAt[record + 1] : m_file.size();
    return QByteArrayView(m_file).sliced(from, end - from);
}

std::optional<quint32> MapIndex::stored(const QString &localPath) const
{
    if (m_storedLeft == 0)
        return std::nullopt;
    // Thousands of lookups in a row: an ASCII path is narrowed into the thread's own buffer.
    static thread_local QByteArray scratch;
    if (!pathBytes(localPath, scratch))
        return std::nullopt;
    const QByteArrayView bytes(scratch);
    const qsizetype split = folderEnd(bytes);
    const StoredFolder *folder = storedFolder(bytes.first(split));
    const std::optional<quint32> record = folder ? recordIn(*folder, bytes.sliced(split)) : std::nullopt;
    return record && !m_dropped[*record] ? record : std::nullopt;
}

const MapIndex::StoredFolder *MapIndex::storedFolder(QByteArrayView folder) const
{
    const auto folderOf = [this](const StoredFolder &stored) {
        return QByteArrayView(m_file.constData() + stored.at, stored.size);
    };
    const auto place = std::lower_bound(
        m_storedFolders.begin(), m_storedFolders.end(), folder,
        [&](const StoredFolder &stored, QByteArrayView wanted) { return folderOf(stored).compare(wanted) < 0; });
    return place != m_storedFolders.end() && folderOf(*place) == folder ? &*place : nullptr;
}

std::optional<quint32> MapIndex::recordIn(const StoredFolder &folder, QByteArrayView name) const
{
    quint32 low = folder.first, high = folder.end;
    while (low < high) {
        const quint32 middle = low + (high - low) / 2;
        const int order = storedName(middle).compare(name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

std::optional<quint32> MapIndex::StoredFinder::find(const QString &localPath)
{
    const MapIndex &index = m_index;
    if (index.m_storedLeft == 0)
        return std::nullopt;
    const qsizetype split = localPath.lastIndexOf(QLatin1Char('/')) + 1;
    const QStringView folderText = QStringView(localPath).first(split);
    const QStringView nameText = QStringView(localPath).sliced(split);
    if (!isAscii(nameText))
        return index.stored(localPath);
    auto folder = std::find_if(m_folders.begin(), m_folders.end(),
                               [&](const Folder &known) { return known.text == folderText; });
    if (folder == m_folders.end()) {
        if (!isAscii(folderText))
            return index.stored(localPath);
        const StoredFolder *stored = index.storedFolder(folderText.toLatin1());
        m_folders.push_back({folderText.toString(), stored, stored ? stored->first : 0});
        folder = m_folders.end() - 1;
    }
    if (!folder->stored)
        return std::nullopt;
    m_name.resize(nameText.size());
    narrowAscii(nameText, m_name.data());
    // Most often the record after the last one found in the folder.
    std::optional<quint32> record = folder->next;
    if (*record >= folder->stored->end || index.storedName(*record) != QByteArrayView(m_name))
        record = index.recordIn(*folder->stored, m_name);
    if (!record)
        return std::nullopt;
    folder->next = *record + 1;
    return index.m_dropped[*record] ? std::nullopt : record;
}

void MapIndex::dropStored(const QString &localPath)
{
    if (const std::optional<quint32> record = stored(localPath)) {
        m_dropped[*record] = true;
        --m_storedLeft;
    }
}

std::optional<IndexedMap> MapIndex::find(const QString &localPath, qint64 size, qint64 modifiedNs) const
{
    std::optional<IndexedMap> map = findAny(localPath);
    if (!map || map->size != size || map->modifiedNs != modifiedNs)
        return std::nullopt;
    return map;
}

bool MapIndex::holds(const QString &localPath, qint64 size, qint64 modifiedNs) const
{
    if (!m_added.isEmpty()) {
        if (const auto it = m_added.constFind(localPath); it != m_added.constEnd()) {
            const Record &added = m_addedRecords[*it];
            return added.size == size && added.modifiedNs == modifiedNs;
        }
    }
    const std::optional<quint32> record = stored(localPath);
    if (!record)
        return false;
    Reader reader(storedTail(*record));
    return reader.i64() == size && reader.i64() == modifiedNs;
}

std::optional<IndexedMap> MapIndex::findAny(const QString &localPath) const
{
    if (!m_added.isEmpty()) {
        if (const auto it = m_added.constFind(localPath); it != m_added.constEnd()) {
            const Record &added = m_addedRecords[*it];
            return unpack(added.size, added.modifiedNs, added.packed());
        }
    }
    const std::optional<quint32> record = stored(localPath);
    if (!record)
        return std::nullopt;
    return storedEntry(*record);
}

FileStamp MapIndex::storedStamp(quint32 record) const
{
    Reader reader(storedTail(record));
    const qint64 size = reader.i64();
    return FileStamp{size, reader.i64()};
}

IndexedMap MapIndex::storedEntry(quint32 record) const
{
    const QByteArrayView tail = storedTail(record);
    Reader reader(tail);
    const qint64 size = reader.i64();
    const qint64 modifiedNs = reader.i64();
    return unpack(size, modifiedNs, tail.sliced(16), &m_storedNeeds[m_storedNeedList[record]]);
}

IndexedMap MapIndex::unpack(qint64 size, qint64 modifiedNs, QByteArrayView packed, const QStringList *needs) const
{
    IndexedMap map;
    map.size = size;
    map.modifiedNs = modifiedNs;
    Reader reader(packed);
    const quint8 flags = reader.u8();
    map.readable = flags & Readable;
    if (flags & HasTitle)
        map.title = decodeFileName(reader.string());
    if (flags & HasAuthor)
        map.author = decodeFileName(reader.string());
    if (flags & HasIdealPlayers)
        map.idealPlayers = decodeFileName(reader.string());
    if (flags & GuidNumbers)
        map.guid = guidText({reader.u32(), reader.u32(), reader.u32(), reader.u32()});
    else if (flags & GuidText)
        map.guid = decodeFileName(reader.string());
    if (needs) {
        map.needs = *needs;
        return map;
    }
    const quint16 count = reader.u16();
    map.needs.reserve(count);
    for (quint16 i = 0; i < count; ++i)
        map.needs.append(m_needNames[reader.u32()]);
    return map;
}

void MapIndex::indexNeedNames()
{
    if (m_needIds.size() == qsizetype(m_needNames.size()))
        return;
    m_needIds.clear();
    m_needIds.reserve(qsizetype(m_needNames.size()));
    for (size_t i = 0; i < m_needNames.size(); ++i)
        m_needIds.insert(encodeFileName(m_needNames[i]), quint32(i));
}

quint32 MapIndex::needId(const QByteArray &name)
{
    const auto it = m_needIds.constFind(name);
    if (it != m_needIds.constEnd())
        return *it;
    const quint32 id = quint32(m_needNames.size());
    m_needNames.push_back(decodeFileName(name));
    m_needIds.insert(name, id);
    return id;
}

namespace {

// A string as the file keeps it, without a copy of its own for an ASCII text (most are). False
// when it is longer than a field may be.
bool putText(QByteArray &out, QStringView text)
{
    if (isAscii(text)) {
        if (text.size() > MapIndex::kMaxFieldBytes)
            return false;
        putU16(out, quint16(text.size()));
        const qsizetype at = out.size();
        out.resize(at + text.size());
        narrowAscii(text, out.data() + at);
        return true;
    }
    const QByteArray bytes = encodeFileName(text);
    if (bytes.size() > MapIndex::kMaxFieldBytes)
        return false;
    putString(out, bytes);
    return true;
}

} // namespace

MapIndex::Prepared MapIndex::prepare(const QString &localPath, IndexedMap entry)
{
    Prepared prepared;
    prepared.path = localPath;
    QByteArray &packed = prepared.bytes;
    // Room for the whole record, the needs insert() adds too: a text beyond ASCII takes up to
    // three bytes a unit.
    qsizetype estimate = localPath.size() + 1 + 16 + 2 + 4 * entry.needs.size();
    for (const std::optional<QString> *text : {&entry.title, &entry.author, &entry.idealPlayers})
        estimate += *text ? 2 + (isAscii(**text) ? 1 : 3) * (*text)->size() : 0;
    packed.reserve(estimate);
    if (!pathBytes(localPath, packed))
        return prepared;
    const qsizetype split = folderEnd(packed);
    if (split > kMaxFieldBytes || packed.size() - split > kMaxFieldBytes || entry.needs.size() > kMaxNeeds)
        return prepared;
    prepared.folderBytes = quint32(split);
    prepared.pathBytes = quint32(packed.size());
    // In UTF-8 a need takes at most three bytes a unit; only a long one needs counting.
    const auto fieldFits = [](QStringView text) {
        return text.size() * 3 <= kMaxFieldBytes || encodeFileName(text).size() <= kMaxFieldBytes;
    };

    const qsizetype flagsAt = packed.size();
    quint8 flags = entry.readable ? Readable : 0;
    packed.append(char(0));
    const auto text = [&](const std::optional<QString> &value, Flag flag) {
        if (!value)
            return true;
        flags |= flag;
        return putText(packed, *value);
    };
    if (!text(entry.title, HasTitle) || !text(entry.author, HasAuthor) || !text(entry.idealPlayers, HasIdealPlayers))
        return prepared;
    std::optional<std::array<quint32, 4>> numbers;
    if (entry.guid.size() == kGuidDigits && isAscii(entry.guid)) {
        char digits[kGuidDigits];
        narrowAscii(entry.guid, digits);
        numbers = guidNumbers(QByteArrayView(digits, kGuidDigits));
    }
    if (numbers) {
        flags |= GuidNumbers;
        for (const quint32 number : *numbers)
            putU32(packed, number);
    } else if (!entry.guid.isEmpty()) {
        const QByteArray guid = encodeFileName(entry.guid);
        if (guid.size() > kMaxFieldBytes)
            return prepared;
        flags |= GuidText;
        putString(packed, guid);
    }
    for (const QString &need : std::as_const(entry.needs)) {
        if (!fieldFits(need))
            return prepared;
    }
    packed[flagsAt] = char(flags);
    prepared.size = entry.size;
    prepared.modifiedNs = entry.modifiedNs;
    prepared.needs = std::move(entry.needs);
    prepared.keep = true;
    return prepared;
}

void MapIndex::insert(const QString &localPath, IndexedMap entry)
{
    insert(prepare(localPath, std::move(entry)));
}

const std::vector<quint32> *MapIndex::needIdsOf(const QStringList &needs)
{
    static const std::vector<quint32> none;
    if (needs.isEmpty())
        return &none;
    // Thousands of maps share a few lists (the rows share each list): a shared list is looked at
    // once. The list kept beside its ids holds its names where they lie, so no other list takes
    // its place; a list of its own is not kept, as it will not come again.
    const bool shared = !needs.isDetached();
    if (const auto known = shared ? m_idsOfList.constFind(needs.constData()) : m_idsOfList.constEnd();
        known != m_idsOfList.constEnd() && known->needs.size() == needs.size())
        return &known->ids;
    indexNeedNames();
    // The same few packages over and over: known by their text, they need no encoding.
    constexpr quint32 kNewName = quint32(-1);
    std::vector<quint32> ids(size_t(needs.size()), kNewName);
    qsizetype newNames = 0;
    for (qsizetype i = 0; i < needs.size(); ++i) {
        const QString &need = needs[i];
        if (const auto known = m_needIdsByText.constFind(need); known != m_needIdsByText.constEnd())
            ids[size_t(i)] = *known;
        else if (!m_needIds.contains(encodeFileName(need)))
            ++newNames;
    }
    // A new package name past the bound is refused before it enters the pool.
    if (qsizetype(m_needNames.size()) + newNames > kMaxNeedNames)
        return nullptr;
    for (qsizetype i = 0; i < needs.size(); ++i) {
        quint32 &id = ids[size_t(i)];
        if (id == kNewName) {
            id = needId(encodeFileName(needs[i]));
            m_needIdsByText.insert(needs[i], id);
        }
    }
    if (!shared) {
        m_unsharedIds = std::move(ids);
        return &m_unsharedIds;
    }
    return &m_idsOfList.insert(needs.constData(), ListIds{needs, std::move(ids)})->ids;
}

void MapIndex::insert(Prepared entry)
{
    if (!entry.keep)
        return remove(entry.path);
    if (count() >= kMaxEntries && !m_added.contains(entry.path) && !stored(entry.path))
        return;
    const std::vector<quint32> *ids = needIdsOf(entry.needs);
    if (!ids)
        return remove(entry.path); // a new package name past the bound
    const qsizetype at = entry.bytes.size();
    entry.bytes.resize(at + 2 + 4 * qsizetype(ids->size()));
    char *out = entry.bytes.data() + at;
    qToLittleEndian(quint16(ids->size()), out);
    out += 2;
    for (const quint32 id : *ids) {
        qToLittleEndian(id, out);
        out += 4;
    }
    dropStored(entry.path);
    Record record{entry.size, entry.modifiedNs, std::move(entry.bytes), entry.folderBytes, entry.pathBytes};
    // One look into the table, whether the path is new or not: a long path costs its hash.
    const qsizetype before = m_added.size();
    quint32 &place = m_added[entry.path];
    if (m_added.size() == before) {
        m_addedRecords[place] = std::move(record);
    } else {
        place = quint32(m_addedRecords.size());
        m_addedRecords.push_back(std::move(record));
    }
}

void MapIndex::reserve(qsizetype more)
{
    const qsizetype wanted = std::min(m_added.size() + std::max<qsizetype>(0, more), kMaxEntries);
    m_added.reserve(wanted);
    m_addedRecords.reserve(size_t(wanted));
}

void MapIndex::remove(const QString &localPath)
{
    dropStored(localPath);
    dropAdded(localPath);
}

void MapIndex::dropAdded(const QString &localPath)
{
    const auto it = m_added.constFind(localPath);
    if (it == m_added.constEnd())
        return;
    m_addedRecords[*it] = Record{};
    m_added.erase(it);
    // Many removed: the rest are packed again, so that the holes never outgrow the entries.
    if (m_addedRecords.size() > 64 && m_addedRecords.size() > 2 * size_t(m_added.size())) {
        std::vector<Record> kept;
        kept.reserve(size_t(m_added.size()));
        for (auto place = m_added.begin(); place != m_added.end(); ++place) {
            kept.push_back(std::move(m_addedRecords[*place]));
            *place = quint32(kept.size() - 1);
        }
        m_addedRecords = std::move(kept);
    }
}

QByteArray MapIndex::serialize() const
{
    struct Item {
        QByteArrayView name;
        quint32 folder; ///< its rank among the folders
        qint64 size;
        qint64 modifiedNs;
        QByteArrayView packed;
        qsizetype needsAt; ///< where the needs begin in `packed`
    };
    std::vector<Item> items;
    items.reserve(size_t(count()));
    // A library has few folders: each is compared once, not once for every comparison of paths.
    QHash<QByteArrayView, quint32> folderIds;
    std::vector<QByteArrayView> folders;
    quint32 lastFolder = 0;
    std::vector<qint64> needIndex(m_needNames.size(), -1);
    qsizetype total = kHeaderBytes;
    const auto add = [&](QByteArrayView folder, QByteArrayView name, qint64 size, qint64 modifiedNs,
                         QByteArrayView packed) {
        // The last folder again, most often; else the table.
        quint32 id = 0;
        if (!folders.empty() && folders[lastFolder] == folder) {
            id = lastFolder;
        } else if (const auto known = folderIds.constFind(folder); known != folderIds.constEnd()) {
            id = *known;
        } else {
            id = quint32(folders.size());
            folderIds.insert(folder, id);
            folders.push_back(folder);
            total += 2 + folder.size();
        }
        lastFolder = id;
        total += 4 + 2 + name.size() + 16 + packed.size();
        const qsizetype needsAt = needsOffset(packed);
        Reader reader(packed, needsAt);
        for (quint16 needs = reader.u16(); needs > 0; --needs)
            needIndex[reader.u32()] = 0;
        items.push_back(Item{name, id, size, modifiedNs, packed, needsAt});
    };
    for (const StoredFolder &folder : m_storedFolders) {
        const QByteArrayView folderBytes(m_file.constData() + folder.at, folder.size);
        for (quint32 record = folder.first; record < folder.end; ++record) {
            if (m_dropped[record])
                continue;
            const QByteArrayView tail = storedTail(record);
            Reader numbers(tail);
            const qint64 size = numbers.i64();
            const qint64 modifiedNs = numbers.i64();
            add(folderBytes, storedName(record), size, modifiedNs, tail.sliced(16));
        }
    }
    for (const Record &added : m_addedRecords) {
        if (added.pathBytes > 0)
            add(added.folder(), added.name(), added.size, added.modifiedNs, added.packed());
    }
    std::vector<quint32> folderOrder(folders.size());
    for (size_t i = 0; i < folderOrder.size(); ++i)
        folderOrder[i] = quint32(i);
    std::sort(folderOrder.begin(), folderOrder.end(),
              [&](quint32 a, quint32 b) { return folders[a].compare(folders[b]) < 0; });
    std::vector<quint32> folderRank(folders.size());
    for (size_t i = 0; i < folderOrder.size(); ++i)
        folderRank[folderOrder[i]] = quint32(i);
    for (Item &item : items)
        item.folder = folderRank[item.folder];
    // Sorted as small keys that carry each name's first 16 bytes, big-endian with zeros after its
    // end: most names differ within them, and two keys that differ order their names as the
    // bytes do (a zero after a name's end is never above the other name's byte there).
    struct Key {
        quint32 folder;
        quint32 item;
        quint64 first;
        quint64 second;
    };
    std::vector<Key> keys(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const QByteArrayView name = items[i].name;
        char start[16] = {};
        std::memcpy(start, name.data(), size_t(std::min<qsizetype>(name.size(), 16)));
        keys[i] = {items[i].folder, quint32(i), qFromBigEndian<quint64>(start), qFromBigEndian<quint64>(start + 8)};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.folder != b.folder)
            return a.folder < b.folder;
        if (a.first != b.first)
            return a.first < b.first;
        if (a.second != b.second)
            return a.second < b.second;
        return items[a.item].name.compare(items[b.item].name) < 0;
    });

    // The package names used, in byte order, numbered again.
    std::vector<std::pair<QByteArray, quint32>> needNames;
    for (size_t i = 0; i < needIndex.size(); ++i) {
        if (needIndex[i] == 0)
            needNames.emplace_back(encodeFileName(m_needNames[i]), quint32(i));
    }
    std::sort(needNames.begin(), needNames.end(),
              [](const auto &a, const auto &b) { return QByteArrayView(a.first).compare(b.first) < 0; });
    for (size_t i = 0; i < needNames.size(); ++i) {
        needIndex[needNames[i].second] = qint64(i);
        total += 2 + needNames[i].first.size();
    }

    // Written in place: every size is known.
    QByteArray out(total, Qt::Uninitialized);
    char *at = out.data();
    const auto bytes = [&](QByteArrayView view) {
        std::memcpy(at, view.data(), size_t(view.size()));
        at += view.size();
    };
    const auto u16 = [&](quint16 value) {
        qToLittleEndian(value, at);
        at += 2;
    };
    const auto u32 = [&](quint32 value) {
        qToLittleEndian(value, at);
        at += 4;
    };
    const auto i64 = [&](qint64 value) {
        qToLittleEndian(value, at);
        at += 8;
    };
    const auto string = [&](QByteArrayView view) {
        u16(quint16(view.size()));
        bytes(view);
    };
    bytes(kMagic);
    u32(kVersion);
    u32(0); // the checksum, once the rest is written
    u32(quint32(folders.size()));
    u32(quint32(needNames.size()));
    u32(quint32(items.size()));
    for (const quint32 folder : folderOrder)
        string(folders[folder]);
    for (const auto &[name, id] : needNames)
        string(name);
    for (const Key &key : keys) {
        const Item &item = items[key.item];
        u32(item.folder);
        string(item.name);
        i64(item.size);
        i64(item.modifiedNs);
        bytes(item.packed.first(item.needsAt));
        Reader reader(item.packed, item.needsAt);
        const quint16 needs = reader.u16();
        u16(needs);
        for (quint16 n = 0; n < needs; ++n)
            u32(quint32(needIndex[reader.u32()]));
    }
    Q_ASSERT(at == out.data() + out.size());
    qToLittleEndian(mapIndexChecksum(QByteArrayView(out).sliced(kChecksumFrom)), out.data() + 12);
    return out;
}

bool MapIndex::save(const QString &localPath, QString *error) const
{
    if (!makeFolders(QFileInfo(localPath).absolutePath(), 0700, error))
        return false;
    const QByteArray bytes = serialize();
    if (bytes.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("the map index would be larger than %1 MiB").arg(kMaxFileBytes >> 20);
        return false;
    }
    QString reason;
    // Its checksum finds a file cut short by a crash: the index is then read again from the maps.
    if (saveFileSafely(localPath, bytes, &reason, Sync::No) != SaveStatus::Saved) {
        if (error)
            *error = QStringLiteral("cannot write the map index %1: %2").arg(localPath, reason);
        return false;
    }
    return true;
}

} // namespace vx
