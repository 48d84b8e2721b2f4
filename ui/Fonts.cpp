/*
 * Runs fontconfig's initialisation on a worker thread and builds the window and title fonts, each
 * from an ordered list of families checked against the installed ones.
 */
#include "Fonts.h"

#include <QFontDatabase>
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
    // False after an earlier join, or when no thread could be started, so the destructor can call
    // this again after an explicit wait.
    if (m_thread.joinable())
        m_thread.join();
}

QString firstInstalledFamily(const QStringList &wanted)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : wanted) {
        // Case is ignored in the match, but the name returned keeps the spelling of the wanted
        // list. An empty list gives an empty name.
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return wanted.isEmpty() ? QString() : wanted.last();
}

QStringList windowFamilies()
{
    return {QStringLiteral("Small Fonts"), QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")};
}

QStringList titleFamilies()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Sans Serif")};
}

QFont windowFont()
{
    QFont font;
    font.setFamily(firstInstalledFamily(windowFamilies()));
    font.setPointSizeF(6.75);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont titleFont()
{
    QFont font;
    font.setFamily(firstInstalledFamily(titleFamilies()));
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

} // namespace vx::fonts
