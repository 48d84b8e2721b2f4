#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vx {

/// The kinds of control the window is made of.
enum class ControlKind {
    Timer,
    PictureBox,
    FileListBox,
    TextBox,
    Frame,
    Label,
    CommandButton,
    ArrowButton,
    Image
};

/// The pictures of the skin.
enum class Art { None, Background, Panel, Seam, MinRaised, MinPressed, CloseRaised, ClosePressed };

/// One control of the window as designed: geometry in twips, colours &H00BBGGRR.
struct ControlDesign {
    const char *name;
    ControlKind kind;
    const char *container; ///< "Mainwin" or the name of a container listed before it
    int left, top, width, height;
    const char *caption = "";
    std::optional<quint32> fore = std::nullopt;
    std::optional<quint32> back = std::nullopt;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool sunkenBorder = false;
    bool hidden = false;
    Art art = Art::None;
    bool boldTitleFont = false;
    /// An engraving twin: no events, the mouse passes through to the label in front.
    bool inert = false;
};

inline constexpr char kMainwinName[] = "Mainwin";
/// The window's outer size in twips.
inline constexpr int kMainwinWidthTwips = 4680;
inline constexpr int kMainwinHeightTwips = 5940;

/// Every control, front to back within each container.
const std::vector<ControlDesign> &layoutTable();

/// The controls that can take the focus, in keyboard order.
const std::vector<const char *> &tabOrder();

} // namespace vx
