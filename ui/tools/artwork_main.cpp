// Writes the first-run wallpaper (a 24-bit BMP) and the program's icon at build time.
#include "Artwork.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vxp-artwork WALLPAPER.bmp ICON.png\n");
        return 2;
    }
    const QImage wallpaper = vx::artwork::wallpaper().convertToFormat(QImage::Format_RGB888);
    QImageWriter bmp(args.at(1), "bmp");
    if (!bmp.write(wallpaper)) {
        std::fprintf(stderr, "vxp-artwork: %s\n", qPrintable(bmp.errorString()));
        return 1;
    }
    QImageWriter png(args.at(2), "png");
    if (!png.write(vx::artwork::icon())) {
        std::fprintf(stderr, "vxp-artwork: %s\n", qPrintable(png.errorString()));
        return 1;
    }
    return 0;
}
