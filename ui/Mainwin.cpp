#include "Mainwin.h"

#include "Artwork.h"
#include "Chrome.h"
#include "FileDrops.h"
#include "Fonts.h"
#include "Screen.h"
#include "Units.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QResource>
#include <QSet>

#include <algorithm>

namespace vx {

namespace {

// A picture of the skin: as drawn at build time and carried in the program, shown from where it
// lies; else drawn now.
template <typename Draw> QImage skinPicture(const char *name, Draw draw)
{
    const QResource stored(QStringLiteral(":/vantorix/skin/%1.rgb32").arg(QLatin1String(name)));
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression) {
        const QImage picture = artwork::fromRawPicture(QByteArrayView(stored.data(), stored.size()));
        if (!picture.isNull())
            return picture;
    }
    return draw();
}

QImage picture(Art art)
{
    using namespace artwork;
    switch (art) {
    case Art::None:
        return {};
    case Art::Background:
        return skinPicture("background", background);
    case Art::Panel:
        return skinPicture("panel", panel);
    case Art::Seam:
        return skinPicture("seam", seam);
    case Art::MinRaised:
        return skinPicture("min-raised", [] { return minimiseButton(false); });
    case Art::MinPressed:
        return skinPicture("min-pressed", [] { return minimiseButton(true); });
    case Art::CloseRaised:
        return skinPicture("close-raised", [] { return closeButton(false); });
    case Art::ClosePressed:
        return skinPicture("close-pressed", [] { return closeButton(true); });
    }
    return {};
}

QIcon skinIcon()
{
    QIcon icon;
    const std::pair<const char *, int> sizes[] = {{"icon-16", 16}, {"icon-32", 32}, {"icon-48", 48}};
    for (const auto &[name, size] : sizes)
        icon.addPixmap(QPixmap::fromImage(skinPicture(name, [side = size] { return artwork::icon(side); })));
    return icon;
}

bool hasWindowOfItsOwn(ControlKind kind)
{
    return kind != ControlKind::Label && kind != ControlKind::Image && kind != ControlKind::Timer;
}

// The control of that name and kind, or null.
template <typename T> T *named(const Mainwin::ControlIndex &controls, std::string_view name)
{
    const auto found = controls.find(name);
    return found == controls.end() ? nullptr : qobject_cast<T *>(found->second);
}

constexpr quint32 kButtonFace = 0xC0C0C0;
constexpr char kTopTwipsProperty[] = "vxTopTwips";

} // namespace

Mainwin::Mainwin(const Screen &screen, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_tpp{screen.twipsPerPixelX(),
                                                                   screen.twipsPerPixelY()},
      m_framePeriod(std::chrono::microseconds(qRound64(1e6 / screen.refreshRate()))),
      m_background(picture(Art::Background))
{
    setObjectName(QString::fromLatin1(kMainwinName));
    setWindowTitle(QStringLiteral("Vantorix Pro"));
    setWindowIcon(skinIcon());
    setFont(fonts::windowFont());
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, colourFromBgr(kButtonFace));
    palette.setColor(QPalette::Window, colourFromBgr(kButtonFace));
    setPalette(palette);
    setFixedSize(twipsToPixels(kMainwinWidthTwips, m_tpp.x), twipsToPixels(kMainwinHeightTwips, m_tpp.y));

    // Looked up by name while the window is built, without searching the tree each time.
    ControlIndex controls;
    controls.reserve(layoutTable().size());
    const auto keep = [&controls](const ControlDesign &design, QObject *control) {
        if (!controls.emplace(design.name, control).second)
            qFatal("layout: %s is listed twice", design.name);
    };
    for (const ControlDesign &design : layoutTable()) {
        QWidget *container = this;
        if (std::string_view(design.container) != kMainwinName)
            container = named<QWidget>(controls, design.container);
        if (!container)
            qFatal("layout: %s is listed before its container %s", design.name, design.container);
        if (design.kind == ControlKind::Timer) {
            auto *timer = new QTimer(this);
            timer->setObjectName(QString::fromLatin1(design.name));
            timer->setInterval(1);
            timer->setTimerType(Qt::PreciseTimer);
            keep(design, timer);
            continue;
        }
        QWidget *widget = create(design, container);
        widget->setObjectName(QString::fromLatin1(design.name));
        keep(design, widget);
        if (hasWindowOfItsOwn(design.kind)) {
            // Controls with a window of their own keep the mouse to themselves, and the window's
            // own panels are windows for the window system too: they stack and take shapes there.
            widget->setAttribute(Qt::WA_NoMousePropagation);
            if (container == this)
                m_panels.push_back(widget);
        }
        // A bordered picture box places its controls inside its border, so the border stays in view.
        const QPoint origin =
            qobject_cast<PictureBox *>(container) ? container->contentsRect().topLeft() : QPoint();
        widget->setGeometry(pixelGeometry(design).translated(origin));
        widget->setVisible(!design.hidden);
    }
    bindControls(controls);
    stack(controls);

    const auto &order = tabOrder();
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(named<QWidget>(controls, order[i - 1]), named<QWidget>(controls, order[i]));

    // A right click anywhere asks for the window's menu; the text boxes keep their own.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (!qobject_cast<QLineEdit *>(child) && !qobject_cast<QLineEdit *>(child->parentWidget()))
            child->installEventFilter(this);
    }
    // Files dropped anywhere on the window are the window's, the text boxes included, which take
    // no drops of their own.
    setAcceptDrops(true);
    for (QLineEdit *box : findChildren<QLineEdit *>())
        box->setAcceptDrops(false);
}

