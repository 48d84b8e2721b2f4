#include "Controls.h"

#include "Files.h"
#include "Units.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace vx {

namespace {

QPalette withColour(QPalette palette, QPalette::ColorRole role, quint32 bgr)
{
    const QColor colour = colourFromBgr(bgr);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, colour);
    return palette;
}

} // namespace

namespace {

// The classic scheme's edge greys.
const QColor kHighlight(255, 255, 255);
const QColor kLight(223, 223, 223);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(0, 0, 0);
const QColor kFace(192, 192, 192);
constexpr int kSunkenBorder = 2;

// One ring of an edge: top and left in one colour, bottom and right in the other.
void drawRing(QPainter &painter, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.bottom() - 1, r.left(), r.top());
    painter.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    painter.setPen(bottomRight);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.bottom(), r.right(), r.top());
}

} // namespace

void drawSunkenBorder(QPainter &painter, const QRect &rect)
{
    drawRing(painter, rect, kShadow, kHighlight);
    drawRing(painter, rect.adjusted(1, 1, -1, -1), kDarkShadow, kFace);
}

void drawButtonBevel(QPainter &painter, const QRect &rect, bool pressed)
{
    painter.fillRect(rect, kFace);
    if (pressed) {
        drawRing(painter, rect, kDarkShadow, kDarkShadow);
        drawRing(painter, rect.adjusted(1, 1, -1, -1), kShadow, kShadow);
    } else {
        drawRing(painter, rect, kHighlight, kDarkShadow);
        drawRing(painter, rect.adjusted(1, 1, -1, -1), kLight, kShadow);
    }
}

Label::Label(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void Label::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void Label::setForeColor(quint32 bgr)
{
    if (bgr == m_fore)
        return;
    m_fore = bgr;
    update();
}

void Label::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void Label::setMouseTransparent(bool transparent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
}

QSize Label::sizeHint() const
{
    return fontMetrics().size(0, m_caption);
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(colourFromBgr(m_fore));
    painter.setFont(font());
    // Captions sit at the top of their box and wrap at words when too wide, as labels do.
    painter.drawText(rect(), int(m_alignment | Qt::AlignTop | Qt::TextWordWrap), m_caption);
}

void Label::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = std::exchange(m_pressed, false);
    if (wasPressed && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void Label::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT mouseMoved(event->position().toPoint());
}

PictureBox::PictureBox(QWidget *parent) : QFrame(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::NoFrame);
}

void PictureBox::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void PictureBox::setBackColor(quint32 bgr)
{
    m_back = bgr;
    update();
}

void PictureBox::setSunkenBorder(bool sunken)
{
    m_sunken = sunken;
    const int border = sunken ? kSunkenBorder : 0;
    setContentsMargins(border, border, border, border);
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colourFromBgr(m_back));
    if (!m_picture.isNull())
        painter.drawImage(contentsRect().topLeft(), m_picture);
    if (m_sunken)
        drawSunkenBorder(painter, rect());
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_EMIT doubleClicked(event->position().toPoint());
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT mouseMoved(event->position().toPoint());
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

MenuFrame::MenuFrame(QWidget *parent) : QFrame(parent)
{
    setMouseTracking(true);
    setFrameStyle(QFrame::Box | QFrame::Sunken); // the etched look
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void MenuFrame::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT mouseMoved(event->position().toPoint());
}

ImageBox::ImageBox(QWidget *parent) : QWidget(parent) {}

void ImageBox::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void ImageBox::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

void ImageBox::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    Q_EMIT mouseReleased(event->button(), event->position().toPoint());
}

TextBox::TextBox(QWidget *parent) : QLineEdit(parent)
{
    // Paths can be long; keep whatever the settings hold rather than cutting it short.
    setMaxLength(1 << 20);
    setFrame(false);
    setTextMargins(1, 0, 1, 0);
}

void TextBox::setBackColor(quint32 bgr)
{
    setPalette(withColour(palette(), QPalette::Base, bgr));
}

void TextBox::setSunkenBorder(bool sunken)
{
    m_sunken = sunken;
    const int border = sunken ? kSunkenBorder : 0;
    setContentsMargins(border, border, border, border);
    update();
}

void TextBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (!m_sunken)
        return;
    QPainter painter(this);
    drawSunkenBorder(painter, rect());
}

int FileNameModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant FileNameModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_names.size())
        return {};
    return displayFileName(m_names.name(index.row()));
}

void FileNameModel::setNames(FileNameList names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

FileListBox::FileListBox(QWidget *parent) : QListView(parent)
{
    m_path = PathContext::fromEnvironment().currentFolder;
    setModel(&m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);          // keeps very long folders quick to lay out
    viewport()->setMouseTracking(true); // to know at once when the pointer leaves a rested row
    // A row reached from the keyboard is told about after the same rest a pointer needs.
    m_keyboardRest.setSingleShot(true);
    m_keyboardRest.setInterval(style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this));
    connect(&m_keyboardRest, &QTimer::timeout, this, [this] {
        if (hasFocus() && isVisible() && currentIndex().isValid())
            restOn(currentIndex().row());
    });
    // The selection, not the current row, is what the handlers read; it changes last.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (selectionModel()->hasSelection())
            Q_EMIT clicked();
    });
}

