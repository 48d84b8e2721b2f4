#pragma once

#include "Layout.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>

#include <utility>

// The skin's pictures, drawn in code at their exact pixel sizes.
namespace vx::artwork {

inline constexpr QSize kBackgroundSize{313, 213};
inline constexpr QSize kPanelSize{designPixels(kDropPanelDesign.at.width),
                                  designPixels(kDropPanelDesign.at.height)};
inline constexpr QSize kSeamSize{designPixels(kSeamCoverDesign.at.width),
                                 designPixels(kSeamCoverDesign.at.height)};
inline constexpr QSize kButtonSize{16, 14};

/// The window background: copper title band over the bevelled grey panel.
QImage background();
/// The drop and setup panels' picture: grey with a rounded, bevelled lower edge.
QImage panel();
/// The seam cover: grey above the dark bevelled arc of the hollow edge.
QImage seam();
QImage minimiseButton(bool pressed);
QImage closeButton(bool pressed);
/// The program's icon, drawn for `size` x `size` pixels: its straight edges and line widths
/// fall on whole pixels at every size, and the small sizes leave out the detail they cannot show.
QImage icon(int size = 32);
/// The same icon as SVG, on its 32-unit design grid, for the desktop's scalable icons.
QByteArray iconSvg();
/// The pictures the program carries, drawn now, by the names it finds them under: the skin's
/// and the window icon's sizes. The build writes them; the window shows them from its own bytes.
QList<std::pair<const char *, QImage>> carriedPictures();
/// A picture as the program carries it: its width and height (32 bits each, little-endian), then
/// its pixels as 32-bit RGB, so that it can be shown straight from where it lies, undecoded.
QByteArray rawPicture(const QImage &picture);
/// The picture in raw bytes, without a copy; a null image when the bytes are not one.
QImage fromRawPicture(QByteArrayView raw);

/// The first-run wallpaper, in the same copper and grey.
QImage wallpaper(QSize size = {800, 600});

/// The panel grey, the mid grey outside the outline and the bevel greys, outermost first.
inline constexpr int kPanelGrey = 192;
inline constexpr int kOutsideGrey = 128;
inline constexpr int kBevelGreys[4] = {19, 54, 109, 190};

} // namespace vx::artwork
