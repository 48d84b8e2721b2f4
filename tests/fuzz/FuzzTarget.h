#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A fuzz target: one input at a time, and the inputs a run starts from. Built two ways: with
// clang's libFuzzer and the sanitizers (VXP_FUZZ), and with the bounded random-mutation driver
// of standalone_driver.cpp as an ordinary test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

/// Valid inputs, from which mutations start.
std::vector<QByteArray> fuzzSeeds();

/// Runs the target on one input held in a QByteArray.
inline void fuzzOne(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()),
                           std::size_t(input.size()));
}

/// Aborts unless a text read from outside input is at most `longest` characters (a character
/// beyond the first plane is one, though it takes two UTF-16 units) and free of control
/// characters, as the readers promise.
inline void checkCleanText(const QString &text, qsizetype longest)
{
    qsizetype characters = 0;
    for (const QChar c : text)
        characters += c.isLowSurrogate() ? 0 : 1;
    if (characters > longest)
        std::abort();
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            std::abort();
    }
}
