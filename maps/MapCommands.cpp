/*
 * Carries out the map commands of the command line: describing maps, listing a game's maps,
 * keeping downloads, installing, uninstalling and saving a screenshot. Each run function is handed
 * its streams and returns the exit status, with 1 for work that failed and 2 for an unusable
 * argument, which is found before anything is changed. GameFolders supplies what a game can load
 * and which needed packages it lacks. Names and texts are made printable by shownName or shownText
 * on their way out. Long results are gathered in a LineWriter, which has to be flushed before a
 * related message goes to the other stream.
 */
#include "MapCommands.h"

#include "FileNames.h"
#include "Files.h"
#include "GameFolders.h"
#include "InstallDownload.h"
#include "KeepDownloads.h"
#include "MapFile.h"
#include "OutputFile.h"
#include "PositionedFile.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>

#include <map>

namespace vx {

namespace {

// A name as its own bytes (see FileNames.h), safe to print.
QByteArray shownName(QStringView name)
{
    return encodeFileName(printableText(name));
}

// A text in the program's output encoding, safe to print.
QByteArray shownText(QStringView text)
{
    return printableText(text).toLocal8Bit();
}

void print(std::FILE *stream, const QByteArray &bytes)
{
    // The length is passed on, so a zero byte inside the text does not cut the output short.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// The extension of an output's file name, empty when it has none: no dot past the first character
// (".png" is a hidden file's name), or nothing after the last dot.
QString extensionOf(const QString &output)
{
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and takes the whole text.
    const QString name = output.sliced(output.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "shot.tar.png" gives "png"; "shot." has its dot at 4 and the slice from 5 is empty; ".png"
    // has its dot at 0 and counts as having no extension.
    return dot > 0 ? name.sliced(dot + 1) : QString();
}

QByteArray writableFormats()
{
    return QImageWriter::supportedImageFormats().join(", ");
}

// A package's name: its file name without the last extension.
QString packageNameOf(const QString &path)
{
    const QString name = path.sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Maps/DM-Deck.v2.unr" gives "DM-Deck.v2"; a name whose only dot comes first is kept whole.
    return dot > 0 ? name.left(dot) : name;
}

// Package names sorted without regard to case, joined by ", ", safe to print.
QByteArray packageList(QStringList names)
{
    // Sorts its own copy, so the caller's list keeps its order.
    sortPackageNames(names);
    return shownName(names.join(QStringLiteral(", ")));
}

// The summary with the map's needs; the same errors as readMapSummary of a path.
std::optional<MapSummary> readSummaryAndNeeds(const QString &localPath, QString *error)
{
    PositionedFile file;
    if (!file.open(localPath)) {
        *error = file.error() == PositionedFile::Error::NotRegularFile ? QStringLiteral("not a map package")
                                                                       : file.errorString();
        return std::nullopt;
    }
    MapReadParts parts;
    parts.needs = true;
    // The reader gets an open file and no path, so the package's own name is passed along with it.
    return readMapSummary(file, error, parts, packageNameOf(localPath));
}

// The packages a package file needs, without itself; none when it cannot be read.
QStringList packageNeeds(const QString &localPath, const QString &ownName)
{
    PositionedFile file;
    // An unreadable map counts as needing nothing, so runListMaps still prints its line.
    if (!file.open(localPath))
        return {};
    return readPackageNeeds(file, ownName).value_or(QStringList());
}

// The game of an executable given on the command line, its folders read.
GameFolders readGame(const QString &executable, std::FILE *err)
{
    GameFolders folders = GameFolders::read(GameInstall::of(executable), QDir::homePath());
    // Problems are reported but do not stop the read; the caller decides whether what was found is
    // enough.
    for (const QString &problem : folders.problems())
        print(err, "vantorix: " + shownName(problem) + '\n');
    return folders;
}

// Output in pieces: a library of maps is many lines.
class LineWriter {
public:
    explicit LineWriter(std::FILE *stream) : m_stream(stream) {}
    // Writes what is still pending, so every return path of a command delivers its last lines.
    ~LineWriter() { flush(); }
    void add(const QByteArray &line)
    {
        m_pending += line;
        m_pending += '\n';
        // A batch goes out once it reaches 65536 bytes; the check follows the append, so a line is
        // never split between batches.
        if (m_pending.size() >= 1 << 16)
            flush();
    }
    void flush()
    {
        print(m_stream, m_pending);
        m_pending.clear();
        // Empties the stream's own buffer too, so that text written to another stream afterwards
        // appears after these lines.
        std::fflush(m_stream);
    }

private:
    // Not owned and not closed here; it must outlive the writer, whose destructor still writes to
    // it.
    std::FILE *m_stream;
    QByteArray m_pending;
};

} // namespace

QByteArray mapInfoText(const QString &name, const MapSummary &summary, const QStringList &missing)
{
    QByteArray text = "File: " + shownName(name) + '\n';
    // An unset field leaves out its whole line, label included.
    const auto line = [&text](const char *label, const std::optional<QString> &value) {
        if (value)
            text += label + shownText(*value) + '\n';
    };
    line("Title: ", summary.title);
    line("Author: ", summary.author);
    line("Ideal players: ", summary.idealPlayers);
    if (!summary.screenshot.isNull())
        text += "Screenshot: " + QByteArray::number(summary.screenshot.width()) + 'x' +
                QByteArray::number(summary.screenshot.height()) + '\n';
    if (!summary.needs.isEmpty())
        text += "Needs: " + packageList(summary.needs) + '\n';
    if (!missing.isEmpty())
        text += "Missing: " + packageList(missing) + '\n';
    return text;
}

int runMapInfo(const QStringList &files, std::FILE *out, std::FILE *err)
{
    bool printed = false;
    bool failed = false;
    std::map<QString, GameFolders> games; // by root: each game's folders read once
    for (const QString &file : files) {
        QString error;
        const std::optional<MapSummary> summary = readSummaryAndNeeds(file, &error);
        if (summary) {
            QStringList missing;
            // A map without needs can lack nothing, so no game is looked for; a map outside any
            // game's tree gives an empty root and gets no "Missing:" line.
            const QString root = summary->needs.isEmpty() ? QString() : gameTreeOf(file);
            if (!root.isEmpty()) {
                // Looked up before emplacing because the folders would otherwise be read again
                // just to build the argument: ten maps of one game cost one read.
                auto game = games.find(root);
                if (game == games.end())
                    game =
                        games.emplace(root, GameFolders::read(gameInstallAt(root), QDir::homePath())).first;
                missing = game->second.missing(summary->needs);
            }
            // The blank line goes before a block and only after an earlier one on the same stream.
            // For a good, a bad and a good file, `out` gets two blocks with one blank line between
            // them and `err` a single block without any.
            print(out, (printed ? QByteArray("\n") : QByteArray()) + mapInfoText(file, *summary, missing));
            printed = true;
        } else {
            std::fflush(out); // keep the two streams in order on a terminal
            print(err, (failed ? QByteArray("\n") : QByteArray()) + "File: " + shownName(file) +
                           "\nError: " + shownText(error) + '\n');
            failed = true;
        }
    }
    std::fflush(out);
    return failed ? 1 : 0;
}

int runListMaps(const QString &executable, std::FILE *out, std::FILE *err)
{
    const GameFolders folders = readGame(executable, err);
    // One readable folder is enough to go on; otherwise the message lists the folders that were
    // tried, or drops the brackets when there are none.
    if (!folders.anyReadableFolder()) {
        QStringList places;
        for (const PackageFolder &folder : folders.folders())
            places.append(folder.folder);
        print(err, "vantorix: " + shownName(executable) +
                       ": the game has no package folder that can be read" +
                       (places.isEmpty() ? QByteArray()
                                         : " (" + shownName(places.join(QStringLiteral(", "))) + ')') +
                       '\n');
        return 1;
    }
    LineWriter lines(out);
    for (const GameMap &map : folders.maps()) {
        // Opens each map to read its needs. The map's own name goes along so that it is not
        // counted among them.
        const QStringList missing = folders.missing(packageNeeds(map.file, packageNameOf(map.name)));
        // Both tabs are written even when nothing is missing, so each line has three fields:
        // "DM-Deck.unr", "cache" and an empty one, for example.
        lines.add(shownName(map.name) + '\t' +
                  (map.downloaded ? QByteArray("cache") : shownName(map.folder)) + '\t' +
                  (missing.isEmpty() ? QByteArray() : packageList(missing)));
    }
    return 0;
}

int runKeepDownloads(const QString &executable, std::FILE *out, std::FILE *err)
{
    const GameFolders folders = readGame(executable, err);
    bool skipped = false;
    LineWriter lines(out);
    for (const KeepLine &line : keepDownloadedMaps(folders, folders.maps())) {
        // One skipped file is enough for status 1, though the others are still kept.
        skipped = skipped || line.outcome == KeepLine::Outcome::Skipped;
        lines.add(shownName(keepLineText(line)));
    }
    return skipped ? 1 : 0;
}

QByteArray pictureFormatFor(const QString &output)
{
    const QString extension = extensionOf(output);
    if (extension.isEmpty())
        return QByteArrayLiteral("png");
    // Checked before toLatin1, which cannot carry every character and might turn a foreign one
    // into something else.
    for (const QChar c : extension) {
        if (c.unicode() >= 0x80)
            return {}; // no format is named so
    }
    const QByteArray format = extension.toLatin1().toLower();
    // "shot.PNG" is looked up as "png"; an extension that is not in the list of writable formats
    // gives an empty result.
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray();
}

int runMapPicture(const QString &file, const QString &output, std::FILE *err)
{
    // The output's name is checked first: a wrong name is the caller's mistake, like a wrong option.
    const QByteArray format = pictureFormatFor(output);
    // An empty format implies an extension, since a name without one gives "png", so the message
    // has something to show after the dot.
    if (format.isEmpty()) {
        print(err, "vantorix: " + shownName(output) + ": ." + shownName(extensionOf(output)) +
                       " names no picture format; the extension may be " + writableFormats() +
                       ", or none for PNG\n");
        return 2;
    }
    QString error;
    const std::optional<MapSummary> summary = readMapSummary(file, &error);
    if (!summary) {
        print(err, "vantorix: " + shownName(file) + ": " + shownText(error) + '\n');
        return 1;
    }
    if (summary->screenshot.isNull()) {
        print(err, "vantorix: " + shownName(file) + ": the map has no screenshot\n");
        return 1;
    }
    // The picture is encoded in memory first, so a failed encoding leaves the output untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!summary->screenshot.save(&buffer, format.constData())) {
        print(err, "vantorix: could not encode the screenshot as " + format.toUpper() + '\n');
        return 1;
    }
    QString reason;
    if (writeOutputFile(output, bytes, &reason) != SaveStatus::Saved) {
        // The reason may name the folder: a name, shown as names are.
        print(err, "vantorix: could not write " + shownName(output) + ": " + shownName(reason) + '\n');
        return 1;
    }
    return 0;
}

int runInstall(const QStringList &files, const QString &into, const std::function<QString(Game)> &executableFor,
               std::FILE *out, std::FILE *err)
{
    // When set, every file goes to this one game; when unset, the game is chosen anew for each
    // file.
    std::optional<GameInstall> target;
    if (!into.isEmpty()) {
        target = GameInstall::of(into);
        const std::optional<FileStatus> root = fileStatus(target->root);
        if (target->root.isEmpty() || !root || !root->isFolder) {
            print(err, "vantorix: --into needs a game's executable, in the game's System folder: " + shownName(into) +
                           '\n');
            return 2;
        }
    }
    // Runs after the check of `into`, so a wrong argument changes nothing, and before the first
    // new install.
    for (const InstallLine &line : undoIncompleteInstalls())
        print(err, "vantorix: an install cut short was undone: " + shownName(installLineText(line)) + '\n');

    bool allAdded = true;
    LineWriter lines(out);
    for (const QString &file : files) {
        const std::optional<Game> game = target ? std::optional<Game>(gameOf(*target)) : std::nullopt;
        // The second argument is also true while the game is undecided: the entries that decide it
        // are known only once the download is open.
        OpenedDownload download = openDownload(file, !game || *game == Game::Unreal);
        // Entries that point to no game fall back to Unreal.
        const Game chosen = game ? *game : gameForEntries(download.entries).value_or(Game::Unreal);
        const GameInstall install = target ? *target : GameInstall::of(executableFor(chosen));
        DownloadInstall result;
        // A refused download takes the other branch even when no install is known, so its own
        // refusal is reported and not the lack of a game.
        if (!download.refused() && install.root.isEmpty()) {
            result.file = file;
            result.result.ok = false;
            result.result.lines.append(
                {InstallLine::Kind::Refused, file,
                 QStringLiteral("no install of %1 is known; give its executable with --into").arg(gameName(chosen))});
        } else {
            // Read again for each download, after the earlier ones have been installed.
            const GameFolders folders = GameFolders::read(install, QDir::homePath(), chosen);
            result = installOpenedDownload(download, folders);
        }
        for (const InstallLine &line : std::as_const(result.result.lines))
            lines.add(shownName(installLineText(line)));
        if (!result.result.failure.isEmpty()) {
            // Puts this file's lines out before the reason on `err`.
            lines.flush();
            print(err, "vantorix: " + shownName(file) + ": " + shownText(result.result.failure) + '\n');
        }
        // A file that fails sets the status to 1 but does not stop the ones after it.
        allAdded = allAdded && result.allAddedOrSame();
    }
    return allAdded ? 0 : 1;
}

int runUninstall(const QString &record, std::FILE *out, std::FILE *err)
{
    const InstallResult result = uninstall(record);
    LineWriter lines(out);
    for (const InstallLine &line : result.lines)
        lines.add(shownName(installLineText(line)));
    // The failure text is printed only when no line was given; otherwise the lines tell what was
    // kept, and the status alone marks the failure.
    if (!result.ok && result.lines.isEmpty()) {
        lines.flush();
        print(err, "vantorix: " + shownText(result.failure) + '\n');
    }
    return result.ok ? 0 : 1;
}

} // namespace vx
