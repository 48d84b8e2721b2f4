#pragma once

#include "Controls.h"
#include "Layout.h"
#include "Region.h"
#include "Units.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

class Screen;

/// The window's controls by their roles, each a typed pointer filled from the layout table once;
/// the design name each stands for is given beside it. A wrong name does not compile, and the
/// window checks at construction that every control of the table was found.
struct MainwinControls {
    QTimer *clockTimer = nullptr; ///< Timer1

    PictureBox *mapBox = nullptr;   ///< Picture1
    FileListBox *mapList = nullptr; ///< UMapList
    TextBox *mapDate = nullptr;     ///< txtMapDate
    TextBox *mapSize = nullptr;     ///< txtMapSize

    PictureBox *controlPanel = nullptr; ///< ControlHolder
    Label *options = nullptr;           ///< Label2 "Options..."
    Label *statusLine = nullptr;        ///< Label17

    MenuFrame *unrealMenu = nullptr;       ///< Frame1
    Label *unrealDeathMatch = nullptr;     ///< Label6
    Label *unrealDarkMatch = nullptr;      ///< Label7
    Label *unrealCaptureTheFlag = nullptr; ///< Label8
    Label *unrealMapInformation = nullptr; ///< Label9

    MenuFrame *tournamentMenu = nullptr;       ///< Frame2
    Label *tournamentDeathMatch = nullptr;     ///< Label13
    Label *tournamentAssault = nullptr;        ///< Label12
    Label *tournamentCaptureTheFlag = nullptr; ///< Label11
    Label *tournamentDomination = nullptr;     ///< Label14
    Label *tournamentMapInformation = nullptr; ///< Label10

    PictureBox *dropPanel = nullptr;  ///< DropHolder
    ArrowButton *dropArrow = nullptr; ///< btnUp
    Label *gamingLinks = nullptr;     ///< Label19
    Label *vantorixSetup = nullptr;   ///< Label16
    Label *joinServer = nullptr;      ///< Label15
    Label *tournamentMaps = nullptr;  ///< Label5 "Unreal Tournament Maps"
    Label *unrealMaps = nullptr;      ///< Label4
    Label *dudiDozeMaps = nullptr;    ///< Label1

    PictureBox *seamCover = nullptr; ///< DropBitHider

    PictureBox *setupPanel = nullptr;          ///< SetupPic
    CommandButton *chooseUnreal = nullptr;     ///< Command2, "..." beside the Unreal path
    CommandButton *chooseTournament = nullptr; ///< Command3, "..." beside the Tournament path
    TextBox *unrealPath = nullptr;             ///< UnrealPath
    TextBox *tournamentPath = nullptr;         ///< UnrealTournamentPath
    ArrowButton *setupArrow = nullptr;         ///< Command1
    Label *optionsMenu = nullptr;              ///< Label40
    Label *clockLine = nullptr;                ///< Label38
    Label *unrealCaption = nullptr;            ///< Label42 "Unreal Executable :"
    Label *tournamentCaption = nullptr;        ///< Label41 "Tournament Executable :"

    Label *title = nullptr;              ///< Label3
    Label *titleShadow = nullptr;        ///< Label18
    ImageBox *minimise = nullptr;        ///< Min
    ImageBox *close = nullptr;           ///< CloseB
    ImageBox *minimisePressed = nullptr; ///< MinHolder
    ImageBox *closePressed = nullptr;    ///< CloseHolder
    ImageBox *heldPicture = nullptr;     ///< TempHolder

    FocusSink *focusSink = nullptr; ///< shit, outside the visible outline
};

/// The one window, built from the layout table. It owns its controls; the behaviour behind
/// them is connected by the subsystems.
class Mainwin : public QWidget {
    Q_OBJECT
public:
    explicit Mainwin(const Screen &screen, QWidget *parent = nullptr);

    /// The controls by their design names, while the window is being built.
    using ControlIndex = std::unordered_map<std::string_view, QObject *>;

    const MainwinControls &ui() const { return m_ui; }

    /// A control's Top in its container's units: pixels in the window itself, twips elsewhere.
    int controlTop(const QWidget *control) const;
    void setControlTop(QWidget *control, int top);

    /// The base shape, kept from start-up to shutdown; empty before start-up and after shutdown.
    const std::optional<Region> &baseRgn() const { return m_baseRgn; }
    void keepBaseRgn(Region shape) { m_baseRgn = std::move(shape); }
    void releaseBaseRgn() { m_baseRgn.reset(); }
    /// The shape built last by either shape builder.
    Region &workRgn() { return m_workRgn; }
    const Region &workRgn() const { return m_workRgn; }

    /// The screen's twips per pixel this window was laid out for.
    TwipsPerPixel twipsPerPixel() const { return m_tpp; }
    /// One refresh of the screen this window was made on.
    std::chrono::microseconds framePeriod() const { return m_framePeriod; }

Q_SIGNALS:
    /// The window is being unloaded; emitted once, before it closes.
    void unloading();
    void mousePressed(Qt::MouseButton button, QPoint position);
    /// The user asks for the window's menu (a right click, or the menu key), anywhere but on the
    /// title band, where any press drags the window.
    void menuRequested(QPoint globalPosition);
    /// Files were dropped onto the window (local paths, in the order given).
    void filesDropped(const QStringList &files);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *create(const ControlDesign &design, QWidget *container);
    QRect pixelGeometry(const ControlDesign &design) const;
    void bindControls(const ControlIndex &controls);
    void stack(const ControlIndex &controls);
    void givePanelsWindows();
    /// Asks for the menu for a right click at a point of the window; false on the title band.
    bool requestMenu(QPoint at, QPoint globalAt);

    TwipsPerPixel m_tpp;
    std::chrono::microseconds m_framePeriod;
    QImage m_background;
    MainwinControls m_ui;
    std::optional<Region> m_baseRgn;
    Region m_workRgn;
    bool m_unloaded = false;
    bool m_shownOnce = false;
    std::vector<QWidget *> m_panels; // the window's own panels, in the order they were made
    bool m_panelsHaveWindows = false;
};

/// Application-wide settings the window needs, made before the window exists.
void prepareApplicationForMainwin();

} // namespace vx
