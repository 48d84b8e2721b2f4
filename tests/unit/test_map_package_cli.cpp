// The real program's map commands, run without a display: what they print, write and return.
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "ProgramRun.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace vx::test;

namespace {

using Outcome = ProgramOutcome;

// Takes arguments as text. Tests whose file names are not valid UTF-8 call runProgramToEnd with a
// QList<QByteArray> instead, since a trip through QString could change those bytes.
Outcome run(const Sandbox &sandbox, const QStringList &arguments)
{
    return runProgramToEnd(sandbox, arguments);
}

// Gives each test a fresh sandbox whose maps folder holds a full package, a bare one, a text file
// and a FIFO, all named like maps. DM-Gone.unr is not created: tests use that name for a missing
// file, so don't add it here.
class MapCommands : public ::testing::Test {
protected:
    // The same path comes in two forms: file() gives a QString for program arguments and Qt calls,
    // local() the UTF-8 bytes for system calls and for building expected output.
    QString file(const char *name) const
    {
        return sandbox.root() + QStringLiteral("/maps/") + QString::fromUtf8(name);
    }
    QByteArray local(const char *name) const { return file(name).toUtf8(); }

    void SetUp() override
    {
        writeFile(file("CTF-Full.unr"), writeMapPackage(sampleMapPlan()).bytes);
        MapPlan bare;
        // The package stores é as the single byte 0xE9. The tests expect it printed as UTF-8, C3
        // A9, with both trailing spaces kept, so the title is neither trimmed nor passed through
        // raw.
        bare.title = "Caf\xe9  ";
        writeFile(file("DM-Bare.unr"), writeMapPackage(bare).bytes);
        writeFile(file("DM-Text.unr"), "not a map at all");
        // A blocking open of a FIFO for reading waits until some writer appears, and none does
        // here. A program that simply opened it would hang, so the tests that name it also prove
        // that the program answers "not a map package" without waiting.
        ASSERT_EQ(::mkfifo(local("DM-Fifo.unr").constData(), 0600), 0);
    }

    Sandbox sandbox;
};

} // namespace

TEST_F(MapCommands, MapInfoPrintsEachMapAndSendsFailuresToStandardError)
{
    const Outcome result =
        run(sandbox, {QStringLiteral("--map-info"), file("CTF-Full.unr"), file("DM-Text.unr"),
                      file("DM-Bare.unr"), file("DM-Gone.unr"), file("DM-Fifo.unr")});
    EXPECT_EQ(result.exitCode, 1);
    // Good and bad files are mixed in the arguments, yet each stream keeps the argument order of
    // its own records. The blank line separates records within one stream, so neither stream
    // begins or ends with one. DM-Bare has no author, ideal players or screenshot, and those lines
    // are left out rather than printed empty.
    EXPECT_EQ(result.out,
              "File: " + local("CTF-Full.unr") +
                  "\nTitle: Facing Worlds\nAuthor: Cedric 'Inoxx' Fiorentino\nIdeal players: 4-10\n"
                  "Screenshot: 16x8\nNeeds: Engine\n\nFile: " +
                  local("DM-Bare.unr") + "\nTitle: Caf\xc3\xa9  \nNeeds: Engine\n");
    EXPECT_EQ(result.err, "File: " + local("DM-Text.unr") +
                              "\nError: not a map package\n\nFile: " + local("DM-Gone.unr") +
                              "\nError: No such file or directory\n\nFile: " + local("DM-Fifo.unr") +
                              "\nError: not a map package\n");
    // Looking at maps must leave no trace: neither settings nor runtime files may appear, even
    // when some of the files fail.
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
    EXPECT_TRUE(emptyFolder(sandbox.runtimeDir()));
}

