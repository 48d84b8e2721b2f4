#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace vx {

/// The per-user settings: text values by application, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString read(const QString &app, const QString &section, const QString &key,
                         const QString &fallback) = 0;
    virtual void save(const QString &app, const QString &section, const QString &key,
                      const QString &value) = 0;
    /// Writes what was saved to lasting storage. False with a reason when that failed.
    virtual bool flush(QString *error) = 0;
};

/// One INI file per application: $XDG_CONFIG_HOME/APP/APP.ini, written atomically.
class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(QString configFolder);
    ~IniSettingsStore() override;

    QString read(const QString &app, const QString &section, const QString &key,
                 const QString &fallback) override;
    void save(const QString &app, const QString &section, const QString &key, const QString &value) override;
    bool flush(QString *error) override;

    QString fileFor(const QString &app) const;
    /// Where a damaged file was put aside, empty when none was.
    QString setAsideFile() const { return m_setAside; }

private:
    QSettings &open(const QString &app);

    QString m_folder;
    QString m_app;
    QString m_setAside;
    std::unique_ptr<QSettings> m_settings;
};

/// The settings folder of the user: $XDG_CONFIG_HOME, else ~/.config.
QString userConfigFolder();

} // namespace vx
