#pragma once

#include "Application.h"
#include "Clock.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Printers.h"
#include "Processes.h"
#include "Screen.h"
#include "ServerQuery.h"
#include "Services.h"
#include "Settings.h"
#include "SettingsStore.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

// Stand-ins for every outside effect, each recording what was asked of it.
namespace vx::test {

struct FakeScreen final : Screen {
    double tppX = 15.0;
    double tppY = 15.0;
    QSize size{1024, 768};
    double rate = 60.0;
    double twipsPerPixelX() const override { return tppX; }
    double twipsPerPixelY() const override { return tppY; }
    QSize sizePixels() const override { return size; }
    double refreshRate() const override { return rate; }
};

struct FakeSettingsStore final : SettingsStore {
    QHash<QString, QString> values; ///< "app/section/key" -> value
    QStringList saves;              ///< every key saved, in order
    bool failFlush = false;
    int flushes = 0;

    static QString id(const QString &app, const QString &section, const QString &key)
    {
        return app + QLatin1Char('/') + section + QLatin1Char('/') + key;
    }
    QString read(const QString &app, const QString &section, const QString &key,
                 const QString &fallback) override
    {
        return values.value(id(app, section, key), fallback);
    }
    void save(const QString &app, const QString &section, const QString &key, const QString &value) override
    {
        values.insert(id(app, section, key), value);
        saves.append(key);
    }
    bool flush(QString *error) override
    {
        ++flushes;
        if (failFlush && error)
            *error = QStringLiteral("disk full");
        return !failFlush;
    }
};

struct FakeDialogs final : Dialogs {
    FakeDialogs() { setAppTitle(kAppTitle); }
    using Dialogs::message;

    struct Shown {
        QString kind; ///< "message", "input" or "file" (title and the folder it starts in)
        QString prompt;
        QString title;
        QString fallback;
        QPoint position;
        QStringList history; ///< what the field offered, for a question with a history
    };
    QList<Shown> shown;
    std::deque<QString> inputAnswers; ///< what the user types; empty means Cancel
    std::function<void()> onShow;     ///< runs while a box is up, as the user could act then
    InputStatus *status = nullptr;    ///< the status of the question that is up, for onShow

