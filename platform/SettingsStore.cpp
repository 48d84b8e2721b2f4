#include "SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

namespace vx {

namespace {

// A settings file is text; NUL bytes or broken UTF-8 mean it was damaged, whatever
// QSettings' lenient parser would make of it.
bool looksDamaged(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.contains('\0'))
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    return decoder.hasError();
}

QString freeAsideName(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    return candidate;
}

} // namespace

QString userConfigFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

IniSettingsStore::IniSettingsStore(QString configFolder) : m_folder(std::move(configFolder)) {}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::fileFor(const QString &app) const
{
    return m_folder + QLatin1Char('/') + app + QLatin1Char('/') + app + QStringLiteral(".ini");
}

QSettings &IniSettingsStore::open(const QString &app)
{
    if (m_settings && m_app == app)
        return *m_settings;
    m_settings.reset();
    m_app = app;
    const QString path = fileFor(app);
    bool damaged = looksDamaged(path);
    if (!damaged && QFileInfo::exists(path)) {
        QSettings probe(path, QSettings::IniFormat);
        damaged = probe.status() != QSettings::NoError;
    }
    if (damaged) {
        // Keep the damaged file for the user before anything can be written over it.
        const QString aside = freeAsideName(path);
        if (QFile::rename(path, aside))
            m_setAside = aside;
    }
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m_settings->setAtomicSyncRequired(true);
    return *m_settings;
}

QString IniSettingsStore::read(const QString &app, const QString &section, const QString &key,
                               const QString &fallback)
{
    QSettings &settings = open(app);
    const QVariant value = settings.value(section + QLatin1Char('/') + key);
    if (!value.isValid())
        return fallback;
    return value.toString();
}

void IniSettingsStore::save(const QString &app, const QString &section, const QString &key,
                            const QString &value)
{
    open(app).setValue(section + QLatin1Char('/') + key, value);
}

bool IniSettingsStore::flush(QString *error)
{
    if (!m_settings)
        return true;
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    if (error) {
        *error = m_settings->status() == QSettings::AccessError
                     ? QStringLiteral("The settings could not be written to %1.").arg(m_settings->fileName())
                     : QStringLiteral("The settings file %1 could not be read.").arg(m_settings->fileName());
    }
    return false;
}

} // namespace vx
