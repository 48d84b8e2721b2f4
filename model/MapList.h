#pragma once

#include "FileNames.h"

#include <QAbstractListModel>
#include <QString>

namespace vx {

/// The names the classic map list shows: the ordinary files of one folder that match a pattern,
/// sorted without regard to case. The folder is the process's current folder at first, with a
/// pattern that lists nothing.
class MapList final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MapList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    /// The display role gives a name as the user may read it, kFileNameRole lossless.
    QVariant data(const QModelIndex &index, int role) const override;

    /// The folder, as the user's paths write it.
    QString folder() const { return m_folder; }
    QString pattern() const { return m_pattern; }
    /// Points the list at a folder with a pattern in one step, listing it once; on failure
    /// raises 76 or 75 and keeps the folder, the pattern and the names.
    void setLocation(const QString &folder, const QString &pattern);

    /// A folder of several a list may show, and the files the game takes from it ("*.unr").
    struct Folder {
        QString folder;
        QString pattern;
    };
    /// Points the list at several folders at once: the files of each that match both `pattern` and
    /// the folder's own pattern, each name once, from the first folder that holds it (names
    /// compared without regard to case). Folders that cannot be read are passed over; when none
    /// can, the first one's error is raised and the list stays as it was.
    void setLocation(const QList<Folder> &folders, const QString &pattern);
    void setPattern(const QString &pattern) { m_pattern = pattern; }
    /// Lists the folder again; raises 76 or 75 when it cannot be read.
    void refresh();
    /// Takes a pattern meant to list nothing and empties the list without reading the folder,
    /// which may be gone.
    void showNothing(const QString &pattern);

    int count() const { return int(m_names.size()); }
    /// The name in a row, lossless; empty for a row the list does not have.
    QString name(int row) const;
    /// The file a row shows: its folder and its name; empty for a row the list does not have.
    QString file(int row) const;
    /// The file of the first row showing a name; the name in the list's folder when none does.
    QString fileOf(const QString &name) const;
    /// True when the list shows the files of several folders.
    bool showsSeveralFolders() const { return !m_folders.isEmpty(); }
    const FileNameList &names() const { return m_names; }

private:
    void show(FileNameList names, QStringList folders = {}, std::vector<quint16> rowFolders = {});

    QString m_folder;
    QStringList m_folders;                       ///< every folder listed, when several are
    std::vector<quint16> m_rowFolders;           ///< each row's folder in m_folders, when several are
    QString m_pattern = QStringLiteral("*.god"); // no map file has this name: nothing until asked
    FileNameList m_names;
};

} // namespace vx
