#include "Fonts.h"

#include <QStringList>

namespace vx::fonts {

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Small Fonts"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(6.75);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont titleFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

} // namespace vx::fonts
