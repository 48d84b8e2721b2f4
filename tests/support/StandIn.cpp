#include "StandIn.h"

#include "Sandbox.h"

namespace vx::test {

void registerStandInHandler(const QString &dataHome, const QString &configHome, const QStringList &schemes)
{
    QByteArray mimeTypes;
    QByteArray defaults = "[Default Applications]\n";
    for (const QString &scheme : schemes) {
        mimeTypes += "x-scheme-handler/" + scheme.toUtf8() + ';';
        defaults += "x-scheme-handler/" + scheme.toUtf8() + "=vxp-standin.desktop\n";
    }
    writeFile(dataHome + QStringLiteral("/applications/vxp-standin.desktop"),
              "[Desktop Entry]\nType=Application\nName=Stand-in handler\nNoDisplay=true\nExec=" VXP_STANDIN
              " %u\nMimeType=" +
                  mimeTypes + "\n");
    writeFile(configHome + QStringLiteral("/mimeapps.list"), schemes.isEmpty() ? QByteArray() : defaults);
}

QList<StandInStart> readStandInLog(const QString &path)
{
    QList<StandInStart> starts;
    const QList<QByteArray> fields = readFile(path).split('\0');
    StandInStart current;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray &name = fields[i];
        const QString value = QString::fromUtf8(fields[i + 1]);
        if (name == "pid")
            current.pid = fields[i + 1].toLongLong();
        else if (name == "cwd")
            current.folder = value;
        else if (name == "wineprefix")
            current.winePrefix = value;
        else if (name == "arg") {
            current.arguments << value;
            current.rawArguments << fields[i + 1];
        }
        else if (name == "end") {
            starts << current;
            current = {};
        }
    }
    return starts;
}

} // namespace vx::test