void Mainwin::dragEnterEvent(QDragEnterEvent *event)
{
    acceptFileDrag(event);
}

void Mainwin::dragMoveEvent(QDragMoveEvent *event)
{
    acceptFileDrag(event);
}

void Mainwin::dropEvent(QDropEvent *event)
{
    if (const QStringList files = takeDroppedFiles(event); !files.isEmpty())
        Q_EMIT filesDropped(files);
}

namespace {

// Fills the typed pointers from the controls the table made, each of the kind its member asks
// for, and checks that no control of the table (but the engraving twins) was left unnamed.
class ControlBinder {
public:
    explicit ControlBinder(const Mainwin::ControlIndex &controls) : m_controls(controls) {}

    template <typename T> void operator()(T *&member, const char *name)
    {
        member = named<T>(m_controls, name);
        if (!member)
            qFatal("layout: no %s of the kind its role needs", name);
        m_bound.insert(QLatin1String(name));
    }

    void checkEveryControlBound() const
    {
        for (const ControlDesign &design : layoutTable()) {
            if (!design.inert && !m_bound.contains(QLatin1String(design.name)))
                qFatal("layout: %s has no role in MainwinControls", design.name);
        }
    }

private:
    const Mainwin::ControlIndex &m_controls;
    QSet<QString> m_bound;
};

} // namespace

void Mainwin::bindControls(const ControlIndex &controls)
{
    ControlBinder bind(controls);
    MainwinControls &c = m_ui;
    bind(c.clockTimer, "Timer1");
    bind(c.mapBox, "Picture1");
    bind(c.mapList, "UMapList");
    bind(c.mapDate, "txtMapDate");
    bind(c.mapSize, "txtMapSize");
    bind(c.controlPanel, "ControlHolder");
    bind(c.options, "Label2");
    bind(c.statusLine, "Label17");
    bind(c.unrealMenu, "Frame1");
    bind(c.unrealDeathMatch, "Label6");
    bind(c.unrealDarkMatch, "Label7");
    bind(c.unrealCaptureTheFlag, "Label8");
    bind(c.unrealMapInformation, "Label9");
    bind(c.tournamentMenu, "Frame2");
    bind(c.tournamentDeathMatch, "Label13");
    bind(c.tournamentAssault, "Label12");
    bind(c.tournamentCaptureTheFlag, "Label11");
    bind(c.tournamentDomination, "Label14");
    bind(c.tournamentMapInformation, "Label10");
    bind(c.dropPanel, kDropPanelDesign.name);
    bind(c.dropArrow, "btnUp");
    bind(c.gamingLinks, "Label19");
    bind(c.vantorixSetup, "Label16");
    bind(c.joinServer, "Label15");
    bind(c.tournamentMaps, "Label5");
    bind(c.unrealMaps, "Label4");
    bind(c.dudiDozeMaps, "Label1");
    bind(c.seamCover, kSeamCoverDesign.name);
    bind(c.setupPanel, kSetupPanelDesign.name);
    bind(c.chooseUnreal, "Command2");
    bind(c.chooseTournament, "Command3");
    bind(c.unrealPath, "UnrealPath");
    bind(c.tournamentPath, "UnrealTournamentPath");
    bind(c.setupArrow, "Command1");
    bind(c.optionsMenu, "Label40");
    bind(c.clockLine, "Label38");
    bind(c.unrealCaption, "Label42");
    bind(c.tournamentCaption, "Label41");
    bind(c.title, "Label3");
    bind(c.titleShadow, "Label18");
    bind(c.minimise, "Min");
    bind(c.close, "CloseB");
    bind(c.minimisePressed, "MinHolder");
    bind(c.closePressed, "CloseHolder");
    bind(c.heldPicture, "TempHolder");
    bind(c.focusSink, "shit");
    bind.checkEveryControlBound();
}

