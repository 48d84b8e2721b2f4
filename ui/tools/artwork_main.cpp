// Writes the first-run wallpaper (a 24-bit BMP) and the program's icons at build time: one PNG
// drawn at each size asked for and the scalable SVG, laid out as an icon theme's folders. With
// --skin FOLDER it writes the window's pictures instead, which the program then carries in itself
// rather than drawing them at every start.
#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

namespace {

bool fail(const QString &what, const QString &why)
{
    std::fprintf(stderr, "vxp-artwork: %s: %s\n", qPrintable(what), qPrintable(why));
    return false;
}

bool writeImage(const QImage &image, const QString &path, const char *format)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return fail(path, QStringLiteral("cannot make its folder"));
    QImageWriter writer(path, format);
    return writer.write(image) || fail(path, writer.errorString());
}

bool writeBytes(const QByteArray &bytes, const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return fail(path, QStringLiteral("cannot make its folder"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(path, file.errorString());
    return true;
}

} // namespace

int writeSkin(const QString &folder)
{
    using namespace vx::artwork;
    const auto pictures = carriedPictures();
    for (const auto &[name, picture] : pictures) {
        if (!writeBytes(rawPicture(picture),
                        folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".rgb32")))
            return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--skin"))
        return writeSkin(args.at(2));
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vxp-artwork WALLPAPER.bmp ICON_THEME_FOLDER [SIZE...]\n"
                             "writes FOLDER/SIZExSIZE/apps/vantorix.png for each size and "
                             "FOLDER/scalable/apps/vantorix.svg\n"
                             "       vxp-artwork --skin FOLDER\n"
                             "writes the window's pictures to FOLDER\n");
        return 2;
    }
    const QImage wallpaper = vx::artwork::wallpaper().convertToFormat(QImage::Format_RGB888);
    if (!writeImage(wallpaper, args.at(1), "bmp"))
        return 1;
    const QString theme = args.at(2);
    for (const QString &arg : args.mid(3)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "vxp-artwork: not an icon size: %s\n", qPrintable(arg));
            return 2;
        }
        const QString path = QStringLiteral("%1/%2x%2/apps/vantorix.png").arg(theme).arg(size);
        if (!writeImage(vx::artwork::icon(size), path, "png"))
            return 1;
    }
    if (!writeBytes(vx::artwork::iconSvg(), theme + QStringLiteral("/scalable/apps/vantorix.svg")))
        return 1;
    return 0;
}
