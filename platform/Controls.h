#pragma once

#include "FileNames.h"
#include <QFrame>
#include <QImage>
#include <QLineEdit>

#include <QAbstractListModel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// The kinds of control the window is built from, each with the events the handlers use.
namespace vx {

/// A caption with no window of its own: transparent unless given a back colour.
class Label : public QWidget {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    quint32 foreColor() const { return m_fore; }
    void setForeColor(quint32 bgr);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    /// A label with no events lets the mouse through to what lies behind it.
    void setMouseTransparent(bool transparent);

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();
    void mouseMoved(QPoint position);
    void mousePressed(Qt::MouseButton button, QPoint position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_caption;
    quint32 m_fore = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_pressed = false;
};

/// A container with a back colour, an optional picture and an optional sunken border.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    const QImage &picture() const { return m_picture; }
    void setPicture(const QImage &picture);
    quint32 backColor() const { return m_back; }
    void setBackColor(quint32 bgr);
    /// The classic two-pixel sunken border; the controls inside stand within it.
    void setSunkenBorder(bool sunken);

Q_SIGNALS:
    void doubleClicked(QPoint position);
    void mouseMoved(QPoint position);
    void mousePressed(Qt::MouseButton button, QPoint position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    quint32 m_back = 0xFFFFFF;
    bool m_sunken = false;
};

/// A menu frame: an etched border on the button-face colour.
class MenuFrame : public QFrame {
    Q_OBJECT
public:
    explicit MenuFrame(QWidget *parent = nullptr);

Q_SIGNALS:
    void mouseMoved(QPoint position);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};

/// A picture with press and release events; no window of its own.
class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget *parent = nullptr);

    const QImage &picture() const { return m_picture; }
    void setPicture(const QImage &picture);

Q_SIGNALS:
    void mousePressed(Qt::MouseButton button, QPoint position);
    void mouseReleased(Qt::MouseButton button, QPoint position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

/// A one-line text box, flat or with the classic two-pixel sunken border, drawn the same under
/// every style.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);
    void setBackColor(quint32 bgr);
    void setSunkenBorder(bool sunken);
    bool sunkenBorder() const { return m_sunken; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_sunken = false;
};

/// The names of a list of files, one row each, shown as the user may read them.
class FileNameModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    /// The name in a row, lossless (see FileNames.h).
    QString name(int row) const { return m_names.name(row); }
    const FileNameList &names() const { return m_names; }
    void setNames(FileNameList names);

private:
    FileNameList m_names;
};

/// The names of the ordinary files of a folder that match a pattern.
class FileListBox : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget *parent = nullptr);

    /// The folder, as the user's paths write it; the current folder at first.
    QString path() const { return m_path; }
    /// Points the list at a folder with a pattern in one step, listing it once; on failure
    /// raises 76 or 75 and keeps both the old folder and the old pattern.
    void setLocation(const QString &path, const QString &pattern);
    QString pattern() const { return m_pattern; }
    void setPattern(const QString &pattern);
    /// Lists the folder again; raises 76 or 75 when it cannot be read.
    void refresh();
    /// Takes a pattern meant to list nothing and empties the list without reading the folder,
    /// which may be gone.
    void showNothing(const QString &pattern);
    /// The selected name, lossless (see FileNames.h): the file's very name even when it is not
    /// text. Empty when none is selected.
    QString fileName() const;
    /// How many names the list holds, and each as it shows it.
    int count() const { return m_model.rowCount(); }
    QString shownName(int row) const;
    /// The name in a row, lossless; empty for a row the list does not have.
    QString fileNameAt(int row) const;
    /// The row showing a name, -1 when none does.
    int rowOf(const QString &shownName) const;
    QRect rowRect(int row) const;
    /// A row's place on the screen.
    QRect globalRowRect(int row) const;
    void setCurrentRow(int row);
    void setBackColor(quint32 bgr);
    void setForeColor(quint32 bgr);

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    /// The pointer rests on a row, or a row chosen from the keyboard has stayed selected for a
    /// moment: the time to tell more about it.
    void rested(int row);
    /// What a rest asked for no longer applies: the pointer moved to another row or away, a
    /// button or key was pressed, the list was scrolled, refilled or hidden, or lost the focus.
    void restEnded();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showNames(FileNameList names);
    void restOn(int row);
    void endRest();

    FileNameModel m_model;
    QTimer m_keyboardRest;
    int m_restedRow = -1;
    bool m_keying = false;
    QString m_path;
    QString m_pattern = QStringLiteral("*.*");
};

/// A command button with the classic raised grey bevel, pressed look while down and dotted
/// focus rectangle, drawn by the program whatever style or theme the desktop has.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(const QString &caption = {}, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    /// Draws the face's content inside the bevel; `face` moves down and right while pressed.
    virtual void paintFace(QPainter &painter, const QRect &face);
};

/// A command button whose caption is the Marlett "t": drawn as a small up-pointing arrow.
class ArrowButton : public CommandButton {
    Q_OBJECT
public:
    explicit ArrowButton(QWidget *parent = nullptr);

protected:
    void paintFace(QPainter &painter, const QRect &face) override;
};

/// The classic three-dimensional edges. Sunken: the two-pixel border of a text box. Raised: a
/// command button's bevel, or while pressed its flat dark frame.
void drawSunkenBorder(QPainter &painter, const QRect &rect);
void drawButtonBevel(QPainter &painter, const QRect &rect, bool pressed);

} // namespace vx
