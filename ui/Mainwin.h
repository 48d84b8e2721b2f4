#pragma once

#include "Controls.h"
#include "Layout.h"
#include "Region.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

namespace vx {

class Screen;

/// The one window, built from the layout table. It owns its controls; the behaviour behind
/// them is connected by the subsystems.
class Mainwin : public QWidget {
    Q_OBJECT
public:
    explicit Mainwin(const Screen &screen, QWidget *parent = nullptr);

    /// A control by its name; null when there is none.
    QObject *control(const QString &name) const { return m_controls.value(name); }
    template <typename T> T *control(const QString &name) const { return qobject_cast<T *>(control(name)); }
    QStringList controlNames() const { return m_order; }

    Label *label(int number) const { return control<Label>(QStringLiteral("Label%1").arg(number)); }
    FileListBox *mapList() const { return m_mapList; }
    TextBox *unrealPath() const { return m_unrealPath; }
    TextBox *tournamentPath() const { return m_tournamentPath; }
    TextBox *mapDate() const { return control<TextBox>(QStringLiteral("txtMapDate")); }
    TextBox *mapSize() const { return control<TextBox>(QStringLiteral("txtMapSize")); }
    Label *statusLine() const { return label(17); }
    PictureBox *pictureBox(const char *name) const { return control<PictureBox>(QString::fromLatin1(name)); }
    QTimer *timer() const { return m_timer; }
    /// The focus sink, outside the visible outline.
    QPushButton *focusSink() const { return control<QPushButton>(QStringLiteral("shit")); }

    /// A control's Top in its container's units: pixels in the window itself, twips elsewhere.
    int controlTop(const QString &name) const;
    void setControlTop(const QString &name, int top);

    /// The base shape, kept from start-up to shutdown, and the shape built last.
    std::optional<Region> baseRgn;
    Region workRgn;

    /// The screen's twips per pixel this window was laid out for.
    double twipsPerPixelX() const { return m_tppX; }
    double twipsPerPixelY() const { return m_tppY; }

Q_SIGNALS:
    /// The window is being unloaded; emitted once, before it closes.
    void unloading();
    void mousePressed(Qt::MouseButton button, QPoint position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *create(const ControlDesign &design, QWidget *container);
    QRect pixelGeometry(const ControlDesign &design) const;
    void stack();

    double m_tppX;
    double m_tppY;
    QImage m_background;
    QHash<QString, QObject *> m_controls;
    QStringList m_order;
    FileListBox *m_mapList = nullptr;
    TextBox *m_unrealPath = nullptr;
    TextBox *m_tournamentPath = nullptr;
    QTimer *m_timer = nullptr;
    bool m_unloaded = false;
    bool m_shownOnce = false;
};

} // namespace vx
