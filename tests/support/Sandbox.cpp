#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vx::test {

Sandbox::Sandbox() : m_dir(QDir::tempPath() + QStringLiteral("/vxp-test-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a sandbox folder");
    for (const QString &folder : {home(), configHome(), dataHome(), runtimeDir(), winePrefix(),
                                  root() + QStringLiteral("/cache"), root() + QStringLiteral("/state")})
        QDir().mkpath(folder);
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("WINEPREFIX"), winePrefix());
    // Nothing may reach the desktop of whoever runs the tests.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
                             "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER"})
        env.remove(QString::fromLatin1(name));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void Sandbox::enter() const
{
    const QProcessEnvironment env = environment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
                             "WAYLAND_DISPLAY", "SESSION_MANAGER", "DISPLAY"})
        qunsetenv(name);
    for (const QString &key :
         {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
          QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_STATE_HOME"),
          QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("WINEPREFIX")})
        qputenv(key.toLatin1().constData(), env.value(key).toUtf8());
    QDir::setCurrent(home());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace vx::test
