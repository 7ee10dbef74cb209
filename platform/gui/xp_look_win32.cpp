// The XP look over Win32.
//
// A creation hook (WH_CBT, HCBT_CREATEWND) on the GUI thread subclasses every
// BUTTON and EDIT window as it is made: the run time's controls and those of
// message boxes alike. While a scheme is chosen the subclass draws push
// buttons, group boxes and the frames of bordered edit boxes in the Luna
// manner of the scheme, in the same colours as the look on Linux; with no
// scheme it leaves them to the platform. Choosing a scheme redraws every
// window of the thread, so the controls that exist change at once.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "platform/gui/runtime.h"
#include "platform/gui/win32_internal.h"
#include "platform/gui/xp_colours.h"

namespace qelvaro::gui {

namespace {

constexpr UINT_PTR kXpSubclass = 0x51C1;
constexpr wchar_t kHotProperty[] = L"Qelvaro.Hot";

struct Scheme {
  COLORREF frame;         // edit boxes and group boxes
  COLORREF buttonBorder;  // push buttons
  COLORREF faceTop;       // a push button's face, from top
  COLORREF faceBottom;    // to bottom
  COLORREF faceShade;     // its last rows
  COLORREF focusTop;      // the inner edge of the focused button
  COLORREF focusBottom;
};

constexpr COLORREF Colour(internal::XpRgb c) { return RGB(c.r, c.g, c.b); }

constexpr Scheme SchemeOf(const internal::XpScheme& s) {
  return {Colour(s.frame),    Colour(s.buttonBorder), Colour(s.faceTop),   Colour(s.faceBottom),
          Colour(s.faceShade), Colour(s.focusTop),     Colour(s.focusBottom)};
}

constexpr Scheme kSchemes[] = {SchemeOf(internal::kXpSchemes[0]),
                               SchemeOf(internal::kXpSchemes[1]),
                               SchemeOf(internal::kXpSchemes[2])};

constexpr COLORREF kHoverTop = Colour(internal::kXpHoverTop);
constexpr COLORREF kHoverBottom = Colour(internal::kXpHoverBottom);
constexpr COLORREF kDisabledBorder = Colour(internal::kXpDisabledBorder);
constexpr COLORREF kDisabledFace = Colour(internal::kXpDisabledFace);

int g_scheme = 0;
HHOOK g_hook = nullptr;

const Scheme* Current() { return g_scheme == 0 ? nullptr : &kSchemes[g_scheme - 1]; }

COLORREF Mix(COLORREF a, COLORREF b, double t) {
  auto channel = [t](int x, int y) { return static_cast<BYTE>(x + (y - x) * t + 0.5); };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
             channel(GetBValue(a), GetBValue(b)));
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void Dot(HDC dc, int x, int y, COLORREF colour) { Fill(dc, x, y, x + 1, y + 1, colour); }

// A one-pixel frame with rounded corners over r (right and bottom
// exclusive): the corner pixels stay as they are and the ones diagonally
// inside them turn the corner; the pixels beside each corner are softened.
void RoundedFrame(HDC dc, const RECT& r, COLORREF colour) {
  const int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
  if (rt - l < 4 || b - t < 4) {
    Fill(dc, l, t, rt + 1, t + 1, colour);
    Fill(dc, l, b, rt + 1, b + 1, colour);
    Fill(dc, l, t, l + 1, b + 1, colour);
    Fill(dc, rt, t, rt + 1, b + 1, colour);
    return;
  }
  Fill(dc, l + 2, t, rt - 1, t + 1, colour);
  Fill(dc, l + 2, b, rt - 1, b + 1, colour);
  Fill(dc, l, t + 2, l + 1, b - 1, colour);
  Fill(dc, rt, t + 2, rt + 1, b - 1, colour);
  for (const POINT& p : {POINT{l + 1, t + 1}, POINT{rt - 1, t + 1}, POINT{l + 1, b - 1},
                         POINT{rt - 1, b - 1}}) {
    Dot(dc, p.x, p.y, colour);
  }
  for (const POINT& p : {POINT{l + 1, t}, POINT{l, t + 1}, POINT{rt - 1, t}, POINT{rt, t + 1},
                         POINT{l + 1, b}, POINT{l, b - 1}, POINT{rt - 1, b}, POINT{rt, b - 1}}) {
    const COLORREF under = GetPixel(dc, p.x, p.y);
    if (under != CLR_INVALID) Dot(dc, p.x, p.y, Mix(under, colour, 80.0 / 255.0));
  }
}

// The brush the parent gives a control's background (WM_CTLCOLOR*).
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT message, HBRUSH fallback) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return fallback;
  const auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  return brush != nullptr ? brush : fallback;
}

COLORREF BrushColour(HBRUSH brush, COLORREF fallback) {
  LOGBRUSH info{};
  if (GetObjectW(brush, sizeof info, &info) == sizeof info && info.lbStyle == BS_SOLID) {
    return info.lbColor;
  }
  return fallback;
}

