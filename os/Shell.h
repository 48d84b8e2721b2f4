#pragma once

#include <QString>

#include <functional>

namespace vx {

class Processes;

/// The shell's results: above 32 is success, the rest say why not.
namespace shellresult {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoAssociation = 31;
inline constexpr int kSuccess = 42;
} // namespace shellresult

/// The shell's actions on a file or an address.
class Shell {
public:
    virtual ~Shell() = default;
    /// Carries out `verb` (empty: the file's default action) on `file` with `parameters`, in
    /// `folder` (empty: the current folder). `show` is a window-style hint.
    virtual int execute(const QString &verb, const QString &file, const QString &parameters,
                        const QString &folder, int show) = 0;
    /// The desktop entry the desktop opens addresses of `scheme` with ("foo.desktop"); empty
    /// when there is none.
    virtual QString schemeHandler(const QString &scheme) = 0;
};

/// Which Wine starts a Windows program, given the program's local path: the path of a `wine`
/// executable, or empty for `wine` on PATH.
using WineChoice = std::function<QString(const QString &localProgram)>;

/// The shell on a Linux desktop. The default action of a program is to start it, watched as a
/// game is: a native executable directly, a Windows one through Wine, with WINEPREFIX set to the
/// prefix it lies in when that is not the default one. Parameters are split as Windows splits a
/// command line and handed over as an argument list; no shell is involved. "open" hands an
/// address to xdg-open as one argument: a web page whatever way xdg-open finds to open it, judged
/// by its exit status; any other scheme only when the desktop has a handler for it.
class DesktopShell final : public Shell {
public:
    explicit DesktopShell(Processes &processes) : m_processes(processes) {}
    int execute(const QString &verb, const QString &file, const QString &parameters, const QString &folder,
                int show) override;
    /// Asks xdg-mime, waiting at most five seconds.
    QString schemeHandler(const QString &scheme) override;

    /// Who picks the Wine of each Windows program (the game's own installer may have brought one).
    /// Without a choice, or when the choice gives no executable file, `wine` on PATH starts it.
    void setWineChoice(WineChoice choice) { m_wineChoice = std::move(choice); }

private:
    int startProgram(const QString &file, const QString &parameters, const QString &folder);
    int openAddress(const QString &address);
    QString wineFor(const QString &localProgram) const;

    Processes &m_processes;
    WineChoice m_wineChoice;
};

/// Hands a local file or folder to the desktop, which opens it with the program the user chose for
/// its kind (a text editor for notes, the file manager for a folder); raises 17 when nothing can.
void openLocalFile(Shell &shell, const QString &localPath);

/// The scheme of an address ("unreal" of "unreal://host/"), lower-cased; empty when it has none.
QString addressScheme(const QString &address);

/// True for the names Windows runs as programs: .exe, .com and .bat, in any case.
bool isWindowsProgram(const QString &path);
/// True for an executable ELF file or script.
bool isNativeProgram(const QString &localPath);

/// The fallback start when the shell refuses: maps the program's path, splits the parameters and
/// starts it detached and watched, as a game, in the current folder. Raises 53 with the reason
/// when it cannot be started. A Windows program where no Wine is installed is not tried: the
/// early-exit handler hears that Wine is needed and how to get it (53 when no one listens).
void startProgram(Processes &processes, const QString &program, const QString &parameters);

} // namespace vx
