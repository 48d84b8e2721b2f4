// The games' own ini files: sections, repeated keys, raw values, the encodings the games save.
#include "GameIni.h"

#include <gtest/gtest.h>

using namespace vx::gameini;

namespace {

// Turns each byte into the character of the same code. The expected texts passed to it are plain
// ASCII, for which this equals UTF-8.
QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// Builds the expected lists from UTF-8 literals, in the order given, because values() is compared
// with its order included.
QStringList list(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

/// A literal's bytes, NULs inside included.
template <size_t N> QByteArray bytes(const char (&literal)[N])
{
    // The array's size counts the closing NUL, so one is taken off. The length must be given: from
    // a bare pointer QByteArray would stop at the first NUL, and "[S]\na=x\0y" would end after the
    // x.
    return QByteArray(literal, qsizetype(N - 1));
}

// The arguments stand in the order of Entry's fields: section, key, value.
Entry entry(const char *section, const char *key, const char *value)
{
    return {QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(value)};
}

} // namespace

TEST(GameIni, ReadsTheTournamentIniAsTheGameWritesIt)
{
    // As the game saves it: CRLF, sections in a row, repeated Paths, factories with "=" inside.
    const QByteArray text =
        "[URL]\r\n"
        "Protocol=unreal\r\n"
        "Map=Index.unr\r\n"
        "LocalMap=CityIntro.unr\r\n"
        "Port=7777\r\n"
        "\r\n"
        "[Core.System]\r\n"
        "PurgeCacheDays=30\r\n"
        "SavePath=../Save\r\n"
        "CachePath=../Cache\r\n"
        "CacheExt=.uxx\r\n"
        "Paths=../System/*.u\r\n"
        "Paths=../Maps/*.unr\r\n"
        "Paths=../Textures/*.utx\r\n"
        "Paths=../Sounds/*.uax\r\n"
        "Paths=../Music/*.umx\r\n"
        "Suppress=DevLoad\r\n"
        "Suppress=DevSave\r\n"
        "\r\n"
        "[UBrowserAll]\r\n"
        "ListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=unreal.epicgames.com,"
        "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
        "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=master0.gamespy.com,"
        "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
        "URLAppend=?game=Botpack.DeathMatchPlus\r\n"
        "bHidden=False\r\n"
        "\r\n";
    // Set to a value that is not expected, so the check below passes only if parse() really wrote
    // its answer.
    Encoding encoding = Encoding::Utf16;
    const QList<Entry> entries = parse(text, &encoding);
    EXPECT_EQ(encoding, Encoding::Utf8);
    // 4 entries from [URL], 11 from [Core.System] and 4 from [UBrowserAll]. Blank lines and
    // section lines add none, and each repeated Paths and Suppress counts.
    ASSERT_EQ(entries.size(), 19);
    EXPECT_EQ(entries.first(), entry("URL", "Protocol", "unreal"));
    EXPECT_EQ(entries.last(), entry("UBrowserAll", "bHidden", "False"));

    // Repeated keys come back one by one in the order of the file, which decides the order in
    // which the folders are searched.
    EXPECT_EQ(
        values(entries, u"Core.System", u"Paths"),
        list({"../System/*.u", "../Maps/*.unr", "../Textures/*.utx", "../Sounds/*.uax", "../Music/*.umx"}));
    // Section and key are both matched without regard to case.
    EXPECT_EQ(values(entries, u"core.SYSTEM", u"paths"), values(entries, u"Core.System", u"Paths"));
    EXPECT_EQ(values(entries, u"Core.System", u"CacheExt"), list({".uxx"}));
    // The key ends at the first "=". The later ones belong to the value, and the [1] is simply
    // part of the key.
    EXPECT_EQ(
        values(entries, u"UBrowserAll", u"ListFactories[1]"),
        list({"UBrowser.UBrowserGSpyFact,MasterServerAddress=master0.gamespy.com,MasterServerTCPPort=28900,"
              "Region=0,GameName=ut"}));
    EXPECT_EQ(values(entries, u"ubrowserall", u"urlappend"), list({"?game=Botpack.DeathMatchPlus"}));
    // Names must match whole: Path does not find Paths and Core does not find Core.System. The
    // last check shows that a key is not looked for in other sections.
    EXPECT_TRUE(values(entries, u"Core.System", u"Path").isEmpty());
    EXPECT_TRUE(values(entries, u"Core", u"Paths").isEmpty());
    EXPECT_TRUE(values(entries, u"URL", u"Paths").isEmpty());
}

TEST(GameIni, ReadsTheCacheIndex)
{
    const QByteArray text = "[Cache]\r\n"
                            "68722E6411D38195E0006BA2D2321081=CTF-Face.unr\r\n"
                            "DF0F782011D33203A000628C7F7269C9=CTF-EternalCave.unr\r\n"
                            "6A2A320111D384DFE0006295BE341081=Entry.unr\r\n";
    const QList<Entry> entries = parse(text);
    // The parser treats a key of hex digits like any other: it keeps its case and the order of the
    // lines and does not check its form. That is left to the reader of the cache index.
    EXPECT_EQ(entries,
              (QList<Entry>{entry("Cache", "68722E6411D38195E0006BA2D2321081", "CTF-Face.unr"),
                            entry("Cache", "DF0F782011D33203A000628C7F7269C9", "CTF-EternalCave.unr"),
                            entry("Cache", "6A2A320111D384DFE0006295BE341081", "Entry.unr")}));
    // The key is asked for in small letters and still found.
    EXPECT_EQ(values(entries, u"cache", u"6a2a320111d384dfe0006295be341081"), list({"Entry.unr"}));
}

TEST(GameIni, OddLines)
{
    // Each case is a whole text with the full list of entries it must give. In the one with broken
    // sections, "[Broken" and "[T]x" have no "=" and vanish, while "[T]x=y" becomes an ordinary
    // key named "[T]x". None of the three ends section S.
    const struct {
        const char *name;
        QByteArray text;
        QList<Entry> entries;
    } cases[] = {
        {"empty", "", {}},
        {"keys before any section are no one's", "a=1\nb=2\n[S]\nc=3", {entry("S", "c", "3")}},
        {"lines without \"=\" and comments",
         "[S]\njust words\n;Paths=x\n  ; k=v\nk=v ; not a comment\n",
         {entry("S", "k", "v ; not a comment")}},
        {"keys and values trimmed, inner spaces kept",
         "[S]\n \t Key  =  two  words \t \r\n",
         {entry("S", "Key", "two  words")}},
        {"only spaces and tabs are trimmed",
         "[S]\nk=\xc2\xa0x\xe3\x80\x80\n",
         {entry("S", "k", "\xc2\xa0x\xe3\x80\x80")}},
        {"an empty key is skipped, an empty value kept",
         "[S]\n=value\n  = v\nEmpty=\nSpaces=   \n",
         {entry("S", "Empty", ""), entry("S", "Spaces", "")}},
        {"values are raw: quotes, backslashes, percent signs, a second \"=\"",
         "[S]\nq=\"quoted\"\np=C:\\UT\\Maps\\%20\\n\nu=a=b=c\n",
         {entry("S", "q", "\"quoted\""), entry("S", "p", "C:\\UT\\Maps\\%20\\n"), entry("S", "u", "a=b=c")}},
        {"section names trimmed, kept as written",
         "[ Engine.Engine ]\na=1\n  [Core.System]  \nb=2\n",
         {entry("Engine.Engine", "a", "1"), entry("Core.System", "b", "2")}},
        {"a broken section line is no section",
         "[S]\n[Broken\na=1\n[T]x\nb=2\n[T]x=y\n",
         {entry("S", "a", "1"), entry("S", "b", "2"), entry("S", "[T]x", "y")}},
        {"a lone CR ends a line too, blank lines are nothing",
         "[S]\ra=1\r\r\n\n\nb=2\r",
         {entry("S", "a", "1"), entry("S", "b", "2")}},
        {"the last line needs no end", "[S]\na=1", {entry("S", "a", "1")}},
        {"a repeated section goes on, keys repeat",
         "[S]\na=1\n[T]\na=2\n[s]\na=3\nA=4\n",
         {entry("S", "a", "1"), entry("T", "a", "2"), entry("s", "a", "3"), entry("s", "A", "4")}},
        {"a line holding a NUL is skipped", bytes("[S]\na=x\0y\nb=2\n"), {entry("S", "b", "2")}},
        {"an empty section name", "[]\na=1\n", {entry("", "a", "1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called without the second argument, so asking for the encoding is optional.
        EXPECT_EQ(parse(c.text), c.entries);
    }

    // parse() keeps S and s as separate spellings, and values() brings them together. It takes 1
    // from [S], then 3 and 4 from [s] with the keys a and A, and leaves out the 2 of [T].
    const QList<Entry> repeated = parse("[S]\na=1\n[T]\na=2\n[s]\na=3\nA=4\n");
    EXPECT_EQ(values(repeated, u"S", u"a"), list({"1", "3", "4"}));
}

TEST(GameIni, TextIsUtf8ElseWindows1252)
{
    // The encoding is decided for the whole text. In the case with one broken sequence, the bytes
    // c3 a9 would be a valid UTF-8 letter, but the lone c3 on the next line makes both lines
    // Windows-1252, so v reads as two characters. In the little-endian case ac 20 is U+20AC, the
    // euro sign, and 3a 04 is U+043A.
    const struct {
        const char *name;
        QByteArray text;
        Encoding encoding;
        QString value;
    } cases[] = {
        {"ASCII", "[S]\nv=plain\n", Encoding::Utf8, latin1("plain")},
        {"UTF-8", "[S]\nv=Caf\xc3\xa9 \xe2\x82\xac\n", Encoding::Utf8,
         QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac")},
        {"a UTF-8 byte order mark is no part of the first line", "\xef\xbb\xbf[S]\r\nv=x\r\n", Encoding::Utf8,
         latin1("x")},
        {"a UTF-8 byte order mark before Windows-1252 text is no part of it either",
         "\xef\xbb\xbf[S]\nv=\xe9\n", Encoding::Windows1252, QString::fromUtf8("\xc3\xa9")},
        {"a byte order mark later is a character", "\xef\xbb\xbf[S]\nv=\xef\xbb\xbfx\n", Encoding::Utf8,
         QString(QChar(0xfeff)) + QLatin1Char('x')},
        {"Windows-1252, high bytes and all", "[S]\nv=Caf\xe9 \x80 \x99 \x9f \xa0\xff\n",
         Encoding::Windows1252,
         QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac \xe2\x84\xa2 \xc5\xb8 \xc2\xa0\xc3\xbf")},
        {"the bytes Windows-1252 leaves undefined keep their code points", "[S]\nv=\x81\x8d\x8f\x90\x9d\n",
         Encoding::Windows1252, QString::fromUtf8("\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d")},
        {"one broken sequence makes the whole file Windows-1252", "[S]\nv=\xc3\xa9\nw=\xc3\n",
         Encoding::Windows1252, QString::fromUtf8("\xc3\x83\xc2\xa9")},
        {"UTF-16 little-endian with its mark, as the games save other characters",
         bytes("\xff\xfe[\0S\0]\0\r\0\n\0v\0=\0\xac\x20\x3a\x04\r\0\n\0"), Encoding::Utf16,
         QString::fromUtf8("\xe2\x82\xac\xd0\xba")},
        {"UTF-16 big-endian with its mark", bytes("\xfe\xff\0[\0S\0]\0\n\0v\0=\0x"), Encoding::Utf16,
         latin1("x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an encoding other than the expected one, so a parse() that left the variable
        // alone would fail each case.
        Encoding encoding = c.encoding == Encoding::Utf8 ? Encoding::Utf16 : Encoding::Utf8;
        const QList<Entry> entries = parse(c.text, &encoding);
        EXPECT_EQ(encoding, c.encoding);
        // first() may not be called on an empty list, so the test stops here if nothing was read.
        ASSERT_FALSE(entries.isEmpty());
        // A byte order mark taken as text would stand before the "[" and spoil the section line,
        // which this check would show.
        EXPECT_EQ(entries.first().section, latin1("S"));
        EXPECT_EQ(entries.first().value, c.value);
    }
}

TEST(GameIni, BoundedInEntriesAndLineLength)
{
    // Twice as many lines as entries are read: the first ones are kept.
    QByteArray huge = "[Core.System]\n";
    // The numbers in the paths tell the entries apart, so the checks can see which half was kept.
    for (int i = 0; i < 2 * kMaxEntries; ++i)
        huge += "Paths=../Maps/" + QByteArray::number(i) + ".unr\n";
    const QList<Entry> entries = parse(huge);
    ASSERT_EQ(entries.size(), kMaxEntries);
    // Counting starts at 0, so the last entry kept has the number kMaxEntries - 1. The reading
    // stops at the limit and does not drop earlier entries for later ones.
    EXPECT_EQ(entries.last().value, QStringLiteral("../Maps/%1.unr").arg(kMaxEntries - 1));
    EXPECT_EQ(values(entries, u"core.system", u"paths").size(), kMaxEntries);

    // A line at the limit is read; a longer one is skipped whole, its neighbours are not.
    const QByteArray atLimit = "a=" + QByteArray(kMaxLineLength - 2, 'x');
    // With "b=" this is kMaxLineLength + 1 characters, one more than is allowed.
    const QByteArray over = "b=" + QByteArray(kMaxLineLength - 1, 'y');
    // The line at the limit ends in CRLF, so the line end does not count towards its length. The
    // long line comes twice, once between others and once at the end of the text without a line
    // end, because both must be skipped.
    const QList<Entry> lines = parse("[S]\n" + atLimit + "\r\n" + over + "\nc=1\n" + over);
    ASSERT_EQ(lines.size(), 2);
    // The value is complete: the whole line less the two characters of "a=".
    EXPECT_EQ(lines[0].value.size(), kMaxLineLength - 2);
    EXPECT_EQ(lines[1], entry("S", "c", "1"));
    // A long section line is skipped too: its keys stay in the section before.
    EXPECT_EQ(parse("[S]\n[" + QByteArray(kMaxLineLength, 's') + "]\nk=v\n"),
              QList<Entry>{entry("S", "k", "v")});
}