TEST_F(MapCommands, MapInfoSucceedsWhenEveryFileIsAMap)
{
    const Outcome result = run(sandbox, {QStringLiteral("--map-info"), file("DM-Bare.unr")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "File: " + local("DM-Bare.unr") + "\nTitle: Caf\xc3\xa9  \nNeeds: Engine\n");
    EXPECT_TRUE(result.err.isEmpty());

    const Outcome none = run(sandbox, {QStringLiteral("--map-info")});
    // Exit codes tell two kinds of failure apart: 2 for a command line that is incomplete, 1 for a
    // file that could not be handled.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("--map-info needs at least one file")) << none.err.constData();
}

TEST_F(MapCommands, MapInfoOnTheRealMaps)
{
    // VXP_SHARED_MAPS has to expand to a string literal, because QStringLiteral accepts nothing
    // else. Where that folder does not exist the test is skipped, not failed.
    const QString maps = QStringLiteral(VXP_SHARED_MAPS);
    if (!QDir(maps).exists())
        GTEST_SKIP() << "no real maps in " << maps.toStdString();
    const Outcome result =
        run(sandbox, {QStringLiteral("--map-info"), maps + QStringLiteral("/CTF-EternalCave.unr"),
                      maps + QStringLiteral("/Entry.unr")});
    EXPECT_EQ(result.exitCode, 0);
    // The needed packages are sorted without regard to case: genfluid stands between GenEarth and
    // GenFX. The ideal players text keeps the space at its end, and Entry.unr shows only the lines
    // it has values for.
    EXPECT_EQ(
        result.out,
        "File: " + maps.toUtf8() +
            "/CTF-EternalCave.unr\nTitle: EternalCaves\nAuthor: Juan Pancho ' XceptOne ' Eekels\n"
            "Ideal players: 4 - 8 \nScreenshot: 256x256\nNeeds: AmbAncient, AmbOutside, Ancient, Botpack, "
            "Core, CTF, Engine, Foregone, GenEarth, genfluid, GenFX, HubEffects, Indus4, UnrealShare, UT, "
            "UTtech1\n\nFile: " +
            maps.toUtf8() + "/Entry.unr\nTitle: Untitled\nNeeds: Botpack, Core, credits, Engine, Logo\n");
}

TEST_F(MapCommands, MapPictureWritesTheScreenshotAtItsOwnSize)
{
    const QString png = sandbox.root() + QStringLiteral("/shot.png");
    const Outcome result = run(sandbox, {QStringLiteral("--map-picture"), file("CTF-Full.unr"), png});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(result.out.isEmpty());
    const QImage picture(png);
    // Comparing two QImages also compares their pixel formats, and the PNG reader picks a format
    // of its own. Converting first makes the comparison one of pixels.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), sampleMapPlan().screenshot->toImage());
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
}

TEST_F(MapCommands, MapPictureFailsWithAMessage)
{
    const QString png = sandbox.root() + QStringLiteral("/none.png");
    // The first five cases are well-formed commands that fail on the map or on the output, exit
    // code 1. The last lacks the picture file, which is a usage error, exit code 2. Nothing can be
    // created below /proc/none, whatever rights the test runs with.
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    } cases[] = {
        {{file("DM-Bare.unr"), png}, 1, local("DM-Bare.unr") + ": the map has no screenshot"},
        {{file("DM-Text.unr"), png}, 1, local("DM-Text.unr") + ": not a map package"},
        {{file("DM-Fifo.unr"), png}, 1, local("DM-Fifo.unr") + ": not a map package"},
        {{file("DM-Gone.unr"), png}, 1, local("DM-Gone.unr") + ": No such file or directory"},
        {{file("CTF-Full.unr"), QStringLiteral("/proc/none/shot.png")},
         1,
         "could not write /proc/none/shot.png"},
        {{file("CTF-Full.unr")}, 2, "--map-picture needs a map file and a picture file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const Outcome result = run(sandbox, QStringList{QStringLiteral("--map-picture")} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.constData();
        // The cases share one output path, so a picture left behind by a failing command would
        // show up here at once, and no later case could hide it.
        EXPECT_FALSE(QFile::exists(png));
    }
}

TEST(MapCommandsHelp, TheHelpNamesThem)
{
    Sandbox sandbox;
    const Outcome help = run(sandbox, {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--map-info FILE..."));
    EXPECT_TRUE(help.out.contains("--map-picture FILE OUT"));
}

TEST_F(MapCommands, FileNamesThatAreNotTextAreCarriedByteForByte)
{
    const QByteArray map = local("CTF-Full.unr");
    // A lone byte 0xE9 followed by "t" is not valid UTF-8, so this name cannot be written as text.
    // A hard link made by system call gives the existing map that exact name.
    const QByteArray odd = QFile::encodeName(sandbox.root()) + "/maps/DM-\xe9t\xe9.unr";
    ASSERT_EQ(::link(map.constData(), odd.constData()), 0);
    const Outcome info = runProgramToEnd(sandbox, QList<QByteArray>{"--map-info", odd});
    EXPECT_EQ(info.exitCode, 0) << info.err.constData();
    EXPECT_TRUE(info.out.contains("Title: ")) << info.out.constData();

    const QByteArray png = QFile::encodeName(sandbox.root()) + "/pic-\xe9.png";
    const Outcome picture = runProgramToEnd(sandbox, QList<QByteArray>{"--map-picture", odd, png});
    EXPECT_EQ(picture.exitCode, 0) << picture.err.constData();
    struct stat written {};
    // stat takes the raw bytes, where QFile::exists would go through a QString first. Had the
    // program re-encoded the name, the picture would exist under other bytes and this call would
    // fail.
    EXPECT_EQ(::stat(png.constData(), &written), 0) << "written elsewhere";

    // Everything after --map-info is a file, even what looks like an option.
    const Outcome dashes = runProgramToEnd(sandbox, QList<QByteArray>{"--map-info", odd, "--version"});
    // The first file is a good map, so the 1 comes from "--version" being looked up as a file that
    // does not exist.
    EXPECT_EQ(dashes.exitCode, 1);
    EXPECT_TRUE(dashes.err.contains("File: --version")) << dashes.err.constData();
}

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd"; // U+FFFD as UTF-8

// Detects the format from content alone: a buffer has no file name, so a wrong extension cannot
// influence the answer. QImageReader opens the buffer itself.
QByteArray pictureFormat(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).format();
}

// What kind of file a path is, and for device nodes which device. The device number has a meaning
// only when type is S_IFCHR or S_IFBLK.
struct FileMode {
    mode_t type = 0;
    dev_t device = 0;
};

std::optional<FileMode> fileMode(const QByteArray &path)
{
    struct stat status {};
    // lstat describes a symbolic link itself, not what it leads to. With stat, the tests could not
    // tell a link that was kept from one that was replaced by a regular file.
    if (::lstat(path.constData(), &status) != 0)
        return std::nullopt;
    return FileMode{status.st_mode & S_IFMT, status.st_rdev};
}

} // namespace

TEST_F(MapCommands, MapPictureWritesTheFormatItsExtensionNames)
{
    // The extension is compared without regard to case, and only the part after the last dot
    // counts: shot.tar.ppm is a PPM. Both magic and format are checked, so an encoder that ignored
    // the requested format would be caught by either.
    const struct {
        const char *name;
        QByteArray format; ///< as QImageReader names what it finds
        QByteArray magic;
    } cases[] = {
        {"shot.jpg", "jpeg", "\xff\xd8\xff"},
        {"shot.JPEG", "jpeg", "\xff\xd8\xff"},
        {"shot.bmp", "bmp", "BM"},
        {"shot.Png", "png", "\x89PNG\r\n\x1a\n"},
        {"shot.tar.ppm", "ppm", "P6"},
        {"shot", "png", "\x89PNG\r\n\x1a\n"}, // no extension: PNG
        {".bmp", "png", "\x89PNG\r\n\x1a\n"}, // a hidden file's name, no extension
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sandbox.root() + QStringLiteral("/out/") + QString::fromUtf8(c.name);
        QDir().mkpath(sandbox.root() + QStringLiteral("/out"));
        const Outcome result = run(sandbox, {QStringLiteral("--map-picture"), file("CTF-Full.unr"), path});
        ASSERT_EQ(result.exitCode, 0) << result.err.constData();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
        const QByteArray bytes = readFile(path);
        EXPECT_TRUE(bytes.startsWith(c.magic)) << bytes.left(8).toHex().constData();
        EXPECT_EQ(pictureFormat(bytes), c.format);
        const QImage picture = QImage::fromData(bytes);
        EXPECT_EQ(picture.size(), QSize(16, 8));
        if (c.format != "jpeg") { // lossless
            EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), sampleMapPlan().screenshot->toImage());
        }
        QFile::remove(path);
    }
}

