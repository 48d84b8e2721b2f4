// The command splitter and its quoting: any text splits without a fault, and every argument
// quoted and joined comes back whole.
#include "CommandLine.h"
#include "FuzzTarget.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList arguments = vx::splitCommandLine(line);
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(vx::quoteArgument(argument));
    if (vx::splitCommandLine(quoted.join(QLatin1Char(' '))) != arguments)
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"DM-Deck16.unr",      "\"DM Map One.unr\" -log", "a\\\\\"b c\" \"\"",
            "\"say \\\"hi\\\"\"", "$(rm -rf ~) `x` ;y",      "\t\"unclosed \\"};
}
