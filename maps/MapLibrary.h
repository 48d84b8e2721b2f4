#pragma once

#include "GameFolders.h"
#include "Strings.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vx {

class MapIndex;
class Model;


/// The caption of the mode whose pattern a map's name matches ("Capture The Flag"), else "Other".
QString mapKind(Game game, QStringView fileName);

/// One map of the library: where it lies and, once read, what its file says.
struct LibraryMap {
    static constexpr quint32 kNoRecord = quint32(-1);
    GameMap map;
    QString kind;       ///< mapKind
    QString folder;     ///< relative to the game's root, or "downloaded"
    bool known = false; ///< the details below have been read (or found in the index)
    bool readable = false;
    /// The index record the details are still to be taken from (MapLibrary::at does it).
    quint32 indexRecord = kNoRecord;
    qint64 size = -1;
    qint64 modifiedNs = 0; ///< nanoseconds since the epoch; 0 while unknown
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> idealPlayers;
    QStringList needs;
    QStringList missing;
    QString searchText; ///< the name, title and author as the filter compares them; empty until made

    enum class Status { Unknown, Playable, Missing, Downloaded, Unreadable };
    Status status() const;
    /// "playable", "missing 2 packages", "downloaded", "unreadable" (no package the game could load),
    /// or nothing while unread.
    QString statusText() const;
};

/// Every map the active game can load, as a table: the names at once, the details filled in away
/// from the window's thread (the rows asked for first) and kept in the index file, so that an
/// unchanged file is never read twice. The game's folders are read again by reload() only: when
/// the window opens, when the executable changes, on F5.
class MapLibrary final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { File, Title, Author, Players, Kind, Folder, Size, Date, Status, ColumnCount };
    /// The role that gives a row's LibraryMap::searchText; sorting roles give raw numbers.
    static constexpr int kSearchRole = Qt::UserRole + 10;
    static constexpr int kSortRole = Qt::UserRole + 11;
    static constexpr int kPlayableRole = Qt::UserRole + 12;
    static constexpr int kKindRole = Qt::UserRole + 13;

    /// `indexFile`: where the details are kept between runs; empty keeps none.
    explicit MapLibrary(const Model &model, QString indexFile, QObject *parent = nullptr);
    ~MapLibrary() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Reads the active game's folders again: the names show at once, their details follow.
    void reload();
    /// These rows' details are wanted first (the rows in view).
    void prefer(const QList<int> &rows);
    /// A row with its details and search text made.
    const LibraryMap &at(int row) const;
    /// A row as listed: its map, kind and folder; the details may still lie in the index.
    const LibraryMap &listed(int row) const { return m_rows[size_t(row)]; }
    const GameFolders &folders() const { return *m_folders; }
    Game game() const { return m_game; }
    /// How many rows still wait for their details.
    int unread() const { return m_unread; }

Q_SIGNALS:
    /// Every row has its details; the index file has been written.
    void allRead();

protected:
    bool event(QEvent *event) override;

private:
    struct Reader;
    struct Result;
    struct Start;
    class Completer;
    void apply(quint64 generation, std::vector<Result> &results);
    /// Hands the reader the files of the last reload, once the views had their turn to paint.
    void startReader();
    /// Takes a row's details from the index, or folds its name for the filter, when not done yet.
    void complete(LibraryMap &row) const;

    const Model &m_model;
    QString m_indexFile;
    Game m_game = Game::Unreal;
    /// Shared with the reader, which answers what each map lacks from them.
    std::shared_ptr<const GameFolders> m_folders;
    // The rows found in the index take their details from it when first asked for, on the
    // window's thread: an opening shows thousands of rows without decoding what no one looks at.
    mutable std::vector<LibraryMap> m_rows;
    /// The index as loaded, while some row still takes its details from it.
    mutable std::shared_ptr<const MapIndex> m_index;
    mutable qsizetype m_indexRowsLeft = 0;
    mutable std::unique_ptr<Completer> m_completer;
    int m_unread = 0;
    quint64 m_generation = 0;
    std::unique_ptr<Reader> m_reader;
    std::unique_ptr<Start> m_start; ///< what a reload hands the reader, until it does
};

} // namespace vx