void FileListBox::setLocation(const QString &path, const QString &pattern)
{
    FileNameList names = listMatchingNames(path, pattern);
    m_path = path;
    m_pattern = pattern;
    showNames(std::move(names));
}

void FileListBox::setPattern(const QString &pattern)
{
    m_pattern = pattern;
}

void FileListBox::refresh()
{
    showNames(listMatchingNames(m_path, m_pattern));
}

void FileListBox::showNothing(const QString &pattern)
{
    m_pattern = pattern;
    showNames({});
}

void FileListBox::showNames(FileNameList names)
{
    endRest();
    const QSignalBlocker blocker(selectionModel());
    m_model.setNames(std::move(names));
}

QString FileListBox::fileName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : m_model.name(selected.first().row());
}

QString FileListBox::fileNameAt(int row) const
{
    return row >= 0 && row < count() ? m_model.name(row) : QString();
}

QString FileListBox::shownName(int row) const
{
    return m_model.data(m_model.index(row), Qt::DisplayRole).toString();
}

int FileListBox::rowOf(const QString &shownName) const
{
    for (int row = 0; row < count(); ++row) {
        if (this->shownName(row) == shownName)
            return row;
    }
    return -1;
}

QRect FileListBox::rowRect(int row) const
{
    return visualRect(m_model.index(row));
}

QRect FileListBox::globalRowRect(int row) const
{
    const QRect local = rowRect(row);
    return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
}

void FileListBox::setCurrentRow(int row)
{
    if (row < 0)
        selectionModel()->clear();
    else
        setCurrentIndex(m_model.index(row));
}

void FileListBox::setBackColor(quint32 bgr)
{
    setPalette(withColour(palette(), QPalette::Base, bgr));
}

void FileListBox::setForeColor(quint32 bgr)
{
    setPalette(withColour(palette(), QPalette::Text, bgr));
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        Q_EMIT doubleClicked();
}

bool FileListBox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        // Taken here: the list's own tooltips would show the bare name again.
        const int row = indexAt(static_cast<QHelpEvent *>(event)->pos()).row();
        if (row >= 0)
            restOn(row);
        else
            endRest();
        return true;
    }
    case QEvent::MouseMove:
        if (m_restedRow >= 0 &&
            indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).row() != m_restedRow)
            endRest();
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        endRest();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void FileListBox::keyPressEvent(QKeyEvent *event)
{
    endRest();
    m_keying = true;
    QListView::keyPressEvent(event);
    m_keying = false;
}

void FileListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (m_keying && current.isValid())
        m_keyboardRest.start();
}

void FileListBox::scrollContentsBy(int dx, int dy)
{
    endRest(); // the rows move away from under the pointer
    QListView::scrollContentsBy(dx, dy);
}

void FileListBox::focusOutEvent(QFocusEvent *event)
{
    endRest();
    QListView::focusOutEvent(event);
}

void FileListBox::hideEvent(QHideEvent *event)
{
    endRest();
    QListView::hideEvent(event);
}

void FileListBox::restOn(int row)
{
    m_keyboardRest.stop();
    m_restedRow = row;
    Q_EMIT rested(row);
}

void FileListBox::endRest()
{
    m_keyboardRest.stop();
    if (m_restedRow < 0)
        return;
    m_restedRow = -1;
    Q_EMIT restEnded();
}

CommandButton::CommandButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
}

void CommandButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = isDown() || isChecked();
    drawButtonBevel(painter, rect(), pressed);
    const QRect face = rect().adjusted(2, 2, -2, -2).translated(pressed ? QPoint(1, 1) : QPoint(0, 0));
    paintFace(painter, face);
    if (hasFocus()) {
        QPen dots(kDarkShadow, 1, Qt::DotLine);
        painter.setPen(dots);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void CommandButton::paintFace(QPainter &painter, const QRect &face)
{
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(face, Qt::AlignCenter, text());
}

ArrowButton::ArrowButton(QWidget *parent) : CommandButton(QString(), parent) {}

void ArrowButton::paintFace(QPainter &painter, const QRect &faceRect)
{
    // Marlett's "t": a small solid triangle pointing up, centred on the face.
    const QRectF face = faceRect.adjusted(-2, -2, 2, 2);
    const qreal half = qMax<qreal>(2.0, face.width() / 4.0);
    const QPointF centre = face.center();
    QPainterPath arrow;
    arrow.moveTo(centre.x() - half, centre.y() + half / 2.0);
    arrow.lineTo(centre.x() + half, centre.y() + half / 2.0);
    arrow.lineTo(centre.x(), centre.y() - half / 2.0 - 0.5);
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(
        arrow, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}

} // namespace vx
