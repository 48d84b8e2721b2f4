// The map index file: any bytes are judged without a fault within the bounds, and what is read
// is written back byte for byte. Each input is tried as it is and with its checksum made right,
// so that mutations reach past the header.
#include "FuzzTarget.h"
#include "MapIndex.h"

#include <QtEndian>

#include <cstdlib>

namespace {

void check(QByteArrayView bytes)
{
    const std::optional<vx::MapIndex> index = vx::MapIndex::parse(bytes);
    if (!index)
        return;
    if (index->count() > vx::MapIndex::kMaxEntries || index->wasDamaged())
        std::abort();
    if (index->serialize() != bytes)
        std::abort();
    // A map added to what was read is written with the rest.
    vx::MapIndex more = *index;
    vx::IndexedMap map;
    map.size = 1;
    map.title = QStringLiteral("Added");
    map.needs = {QStringLiteral("Botpack"), QStringLiteral("Added")};
    map.guid = QStringLiteral("00000000000000000000000000000001");
    more.insert(QStringLiteral("/added/DM-Added.unr"), map);
    const std::optional<vx::MapIndex> again = vx::MapIndex::parse(more.serialize());
    if (!again || again->find(QStringLiteral("/added/DM-Added.unr"), 1, 0) != map)
        std::abort();
}

QByteArray withChecksum(QByteArray bytes)
{
    if (bytes.size() >= 16)
        qToLittleEndian(vx::mapIndexChecksum(QByteArrayView(bytes).sliced(16)), bytes.data() + 12);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(bytes);
    check(withChecksum(bytes));
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    std::vector<QByteArray> seeds{vx::MapIndex().serialize()};
    vx::MapIndex index;
    vx::IndexedMap deck;
    deck.size = 1234567;
    deck.modifiedNs = 1700000000123456789;
    deck.readable = true;
    deck.title = QStringLiteral("Deck16][");
    deck.author = QStringLiteral("Elliot Cannon");
    deck.idealPlayers = QStringLiteral("4-10");
    deck.needs = {QStringLiteral("Botpack"), QStringLiteral("UnrealShare"), QStringLiteral("Engine")};
    deck.guid = QStringLiteral("1D2E3F40A1B2C3D4E5F60718293A4B5C");
    index.insert(QStringLiteral("/games/ut/Maps/DM-Deck16][.unr"), deck);
    seeds.push_back(index.serialize());

    vx::IndexedMap odd;
    odd.title = QString();
    odd.guid = QStringLiteral("lower 1d2e3f40");
    odd.needs = {QString(), QStringLiteral("\u00dcber"), QStringLiteral("Botpack"),
                 QStringLiteral("Botpack")};
    index.insert(QString::fromUtf8("/games/ut/Maps/CTF-\xc3\x9c.unr"), odd);
    index.insert(QStringLiteral("DM-NoFolder.unr"), vx::IndexedMap{});
    index.insert(QStringLiteral("/"), deck);
    seeds.push_back(index.serialize());
    return seeds;
}
