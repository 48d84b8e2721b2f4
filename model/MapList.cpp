/*
 * Fills a list model with file names, from one folder or merged from several, and turns a row back
 * into a path. Calls that read folders do so before they change a member, so a failure leaves the
 * list as it was. In a merged list m_folders and m_rowFolders tell where each row came from; in a
 * plain one both are empty and m_folder serves all rows.
 */
#include "MapList.h"

#include "Files.h"
#include "Paths.h"
#include "RuntimeError.h"

#include <QSet>

#include <optional>

namespace vx {

MapList::MapList(QObject *parent)
    : QAbstractListModel(parent), m_folder(PathContext::fromEnvironment().currentFolder)
{
}

int MapList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MapList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return displayFileName(m_names.name(index.row()));
    if (role == kFileNameRole)
        return m_names.name(index.row());
    return {};
}

void MapList::setLocation(const QString &folder, const QString &pattern)
{
    FileNameList names = listMatchingNames(folder, pattern);
    m_folder = folder;
    m_pattern = pattern;
    show(std::move(names));
}

void MapList::setLocation(const QList<Folder> &folders, const QString &pattern)
{
    // One folder that takes every name needs no merge; as a plain list it leaves
    // showsSeveralFolders() false.
    if (folders.size() == 1 && folders.front().pattern == QLatin1String("*")) {
        setLocation(folders.front().folder, pattern);
        return;
    }
    FileNameList names;
    std::vector<quint16> rowFolders;
    QStringList listed;
    QSet<QString> seen; // the game finds a name in the first folder that holds it, in any case
    std::optional<RuntimeError> firstError;
    for (const Folder &folder : folders) {
        FileNameList found;
        try {
            found = listMatchingNames(folder.folder, pattern);
        } catch (const RuntimeError &error) {
            if (!firstError)
                firstError = error;
            continue;
        }
        const Wildcards takes(folder.pattern);
        // Counts the folders that could be read, not those asked for: if the first of three fails,
        // the second gets 0.
        const auto index = quint16(listed.size());
        listed.append(folder.folder);
        for (qsizetype i = 0; i < found.size(); ++i) {
            // Tested before the name enters seen, so a file this folder's pattern refuses does not
            // hide one of the same name in a later folder.
            if (!takes.matches(found.bytes(i)))
                continue;
            if (seen.contains(found.name(i).toCaseFolded()))
                continue;
            seen.insert(found.name(i).toCaseFolded());
            names.append(found.bytes(i));
            rowFolders.push_back(index);
        }
        // A folder's index must fit in quint16. The last one given is 65534, and folders beyond
        // that are not read.
        if (listed.size() == 0xFFFF)
            break;
    }
    if (listed.isEmpty() && firstError)
        throw *firstError;
    // Sorting moves the names but not rowFolders, so the returned order is applied to those: with
    // order {2, 0, 1}, new row 0 takes the folder of old row 2.
    const std::vector<quint32> order = names.sortWithoutCase();
    std::vector<quint16> sortedFolders(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sortedFolders[i] = rowFolders[order[i]];
    // The first folder asked for is taken even if it could not be read; with none given the old
    // one stays.
    m_folder = folders.isEmpty() ? m_folder : folders.front().folder;
    m_pattern = pattern;
    show(std::move(names), std::move(listed), std::move(sortedFolders));
}

void MapList::refresh()
{
    show(listMatchingNames(m_folder, m_pattern));
}

void MapList::showNothing(const QString &pattern)
{
    m_pattern = pattern;
    show({});
}

QString MapList::name(int row) const
{
    return row >= 0 && row < count() ? m_names.name(row) : QString();
}

namespace {

// A name in a folder, joined with the folder's own separator, so a Windows path stays one.
QString joined(const QString &folder, const QString &name)
{
    // A folder with only backslashes gets a backslash; one with a forward slash, or with no
    // separator at all, gets a slash.
    const QChar separator = folder.contains(QLatin1Char('/')) || !folder.contains(QLatin1Char('\\'))
                                ? QLatin1Char('/')
                                : QLatin1Char('\\');
    return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

} // namespace

QString MapList::file(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const QString &folder =
        size_t(row) < m_rowFolders.size() ? m_folders[m_rowFolders[size_t(row)]] : m_folder;
    return joined(folder, m_names.name(row));
}

QString MapList::fileOf(const QString &name) const
{
    for (int row = 0; row < count(); ++row) {
        // Case counts here, unlike in the merge.
        if (m_names.name(row) == name)
            return file(row);
    }
    return joined(m_folder, name);
}

void MapList::show(FileNameList names, QStringList folders, std::vector<quint16> rowFolders)
{
    // All three members change within one reset, so no view reads a new name with an old folder.
    beginResetModel();
    m_names = std::move(names);
    m_folders = std::move(folders);
    m_rowFolders = std::move(rowFolders);
    endResetModel();
}

} // namespace vx