TEST_F(MapCommands, MapPictureRefusesAnExtensionThatNamesNoPictureFormat)
{
    const QString kept = sandbox.root() + QStringLiteral("/kept.txt");
    writeFile(kept, "leave me");
    // A near miss must not be rounded to a known format: "png~" and "péng" are refused just like
    // "xyz". kept.txt exists beforehand, which shows that a refusal leaves an existing file's
    // content alone.
    for (const QString &out :
         {sandbox.root() + QStringLiteral("/shot.xyz"), kept, sandbox.root() + QStringLiteral("/shot.png~"),
          sandbox.root() + QStringLiteral("/shot.p\xe9ng")}) {
        SCOPED_TRACE(out.toStdString());
        const Outcome result = run(sandbox, {QStringLiteral("--map-picture"), file("CTF-Full.unr"), out});
        // An unusable extension counts as a usage error, hence 2 and not the 1 of a failed write.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.startsWith("vantorix: " + out.toUtf8() + ": ")) << result.err.constData();
        EXPECT_TRUE(result.err.contains("png")) << "names the formats it writes: " << result.err.constData();
        EXPECT_TRUE(result.out.isEmpty());
        if (out == kept) {
            EXPECT_EQ(readFile(kept), "leave me");
        } else {
            EXPECT_FALSE(QFile::exists(out));
        }
    }
    // Refused before the map is even read.
    const Outcome gone = run(sandbox, {QStringLiteral("--map-picture"), file("DM-Gone.unr"),
                                       sandbox.root() + QStringLiteral("/shot.xyz")});
    // A missing map with a usable extension gives 1, so the 2 here shows that the extension was
    // judged first.
    EXPECT_EQ(gone.exitCode, 2) << gone.err.constData();
}

TEST_F(MapCommands, FileNamesArePrintedAsTheirOwnBytes)
{
    const QByteArray maps = QFile::encodeName(sandbox.root()) + "/maps/";
    const QByteArray odd = maps + "DM-\xe9t\xe9.unr";
    ASSERT_EQ(::link(local("CTF-Full.unr").constData(), odd.constData()), 0);
    // The bytes FF and FE never occur in UTF-8. This name goes to standard error and the other to
    // standard output, so both streams are checked for raw bytes.
    const QByteArray text = maps + "DM-\xff\xfe.unr";
    ASSERT_EQ(::link(local("DM-Text.unr").constData(), text.constData()), 0);

    const Outcome info = runProgramToEnd(sandbox, QList<QByteArray>{"--map-info", odd, text});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(info.out.startsWith("File: " + odd + "\nTitle: Facing Worlds\n")) << info.out.constData();
    EXPECT_EQ(info.err, "File: " + text + "\nError: not a map package\n");

    const Outcome picture = runProgramToEnd(
        sandbox, QList<QByteArray>{"--map-picture", text, QFile::encodeName(sandbox.root()) + "/x.png"});
    EXPECT_EQ(picture.exitCode, 1);
    EXPECT_EQ(picture.err, "vantorix: " + text + ": not a map package\n");
}

