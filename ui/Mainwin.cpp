#include "Mainwin.h"

#include "Artwork.h"
#include "Fonts.h"
#include "Screen.h"
#include "Units.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

#include <algorithm>

namespace vx {

namespace {

QImage picture(Art art)
{
    switch (art) {
    case Art::None:
        return {};
    case Art::Background:
        return artwork::background();
    case Art::Panel:
        return artwork::panel();
    case Art::Seam:
        return artwork::seam();
    case Art::MinRaised:
        return artwork::minimiseButton(false);
    case Art::MinPressed:
        return artwork::minimiseButton(true);
    case Art::CloseRaised:
        return artwork::closeButton(false);
    case Art::ClosePressed:
        return artwork::closeButton(true);
    }
    return {};
}

bool hasWindowOfItsOwn(ControlKind kind)
{
    return kind != ControlKind::Label && kind != ControlKind::Image && kind != ControlKind::Timer;
}

constexpr quint32 kButtonFace = 0xC0C0C0;
constexpr char kTopTwipsProperty[] = "vxTopTwips";

} // namespace

Mainwin::Mainwin(const Screen &screen, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_tppX(screen.twipsPerPixelX()),
      m_tppY(screen.twipsPerPixelY()), m_background(artwork::background())
{
    // Only the panels get windows of their own; labels must stay see-through on the band.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setObjectName(QString::fromLatin1(kMainwinName));
    setWindowTitle(QStringLiteral("Vantorix Pro"));
    setWindowIcon(QIcon(QPixmap::fromImage(artwork::icon())));
    setFont(fonts::windowFont());
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, colourFromBgr(kButtonFace));
    palette.setColor(QPalette::Window, colourFromBgr(kButtonFace));
    setPalette(palette);
    setFixedSize(twipsToPixels(kMainwinWidthTwips, m_tppX), twipsToPixels(kMainwinHeightTwips, m_tppY));

    for (const ControlDesign &design : layoutTable()) {
        QWidget *container = this;
        if (QString::fromLatin1(design.container) != QLatin1String(kMainwinName))
            container = qobject_cast<QWidget *>(m_controls.value(QString::fromLatin1(design.container)));
        Q_ASSERT(container);
        if (design.kind == ControlKind::Timer) {
            m_timer = new QTimer(this);
            m_timer->setObjectName(QString::fromLatin1(design.name));
            m_timer->setInterval(1);
            m_timer->setTimerType(Qt::PreciseTimer);
            m_controls.insert(m_timer->objectName(), m_timer);
            m_order.append(m_timer->objectName());
            continue;
        }
        QWidget *widget = create(design, container);
        widget->setObjectName(QString::fromLatin1(design.name));
        if (hasWindowOfItsOwn(design.kind)) {
            // Controls with a window of their own keep the mouse to themselves, and the window's
            // own panels are windows for the window system too: they stack and take shapes there.
            widget->setAttribute(Qt::WA_NoMousePropagation);
            if (container == this)
                widget->setAttribute(Qt::WA_NativeWindow);
        }
        widget->setGeometry(pixelGeometry(design));
        widget->setVisible(!design.hidden);
        m_controls.insert(widget->objectName(), widget);
        m_order.append(widget->objectName());
    }
    m_mapList = control<FileListBox>(QStringLiteral("UMapList"));
    m_unrealPath = control<TextBox>(QStringLiteral("UnrealPath"));
    m_tournamentPath = control<TextBox>(QStringLiteral("UnrealTournamentPath"));
    stack();

    const auto &order = tabOrder();
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(control<QWidget>(QString::fromLatin1(order[i - 1])),
                    control<QWidget>(QString::fromLatin1(order[i])));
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
        list->setPattern(QStringLiteral("*.god"));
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
    case ControlKind::CommandButton: {
        auto *button = new QPushButton(caption, container);
        button->setAutoDefault(false);
        return button;
    }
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
    const bool direct = QString::fromLatin1(design.container) == QLatin1String(kMainwinName);
    const double tx = direct ? kStandardTwipsPerPixel : m_tppX;
    const double ty = direct ? kStandardTwipsPerPixel : m_tppY;
    return QRect(twipsToPixels(design.left, tx), twipsToPixels(design.top, ty),
                 twipsToPixels(design.width, tx), twipsToPixels(design.height, ty));
}

int Mainwin::controlTop(const QString &name) const
{
    const auto *widget = control<QWidget>(name);
    Q_ASSERT(widget);
    if (widget->parentWidget() == this)
        return widget->y();
    // Keep the twips that were set: pixels cannot hold every twip value.
    const QVariant twips = widget->property(kTopTwipsProperty);
    if (twips.isValid() && twipsToPixels(twips.toInt(), m_tppY) == widget->y())
        return twips.toInt();
    return roundHalfEven(widget->y() * m_tppY);
}

void Mainwin::setControlTop(const QString &name, int top)
{
    auto *widget = control<QWidget>(name);
    Q_ASSERT(widget);
    const int pixels = widget->parentWidget() == this ? top : twipsToPixels(top, m_tppY);
    if (widget->parentWidget() != this)
        widget->setProperty(kTopTwipsProperty, top);
    widget->move(widget->x(), pixels);
}

void Mainwin::stack()
{
    // Listed first means in front, and controls with a window of their own lie above the
    // labels and images of their container: raise back to front, then the windowed ones.
    const auto &table = layoutTable();
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (auto *widget = control<QWidget>(QString::fromLatin1(it->name)))
            widget->raise();
    }
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (!hasWindowOfItsOwn(it->kind))
            continue;
        if (auto *widget = control<QWidget>(QString::fromLatin1(it->name)))
            widget->raise();
    }
}

void Mainwin::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(0, 0, m_background);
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

void Mainwin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shownOnce, true)) {
        if (auto *drop = control<QWidget>(QStringLiteral("DropHolder")))
            drop->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace vx
