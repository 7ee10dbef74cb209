// Private to platform/gui: the colours of the XP look, one table for the
// looks of both platforms (xp_look_qt.cpp over Qt, xp_look_win32.cpp over
// Win32), so they draw the same.
//
// Owns: the three schemes' colours and the colours every scheme shares. Does
// not own: any drawing.
#pragma once

#include <cstdint>

namespace qelvaro::gui::internal {

struct XpRgb {
  std::uint8_t r, g, b;
};

struct XpScheme {
  XpRgb frame;         // edit boxes and group boxes
  XpRgb buttonBorder;  // push buttons
  XpRgb faceTop;       // a push button's face, from top
  XpRgb faceBottom;    // to bottom
  XpRgb faceShade;     // its last rows
  XpRgb focusTop;      // the inner edge of the focused button
  XpRgb focusBottom;
};

// Scheme 1 blue, 2 olive green, 3 silver: kXpSchemes[scheme - 1].
inline constexpr XpScheme kXpSchemes[] = {
    {{123, 158, 189}, {0, 60, 116}, {255, 255, 255}, {236, 235, 230}, {214, 208, 197},
     {206, 231, 255}, {105, 130, 238}},
    {{164, 185, 127}, {55, 98, 6}, {255, 255, 255}, {236, 235, 230}, {214, 208, 197},
     {222, 236, 178}, {143, 168, 82}},
    {{198, 197, 215}, {118, 116, 151}, {255, 255, 255}, {231, 231, 238}, {207, 206, 220},
     {232, 232, 244}, {155, 153, 189}},
};

// The inner edge of a button under the mouse, from top to bottom.
inline constexpr XpRgb kXpHoverTop{255, 240, 207};
inline constexpr XpRgb kXpHoverBottom{229, 151, 0};
// A disabled button.
inline constexpr XpRgb kXpDisabledBorder{201, 199, 186};
inline constexpr XpRgb kXpDisabledFace{245, 244, 234};
// A pressed button's face: from top, a quarter down, to bottom.
inline constexpr XpRgb kXpPressedTop{209, 204, 193};
inline constexpr XpRgb kXpPressedMiddle{226, 225, 218};
inline constexpr XpRgb kXpPressedBottom{242, 241, 238};

}  // namespace qelvaro::gui::internal
