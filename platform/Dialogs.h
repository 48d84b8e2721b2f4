#pragma once

#include <QPoint>
#include <QString>

namespace vx {

/// The application title, the default title of every message box.
inline const QString kAppTitle = QStringLiteral("Vantorix Pro");

/// Modal message and input boxes. Tests answer them in advance.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// A message with an OK button; returns when it is closed.
    virtual void message(const QString &prompt, const QString &title = kAppTitle) = 0;
    /// A one-line question; the typed text, or empty on Cancel. The position is in pixels.
    virtual QString input(const QString &prompt, const QString &title, const QString &fallback,
                          QPoint topLeft) = 0;
    /// Tells what went wrong on standard error, for when no one may be asked to close a box:
    /// the program is ending on a terminate signal.
    virtual void printError(const QString &text) = 0;
};

/// Qt's message and input boxes, kept above the always-on-top main window.
class QtDialogs final : public Dialogs {
public:
    void message(const QString &prompt, const QString &title = kAppTitle) override;
    QString input(const QString &prompt, const QString &title, const QString &fallback,
                  QPoint topLeft) override;
    void printError(const QString &text) override;
};

} // namespace vx
