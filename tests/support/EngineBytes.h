#pragma once

#include <QByteArray>
#include <QString>

// The engine's basic stored forms, for the tests' writers.
namespace vx::test {

/// An int32, little-endian (the map writer's, one copy for every writer).
QByteArray int32Bytes(qint32 value);
/// A compact index: sign, continue bit and 6 bits, then bytes of 7 bits and a continue bit, the
/// fifth byte whole.
QByteArray compactIndexBytes(qint32 value);
/// A string as the engine stores it: a compact length counting the closing NUL, then the
/// characters; Latin-1 bytes when every character fits, else 16-bit characters and a negative
/// length. An empty string is stored as a length of 0.
QByteArray engineString(const QString &text);

} // namespace vx::test
