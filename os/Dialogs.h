#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vx {

/// Watches the text of a question's field and answers with the status line shown under it.
class InputStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The field now holds this text: typed, picked from the list, or the default at opening.
    virtual void textChanged(const QString &text) = 0;

    /// A button beside OK and Cancel, when the text is not empty; pressing it closes the box
    /// as Cancel does, and alternativeChosen() is true afterwards.
    QString alternative() const { return m_alternative; }
    void setAlternative(const QString &text) { m_alternative = text; }
    bool alternativeChosen() const { return m_alternativeChosen; }
    void chooseAlternative() { m_alternativeChosen = true; }

Q_SIGNALS:
    /// The status to show from now on, one or more lines; empty clears it.
    void statusChanged(const QString &status);

private:
    QString m_alternative;
    bool m_alternativeChosen = false;
};

/// A box that shows how far a long piece of work has come, with a Cancel button. It comes up only
/// once the work has taken a moment, and goes when it is destroyed.
class ProgressBox {
public:
    virtual ~ProgressBox() = default;
    /// `done` of `total` (any unit); a total of 0 or less shows a busy bar.
    virtual void setProgress(qint64 done, qint64 total) = 0;
    virtual void setLabel(const QString &text) = 0;
    /// The user pressed Cancel (or closed the box).
    virtual bool cancelled() const = 0;
};

/// Modal message and input boxes. Tests answer them in advance.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// The title of every box that is given none: the program's name, which its owner says.
    const QString &appTitle() const { return m_appTitle; }
    void setAppTitle(const QString &title) { m_appTitle = title; }

    /// A message with an OK button; returns when it is closed.
    virtual void message(const QString &prompt, const QString &title) = 0;
    /// The same with the program's name as its title.
    void message(const QString &prompt) { message(prompt, m_appTitle); }
    /// A one-line question; the typed text, or empty on Cancel. The position is in pixels.
    virtual QString input(const QString &prompt, const QString &title, const QString &fallback,
                          QPoint topLeft) = 0;
    /// The same question, its field an editable drop-down offering earlier answers (in the
    /// order given), with a status line under it that `status` (when given) writes as the text
    /// changes. The answer is the typed text as with input(); the status never holds up OK.
    virtual QString inputWithHistory(const QString &prompt, const QString &title, const QString &fallback,
                                     QPoint topLeft, const QStringList &history, InputStatus *status) = 0;
    /// A secret typed without being shown; nothing on Cancel. It is never written anywhere.
    virtual std::optional<QString> password(const QString &prompt, const QString &title) = 0;
    /// The desktop's chooser of an existing file, any kind, starting in `folder`; the chosen
    /// file's local path, or nothing on Cancel. It comes up above the always-on-top window.
    virtual std::optional<QString> chooseFile(const QString &title, const QString &folder) = 0;
    /// A message with OK and a second button `choice` (such as "Undo"); true when the user closed
    /// it with `choice`.
    virtual bool messageWithChoice(const QString &prompt, const QString &title, const QString &choice) = 0;
    /// The desktop's chooser of existing files, several at once, starting in `folder` and showing
    /// the kinds `filter` names ("Maps (*.zip *.unr);;All files (*)"); empty on Cancel.
    virtual QStringList chooseFiles(const QString &title, const QString &folder, const QString &filter) = 0;
    /// A progress box, not modal, that comes up only when it is still there after `delayMs`.
    virtual std::unique_ptr<ProgressBox> progress(const QString &label, const QString &title, int delayMs) = 0;
    /// Tells what went wrong on standard error, for when no one may be asked to close a box:
    /// the program is ending on a terminate signal.
    virtual void printError(const QString &text) = 0;

private:
    QString m_appTitle;
};

/// Qt's message and input boxes, kept above the always-on-top main window. The status lines
/// of a question are logged in the category "vantorix.dialogs" at the info level, which is off
/// unless QT_LOGGING_RULES turns it on.
class QtDialogs final : public Dialogs {
public:
    using Dialogs::message;
    void message(const QString &prompt, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &fallback,
                  QPoint topLeft) override;
    QString inputWithHistory(const QString &prompt, const QString &title, const QString &fallback,
                             QPoint topLeft, const QStringList &history, InputStatus *status) override;
    std::optional<QString> password(const QString &prompt, const QString &title) override;
    std::optional<QString> chooseFile(const QString &title, const QString &folder) override;
    bool messageWithChoice(const QString &prompt, const QString &title, const QString &choice) override;
    QStringList chooseFiles(const QString &title, const QString &folder, const QString &filter) override;
    std::unique_ptr<ProgressBox> progress(const QString &label, const QString &title, int delayMs) override;
    void printError(const QString &text) override;
};

} // namespace vx