HFONT FontOf(HWND hwnd) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

std::wstring TextOf(HWND hwnd) { return internal::WindowTextOf(hwnd); }

UINT TextFlags(HWND hwnd) {
  // Mnemonic underlines only while the keyboard cues show.
  const LRESULT cues = SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0);
  return (cues & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0;
}

void DrawButton(HWND hwnd, HDC dc, const Scheme& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const bool enabled = IsWindowEnabled(hwnd);
  const LRESULT state = SendMessageW(hwnd, BM_GETSTATE, 0, 0);
  const bool pressed = (state & BST_PUSHED) != 0;
  const bool hover = enabled && GetPropW(hwnd, kHotProperty) != nullptr;
  const bool focus = enabled && (GetFocus() == hwnd || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);

  HBRUSH background = ParentBrush(hwnd, dc, WM_CTLCOLORBTN, GetSysColorBrush(COLOR_BTNFACE));
  FillRect(dc, &r, background);
  const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  const int rows = std::max<int>(1, inner.bottom - inner.top - 1);
  if (!enabled) {
    Fill(dc, inner.left, inner.top, inner.right, inner.bottom, kDisabledFace);
  } else {
    for (int y = inner.top; y < inner.bottom; ++y) {
      const double t = static_cast<double>(y - inner.top) / rows;
      COLORREF c;
      if (pressed) {
        c = t < 0.25 ? Mix(Colour(internal::kXpPressedTop), Colour(internal::kXpPressedMiddle), t / 0.25)
                     : Mix(Colour(internal::kXpPressedMiddle), Colour(internal::kXpPressedBottom),
                           (t - 0.25) / 0.75);
      } else {
        c = t < 0.75 ? Mix(s.faceTop, s.faceBottom, t / 0.75)
                     : Mix(s.faceBottom, s.faceShade, (t - 0.75) / 0.25);
      }
      Fill(dc, inner.left, y, inner.right, y + 1, c);
    }
    if (!pressed && (hover || focus) && inner.right - inner.left > 6 &&
        inner.bottom - inner.top > 6) {
      // The two-pixel inner edge: orange under the mouse, the scheme's focus
      // colour on the focused button.
      const COLORREF top = hover ? kHoverTop : s.focusTop;
      const COLORREF bottom = hover ? kHoverBottom : s.focusBottom;
      for (int y = inner.top; y < inner.bottom; ++y) {
        const COLORREF c = Mix(top, bottom, static_cast<double>(y - inner.top) / rows);
        if (y < inner.top + 2 || y >= inner.bottom - 2) {
          Fill(dc, inner.left, y, inner.right, y + 1, c);
        } else {
          Fill(dc, inner.left, y, inner.left + 2, y + 1, c);
          Fill(dc, inner.right - 2, y, inner.right, y + 1, c);
        }
      }
    }
  }
  RoundedFrame(dc, r, enabled ? s.buttonBorder : kDisabledBorder);

  const std::wstring text = TextOf(hwnd);
  if (!text.empty()) {
    const HGDIOBJ old = SelectObject(dc, FontOf(hwnd));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT place = inner;
    if (pressed) OffsetRect(&place, 1, 1);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | TextFlags(hwnd));
    SelectObject(dc, old);
  }
}

void DrawGroupBox(HWND hwnd, HDC dc, const Scheme& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  const HGDIOBJ old = SelectObject(dc, FontOf(hwnd));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const std::wstring text = TextOf(hwnd);
  SIZE extent{0, 0};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  const int top = metrics.tmHeight / 2;
  const HBRUSH background =
      ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC, GetSysColorBrush(COLOR_BTNFACE));
  const COLORREF face = BrushColour(background, GetSysColor(COLOR_BTNFACE));
  // The corners of the frame show what lies under them: the background.
  for (const RECT& corner : {RECT{r.left, top, r.left + 2, top + 2},
                             RECT{r.right - 2, top, r.right, top + 2},
                             RECT{r.left, r.bottom - 2, r.left + 2, r.bottom},
                             RECT{r.right - 2, r.bottom - 2, r.right, r.bottom}}) {
    Fill(dc, corner.left, corner.top, corner.right, corner.bottom, face);
  }
  RoundedFrame(dc, RECT{r.left, r.top + top, r.right, r.bottom}, s.frame);
  if (!text.empty()) {
    // The caption interrupts the frame's top edge.
    const RECT label{r.left + 8, r.top, r.left + 8 + extent.cx + 1, r.top + metrics.tmHeight};
    Fill(dc, label.left - 2, label.top, label.right + 2, label.bottom, face);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    RECT place = label;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | TextFlags(hwnd));
  }
  SelectObject(dc, old);
}

