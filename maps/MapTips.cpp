/*
 * Turns a rest on a list row into a tip. The row's name becomes a local path, the loader reads
 * that file's summary, and show() builds the content and places the tip beside the row. m_row and
 * m_path hold the rest in progress, so a result that arrives for another file is dropped.
 */
#include "MapTips.h"

#include "FileListBox.h"
#include "MapBrowser.h"
#include "MapSummaryLoader.h"
#include "Model.h"
#include "Paths.h"

namespace vx {

namespace {

// Lives as long as the window: it owns the tip and the reader.
class MapTips : public QObject {
public:
    MapTips(QWidget &window, FileListBox &list, const Model &model)
        : QObject(&window), m_list(list), m_model(model), m_tip(new PictureTip(&window)), m_loader(this)
    {
        // The class has no Q_OBJECT; connecting by member pointer does not need it in the
        // receiver.
        connect(&list, &FileListBox::rested, this, &MapTips::restOn);
        connect(&list, &FileListBox::restEnded, this, &MapTips::endRest);
        connect(&m_loader, &MapSummaryLoader::ready, this, &MapTips::show);
    }

private:
    void restOn(int row)
    {
        const QString name = m_list.fileNameAt(row);
        const MappedPath mapped = mapPath(chosenMapFile(m_model, name));
        // A row that leads to no local file also ends the rest before it, so an earlier row's tip
        // is not left standing.
        if (name.isEmpty() || !mapped.ok()) {
            endRest();
            return;
        }
        m_row = row;
        m_path = mapped.path;
        m_loader.request(m_path);
    }

    void endRest()
    {
        m_row = -1;
        m_path.clear();
        m_loader.cancel();
        m_tip->hide();
    }

    void show(const QString &localPath, const MapSummary &summary)
    {
        // A row of -1 means no rest is in progress, and there is then no rectangle to place a tip
        // beside.
        if (m_row < 0 || localPath != m_path)
            return;
        const QWidget *window = m_list.window();
        // Worked out at each showing and not kept with the summary, since the answer depends on
        // the active game's folders, which can change while the map file does not.
        const QStringList missing =
            summary.needs.isEmpty() ? QStringList() : m_model.folders().missing(summary.needs);
        m_tip->showBeside(m_list.globalRowRect(m_row),
                          QRect(window->mapToGlobal(QPoint(0, 0)), window->size()),
                          mapTipContent(summary, missing));
    }

    FileListBox &m_list;
    const Model &m_model;
    PictureTip *m_tip;
    MapSummaryLoader m_loader;
    int m_row = -1;
    QString m_path;
};

} // namespace

QString missingLine(const QStringList &missing)
{
    constexpr qsizetype kNamed = 3;
    QString line =
        QStringLiteral("Missing: ") + QStringList(missing.mid(0, kNamed)).join(QStringLiteral(", "));
    // Five names A to E give "Missing: A, B, C, and 2 more"; three or fewer get no tail.
    if (missing.size() > kNamed)
        line += QStringLiteral(", and %1 more").arg(missing.size() - kNamed);
    return line;
}

TipContent mapTipContent(const MapSummary &summary, const QStringList &missing)
{
    // The title the engine gives a map nobody named tells nothing.
    if (summary.title == QStringLiteral("Untitled") && !summary.author && !summary.idealPlayers &&
        missing.isEmpty() && summary.screenshot.isNull())
        return {};
    TipContent content;
    content.picture = summary.screenshot;
    content.heading = summary.title.value_or(QString());
    if (summary.author)
        content.lines.append(QStringLiteral("by ") + *summary.author);
    if (summary.idealPlayers)
        content.lines.append(QStringLiteral("Ideal players: ") + *summary.idealPlayers);
    if (!missing.isEmpty())
        content.lines.append(missingLine(missing));
    return content;
}

void connectMapTips(QWidget &window, FileListBox &list, const Model &model)
{
    // Tips show whether or not the window is the active one, as a companion beside the game
    // is mostly not.
    window.setAttribute(Qt::WA_AlwaysShowToolTips);
    // The window is the QObject parent and deletes this object, so no pointer is kept. The list
    // and the model are held by reference and must stay valid as long as tips can show.
    new MapTips(window, list, model);
}

} // namespace vx
