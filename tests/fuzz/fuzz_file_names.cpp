// File names as bytes: any bytes decode, come back exactly, and show without the escapes; the
// matcher for names never faults on them.
#include "FileNames.h"
#include "Files.h"
#include "FuzzTarget.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = vx::decodeFileName(bytes);
    if (vx::encodeFileName(name) != bytes)
        std::abort();
    // What is shown is text: no surrogate stands alone, and text that was valid is kept.
    const QString shown = vx::displayFileName(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isLowSurrogate() && !(i > 0 && shown[i - 1].isHighSurrogate()))
            std::abort();
        if (shown[i].isHighSurrogate() && !(i + 1 < shown.size() && shown[i + 1].isLowSurrogate()))
            std::abort();
    }
    if (!QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter) && shown != QString::fromUtf8(bytes))
        std::abort();
    // The input split at each slash into names, sorted: each follows the one before as text does.
    vx::FileNameList list;
    qsizetype count = 0;
    for (const QByteArrayView part : QByteArray::fromRawData(bytes.data(), bytes.size()).split('/')) {
        list.append(part);
        ++count;
    }
    list.append("DM-Deck16.unr");
    list.sortWithoutCase();
    if (list.size() != count + 1)
        std::abort();
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (list.name(i - 1).compare(list.name(i), Qt::CaseInsensitive) > 0)
            std::abort();
    }
    vx::matchesWildcards(name, QStringLiteral("DM*.unr;?*\\u00e9*"));
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"DM-Deck16.unr",
            "DM-\xff\xfe.unr",
            "DM-\xc3\x9cnter.unr",
            "\xed\xb2\x80",
            "\xf0\x9f\x8e\xae",
            "\xf0\x90\x82\x80" /* U+10080: its low half looks like an escape */,
            "\xc0\xaf",
            "DM-ArenaOfTheDead.unr/dm-arenaofthedeaD/DM-ArenaOfTheDe_/DM-\xc3\x9cnter",
            QByteArray("a\0b", 3)};
}