// The frame of a bordered edit box: one pixel in the scheme's colour, then
// one of the box's own background, over the two-pixel client edge.
void DrawEditFrame(HWND hwnd, const Scheme& s) {
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  RECT r;
  GetWindowRect(hwnd, &r);
  OffsetRect(&r, -r.left, -r.top);
  const bool plain = IsWindowEnabled(hwnd) && !(GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY);
  const HBRUSH brush = ParentBrush(hwnd, dc, plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                   GetSysColorBrush(plain ? COLOR_WINDOW : COLOR_BTNFACE));
  const COLORREF base = BrushColour(brush, GetSysColor(COLOR_WINDOW));
  const int w = r.right, h = r.bottom;
  Fill(dc, 0, 0, w, 1, s.frame);
  Fill(dc, 0, h - 1, w, h, s.frame);
  Fill(dc, 0, 0, 1, h, s.frame);
  Fill(dc, w - 1, 0, w, h, s.frame);
  Fill(dc, 1, 1, w - 1, 2, base);
  Fill(dc, 1, h - 2, w - 1, h - 1, base);
  Fill(dc, 1, 1, 2, h - 1, base);
  Fill(dc, w - 2, 1, w - 1, h - 1, base);
  ReleaseDC(hwnd, dc);
}

enum class Kind { kNone, kPushButton, kGroupBox, kEdit };

Kind KindOf(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (lstrcmpiW(name, L"Button") == 0) {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return Kind::kPushButton;
      case BS_GROUPBOX:
        return Kind::kGroupBox;
      default:
        return Kind::kNone;
    }
  }
  if (lstrcmpiW(name, L"Edit") == 0 && (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) {
    return Kind::kEdit;
  }
  return Kind::kNone;
}

void Draw(HWND hwnd, HDC dc, Kind kind, const Scheme& s) {
  if (kind == Kind::kPushButton) DrawButton(hwnd, dc, s);
  if (kind == Kind::kGroupBox) DrawGroupBox(hwnd, dc, s);
}

// Draws the control at once, over what the platform has just drawn.
void DrawNow(HWND hwnd, Kind kind, const Scheme& s) {
  if (kind == Kind::kGroupBox) {
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;
  Draw(hwnd, dc, kind, s);
  ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK XpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                        DWORD_PTR) {
  if (message == WM_NCDESTROY) {
    RemovePropW(hwnd, kHotProperty);
    RemoveWindowSubclass(hwnd, XpProc, kXpSubclass);
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  const Scheme* s = Current();
  const Kind kind = s == nullptr ? Kind::kNone : KindOf(hwnd);
  if (kind == Kind::kNone) return DefSubclassProc(hwnd, message, wParam, lParam);

  if (kind == Kind::kEdit) {
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_NCPAINT || message == WM_ENABLE || message == WM_STYLECHANGED) {
      DrawEditFrame(hwnd, *s);
    }
    return result;
  }

  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (dc != nullptr) Draw(hwnd, dc, kind, *s);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Draw(hwnd, reinterpret_cast<HDC>(wParam), kind, *s);
      return 0;
    case WM_ERASEBKGND:
      if (kind == Kind::kPushButton) return TRUE;
      break;
    case WM_MOUSEMOVE:
      if (kind == Kind::kPushButton && GetPropW(hwnd, kHotProperty) == nullptr) {
        SetPropW(hwnd, kHotProperty, reinterpret_cast<HANDLE>(1));
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        DrawNow(hwnd, kind, *s);
        return result;
      }
      break;
    case WM_MOUSELEAVE:
      RemovePropW(hwnd, kHotProperty);
      DrawNow(hwnd, kind, *s);
      break;
    default:
      break;
  }
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  switch (message) {
    // The platform draws the control at once for these, bypassing WM_PAINT.
    case BM_SETSTATE:
    case BM_SETSTYLE:
    case BM_SETCHECK:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
    case WM_UPDATEUISTATE:
      if (IsWindow(hwnd) && IsWindowVisible(hwnd)) DrawNow(hwnd, kind, *s);
      break;
    default:
      break;
  }
  return result;
}

void Attach(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  if (lstrcmpiW(name, L"Button") == 0 || lstrcmpiW(name, L"Edit") == 0) {
    SetWindowSubclass(hwnd, XpProc, kXpSubclass, 0);
  }
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) Attach(reinterpret_cast<HWND>(wParam));
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

BOOL CALLBACK Redraw(HWND hwnd, LPARAM) {
  RedrawWindow(hwnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return TRUE;
}

}  // namespace

namespace internal {

void StartXpLook() {
  if (g_hook == nullptr) {
    g_hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
  }
}

}  // namespace internal

void SetXpLook(int scheme) {
  g_scheme = scheme >= 1 && scheme <= 3 ? scheme : 0;
  // Every window of the GUI thread is drawn again: in the new scheme, or
  // back in the platform's own look.
  if (internal::OnGuiThread()) EnumThreadWindows(GetCurrentThreadId(), Redraw, 0);
}

int XpLookScheme() { return g_scheme; }

}  // namespace qelvaro::gui
