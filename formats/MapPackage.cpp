#include "MapPackage.h"

#include "ByteSource.h"
#include "EngineText.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace vx {

namespace {

constexpr quint32 kPackageTag = 0x9E2A83C1;
constexpr int kOldestVersion = 61;
constexpr int kNewestVersion = 69;
constexpr int kFirstVersionWithNameLengths = 64;
constexpr int kFirstVersionWithMipSkipOffsets = 62;
constexpr qint64 kHeaderSize = 36;
constexpr int kFirstVersionWithGuid = 68;
constexpr qint64 kGuidSize = 16;
/// The object flag of an object saved with its script state: a state frame precedes its properties.
constexpr quint32 kHasStack = 0x02000000;

// The smallest table entries: a caller's count must fit the bytes that follow its offset.
constexpr qint64 kMinNameEntry = 5;
constexpr qint64 kMinImportEntry = 7;
constexpr qint64 kMinExportEntry = 12;
// The largest ones, so that reading a table fetches little beyond it.
constexpr qint64 kMaxNameBytes = 1024;
constexpr qint64 kMaxNameEntry = 5 + kMaxNameBytes + 4;
constexpr qint64 kMaxImportEntry = 5 + 5 + 4 + 5;
constexpr qint64 kMaxExportEntry = 5 + 5 + 4 + 5 + 4 + 5 + 5;

// Far above any real map, low enough that a hostile file costs little time and memory.
constexpr qint64 kMaxNames = 1 << 20;
constexpr qint64 kMaxImports = 1 << 18;
constexpr qint64 kMaxExports = 1 << 18;
constexpr int kMaxProperties = 1024;
constexpr int kMaxLevelInfos = 16;
constexpr qint64 kMaxStringBytes = 1024;
constexpr qint32 kMaxMips = 32;
constexpr qint64 kMaxPaletteEntries = 256;
constexpr qint64 kMaxBytesRead = qint64(32) << 20;
constexpr qint64 kWindowSize = qint64(16) << 10;
/// A mip level's width, height and their two bit counts, after its pixels.
constexpr qint64 kMipTrailer = 10;

// Property tag types.
constexpr int kByteProperty = 1;
constexpr int kBoolProperty = 3;
constexpr int kObjectProperty = 5;
constexpr int kFixedStringProperty = 7;
constexpr int kStructProperty = 10;
constexpr int kStringProperty = 13;

constexpr int kFormatP8 = 0;

/// The names the reader looks for; every other name is Other.
enum class Name : quint8 {
    Other,
    None,
    Core,
    Package,
    LevelSummary,
    LevelInfo,
    Texture,
    Palette,
    Title,
    Author,
    IdealPlayerCount,
    Screenshot,
    Format,
};

struct KnownName {
    std::string_view text;
    Name name;
};

// By length, so that a name is compared with the few of its own length.
constexpr KnownName kKnownNames[] = {
    {"None", Name::None},
    {"Core", Name::Core},
    {"Title", Name::Title},
    {"Author", Name::Author},
    {"Format", Name::Format},
    {"Package", Name::Package},
    {"Texture", Name::Texture},
    {"Palette", Name::Palette},
    {"LevelInfo", Name::LevelInfo},
    {"Screenshot", Name::Screenshot},
    {"LevelSummary", Name::LevelSummary},
    {"IdealPlayerCount", Name::IdealPlayerCount},
};
constexpr size_t kLongestKnownName = 16;

/// For each length, where its known names start in kKnownNames; they end where the next
/// length's start.
constexpr std::array<quint8, kLongestKnownName + 2> kKnownNamesByLength = [] {
    std::array<quint8, kLongestKnownName + 2> starts{};
    size_t known = 0;
    for (size_t length = 0; length < starts.size(); ++length) {
        while (known < std::size(kKnownNames) && kKnownNames[known].text.size() < length)
            ++known;
        starts[length] = quint8(known);
    }
    return starts;
}();

/// Two words of up to 16 bytes, little-endian, zeros past the end.
struct NameWords {
    quint64 first = 0;
    quint64 second = 0;
    friend bool operator==(const NameWords &, const NameWords &) = default;
};

constexpr NameWords nameWords(std::string_view text, char orWith)
{
    NameWords words;
    for (size_t i = text.size(); i-- > 0;) {
        quint64 &word = i < 8 ? words.first : words.second;
        word |= quint64(uchar(text[i] | orWith)) << (8 * (i % 8));
    }
    return words;
}

constexpr bool allLetters(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// A byte with the lowering bit set equals a lower-case letter only when it is that letter in
// either case: with every known name all letters, the lowered words of a name decide.
constexpr auto kLoweredKnownNames = [] {
    std::array<NameWords, std::size(kKnownNames)> made{};
    for (size_t k = 0; k < made.size(); ++k)
        made[k] = nameWords(kKnownNames[k].text, 0x20);
    return made;
}();
static_assert(std::all_of(std::begin(kKnownNames), std::end(kKnownNames),
                          [](const KnownName &known) { return allLetters(known.text); }));

/// The lowering bit over a name's own bytes, none beyond them; and the bytes that are its own.
constexpr auto kLoweringMasks = [] {
    std::array<NameWords, kLongestKnownName + 1> made{};
    for (size_t length = 0; length < made.size(); ++length)
        made[length] = nameWords(std::string_view("                ", length), 0);
    return made;
}();
constexpr auto kOwnBytes = [] {
    std::array<NameWords, kLongestKnownName + 1> made{};
    for (size_t length = 0; length < made.size(); ++length)
        made[length] = nameWords(
            std::string_view("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", length), 0);
    return made;
}();

/// Names compare without regard to case, as the engine compares them. `readable`: how many bytes
/// may be read from `bytes`, the name's and any after it.
Name classify(const char *bytes, qsizetype length, qsizetype readable)
{
    static constexpr size_t kShortestKnownName = 4;
    if (size_t(length) < kShortestKnownName || size_t(length) > kLongestKnownName)
        return Name::Other;
    NameWords words;
    if (readable >= qsizetype(kLongestKnownName)) {
        // Most names lie amid the fetched bytes: read there whole, as copying them first to read
        // them back whole stalls the processor.
        const NameWords &own = kOwnBytes[size_t(length)];
        words = {qFromLittleEndian<quint64>(bytes) & own.first,
                 qFromLittleEndian<quint64>(bytes + 8) & own.second};
    } else {
        char text[kLongestKnownName] = {};
        std::memcpy(text, bytes, size_t(length));
        words = {qFromLittleEndian<quint64>(text), qFromLittleEndian<quint64>(text + 8)};
    }
    const NameWords &mask = kLoweringMasks[size_t(length)];
    const NameWords lowered{words.first | mask.first, words.second | mask.second};
    for (size_t k = kKnownNamesByLength[size_t(length)]; k < kKnownNamesByLength[size_t(length) + 1]; ++k) {
        if (kLoweredKnownNames[k] == lowered)
            return kKnownNames[k].name;
    }
    return Name::Other;
}

/// A compact index from bytes in memory, at least 5 of them: how many it took, 0 when the value
/// does not fit 32 bits.
inline int decodeIndexAt(const uchar *at, qint32 &out)
{
    int used = 0;
    const std::optional<qint32> value = decodeCompactIndex([&]() -> int { return at[used++]; });
    if (!value)
        return 0;
    out = *value;
    return used;
}

/// What one read works in: the bytes it fetches, and a block its tables and lists are made in,
/// handed out in order and taken back whole when the read ends. Each thread keeps one for its
/// next package: a library reads thousands in a row, and new buffers and tables for each cost
/// the allocator more than the reading does. What does not fit the block comes from the heap.
class Workspace {
public:
    Workspace()
        : m_scratch(borrow(m_own)), m_arena(m_scratch->block.get(), kBlockBytes, std::pmr::new_delete_resource())
    {
    }
    ~Workspace() { m_scratch->inUse = false; }
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    QByteArray &head() { return m_scratch->head; }
    QByteArray &window() { return m_scratch->window; }
    std::pmr::memory_resource *arena() { return &m_arena; }

    /// The last few lists of needs this thread made, by their names' bytes (each followed by a
    /// NUL): thousands of maps need the same few packages, and one list made for them all spares
    /// making and comparing the same names again and again further on.
    struct RecentNeeds {
        QByteArray key;
        QStringList needs;
    };
    static constexpr size_t kRecentNeeds = 8;
    static constexpr qsizetype kMostRecentKeyBytes = 1024; ///< longer lists are not kept
    const QStringList *recentNeeds(QByteArrayView key) const
    {
        for (const RecentNeeds &recent : m_scratch->recentNeeds) {
            if (!recent.needs.isEmpty() && QByteArrayView(recent.key) == key)
                return &recent.needs;
        }
        return nullptr;
    }
    void keepNeeds(QByteArrayView key, const QStringList &needs)
    {
        if (key.size() > kMostRecentKeyBytes)
            return;
        RecentNeeds &slot = m_scratch->recentNeeds[m_scratch->nextRecent];
        m_scratch->nextRecent = (m_scratch->nextRecent + 1) % kRecentNeeds;
        slot.key = key.toByteArray();
        slot.needs = needs;
    }

private:
    static constexpr size_t kBlockBytes = 64 << 10;
    struct Scratch {
        QByteArray head;
        QByteArray window;
        std::unique_ptr<std::byte[]> block = std::make_unique<std::byte[]>(kBlockBytes);
        bool inUse = false;
        std::array<RecentNeeds, kRecentNeeds> recentNeeds;
        size_t nextRecent = 0;
    };
    static Scratch *borrow(std::unique_ptr<Scratch> &own)
    {
        static thread_local Scratch spare;
        Scratch *scratch = &spare;
        if (spare.inUse) { // a read within a read: one of its own
            own = std::make_unique<Scratch>();
            scratch = own.get();
        }
        scratch->inUse = true;
        scratch->head.resize(0);
        scratch->window.resize(0);
        return scratch;
    }

    std::unique_ptr<Scratch> m_own;
    Scratch *m_scratch;
    std::pmr::monotonic_buffer_resource m_arena;
};

template <typename T> using Vector = std::pmr::vector<T>;

/// Little-endian reads at a cursor, through one window of the source. Every read is checked
/// against the end of the current object (or of the source), and the first failure sticks until
/// recover(). The bytes fetched from the source are counted and capped.
class Reader {
public:
    explicit Reader(ByteSource &source)
        : m_head(m_workspace.head()), m_window(m_workspace.window()), m_source(source),
          m_size(std::max<qint64>(0, source.size())), m_limit(m_size), m_fences(m_workspace.arena())
    {
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    /// Where the tables and lists of this read are made.
    std::pmr::memory_resource *arena() { return m_workspace.arena(); }
    Workspace &workspace() { return m_workspace; }

    bool ok() const { return !m_failed; }
    /// A failure that ends the whole read: the source failed, or the file asks for too much.
    bool fatal() const { return m_systemError || m_exhausted; }
    bool systemError() const { return m_systemError; }
    void fail() { m_failed = true; }
    void recover()
    {
        if (!fatal())
            m_failed = false;
    }

    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    qint64 remaining() const { return m_limit - m_pos; }

    /// Reads go no further than `end` until the next call.
    void limitTo(qint64 end) { m_limit = std::clamp<qint64>(end, 0, m_size); }
    /// Where the parts of the file start: reading ahead stops there, so the bytes of a part not
    /// asked for (a screenshot's pixels) are not fetched with the part before it. Reads still may
    /// go past them.
    void setFences(Vector<qint64> starts)
    {
        Q_ASSERT(std::is_sorted(starts.begin(), starts.end()));
        m_fences = std::move(starts);
    }
    void seek(qint64 pos)
    {
        if (pos < 0 || pos > m_limit)
            fail();
        else if (ok())
            m_pos = pos;
    }

    /// Fetches the first `length` bytes (at most the whole source) at once; later reads that fall
    /// inside them are served from them. False when they could not be fetched.
    bool readHead(qint64 length)
    {
        m_head.resize(std::min(length, m_size));
        if (m_head.isEmpty() || fetch(0, m_head.data(), m_head.size()))
            return true;
        m_head.clear();
        return false;
    }

    /// The next `length` bytes where they lie in the fetched bytes, fetching them as read() does;
    /// valid until the next read. Nullptr when they could not be had.
    const char *take(qint64 length)
    {
        if (m_failed || length < 0 || length > remaining() || length > kWindowSize) {
            fail();
            return nullptr;
        }
        const char *at = nullptr;
        if (m_pos + length <= m_head.size()) {
            at = m_head.constData() + m_pos;
        } else {
            if (m_pos < m_windowStart || m_pos + length > m_windowStart + m_window.size()) {
                if (!refill(m_pos, length))
                    return nullptr;
            }
            at = m_window.constData() + (m_pos - m_windowStart);
        }
        m_pos += length;
        return at;
    }

    bool read(char *out, qint64 length)
    {
        if (m_failed || length < 0 || length > remaining()) {
            fail();
            return false;
        }
        if (m_pos + length <= m_head.size()) {
            std::memcpy(out, m_head.constData() + m_pos, size_t(length));
        } else if (length > kWindowSize) {
            if (!fetch(m_pos, out, length))
                return false;
        } else {
            if (m_pos < m_windowStart || m_pos + length > m_windowStart + m_window.size()) {
                if (!refill(m_pos, length))
                    return false;
            }
            std::memcpy(out, m_window.constData() + (m_pos - m_windowStart), size_t(length));
        }
        m_pos += length;
        return true;
    }

    quint8 u8()
    {
        if (!m_failed && m_pos < m_limit) {
            if (m_pos < m_head.size())
                return quint8(m_head.constData()[m_pos++]);
            if (m_pos >= m_windowStart && m_pos < m_windowStart + m_window.size())
                return quint8(m_window.constData()[m_pos++ - m_windowStart]);
        }
        uchar b = 0;
        read(reinterpret_cast<char *>(&b), 1);
        return b;
    }
    quint16 u16()
    {
        uchar b[2] = {};
        read(reinterpret_cast<char *>(b), 2);
        return quint16(b[0] | b[1] << 8);
    }
    quint32 u32()
    {
        if (const char *at = buffered(4)) {
            m_pos += 4;
            return qFromLittleEndian<quint32>(at);
        }
        uchar b[4] = {};
        read(reinterpret_cast<char *>(b), 4);
        return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
    qint32 i32() { return qint32(u32()); }
    void skip(qint64 length) { seek(m_pos + length); }

    qint32 index()
    {
        // Most indices lie whole in the bytes fetched already: decoded where they lie.
        if (const char *at = buffered(5)) {
            qint32 value = 0;
            if (const int used = decodeIndexAt(reinterpret_cast<const uchar *>(at), value)) {
                m_pos += used;
                return value;
            }
        }
        const std::optional<qint32> value = decodeCompactIndex([this]() -> int {
            const quint8 b = u8();
            return ok() ? b : -1;
        });
        if (!value)
            fail();
        return value.value_or(0);
    }

    /// The bytes from the cursor that are fetched already and within the limit: `available` of
    /// them, none consumed. For loops that decode many small entries in place; advance() moves on.
    const char *fetched(qint64 &available) const
    {
        available = 0;
        if (m_failed)
            return nullptr;
        if (m_pos < m_head.size()) {
            available = std::min<qint64>(m_head.size(), m_limit) - m_pos;
            return m_head.constData() + m_pos;
        }
        if (m_pos >= m_windowStart && m_pos < m_windowStart + m_window.size()) {
            available = std::min<qint64>(m_windowStart + m_window.size(), m_limit) - m_pos;
            return m_window.constData() + (m_pos - m_windowStart);
        }
        return nullptr;
    }
    /// Moves past bytes fetched() gave.
    void advance(qint64 length) { m_pos += length; }

private:
    /// The next `length` bytes when they are fetched already and within the limit; nothing is
    /// consumed.
    const char *buffered(qint64 length) const
    {
        if (m_failed || m_pos + length > m_limit)
            return nullptr;
        if (m_pos + length <= m_head.size())
            return m_head.constData() + m_pos;
        if (m_pos >= m_windowStart && m_pos + length <= m_windowStart + m_window.size())
            return m_window.constData() + (m_pos - m_windowStart);
        return nullptr;
    }

    bool fetch(qint64 at, char *out, qint64 length)
    {
        m_fetched += length;
        if (m_fetched > kMaxBytesRead) {
            m_exhausted = true;
            fail();
            return false;
        }
        const qint64 got = m_source.readAt(at, out, length);
        if (got < 0)
            m_systemError = true;
        if (got != length) {
            fail(); // a short read: the file shrank since it was opened
            return false;
        }
        return true;
    }

    /// Fills the window from `at` with at least `need` bytes, no further than the current object
    /// (an object costs its bytes) nor, beyond what is needed, the next fence.
    bool refill(qint64 at, qint64 need)
    {
        qint64 end = std::min(at + kWindowSize, m_limit);
        const auto fence = std::upper_bound(m_fences.begin(), m_fences.end(), at);
        if (fence != m_fences.end())
            end = std::min(end, std::max(*fence, at + need));
        m_window.resize(end - at);
        m_windowStart = at;
        if (fetch(at, m_window.data(), m_window.size()))
            return true;
        m_window.clear();
        return false;
    }

    Workspace m_workspace;
    QByteArray &m_head;
    QByteArray &m_window;
    ByteSource &m_source;
    const qint64 m_size;
    qint64 m_limit;
    qint64 m_pos = 0;
    qint64 m_windowStart = 0;
    Vector<qint64> m_fences;
    qint64 m_fetched = 0;
    bool m_failed = false;
    bool m_systemError = false;
    bool m_exhausted = false;
};

struct Export {
    qint32 classRef = 0;
    qint32 outer = 0;
    quint32 flags = 0;
    qint32 nameIndex = 0;
    Name name = Name::Other;
    qint64 offset = 0;
    qint64 size = 0;
};

struct Import {
    qint32 classPackageIndex = 0;
    qint32 classNameIndex = 0;
    qint32 outer = 0;
    qint32 nameIndex = 0;
    Name classPackage = Name::Other;
    Name className = Name::Other;
    Name objectName = Name::Other;
};

struct Table {
    qint32 count = 0;
    qint32 offset = 0;
};

/// The tables, with each name kept only as what the reader makes of it.
struct Package {
    int version = 0;
    Table names;
    Table imports;
    Table exports;
    /// Before version 68: the heritage table's count and offset, where later headers keep the GUID.
    qint32 heritageCount = 0;
    qint32 heritageOffset = 0;

    explicit Package(std::pmr::memory_resource *arena)
        : nameKinds(arena), textNames(arena), nameText(arena), nameEnds(arena), importList(arena),
          exportList(arena)
    {
    }

    Vector<Name> nameKinds;
    /// Whether the texts of the names below are kept, and which: the names of the top-level
    /// imports (the packages a map may need), in ascending order, each once.
    bool keepNameText = false;
    Vector<qint32> textNames;
    /// Their bytes, end to end, and where each one read so far ends.
    Vector<char> nameText;
    Vector<qint64> nameEnds;
    Vector<Import> importList;
    Vector<Export> exportList;

    /// A name index within the table the header announces (whose names are read last).
    bool validName(qint32 index) const { return index >= 0 && index < names.count; }
    /// An object reference: above 0 export n-1, below 0 import -n-1, 0 none.
    bool validRef(qint32 ref) const { return ref >= -imports.count && ref <= exports.count; }
    Name className(const Export &object) const
    {
        if (object.classRef < 0)
            return importList[size_t(-qint64(object.classRef) - 1)].objectName;
        if (object.classRef > 0)
            return exportList[size_t(object.classRef - 1)].name;
        return Name::Other;
    }
    /// A kept name's bytes (Latin-1); empty for a name whose text was not kept.
    QByteArrayView nameAt(qint32 index) const
    {
        const auto end = textNames.begin() + qsizetype(nameEnds.size());
        const auto found = std::lower_bound(textNames.begin(), end, index);
        if (found == end || *found != index)
            return {};
        const size_t kept = size_t(found - textNames.begin());
        const qint64 start = kept == 0 ? 0 : nameEnds[kept - 1];
        return QByteArrayView(nameText.data() + start, nameEnds[kept] - start);
    }
};

bool fitsTable(const Table &table, qint64 entrySize, qint64 maxCount, qint64 fileSize)
{
    return table.count >= 0 && table.count <= maxCount && table.offset >= kHeaderSize &&
           table.offset <= fileSize && table.count <= (fileSize - table.offset) / entrySize;
}

/// Positions the reader at a table and holds it to the most bytes the table can take.
void enterTable(Reader &reader, const Table &table, qint64 maxEntry)
{
    reader.limitTo(qint64(table.offset) + qint64(table.count) * maxEntry);
    reader.seek(table.offset);
}

/// Where the tables start, and the objects once the export table is read, in ascending order.
Vector<qint64> partStarts(const Package &package)
{
    Vector<qint64> starts(package.exportList.get_allocator());
    starts.reserve(package.exportList.size() + 3);
    for (const Export &object : package.exportList) {
        if (object.size > 0)
            starts.push_back(object.offset);
    }
    // The objects lie mostly in table order; the tables then go in where they fall.
    if (!std::is_sorted(starts.begin(), starts.end()))
        std::sort(starts.begin(), starts.end());
    for (const Table *table : {&package.names, &package.imports, &package.exports}) {
        if (table->count > 0)
            starts.insert(std::upper_bound(starts.begin(), starts.end(), qint64(table->offset)), table->offset);
    }
    return starts;
}

bool readNames(Reader &reader, Package &package)
{
    const qint32 count = package.names.count;
    package.nameKinds.reserve(size_t(count));
    auto nextText = package.textNames.cbegin();
    const auto textsEnd = package.keepNameText ? package.textNames.cend() : nextText;
    package.nameEnds.reserve(size_t(textsEnd - nextText));
    // A stored name ends at its first NUL.
    const auto untilNul = [](const char *name, qint64 stored) {
        const void *nul = std::memchr(name, '\0', size_t(stored));
        return nul ? static_cast<const char *>(nul) - name : stored;
    };
    // Taken in before the flags are read, which may move the bytes `name` points into.
    const auto takeName = [&](qint32 i, const char *name, qint64 length, qint64 readable) {
        package.nameKinds.push_back(classify(name, length, readable));
        if (nextText != textsEnd && *nextText == i) {
            package.nameText.insert(package.nameText.end(), name, name + length);
            package.nameEnds.push_back(qint64(package.nameText.size()));
            ++nextText;
        }
    };
    char copied[kMaxNameBytes];
    const bool lengths = package.version >= kFirstVersionWithNameLengths;
    for (qint32 i = 0; i < count && reader.ok(); ++i) {
        qint64 available = 0;
        const char *at = lengths ? reader.fetched(available) : nullptr;
        if (at && available > 0 && !(uchar(at[0]) & 0xc0) && 1 + uchar(at[0]) + 4 <= available) {
            // The common entry, whole in the fetched bytes: a length below 64, the bytes, the flags.
            const qint64 stored = uchar(at[0]);
            takeName(i, at + 1, untilNul(at + 1, stored), available - 1);
            reader.advance(1 + stored + 4);
            continue;
        }
        const char *name = copied;
        qint64 length = 0;
        if (!lengths) {
            for (char c = char(reader.u8()); c != '\0' && reader.ok(); c = char(reader.u8())) {
                if (length == kMaxNameBytes)
                    reader.fail();
                else
                    copied[length++] = c;
            }
        } else {
            const qint32 stored = reader.index(); // counts the closing NUL
            if (stored < 0 || stored > kMaxNameBytes) {
                reader.fail();
            } else if (const char *bytes = reader.take(stored)) {
                name = bytes;
                length = untilNul(bytes, stored);
            }
        }
        takeName(i, name, length, length);
        reader.u32(); // flags
    }
    return reader.ok();
}

/// The fields of a table entry read where they lie, for an entry known to lie whole in the bytes a
/// Reader fetched already: its answers without its checks at every field. A value too large
/// for 32 bits makes it not ok(), and the Reader then reads the entry itself.
class InPlace {
public:
    explicit InPlace(const char *at) : m_start(reinterpret_cast<const uchar *>(at)), m_at(m_start) {}
    bool ok() const { return m_ok; }
    qint64 used() const { return m_at - m_start; }
    qint32 index()
    {
        qint32 value = 0;
        const int used = decodeIndexAt(m_at, value);
        m_ok = m_ok && used > 0;
        m_at += used;
        return value;
    }
    quint32 u32()
    {
        const quint32 value = qFromLittleEndian<quint32>(m_at);
        m_at += 4;
        return value;
    }
    qint32 i32() { return qint32(u32()); }

private:
    const uchar *m_start;
    const uchar *m_at;
    bool m_ok = true;
};

// The entries of the import and export tables from whichever of the two reads them. False for an
// entry that does not fit the package.
template <typename Source> bool takeImport(Source &in, const Package &package, Import &import)
{
    import.classPackageIndex = in.index();
    import.classNameIndex = in.index();
    import.outer = in.i32();
    import.nameIndex = in.index();
    return package.validName(import.classPackageIndex) && package.validName(import.classNameIndex) &&
           package.validRef(import.outer) && package.validName(import.nameIndex);
}

template <typename Source> bool takeExport(Source &in, const Package &package, qint64 fileSize, Export &object)
{
    object.classRef = in.index();
    const qint32 super = in.index();
    object.outer = in.i32();
    object.nameIndex = in.index();
    object.flags = in.u32();
    object.size = in.index();
    if (object.size > 0)
        object.offset = in.index();
    return package.validRef(object.classRef) && package.validRef(super) && package.validRef(object.outer) &&
           package.validName(object.nameIndex) && object.size >= 0 && object.offset >= 0 &&
           object.offset + object.size <= fileSize;
}

// A table's entries, each read where it lies when it lies whole in the bytes fetched already
// (most do: a table is fetched in windows), else through the reader.
template <typename Entry, typename Take>
bool readEntries(Reader &reader, qint32 count, qint64 maxEntry, Vector<Entry> &entries, const Take &take)
{
    entries.reserve(size_t(count));
    for (qint32 i = 0; i < count && reader.ok(); ++i) {
        Entry entry;
        qint64 available = 0;
        if (const char *at = reader.fetched(available); at && available >= maxEntry) {
            InPlace in(at);
            const bool fits = take(in, entry);
            if (in.ok()) {
                if (!fits)
                    return false;
                reader.advance(in.used());
                entries.push_back(entry);
                continue;
            }
            entry = Entry();
        }
        const bool fits = take(reader, entry);
        if (!reader.ok() || !fits)
            return false;
        entries.push_back(entry);
    }
    return reader.ok();
}

bool readImports(Reader &reader, Package &package)
{
    return readEntries(reader, package.imports.count, kMaxImportEntry, package.importList,
                       [&](auto &in, Import &import) { return takeImport(in, package, import); });
}

bool readExports(Reader &reader, Package &package)
{
    const qint64 fileSize = reader.size();
    return readEntries(reader, package.exports.count, kMaxExportEntry, package.exportList,
                       [&](auto &in, Export &object) { return takeExport(in, package, fileSize, object); });
}

/// The header: a package of a version the games write, whose tables fit the file.
bool readHeader(Reader &reader, Package &package)
{
    reader.limitTo(kHeaderSize + kGuidSize); // reading ahead there would fetch the start of the tables
    if (reader.u32() != kPackageTag)
        return false;
    package.version = reader.u16();
    reader.u16(); // licensee: any
    reader.u32(); // package flags
    package.names = {reader.i32(), reader.i32()};
    package.exports = {reader.i32(), reader.i32()};
    package.imports = {reader.i32(), reader.i32()};
    const qint64 size = reader.size();
    if (!reader.ok() || package.version < kOldestVersion || package.version > kNewestVersion ||
        !fitsTable(package.names, kMinNameEntry, kMaxNames, size) ||
        !fitsTable(package.imports, kMinImportEntry, kMaxImports, size) ||
        !fitsTable(package.exports, kMinExportEntry, kMaxExports, size))
        return false;
    if (package.version < kFirstVersionWithGuid) {
        package.heritageCount = reader.i32();
        package.heritageOffset = reader.i32();
        reader.recover(); // a header cut short there only lacks its GUID
    }
    return true;
}

/// The GUID as the engine writes it, from the header or the last heritage entry; nullopt when
/// there is none within the file.
std::optional<QString> readGuid(Reader &reader, const Package &package)
{
    qint64 at = kHeaderSize;
    if (package.version < kFirstVersionWithGuid) {
        const qint64 count = package.heritageCount;
        const qint64 offset = package.heritageOffset;
        if (count < 1 || offset < 0 || offset > reader.size() || count > (reader.size() - offset) / kGuidSize)
            return std::nullopt;
        at = offset + (count - 1) * kGuidSize;
    }
    reader.limitTo(at + kGuidSize);
    reader.seek(at);
    const quint32 a = reader.u32();
    const quint32 b = reader.u32();
    const quint32 c = reader.u32();
    const quint32 d = reader.u32();
    const bool ok = reader.ok();
    reader.recover();
    if (!ok)
        return std::nullopt;
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    QString text(32, Qt::Uninitialized);
    QChar *out = text.data();
    for (const quint32 part : {a, b, c, d}) {
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = QLatin1Char(kHexDigits[(part >> shift) & 0xf]);
    }
    return text;
}

/// The exports when asked for, the imports and the names, after the header. The export table
/// comes first: where the objects lie keeps the reading of the others out of them.
bool readTables(Reader &reader, Package &package, bool exports)
{
    reader.setFences(partStarts(package));
    if (exports) {
        enterTable(reader, package.exports, kMaxExportEntry);
        if (!readExports(reader, package))
            return false;
        reader.setFences(partStarts(package));
    }
    enterTable(reader, package.imports, kMaxImportEntry);
    if (!readImports(reader, package))
        return false;
    if (package.keepNameText) {
        for (const Import &import : package.importList) {
            if (import.outer == 0)
                package.textNames.push_back(import.nameIndex);
        }
        std::sort(package.textNames.begin(), package.textNames.end());
        package.textNames.erase(std::unique(package.textNames.begin(), package.textNames.end()),
                                package.textNames.end());
    }
    enterTable(reader, package.names, kMaxNameEntry);
    if (!readNames(reader, package))
        return false;
    reader.limitTo(reader.size());
    for (Import &import : package.importList) {
        import.classPackage = package.nameKinds[size_t(import.classPackageIndex)];
        import.className = package.nameKinds[size_t(import.classNameIndex)];
        import.objectName = package.nameKinds[size_t(import.nameIndex)];
    }
    for (Export &object : package.exportList)
        object.name = package.nameKinds[size_t(object.nameIndex)];
    return true;
}

/// A Latin-1 letter as QString::toCaseFolded() has it, but for the micro sign (which folds to
/// Greek mu): two Latin-1 names fold to the same bytes exactly when their folded texts are equal.
uchar foldLatin1(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? uchar(c + 0x20) : c;
}

/// The top-level Core.Package imports, each once whatever its case, without the package itself.
QStringList neededPackages(Workspace &workspace, const Package &package, QStringView ownName)
{
    const auto arena = package.importList.get_allocator();
    Vector<QByteArrayView> found(arena);
    qsizetype bytes = 0;
    for (const Import &import : package.importList) {
        if (import.outer != 0 || import.className != Name::Package || import.classPackage != Name::Core)
            continue;
        const QByteArrayView name = package.nameAt(import.nameIndex);
        // A name of another length is never the map's own, whatever its case.
        if (name.isEmpty() || (name.size() == ownName.size() &&
                               QLatin1StringView(name).compare(ownName, Qt::CaseInsensitive) == 0))
            continue;
        found.push_back(name);
        bytes += name.size();
    }
    if (found.empty())
        return {};
    const auto sameFolded = [](QByteArrayView a, QByteArrayView b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (foldLatin1(uchar(a[i])) != foldLatin1(uchar(b[i])))
                return false;
        }
        return true;
    };
    // The first of each spelling in table order. A map needs a few dozen packages at most, each
    // compared with those before it; a file with thousands is sorted by folded name instead.
    static constexpr size_t kComparedEach = 64;
    Vector<char> first(found.size(), 0, arena);
    if (found.size() <= kComparedEach) {
        for (size_t i = 0; i < found.size(); ++i) {
            first[i] = 1;
            for (size_t j = 0; j < i && first[i]; ++j)
                first[i] = !(first[j] && sameFolded(found[i], found[j]));
        }
    } else {
        Vector<char> folds(arena);
        folds.reserve(size_t(bytes));
        Vector<qsizetype> foldedAt(arena);
        foldedAt.reserve(found.size());
        for (const QByteArrayView name : found) {
            foldedAt.push_back(qsizetype(folds.size()));
            for (const char c : name)
                folds.push_back(char(foldLatin1(uchar(c))));
        }
        const auto foldedOf = [&](size_t i) {
            return QByteArrayView(folds.data() + foldedAt[i], found[i].size());
        };
        Vector<quint32> order(found.size(), arena);
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            const int compared = foldedOf(a).compare(foldedOf(b));
            return compared != 0 ? compared < 0 : a < b;
        });
        for (size_t i = 0; i < order.size(); ++i)
            first[order[i]] = i == 0 || foldedOf(order[i - 1]) != foldedOf(order[i]);
    }
    Vector<char> key(arena);
    key.reserve(size_t(bytes) + found.size());
    qsizetype count = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (first[i]) {
            key.insert(key.end(), found[i].begin(), found[i].end());
            key.push_back('\0');
            ++count;
        }
    }
    const QByteArrayView keyBytes(key.data(), qsizetype(key.size()));
    if (const QStringList *recent = workspace.recentNeeds(keyBytes))
        return *recent;
    QStringList needs;
    needs.reserve(count);
    for (size_t i = 0; i < found.size(); ++i) {
        if (first[i])
            needs.append(QString::fromLatin1(found[i]));
    }
    workspace.keepNeeds(keyBytes, needs);
    return needs;
}

