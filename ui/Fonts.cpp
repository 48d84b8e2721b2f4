#include "Fonts.h"

#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace vx::fonts {

ConfigurationLoader::ConfigurationLoader()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: the configuration is read when the first font is looked up.
    }
}

void ConfigurationLoader::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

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