    void message(const QString &prompt, const QString &title) override
    {
        shown.append({QStringLiteral("message"), prompt, title, {}, {}, {}});
        if (onShow)
            onShow();
    }
    QString input(const QString &prompt, const QString &title, const QString &fallback, QPoint at) override
    {
        shown.append({QStringLiteral("input"), prompt, title, fallback, at, {}});
        return answer();
    }
    QString inputWithHistory(const QString &prompt, const QString &title, const QString &fallback, QPoint at,
                             const QStringList &history, InputStatus *source) override
    {
        shown.append({QStringLiteral("input"), prompt, title, fallback, at, history});
        status = source;
        QString typed = answer();
        status = nullptr;
        return typed;
    }
    std::deque<std::optional<QString>> passwords; ///< what the user types into a password box
    std::optional<QString> password(const QString &prompt, const QString &title) override
    {
        shown.append({QStringLiteral("password"), prompt, title, {}, {}, {}});
        if (passwords.empty())
            return std::nullopt;
        std::optional<QString> typed = passwords.front();
        passwords.pop_front();
        return typed;
    }
    std::deque<std::optional<QString>> chosenFiles; ///< what the user picks in a file chooser
    std::optional<QString> chooseFile(const QString &title, const QString &folder) override
    {
        shown.append({QStringLiteral("file"), {}, title, folder, {}, {}});
        if (onShow)
            onShow();
        if (chosenFiles.empty())
            return std::nullopt;
        std::optional<QString> chosen = chosenFiles.front();
        chosenFiles.pop_front();
        return chosen;
    }
    std::deque<bool> choices; ///< whether the user picks the second button of a message; none picks OK
    bool messageWithChoice(const QString &prompt, const QString &title, const QString &choice) override
    {
        shown.append({QStringLiteral("message"), prompt, title, choice, {}, {}});
        if (onShow)
            onShow();
        if (choices.empty())
            return false;
        const bool chosen = choices.front();
        choices.pop_front();
        return chosen;
    }
    std::deque<QStringList> chosenFileLists; ///< what the user picks in a chooser of several files
    QString fileFilter;                      ///< the kinds the last such chooser offered
    QStringList chooseFiles(const QString &title, const QString &folder, const QString &filter) override
    {
        shown.append({QStringLiteral("files"), {}, title, folder, {}, {}});
        fileFilter = filter;
        if (chosenFileLists.empty())
            return {};
        QStringList chosen = chosenFileLists.front();
        chosenFileLists.pop_front();
        return chosen;
    }
    /// A progress box: what it was told, and a Cancel the test presses.
    struct Progress final : ProgressBox {
        FakeDialogs *owner;
        explicit Progress(FakeDialogs *dialogs) : owner(dialogs) {}
        void setProgress(qint64 done, qint64 total) override { owner->progressSeen.append({done, total}); }
        void setLabel(const QString &text) override { owner->progressLabels.append(text); }
        bool cancelled() const override { return owner->cancelProgress; }
    };
    QList<std::pair<qint64, qint64>> progressSeen;
    QStringList progressLabels;
    int progressBoxes = 0;
    bool cancelProgress = false; ///< the user pressed Cancel in every progress box
    std::unique_ptr<ProgressBox> progress(const QString &label, const QString &, int) override
    {
        ++progressBoxes;
        progressLabels.append(label);
        return std::make_unique<Progress>(this);
    }
    QStringList printed; ///< what went to standard error instead of a box
    void printError(const QString &text) override { printed.append(text); }
    QStringList messages() const
    {
        QStringList texts;
        for (const Shown &box : shown)
            if (box.kind == QLatin1String("message"))
                texts.append(box.prompt);
        return texts;
    }

private:
    QString answer()
    {
        if (onShow)
            onShow();
        if (inputAnswers.empty())
            return {};
        QString typed = inputAnswers.front();
        inputAnswers.pop_front();
        return typed;
    }
};

struct FakeApplication final : Application {
    QString folder = QStringLiteral("/opt/vantorix");
    bool otherInstance = false;
    int instanceChecks = 0;
    QString executableFolder() const override { return folder; }
    bool anotherInstanceRunning() override
    {
        ++instanceChecks;
        return otherInstance;
    }
};

struct FakeWallpaper final : Wallpaper {
    QStringList set_;
    bool result = true;
    bool set(const QString &path) override
    {
        set_.append(path);
        return result;
    }
};

struct FakeClipboard final : Clipboard {
    QStringList texts; ///< every text put there, in order
    void setText(const QString &text) override { texts.append(text); }
};

struct FakeWindowSystem final : WindowSystem {
    int topmost = 0;
    int offTaskbar = 0;
    int broughtBack = 0;
    int moves = 0;
    int minimised = 0;
    bool moveAccepted = true;
    void makeTopmost(QWidget &) override { ++topmost; }
    void keepOffTaskbar(QWidget &) override { ++offTaskbar; }
    void bringBack(QWidget &) override { ++broughtBack; }
    bool startMove(QWidget &, QPoint, Qt::MouseButton) override
    {
        ++moves;
        return moveAccepted;
    }
    void minimise(QWidget &) override { ++minimised; }
};

struct FakeProcesses final : Processes {
    struct Start {
        QString program;
        QStringList arguments;
        QString folder;
        QStringList environment;
        bool watched = false;
    };
    QList<Start> started;
    bool startResult = true;
    int eventPasses = 0;
    std::function<void()> onProcessEvents;
    void processEvents() override
    {
        ++eventPasses;
        if (onProcessEvents)
            onProcessEvents();
    }
    QList<std::chrono::microseconds> holds; ///< every processEventsFor, how long it was to last
    void processEventsFor(std::chrono::microseconds duration) override
    {
        holds.append(duration);
        processEvents();
    }
    bool startDetached(const QString &program, const QStringList &arguments, const QString &folder,
                       const QStringList &environment, QString *error) override
    {
        started.append({program, arguments, folder, environment});
        if (!startResult && error)
            *error = QStringLiteral("No such file or directory");
        return startResult;
    }
    bool startWatched(const QString &program, const QStringList &arguments, const QString &folder,
                      const QStringList &environment, QString *error) override
    {
        const bool result = startDetached(program, arguments, folder, environment, error);
        started.last().watched = true;
        return result;
    }
    BriefRun briefRun{BriefRun::State::Ended, 0, {}}; ///< how every awaited start fares
    BriefRun startAndAwait(const QString &program, const QStringList &arguments, const QString &folder,
                           std::chrono::milliseconds) override
    {
        started.append({program, arguments, folder, {}});
        return briefRun;
    }
    /// The last start fails within its first seconds, as a game that cannot run does.
    void failEarly(int exitStatus, const QByteArray &output, int signal = 0)
    {
        reportEarlyExit(EarlyExit{started.last().program, exitStatus, signal, output});
    }
};

struct FakeClock final : Clock {
    QDateTime at = QDateTime(QDate(2000, 1, 31), QTime(22, 20, 18));
    QLocale locale_ = QLocale(QLocale::English, QLocale::UnitedStates);
    QDateTime now() const override { return at; }
    QLocale locale() const override { return locale_; }
};

struct FakeShell final : Shell {
    struct Call {
        QString verb, file, parameters, folder;
        int show;
    };
    QList<Call> calls;
    int result = shellresult::kSuccess;
    int execute(const QString &verb, const QString &file, const QString &parameters, const QString &folder,
                int show) override
    {
        calls.append({verb, file, parameters, folder, show});
        return result;
    }
    /// The desktop entry registered for every scheme: another program's, as where the game's
    /// community installer registered its own; empty for none.
    QString handler = QStringLiteral("unreal-handler.desktop");
    QStringList schemesAsked;
    QString schemeHandler(const QString &scheme) override
    {
        schemesAsked.append(scheme);
        return handler;
    }
};

/// Records the questions and answers only when told to; nothing reaches the network.
struct FakeServerQuery final : ServerQuery {
    QList<ServerAddress> asked;
    int cancels = 0;
    void ask(const ServerAddress &address) override { asked.append(address); }
    void cancel() override { ++cancels; }
    void answer(const ServerAnswer &answer) { Q_EMIT answered(answer); }
};

/// One of each stand-in, wired as the handlers see them, and a server question that asks no one.
struct FakeServices {
    FakeScreen screen;
    FakeSettingsStore settings;
    FakeDialogs dialogs;
    FakeApplication application;
    FakeWallpaper wallpaper;
    FakeWindowSystem windows;
    FakeProcesses processes;
    FakeClock clock;
    FakeShell shell;
    FakeClipboard clipboard;
    Services services{screen,  settings,  dialogs, application, wallpaper,
                      windows, processes, clock,   shell,       clipboard};
    FakeServerQuery serverQuery;
};

} // namespace vx::test
