#include "StandIn.h"

#include "Sandbox.h"

namespace vx::test {

QList<StandInStart> readStandInLog(const QString &path)
{
    QList<StandInStart> starts;
    const QList<QByteArray> fields = readFile(path).split('\0');
    StandInStart current;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray &name = fields[i];
        const QString value = QString::fromUtf8(fields[i + 1]);
        if (name == "cwd")
            current.folder = value;
        else if (name == "wineprefix")
            current.winePrefix = value;
        else if (name == "arg")
            current.arguments << value;
        else if (name == "end") {
            starts << current;
            current = {};
        }
    }
    return starts;
}

} // namespace vx::test