/// The values of the properties the reader looks for: the texts as stored, decoded as Latin-1.
struct Properties {
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> idealPlayers;
    qint32 screenshot = 0;
    qint32 palette = 0;
    int format = kFormatP8; // the class's default
};

std::optional<QString> decodeString(QByteArrayView value, int type)
{
    QByteArrayView text = value;
    if (type != kFixedStringProperty) {
        qsizetype at = 0;
        const std::optional<qint32> length =
            decodeCompactIndex([&]() -> int { return at < value.size() ? quint8(value[at++]) : -1; });
        if (!length || *length < 0 || *length > value.size() - at)
            return std::nullopt;
        text = value.sliced(at, *length);
    }
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    if (text.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(text);
}

std::optional<qint32> decodeRef(const Package &package, QByteArrayView value)
{
    qsizetype at = 0;
    const std::optional<qint32> ref =
        decodeCompactIndex([&]() -> int { return at < value.size() ? quint8(value[at++]) : -1; });
    if (!ref || !package.validRef(*ref))
        return std::nullopt;
    return ref;
}

/// Takes in one property's value when it is one the reader looks for. The value is read whole
/// first, so a value that lies about itself spoils only itself.
void takeValue(Reader &reader, const Package &package, Name name, int type, qint64 size, Properties &out)
{
    const bool text = name == Name::Title || name == Name::Author || name == Name::IdealPlayerCount;
    const bool ref = name == Name::Screenshot || name == Name::Palette;
    if (!(text && (type == kStringProperty || type == kFixedStringProperty) && size <= kMaxStringBytes + 5) &&
        !(ref && type == kObjectProperty && size <= 5) && !(name == Name::Format && type == kByteProperty))
        return;
    char bytes[kMaxStringBytes + 5];
    const QByteArrayView value(bytes, std::min<qint64>(size, kMaxStringBytes + 5));
    if (!reader.read(bytes, value.size()))
        return;
    switch (name) {
    case Name::Title:
        out.title = decodeString(value, type);
        break;
    case Name::Author:
        out.author = decodeString(value, type);
        break;
    case Name::IdealPlayerCount:
        out.idealPlayers = decodeString(value, type);
        break;
    case Name::Screenshot:
        out.screenshot = decodeRef(package, value).value_or(0);
        break;
    case Name::Palette:
        out.palette = decodeRef(package, value).value_or(0);
        break;
    case Name::Format:
        out.format = value.isEmpty() ? kFormatP8 : quint8(value[0]);
        break;
    default:
        break;
    }
}

qint32 readArrayIndex(Reader &reader)
{
    const quint8 first = reader.u8();
    if (!(first & 0x80))
        return first;
    if ((first & 0xc0) == 0x80)
        return qint32(first & 0x7f) << 8 | reader.u8();
    const qint32 high = qint32(first & 0x3f) << 24 | qint32(reader.u8()) << 16;
    return high | qint32(reader.u8()) << 8 | reader.u8();
}

/// Reads an object's tagged properties, after its state frame when it has one, up to the closing
/// None; the reader is then left just past it, still held to the object's end. False when the
/// list does not end properly within the object.
bool readProperties(Reader &reader, const Package &package, const Export &object, Properties &out)
{
    reader.limitTo(object.offset + object.size);
    reader.seek(object.offset);
    if (object.flags & kHasStack) {
        const qint32 node = reader.index();
        reader.index(); // the state
        reader.skip(8); // probe mask
        reader.skip(4); // latent action
        if (node != 0)
            reader.index(); // code offset
    }
    for (int i = 0; i < kMaxProperties && reader.ok(); ++i) {
        const qint32 nameIndex = reader.index();
        if (!reader.ok() || !package.validName(nameIndex))
            return false;
        const Name name = package.nameKinds[size_t(nameIndex)];
        if (name == Name::None)
            return true;
        const quint8 info = reader.u8();
        const int type = info & 0x0f;
        if (type == kStructProperty && !package.validName(reader.index()))
            return false;
        qint64 size = 0;
        switch (info & 0x70) {
        case 0x00:
            size = 1;
            break;
        case 0x10:
            size = 2;
            break;
        case 0x20:
            size = 4;
            break;
        case 0x30:
            size = 12;
            break;
        case 0x40:
            size = 16;
            break;
        case 0x50:
            size = reader.u8();
            break;
        case 0x60:
            size = reader.u16();
            break;
        default:
            size = reader.i32();
            break;
        }
        const qint32 arrayIndex = (info & 0x80) && type != kBoolProperty ? readArrayIndex(reader) : 0;
        if (!reader.ok() || size < 0 || size > reader.remaining())
            return false;
        const qint64 value = reader.pos();
        if (arrayIndex == 0)
            takeValue(reader, package, name, type, size, out);
        reader.seek(value + size);
    }
    return false;
}

using Colors = std::array<QRgb, 256>;

bool readPalette(Reader &reader, const Package &package, qint32 ref, Colors &colors)
{
    if (ref <= 0)
        return false;
    const Export &palette = package.exportList[size_t(ref - 1)];
    Properties ignored;
    if (package.className(palette) != Name::Palette || !readProperties(reader, package, palette, ignored))
        return false;
    const qint32 count = reader.index();
    if (!reader.ok() || count < 1 || count > kMaxPaletteEntries)
        return false;
    uchar entries[kMaxPaletteEntries * 4];
    if (!reader.read(reinterpret_cast<char *>(entries), qint64(count) * 4))
        return false;
    colors.fill(qRgb(0, 0, 0));
    for (qint32 i = 0; i < count; ++i) // red, green, blue, alpha; a screenshot is opaque
        colors[size_t(i)] = qRgb(entries[4 * i], entries[4 * i + 1], entries[4 * i + 2]);
    return true;
}

/// The first mip level of a P8 texture export through its palette; null for anything else.
QImage readScreenshot(Reader &reader, const Package &package, qint32 ref)
{
    if (ref <= 0)
        return {};
    const Export &texture = package.exportList[size_t(ref - 1)];
    Properties properties;
    if (package.className(texture) != Name::Texture ||
        !readProperties(reader, package, texture, properties) || properties.format != kFormatP8)
        return {};
    const qint32 mips = reader.index();
    const qint64 skipTo = package.version >= kFirstVersionWithMipSkipOffsets ? reader.i32() : -1;
    const qint32 count = reader.index();
    const qint64 start = reader.pos();
    if (!reader.ok() || mips < 1 || mips > kMaxMips || count < 1 ||
        count > qint64(kMaxScreenshotSide) * kMaxScreenshotSide || count + kMipTrailer > reader.remaining() ||
        (skipTo >= 0 && skipTo != start + count))
        return {};
    // The pixels and the size after them, in one read.
    QByteArray pixels(count + kMipTrailer, Qt::Uninitialized);
    if (!reader.read(pixels.data(), pixels.size()))
        return {};
    const auto *trailer = reinterpret_cast<const uchar *>(pixels.constData() + count);
    const auto int32At = [trailer](int at) {
        return qint32(quint32(trailer[at]) | quint32(trailer[at + 1]) << 8 | quint32(trailer[at + 2]) << 16 |
                      quint32(trailer[at + 3]) << 24);
    };
    const qint32 width = int32At(0);
    const qint32 height = int32At(4);
    Colors colors;
    if (width < 1 || height < 1 || width > kMaxScreenshotSide || height > kMaxScreenshotSide ||
        qint64(width) * height != count || !readPalette(reader, package, properties.palette, colors))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const auto *indices = reinterpret_cast<const uchar *>(pixels.constData());
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = colors[indices[qsizetype(y) * width + x]];
    }
    return image;
}