TEST_F(MapCommands, ControlCharactersArePrintedAsReplacementCharacters)
{
    // Each control character is to become exactly one U+FFFD, while the printable rest of its
    // sequence stays: ESC "[2J" is shown as the replacement followed by "[2J".
    const QByteArray r = kReplacement;
    MapPlan hostile = sampleMapPlan();
    // Clear the screen, retitle the window and write the clipboard, recolour with an 8-bit CSI.
    hostile.title = "\x1b[2JWiped\x1b[H";
    // The literal is split because a hex escape takes in every hex digit after it: "\x07Bob" would
    // read the B as part of the number. The "\x9b" before "31m4" is split for the same reason.
    hostile.author = "\x1b]0;owned\x07"
                     "Bob\x1b]52;c;aGk=\x1b\\";
    // Traced through: 9B, then "31m4", 7F, "-8", tab, carriage return is shown as R31m4R-8RR, with
    // R for the replacement. So DEL, the tab and the 8-bit range count as control characters too.
    hostile.idealPlayers = "\x9b"
                           "31m4\x7f-8\t\r";
    writeFile(file("DM-Hostile.unr"), writeMapPackage(hostile).bytes);

    const QByteArray maps = QFile::encodeName(sandbox.root()) + "/maps/";
    // name holds the raw bytes on disk, shown what must be printed. Bytes 80 to 9F are replaced
    // when they stand alone, but not as part of a valid sequence: the 82 inside E2 82 AC, the euro
    // sign, stays. Stray bytes outside that range, such as E9 or FF, are printed unchanged.
    const struct {
        QByteArray name;
        QByteArray shown;
    } names[] = {
        {"DM-\x1b[31mRed\n.unr", "DM-" + r + "[31mRed" + r + ".unr"},
        {"DM-\x9b"
         "2J.unr",
         "DM-" + r + "2J.unr"}, // a lone byte 0x9B: 8-bit CSI
        {"DM-\xc2\x9b"
         "2J.unr",
         "DM-" + r + "2J.unr"},                      // U+009B in UTF-8
        {"DM-\xe9\x80.unr", "DM-\xe9" + r + ".unr"}, // a byte 0x80 of no sequence: C1 too
        {"DM-\xe2\x82\xac\xc2\xa0\xe9\xa0\xff.unr", "DM-\xe2\x82\xac\xc2\xa0\xe9\xa0\xff.unr"}, // text, bytes
        {"DM-\xf0\x90\x82\x80.unr", "DM-\xf0\x90\x82\x80.unr"}, // U+10080: a pair ending in U+DC80
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.name.toHex().toStdString());
        // All the names are hard links to one map, so everything after the File line is the same
        // in each round and only the name varies.
        ASSERT_EQ(::link(local("DM-Hostile.unr").constData(), (maps + n.name).constData()), 0);
        const Outcome info = runProgramToEnd(sandbox, QList<QByteArray>{"--map-info", maps + n.name});
        EXPECT_EQ(info.exitCode, 0) << info.err.constData();
        const QByteArray expected = "File: " + maps + n.shown + "\nTitle: " + r + "[2JWiped" + r +
                                    "[H\nAuthor: " + r + "]0;owned" + r + "Bob" + r + "]52;c;aGk=" + r +
                                    "\\\nIdeal players: " + r + "31m4" + r + "-8" + r + r +
                                    "\nScreenshot: 16x8\nNeeds: Engine\n";
        // Hex keeps raw control bytes out of the test log and shows exactly which byte differs.
        EXPECT_EQ(info.out.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
        EXPECT_TRUE(info.err.isEmpty());

        // The error lines too.
        const QByteArray missing = maps + "gone-" + n.name;
        const Outcome error = runProgramToEnd(sandbox, QList<QByteArray>{"--map-info", missing});
        EXPECT_EQ(error.exitCode, 1);
        EXPECT_EQ(error.err, "File: " + maps + "gone-" + n.shown + "\nError: No such file or directory\n");
        const Outcome picture =
            runProgramToEnd(sandbox, QList<QByteArray>{"--map-picture", missing,
                                                       QFile::encodeName(sandbox.root()) + "/x.png"});
        EXPECT_EQ(picture.exitCode, 1);
        EXPECT_EQ(picture.err, "vantorix: " + maps + "gone-" + n.shown + ": No such file or directory\n");
    }
}

// Renders one large picture into a regular file as a reference; the tests then send the same map
// to other kinds of output and compare byte for byte. This relies on the encoder giving identical
// bytes for the same picture on each run.
class MapPictureOutput : public MapCommands {
protected:
    void SetUp() override
    {
        MapCommands::SetUp();
        // Larger than a pipe holds, so that a reader must take it while it is written.
        MapPlan big = sampleMapPlan();
        big.screenshot = P8Picture::pattern(512, 512);
        writeFile(file("DM-Big.unr"), writeMapPackage(big).bytes);
        const QString reference = sandbox.root() + QStringLiteral("/reference.png");
        const Outcome made = run(sandbox, {QStringLiteral("--map-picture"), file("DM-Big.unr"), reference});
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // complete reference picture.
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        picture = readFile(reference);
        // It is the encoded size that must exceed a pipe's usual 64 KiB, not the 512x512 pixels. A
        // pattern that compressed better could fall below it, and the FIFO test would no longer
        // force reading and writing to overlap.
        ASSERT_GT(picture.size(), 65536);
    }

    QByteArray path(const char *name) const { return QFile::encodeName(sandbox.root()) + '/' + name; }

    Outcome write(const QByteArray &out) const
    {
        return runProgramToEnd(sandbox, QList<QByteArray>{"--map-picture", local("DM-Big.unr"), out});
    }

    QByteArray picture;
};

