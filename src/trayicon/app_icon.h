// The application icon: the tray glyph in white on a rounded square of the pages' accent colour.
#ifndef VANTREL_TRAYICON_APP_ICON_H_
#define VANTREL_TRAYICON_APP_ICON_H_

#include "base/image.h"

namespace vantrel::trayicon {

// The size of frontend/dist/appicon.png.
inline constexpr int kAppIconSize = 256;

// The icon as straight RGBA, `size` pixels square (size ≥ 18), edges smoothed by 4 × 4
// supersampling: a square with rounded corners (radius 22 % of the side) in #4c8dff, outside it
// transparent, and the glyph of the tray (InGiteeG) in white, scaled so that its 18-pixel canvas
// spans 72 % of the side, centred.
RgbaImage AppIconPixels(int size);

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_APP_ICON_H_
