#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The games' own ini files (UnrealTournament.ini, Unreal.ini, UnrealLinux.ini, cache.ini) in the
// engine's syntax, which is not the program's settings syntax: "[Section]" lines, "Key=Value"
// lines where a key may repeat ("Paths=../Maps/*.unr" many times) and the value is the raw rest of
// the line, without escapes or quotes.
namespace vx::gameini {

struct Entry {
    QString section; ///< as written in its "[...]" line
    QString key;
    QString value;

    friend bool operator==(const Entry &, const Entry &) = default;
};

/// How the bytes were taken as text.
enum class Encoding {
    Utf8,        ///< valid UTF-8 (plain ASCII included), with or without a byte order mark
    Windows1252, ///< anything else: the games save their ini files in the Windows code page
    Utf16,       ///< a UTF-16 byte order mark, as the games save a file holding other characters
};

/// At most this many entries are read; a file with more is read up to there.
inline constexpr qsizetype kMaxEntries = 100000;
/// Longer lines are skipped whole.
inline constexpr qsizetype kMaxLineLength = 4096;

/// The entries of an ini text in file order, each repeated key kept. Lines end at CR or LF and are
/// trimmed of spaces and tabs. A "[...]" line starts a section; a line with "=" is a key (before
/// the first "=", trimmed, never empty) and its value (after it, trimmed, otherwise as written) in
/// the current section; lines before any section, ";" comments, lines without "=", lines holding
/// a NUL and lines longer than kMaxLineLength characters are skipped. The caller bounds the
/// text's size.
QList<Entry> parse(QByteArrayView text, Encoding *encoding = nullptr);

/// Every value of `key` in `section`, in file order, both names compared without regard to case.
QStringList values(const QList<Entry> &entries, QStringView section, QStringView key);

} // namespace vx::gameini