TEST_F(MapPictureOutput, ADashOrADescriptorOfTheProgramWritesToThatStream)
{
    // Four ways to name the program's standard output. /proc/self is resolved by the process that
    // opens it, so descriptor 1 is the program's own and not that of the test.
    for (const QByteArray &out :
         {QByteArray("-"), QByteArray("/dev/fd/1"), QByteArray("/proc/self/fd/1"), path("to-stdout")}) {
        SCOPED_TRACE(out.constData());
        if (out == path("to-stdout")) {
            ASSERT_EQ(::symlink("/dev/fd/1", out.constData()), 0); // a link of links to it
        }
        const Outcome result = write(out);
        EXPECT_EQ(result.exitCode, 0) << result.err.constData();
        // A plain comparison inside EXPECT_TRUE keeps a failure from dumping the whole picture
        // into the log; the size is enough to tell truncated output from extra output.
        EXPECT_TRUE(result.out == picture) << "wrote " << result.out.size() << " bytes";
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    }
    EXPECT_FALSE(QFile::exists(sandbox.home() + QStringLiteral("/-")));
    // The link must survive. Links that lead elsewhere are replaced by a regular file, as
    // ALinkIsReplacedNotWrittenThrough expects; one that ends at a descriptor of the program is
    // followed.
    EXPECT_EQ(fileMode(path("to-stdout"))->type, S_IFLNK);
}