constexpr const char *kNotAMap = "not a map package";
constexpr const char *kNotAPackage = "not a package";
constexpr const char *kNoGuid = "no package GUID";

/// Sets the error: the source's own reason when a read failed, else `reason`.
std::nullopt_t failure(const Reader &reader, const ByteSource &source, QString *error, const char *reason)
{
    if (error)
        *error = reader.systemError() ? source.errorString() : QString::fromLatin1(reason);
    return std::nullopt;
}

} // namespace

std::optional<MapSummary> readMapSummary(ByteSource &source, QString *error, MapReadParts parts,
                                         QStringView ownName)
{
    Reader reader(source);
    reader.readHead(reader.size() <= kPackageHeadBytes ? kPackageHeadBytes : kLargePackageHeadBytes);
    Package package(reader.arena());
    package.keepNameText = parts.needs;
    if (!readHeader(reader, package))
        return failure(reader, source, error, kNotAMap);
    std::optional<QString> guid;
    if (parts.guid)
        guid = readGuid(reader, package);
    if (!readTables(reader, package, true))
        return failure(reader, source, error, kNotAMap);

    qint32 levelSummary = 0;
    qint32 namedScreenshot = 0;
    Vector<qint32> levelInfos(reader.arena());
    for (qsizetype i = 0; i < qsizetype(package.exportList.size()); ++i) {
        const Export &object = package.exportList[size_t(i)];
        const Name className = package.className(object);
        const qint32 ref = qint32(i + 1);
        if (className == Name::LevelSummary && levelSummary == 0)
            levelSummary = ref;
        else if (className == Name::LevelInfo && qsizetype(levelInfos.size()) < kMaxLevelInfos)
            levelInfos.push_back(ref);
        else if (className == Name::Texture && object.name == Name::Screenshot && object.outer == 0 &&
                 namedScreenshot == 0)
            namedScreenshot = ref;
    }

    // Each object stands alone: a damaged one gives nothing, the others still count.
    const auto readObject = [&](qint32 ref, Properties &out) {
        const bool read = readProperties(reader, package, package.exportList[size_t(ref - 1)], out);
        const bool ok = reader.ok();
        reader.recover();
        return read && ok;
    };

    std::optional<Properties> text;
    if (levelSummary != 0) {
        Properties properties;
        if (readObject(levelSummary, properties))
            text = properties;
    }
    std::optional<Properties> levelInfo;
    std::optional<Properties> levelInfoWithScreenshot;
    // The level's own object gives the screenshot, and the texts the summary lacks: with the texts
    // known and no picture asked for, it is not read at all.
    if (!parts.screenshot && text)
        levelInfos.clear();
    for (const qint32 ref : levelInfos) {
        Properties properties;
        if (!readObject(ref, properties))
            continue;
        if (properties.title || properties.author) {
            levelInfo = properties;
            break;
        }
        if (!levelInfoWithScreenshot && properties.screenshot != 0)
            levelInfoWithScreenshot = properties;
    }
    if (reader.fatal())
        return failure(reader, source, error, kNotAMap);
    if (!text && levelInfo)
        text = levelInfo;
    if (!levelInfo)
        levelInfo = levelInfoWithScreenshot;

    MapSummary summary;
    if (text) {
        summary.title = text->title;
        summary.author = text->author;
        summary.idealPlayers = text->idealPlayers;
    }
    if (parts.needs)
        summary.needs = neededPackages(reader.workspace(), package, ownName);
    summary.guid = guid;
    if (parts.screenshot) {
        const qint32 screenshot = levelInfo ? levelInfo->screenshot : 0;
        summary.screenshot = readScreenshot(reader, package, screenshot);
        reader.recover();
        if (summary.screenshot.isNull() && namedScreenshot != screenshot) {
            summary.screenshot = readScreenshot(reader, package, namedScreenshot);
            reader.recover();
        }
    }
    if (reader.fatal())
        return failure(reader, source, error, kNotAMap);
    return summary;
}

std::optional<QStringList> readPackageNeeds(ByteSource &source, QStringView ownName, QString *error)
{
    Reader reader(source);
    reader.readHead(reader.size() <= kPackageHeadBytes ? kPackageHeadBytes : kLargePackageHeadBytes);
    Package package(reader.arena());
    package.keepNameText = true;
    if (!readHeader(reader, package) || !readTables(reader, package, false))
        return failure(reader, source, error, kNotAPackage);
    return neededPackages(reader.workspace(), package, ownName);
}

std::optional<QString> readPackageGuid(ByteSource &source, QString *error)
{
    Reader reader(source);
    Package package(reader.arena());
    if (!readHeader(reader, package))
        return failure(reader, source, error, kNotAPackage);
    std::optional<QString> guid = readGuid(reader, package);
    if (reader.fatal())
        return failure(reader, source, error, kNotAPackage);
    if (!guid)
        return failure(reader, source, error, kNoGuid);
    return guid;
}

} // namespace vx
