// The map package reader: any bytes give a summary or "no map package" without a fault, and a
// picture is never larger than the reader allows. The needs and the GUID read alone agree with
// those read with the summary, and leaving the picture out changes nothing else.
#include "ByteSource.h"
#include "FuzzTarget.h"
#include "MapPackage.h"
#include "MapPackageWriter.h"

#include <QSet>

#include <cstdlib>

namespace {

bool isGuid(const QString &guid)
{
    if (guid.size() != 32)
        return false;
    return std::all_of(guid.begin(), guid.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

bool eachOnce(const QStringList &needs, QStringView ownName)
{
    QSet<QString> seen;
    for (const QString &name : needs) {
        if (name.isEmpty() || name.compare(ownName, Qt::CaseInsensitive) == 0 ||
            seen.contains(name.toCaseFolded()))
            return false;
        seen.insert(name.toCaseFolded());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringView ownName = u"Botpack";
    vx::MemorySource source(bytes);
    QString error;
    const std::optional<vx::MapSummary> summary =
        vx::readMapSummary(source, &error, {true, true, true}, ownName);
    if (!summary && error.isEmpty())
        std::abort();
    if (summary && (summary->screenshot.width() > vx::kMaxScreenshotSide ||
                    summary->screenshot.height() > vx::kMaxScreenshotSide))
        std::abort();

    vx::MemorySource indexSource(bytes);
    const std::optional<vx::MapSummary> index =
        vx::readMapSummary(indexSource, &error, {false, true, true}, ownName);
    if (!index && error.isEmpty())
        std::abort();
    if (index && (!index->screenshot.isNull() || !eachOnce(index->needs, ownName) ||
                  (index->guid && !isGuid(*index->guid))))
        std::abort();
    // The picture is read last: a map read with it reads the same without it.
    if (summary && (!index || index->title != summary->title || index->author != summary->author ||
                    index->idealPlayers != summary->idealPlayers || index->needs != summary->needs ||
                    index->guid != summary->guid))
        std::abort();

    vx::MemorySource needsSource(bytes);
    const std::optional<QStringList> needs = vx::readPackageNeeds(needsSource, ownName, &error);
    if ((!needs && error.isEmpty()) || (index && needs != index->needs))
        std::abort();
    vx::MemorySource guidSource(bytes);
    const std::optional<QString> guid = vx::readPackageGuid(guidSource, &error);
    if ((!guid && error.isEmpty()) || (guid && !isGuid(*guid)) || (index && guid != index->guid))
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    using namespace vx::test;
    MapPlan tournament = sampleMapPlan();
    tournament.extraNames = {QByteArray(80, 'n')};
    constexpr qint32 first = -(kWrittenImports + 1);
    tournament.imports = {packageImport("Botpack"),         packageImport("CityTex"),
                          packageImport("Base", first - 1), objectImport("Texture", "Wall", first - 2),
                          packageImport("citytex"),         objectImport("Class", "CTFFlag", first)};

    MapPlan v68 = tournament;
    v68.version = 68;
    v68.layout = {Section::Names, Section::Exports, Section::Imports, Section::Objects};
    v68.guid = QByteArray::fromHex("00112233445566778899aabbccddeeff");

    MapPlan unreal = tournament;
    unreal.version = 61;
    unreal.levelSummary = false;
    unreal.fixedStrings = true;
    unreal.screenshotReferenced = false;
    unreal.extraMips = 0;
    unreal.olderGuids = {QByteArray(16, '\x5a')};

    MapPlan v67 = tournament;
    v67.version = 67;
    v67.imports.append(packageImport("Loop", first - 6));

    MapPlan bare;
    bare.title = "Untitled";
    bare.levelInfoTexts = false;
    bare.stateFrame = false;

    return {writeMapPackage(tournament).bytes, writeMapPackage(v68).bytes, writeMapPackage(unreal).bytes,
            writeMapPackage(v67).bytes, writeMapPackage(bare).bytes};
}