TEST_F(MapPictureOutput, AFifoIsWrittenThroughAndStaysAFifo)
{
    const QByteArray fifo = path("picture-pipe");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Read while the program writes; without blocking, so that a program that never opens the
    // FIFO ends the test rather than hanging it.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening for reading without blocking succeeds even with no writer. The descriptor must be
    // open before the program starts, so that its open for writing finds a reader.
    ASSERT_GE(reader, 0);
    // Shared by both threads, hence atomic. received needs no lock: only the reading thread
    // touches it until join.
    std::atomic<bool> ended = false;
    QByteArray received;
    std::thread reading([&] {
        char chunk[4096];
        for (;;) {
            // A result of 0 means that no writer has the FIFO open, both before the program opens
            // it and after it closes it; only ended tells these apart. Since the picture is larger
            // than the pipe, the program cannot write it all and finish between a read that gave 0
            // and the check of ended.
            const ssize_t n = ::read(reader, chunk, sizeof chunk);
            if (n > 0) {
                received.append(chunk, n);
            } else if (n == 0 && ended) {
                break; // no writer left and the program is gone
            } else {
                // With a writer connected but no data yet, read fails at once and poll waits up to
                // 20 ms for more. The limit matters: the loop must come round again to notice that
                // the program has ended.
                pollfd wait{reader, POLLIN, 0};
                ::poll(&wait, 1, 20);
                // Once a writer has closed its end, poll reports the hang-up immediately instead
                // of waiting, so without this pause the loop would spin.
                if (n == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no writer yet
            }
        }
    });
    const Outcome result = write(fifo);
    // Set only after the program has exited, and before join, which would otherwise wait forever.
    // After join, received is complete and may be read here.
    ended = true;
    reading.join();
    ::close(reader);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(received == picture) << "read " << received.size() << " bytes";
    EXPECT_EQ(fileMode(fifo)->type, S_IFIFO);
}

TEST_F(MapPictureOutput, ADeviceIsWrittenThroughAndStaysADevice)
{
    // Nodes of the sandbox's own, so that the real /dev is never at stake.
    const QByteArray null = path("null"), full = path("full");
    // These are Linux's numbers for the null and full devices. Making nodes needs a privilege that
    // ordinary users lack, so the test is usually skipped outside a privileged environment.
    if (::mknod(null.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);

    const Outcome result = write(null);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    std::optional<FileMode> mode = fileMode(null);
    EXPECT_EQ(mode->type, S_IFCHR);
    // The number is checked as well as the type, so a different character device put in its place
    // would not pass.
    EXPECT_EQ(mode->device, makedev(1, 3));

    // A device that takes nothing: the failure is told, the device stays.
    const Outcome failed = write(full);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.startsWith("vantorix: could not write " + full + ": ")) << failed.err.constData();
    // The full device fails writes with ENOSPC, and the message has to carry that reason, not just
    // the fact that writing failed.
    EXPECT_TRUE(failed.err.contains(std::strerror(ENOSPC))) << failed.err.constData();
    mode = fileMode(full);
    EXPECT_EQ(mode->type, S_IFCHR);
    EXPECT_EQ(mode->device, makedev(1, 7));
}

TEST_F(MapPictureOutput, ALinkIsReplacedNotWrittenThrough)
{
    const QByteArray target = path("target.png"), link = path("link.png"), toDevice = path("null-link");
    writeFile(QFile::decodeName(target), "old");
    ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
    ASSERT_EQ(::symlink("/dev/null", toDevice.constData()), 0);
    // One link leads to a regular file, the other to a device. In both cases the link's own name
    // becomes a regular file with the picture, and what it pointed to is untouched: the old file
    // keeps its content and /dev/null stays a device.
    for (const QByteArray &out : {link, toDevice}) {
        SCOPED_TRACE(out.constData());
        const Outcome result = write(out);
        EXPECT_EQ(result.exitCode, 0) << result.err.constData();
        EXPECT_EQ(fileMode(out)->type, S_IFREG);
        EXPECT_TRUE(readFile(QFile::decodeName(out)) == picture);
    }
    EXPECT_EQ(readFile(QFile::decodeName(target)), "old");
    EXPECT_EQ(fileMode("/dev/null")->type, S_IFCHR);
}

namespace {

// The 16 bytes a package stores for the GUID the download cache writes as 32 hex digits.
QByteArray storedGuid(const QByteArray &text)
{
    // The package keeps the GUID as four 32-bit words with the lowest byte first, so each group of
    // four bytes is reversed while the groups keep their order. For cacheKey(1) the last group 00
    // 00 00 01 becomes 01 00 00 00. The text must be 32 hex digits.
    const QByteArray hex = QByteArray::fromHex(text);
    QByteArray stored;
    for (int i = 0; i < 16; i += 4) {
        QByteArray part = hex.mid(i, 4);
        std::reverse(part.begin(), part.end());
        stored += part;
    }
    return stored;
}

QByteArray cacheKey(int n)
{
    // Upper-case hex, padded on the left to 32 digits: cacheKey(66) is thirty zeros followed by
    // 42.
    return QByteArray::number(n, 16).toUpper().rightJustified(32, '0');
}

// A package needing `needs` (and Engine, as every written package does), with the GUID `guid`.
QByteArray packageNeeding(const QList<QByteArray> &needs, const QByteArray &guid = cacheKey(0))
{
    // Title, author and screenshot stay unset, so --map-info prints only the File and Needs lines
    // for these packages, and Missing where something is lacking.
    MapPlan plan;
    for (const QByteArray &need : needs)
        plan.imports.append(packageImport(need));
    plan.guid = storedGuid(guid);
    return writeMapPackage(plan).bytes;
}

// Maps each file's path relative to folder to its content, so comparing two snapshots shows files
// that were added, removed or changed. Hidden entries must be included, because the per-user
// folder .utpg starts with a dot. Empty folders do not appear.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// A native Tournament in the sandbox with a folder of its player's own, the per-user folder of
// the community patch, and a download cache there with maps and a texture.
class MapLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameTree tree(sandbox.root());
        // The extra path is relative to the game's System folder and so means games/ut/MyMaps. It
        // comes last, after the standard ones, so a map in Maps wins over one of the same name in
        // MyMaps.
        exe = tree.nativeTournament(QStringLiteral("games/ut"), standardPackagePaths()
                                                                    << QStringLiteral("../MyMaps/*.unr"));
        root = sandbox.root().toUtf8() + "/games/ut";
        user = sandbox.home().toUtf8() + "/.utpg";
        GameTree home(sandbox.home());
        home.userFolder(QStringLiteral(".utpg"));
        // Together with the cached DownTex, these are the packages the game has. Every other name
        // that a map below needs is expected to be reported as missing.
        for (const char *present : {"System/Engine.u", "System/Botpack.u", "Textures/CityTex.utx"})
            tree.file(QStringLiteral("games/ut/") + QLatin1String(present), packageNeeding({}));
        // Square brackets are wildcard characters in file patterns; this name checks that they are
        // taken literally.
        tree.file(QStringLiteral("games/ut/Maps/DM-Deck16][.unr"), packageNeeding({"Botpack", "CityTex"}));
        tree.file(QStringLiteral("games/ut/Maps/CTF-Face.unr"), packageNeeding({"SkyCity", "Botpack"}));
        tree.file(QStringLiteral("games/ut/Maps/DM-Broken.unr"), "not a package");
        tree.file(QStringLiteral("games/ut/Maps/DM-Tab\t.unr"), packageNeeding({}));
        // A name that is not text: its bytes as they are.
        const int odd = ::open((root + "/Maps/DM-\xe9.unr").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // The file stays empty and so is no package, yet like DM-Broken it has to be listed, with
        // nothing in the last column.
        ASSERT_GE(odd, 0);
        ::close(odd);
        tree.file(QStringLiteral("games/ut/MyMaps/DM-Mine.unr"),
                  packageNeeding({"MineTex", "AnotherMissing"}));
        tree.file(QStringLiteral("games/ut/MyMaps/ctf-face.unr"),
                  packageNeeding({"Hidden"})); // not the one loaded
        home.file(QStringLiteral(".utpg/Maps/DM-User.unr"), packageNeeding({"DownTex"}));
        // Each entry is a cache key, the file's real name and its bytes. Keys 1 to 3 are ordinary
        // downloads. Key 4 has a name that leaves its folder, and is neither listed nor kept. Key
        // 5 has the name of a map already in MyMaps, which wins. The package under key 6 carries
        // the GUID of cacheKey(66), so it does not match its key.
        home.downloadCache(QStringLiteral(".utpg/Cache"),
                           {{cacheKey(1), "DM-Down.unr", packageNeeding({"DownTex", "Gone"}, cacheKey(1))},
                            {cacheKey(2), "CTF-Down.unr", packageNeeding({}, cacheKey(2))},
                            {cacheKey(3), "DownTex.utx", packageNeeding({}, cacheKey(3))},
                            {cacheKey(4), "../Evil.unr", packageNeeding({}, cacheKey(4))},
                            {cacheKey(5), "DM-Mine.unr", packageNeeding({}, cacheKey(5))},
                            {cacheKey(6), "DM-Liar.unr", packageNeeding({}, cacheKey(66))}});
    }

    // The sandbox's own removal reads names as text, which this one is not.
    void TearDown() override { ::unlink((root + "/Maps/DM-\xe9.unr").constData()); }

    Sandbox sandbox;
    QString exe;
    QByteArray root;
    QByteArray user;
};

} // namespace

