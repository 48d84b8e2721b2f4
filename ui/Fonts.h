#pragma once

#include <QFont>
#include <QStringList>

#include <thread>

namespace vx::fonts {

/// Reads the system's font configuration on a thread of its own: the slowest step before the
/// first text can be drawn, so that it overlaps the rest of the start-up instead of following it.
/// Made before the application object; wait() before the window is made.
class ConfigurationLoader {
public:
    ConfigurationLoader();
    ~ConfigurationLoader() { wait(); }
    ConfigurationLoader(const ConfigurationLoader &) = delete;
    ConfigurationLoader &operator=(const ConfigurationLoader &) = delete;
    void wait();

private:
    std::thread m_thread;
};

/// The first of \a wanted that is installed, else the last one (a generic name the system
/// resolves). A font names a single family: Qt sorts the whole font configuration for a named
/// family that is missing, and again for the fallbacks of a font that names several, each time a
/// font is first used; a missing glyph still falls back, looked up only when it is met.
QString firstInstalledFamily(const QStringList &wanted);

/// The families each font wants, best first.
QStringList windowFamilies();
QStringList titleFamilies();

/// "Small Fonts" 6.75 point, or the narrow sans from Debian's fonts-liberation where it is missing.
QFont windowFont();
/// "MS Sans Serif" 8.25 point bold, or Liberation Sans (same metrics as Arial).
QFont titleFont();

} // namespace vx::fonts