QWidget *Mainwin::create(const ControlDesign &design, QWidget *container)
{
    const QString caption = QString::fromUtf8(design.caption);
    switch (design.kind) {
    case ControlKind::PictureBox: {
        auto *box = new PictureBox(container);
        box->setBackColor(design.back.value_or(kButtonFace));
        box->setSunkenBorder(design.sunkenBorder);
        box->setPicture(picture(design.art));
        return box;
    }
    case ControlKind::FileListBox: {
        auto *list = new FileListBox(container);
        list->setFrameStyle(QFrame::NoFrame);
        list->setBackColor(design.back.value_or(0xFFFFFF));
        list->setForeColor(design.fore.value_or(0));
        return list;
    }
    case ControlKind::TextBox: {
        auto *text = new TextBox(container);
        text->setBackColor(design.back.value_or(0xFFFFFF));
        text->setSunkenBorder(design.sunkenBorder);
        text->setText(caption);
        text->setCursorPosition(0);
        return text;
    }
    case ControlKind::Frame:
        return new MenuFrame(container);
    case ControlKind::Label: {
        auto *label = new Label(container);
        label->setCaption(caption);
        label->setForeColor(design.fore.value_or(0));
        label->setAlignment(design.alignment);
        label->setMouseTransparent(design.inert);
        if (design.boldTitleFont)
            label->setFont(fonts::titleFont());
        return label;
    }
    case ControlKind::CommandButton:
        return new CommandButton(caption, container);
    case ControlKind::FocusSink:
        return new FocusSink(caption, container);
    case ControlKind::ArrowButton: {
        auto *button = new ArrowButton(container);
        button->setText(caption);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Image: {
        auto *image = new ImageBox(container);
        image->setPicture(picture(design.art));
        return image;
    }
    case ControlKind::Timer:
        break;
    }
    Q_UNREACHABLE();
}

QRect Mainwin::pixelGeometry(const ControlDesign &design) const
{
    // The window's own children are placed in pixels of the standard screen; the controls of
    // other containers in twips, which follow the screen's resolution.
    const bool direct = QLatin1String(design.container) == QLatin1String(kMainwinName);
    const double tx = direct ? kStandardTwipsPerPixel : m_tpp.x;
    const double ty = direct ? kStandardTwipsPerPixel : m_tpp.y;
    return QRect(twipsToPixels(design.at.left, tx), twipsToPixels(design.at.top, ty),
                 twipsToPixels(design.at.width, tx), twipsToPixels(design.at.height, ty));
}

int Mainwin::controlTop(const QWidget *widget) const
{
    if (widget->parentWidget() == this)
        return widget->y();
    // Keep the twips that were set: pixels cannot hold every twip value.
    const QVariant twips = widget->property(kTopTwipsProperty);
    if (twips.isValid() && twipsToPixels(twips.toInt(), m_tpp.y) == widget->y())
        return twips.toInt();
    return roundHalfEven(widget->y() * m_tpp.y);
}

void Mainwin::setControlTop(QWidget *widget, int top)
{
    const int pixels = widget->parentWidget() == this ? top : twipsToPixels(top, m_tpp.y);
    if (widget->parentWidget() != this)
        widget->setProperty(kTopTwipsProperty, top);
    widget->move(widget->x(), pixels);
}

void Mainwin::stack(const ControlIndex &controls)
{
    // Listed first means in front, and controls with a window of their own lie above the
    // labels and images of their container: raise back to front, then the windowed ones.
    const auto &table = layoutTable();
    const auto raise = [&controls](const ControlDesign &design) {
        if (auto *widget = named<QWidget>(controls, design.name))
            widget->raise();
    };
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        raise(*it);
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (hasWindowOfItsOwn(it->kind))
            raise(*it);
    }
}

void Mainwin::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(0, 0, m_background);
    // The panels look the same drawn in the window, so their windows are made once the window
    // is on screen: made before, they hold up its first appearance by a round trip each.
    if (!m_panelsHaveWindows && testAttribute(Qt::WA_Mapped)) {
        m_panelsHaveWindows = true;
        QMetaObject::invokeMethod(this, &Mainwin::givePanelsWindows, Qt::QueuedConnection);
    }
}

void Mainwin::givePanelsWindows()
{
    // In stacking order: each window made lies above those made before it.
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && std::find(m_panels.begin(), m_panels.end(), widget) != m_panels.end())
            widget->setAttribute(Qt::WA_NativeWindow);
    }
}

void Mainwin::closeEvent(QCloseEvent *event)
{
    if (!m_unloaded) {
        m_unloaded = true;
        Q_EMIT unloading();
    }
    event->accept();
}

void Mainwin::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

bool Mainwin::requestMenu(QPoint at, QPoint globalAt)
{
    if (at.y() < kDragRows || m_ui.title->geometry().contains(at))
        return false;
    Q_EMIT menuRequested(globalAt);
    return true;
}

void Mainwin::contextMenuEvent(QContextMenuEvent *event)
{
    if (requestMenu(event->pos(), event->globalPos()))
        event->accept();
}

bool Mainwin::eventFilter(QObject *watched, QEvent *event)
{
    // The panels keep the mouse to themselves, so a right click on a control never reaches the
    // window on its own: the window hears it here.
    if (event->type() != QEvent::ContextMenu)
        return false;
    auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    return requestMenu(static_cast<QWidget *>(watched)->mapTo(this, menuEvent->pos()),
                       menuEvent->globalPos());
}

void Mainwin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shownOnce, true)) {
        m_ui.dropPanel->setFocus(Qt::OtherFocusReason);
    }
}

void prepareApplicationForMainwin()
{
    // Only the window's panels get windows of their own; were every sibling of a native panel
    // made native too, the labels on the title band would lose their see-through background.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

} // namespace vx