TEST_F(MapLibrary, ListMapsPrintsEveryMapTheGameLoadsWithWhatItLacks)
{
    const Outcome result = run(sandbox, {QStringLiteral("--list-maps"), exe});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    const QByteArray maps = root + "/Maps";
    // Three columns split by tabs: the name, the folder or the word cache, and the missing
    // packages in sorted order. The tab inside DM-Tab is replaced, which keeps the column count at
    // three. DM-User lacks nothing because DownTex is in the cache. ctf-face.unr and the cached
    // DM-Mine.unr are absent, as their names are already taken.
    const QList<QByteArray> expected = {
        "CTF-Down.unr\tcache\t",
        "CTF-Face.unr\t" + maps + "\tSkyCity",
        "DM-Broken.unr\t" + maps + "\t",
        "DM-Deck16][.unr\t" + maps + "\t",
        "DM-Down.unr\tcache\tGone",
        "DM-Liar.unr\tcache\t",
        "DM-Mine.unr\t" + root + "/MyMaps\tAnotherMissing, MineTex",
        "DM-Tab" + QByteArray(kReplacement) + ".unr\t" + maps + "\t",
        "DM-User.unr\t" + user + "/Maps\t",
        "DM-\xe9.unr\t" + maps + "\t",
    };
    EXPECT_EQ(result.out, expected.join('\n') + '\n');
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));

    // The same game reached through a path with "." and ".." in it.
    const QString roundabout = sandbox.root() + QStringLiteral("/games/./ut/../ut/System64/ut-bin-amd64");
    // The output must match byte for byte, folder column included, so "." and ".." may not show up
    // in the printed paths.
    EXPECT_EQ(run(sandbox, {QStringLiteral("--list-maps"), roundabout}).out, result.out);
}

TEST(MapLibraryHelp, TheHelpNamesTheLibraryCommands)
{
    Sandbox sandbox;
    const Outcome help = run(sandbox, {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("vantorix --list-maps EXECUTABLE\n")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("vantorix --keep-downloads EXECUTABLE\n")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("--list-maps <EXECUTABLE>")) << help.out.constData();
}

TEST_F(MapLibrary, ListMapsSaysWhatItCannotRead)
{
    // An ini file it will not read: the classic maps folder, and one line on standard error.
    const QString ini = QString::fromUtf8(root) + QStringLiteral("/System/UnrealTournament.ini");
    // The 2 << 20 newlines make the file larger than 2 MiB. The Paths line stands at the very top,
    // so finding no MyMaps in the output shows that the file was refused as a whole, not read up
    // to a limit.
    writeFile(ini, "[Core.System]\nPaths=../MyMaps/*.unr\n" + QByteArray(2 << 20, '\n'));
    const Outcome huge = run(sandbox, {QStringLiteral("--list-maps"), exe});
    EXPECT_EQ(huge.exitCode, 0);
    EXPECT_EQ(huge.err.count('\n'), 1);
    EXPECT_TRUE(huge.err.startsWith("vantorix: " + ini.toUtf8() + ": ")) << huge.err.constData();
    EXPECT_FALSE(huge.out.contains(root + "/MyMaps")) << huge.out.constData();
    // The install's own System and Textures still say what a map has.
    EXPECT_TRUE(huge.out.contains("DM-Deck16][.unr\t" + root + "/Maps\t\n")) << huge.out.constData();

    GameTree tree(sandbox.root());
    // Only an executable, with no package folders around it, so there is nothing to list and the
    // command fails with 1.
    const QString bare = tree.executable(QStringLiteral("bare/System/ut-bin"));
    // The "--list-maps=" case passes an empty value explicitly; it must be refused and not fall
    // back to the executable that follows. The two commands exclude each other even when both name
    // the same game.
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    } cases[] = {
        {{QStringLiteral("--list-maps"), bare}, 1, "the game has no package folder that can be read"},
        {{QStringLiteral("--list-maps")}, 2, "--list-maps"},
        {{QStringLiteral("--list-maps="), exe}, 2, "--list-maps needs the game's executable"},
        {{QStringLiteral("--list-maps"), exe, QStringLiteral("--keep-downloads"), exe},
         2,
         "cannot be given together"},
        {{QStringLiteral("--keep-downloads")}, 2, "--keep-downloads"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome result = run(sandbox, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.constData();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
    }
}

TEST_F(MapLibrary, KeepDownloadsCopiesEachFileOnceIntoTheGame)
{
    // Taken over the whole sandbox, not just the game, so that a file written to any place in it
    // would show up in the comparison below.
    const QMap<QString, QByteArray> before = filesBelow(sandbox.root());
    const Outcome result = run(sandbox, {QStringLiteral("--keep-downloads"), exe});
    EXPECT_EQ(result.exitCode, 1); // one was skipped
    // Maps go to the per-user Maps folder, the texture to the Textures folder of the install. The
    // entries for "../Evil.unr" and DM-Mine.unr are passed over without a line, while the one
    // whose GUID does not match is reported and turns the exit code to 1.
    EXPECT_EQ(result.out, "kept CTF-Down.unr -> " + user + "/Maps/CTF-Down.unr\n" + "kept DM-Down.unr -> " +
                              user + "/Maps/DM-Down.unr\n" + "kept DownTex.utx -> " + root +
                              "/Textures/DownTex.utx\n" +
                              "skipped DM-Liar.unr (its GUID differs from its cache key)\n");
    EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();

    const QString cache = sandbox.home() + QStringLiteral("/.utpg/Cache/");
    // The cache stores each file as its key with the ending .uxx. Using those bytes as the
    // expected content checks that the copies are exact.
    const auto cached = [&](int n) {
        return readFile(cache + QString::fromLatin1(cacheKey(n)) + QStringLiteral(".uxx"));
    };
    QMap<QString, QByteArray> expected = before;
    expected.insert(QStringLiteral("home/.utpg/Maps/CTF-Down.unr"), cached(2));
    expected.insert(QStringLiteral("home/.utpg/Maps/DM-Down.unr"), cached(1));
    expected.insert(QStringLiteral("games/ut/Textures/DownTex.utx"), cached(3));
    // expected starts from the earlier snapshot, so this also demands that the cache files are
    // still there: downloads are copied, not moved.
    EXPECT_EQ(filesBelow(sandbox.root()), expected); // nothing else, "../Evil.unr" nowhere

    const Outcome again = run(sandbox, {QStringLiteral("--keep-downloads"), exe});
    EXPECT_EQ(again.exitCode, 1);
    // The three copies are in the game by now and are not mentioned again, but the mismatched file
    // is skipped on every run and keeps the exit code at 1.
    EXPECT_EQ(again.out, "skipped DM-Liar.unr (its GUID differs from its cache key)\n");

    // Nothing to keep is no failure.
    QFile::remove(cache + QString::fromLatin1(cacheKey(6)) + QStringLiteral(".uxx"));
    const Outcome nothing = run(sandbox, {QStringLiteral("--keep-downloads"), exe});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.out.constData();
    EXPECT_TRUE(nothing.out.isEmpty());
}

TEST_F(MapLibrary, MapInfoNamesWhatAMapNeedsAndWhatItsGameLacks)
{
    // No executable is given: the game is found from where each map lies, including MyMaps, which
    // only the game's own path list names.
    const Outcome result = run(sandbox, {QStringLiteral("--map-info"),
                                         QString::fromUtf8(root) + QStringLiteral("/Maps/CTF-Face.unr"),
                                         QString::fromUtf8(root) + QStringLiteral("/MyMaps/DM-Mine.unr"),
                                         QString::fromUtf8(root) + QStringLiteral("/Maps/DM-Deck16][.unr")});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    // Missing packages are information, not an error, so the exit code stays 0. DM-Deck16][ has
    // all it needs and gets no Missing line at all.
    EXPECT_EQ(result.out, "File: " + root +
                              "/Maps/CTF-Face.unr\nNeeds: Botpack, Engine, SkyCity\nMissing: SkyCity\n\n" +
                              "File: " + root +
                              "/MyMaps/DM-Mine.unr\nNeeds: AnotherMissing, Engine, MineTex\n"
                              "Missing: AnotherMissing, MineTex\n\n" +
                              "File: " + root + "/Maps/DM-Deck16][.unr\nNeeds: Botpack, CityTex, Engine\n");

    // Outside a game's folders there is nothing to say what is missing.
    const QString loose = sandbox.root() + QStringLiteral("/loose/CTF-Face.unr");
    QDir().mkpath(sandbox.root() + QStringLiteral("/loose"));
    QFile::copy(QString::fromUtf8(root) + QStringLiteral("/Maps/CTF-Face.unr"), loose);
    // The same bytes outside the game still list their needs, but without the Missing line.
    // Leaving it out here does not mean that nothing is missing.
    EXPECT_EQ(run(sandbox, {QStringLiteral("--map-info"), loose}).out,
              "File: " + loose.toUtf8() + "\nNeeds: Botpack, Engine, SkyCity\n");
}

TEST_F(MapLibrary, MapInfoOnARealMapInAGame)
{
    const QString real = QStringLiteral(VXP_SHARED_MAPS) + QStringLiteral("/CTF-Face.unr");
    if (!QFile::exists(real))
        GTEST_SKIP() << "no real maps in " << VXP_SHARED_MAPS;
    GameTree tree(sandbox.root());
    // With Engine and Botpack from SetUp, six of the 18 packages this map needs are present, which
    // leaves the 12 in the expected Missing line.
    for (const char *present :
         {"System/Core.u", "System/UnrealShare.u", "Textures/SkyCity.utx", "Textures/GenFX.utx"})
        tree.file(QStringLiteral("games/ut/") + QLatin1String(present));
    const QString map = QString::fromUtf8(root) + QStringLiteral("/Maps/CTF-Face.unr");
    // QFile::copy refuses to overwrite, and SetUp has already put a made-up map under this name.
    QFile::remove(map);
    ASSERT_TRUE(QFile::copy(real, map));
    const Outcome result = run(sandbox, {QStringLiteral("--map-info"), map});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    const QByteArray out = result.out;
    EXPECT_TRUE(
        out.contains("\nScreenshot: 256x256\nNeeds: Botpack, Core, Crypt2, CTF, Engine, Foregone, genfluid, "
                     "GenFX, GreatFire, JWSky, PlayrShp, ShaneChurch, SkyCity, SpaceFX, UnrealShare, "
                     "utcrypt, UTtech1, XbpFX\nMissing: Crypt2, CTF, Foregone, genfluid, GreatFire, JWSky, "
                     "PlayrShp, ShaneChurch, SpaceFX, utcrypt, UTtech1, XbpFX\n"))
        << out.constData();
}
