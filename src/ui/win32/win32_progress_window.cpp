#include "ui/win32/win32_progress_window.h"

#include <algorithm>

#include "platform/win32/wide_text.h"
#include "ui/win32/win32_look.h"
#include "ui/win32/win32_loop.h"

namespace zor {
namespace {

constexpr int kCaptionLeft = 8;
constexpr int kCaptionTop = 12;
constexpr int kGaugeLeft = 12;
constexpr int kGaugeTop = 36;
constexpr int kGaugeWidth = 257;
constexpr int kGaugeHeight = 21;
constexpr int kFileLineTop = 64;
constexpr int kBytesLineTop = 82;
constexpr int kLineHeight = 16;
constexpr COLORREF kBarColour = RGB(0, 0, 255);
constexpr COLORREF kEmptyColour = RGB(255, 255, 255);
constexpr COLORREF kTextOverEmpty = RGB(0, 0, 0);
constexpr COLORREF kTextOverBar = RGB(255, 255, 0);  // the bar's colour inverted

void FillRect(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  ::FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The gauge: a black frame, the bar from the left, the percentage centred, in the bar's
// inverse where the bar lies under it.
void PaintGauge(HDC dc, int percent) {
  const RECT frame{kGaugeLeft, kGaugeTop, kGaugeLeft + kGaugeWidth, kGaugeTop + kGaugeHeight};
  FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const RECT inner{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
  const int filled = (inner.right - inner.left) * percent / 100;
  const RECT bar{inner.left, inner.top, inner.left + filled, inner.bottom};
  const RECT empty{inner.left + filled, inner.top, inner.right, inner.bottom};
  FillRect(dc, bar, kBarColour);
  FillRect(dc, empty, kEmptyColour);

  std::wstring text = std::to_wstring(percent) + L"%";
  SelectObject(dc, LocalizedFont(kWin32GaugeFontSize, false));
  for (const auto& [part, colour] :
       {std::pair{empty, kTextOverEmpty}, std::pair{bar, kTextOverBar}}) {
    if (part.right <= part.left) continue;
    SaveDC(dc);
    IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
    SetTextColor(dc, colour);
    RECT area = inner;
    DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, -1);
  }
}

}  // namespace

Win32ProgressWindow::Win32ProgressWindow(int width, int height, const std::string& caption,
                                         const std::string& title, HWND owner)
    : Caption(win32::Wide(caption)) {
  Create(WS_EX_TOOLWINDOW, WS_POPUP, win32::Wide(title), width, height, owner);
}

void Win32ProgressWindow::ShowNow() {
  ShowWindow(Handle(), SW_SHOWNOACTIVATE);
  UpdateWindow(Handle());
}

void Win32ProgressWindow::SetPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == Percent) return;
  Percent = percent;
  InvalidateRect(Handle(), nullptr, FALSE);
}

void Win32ProgressWindow::SetDetail(const std::string& fileLine, const std::string& bytesLine) {
  std::wstring file = win32::Wide(fileLine), bytes = win32::Wide(bytesLine);
  if (file == FileLine && bytes == BytesLine) return;
  FileLine = std::move(file);
  BytesLine = std::move(bytes);
  InvalidateRect(Handle(), nullptr, FALSE);
}

void Win32ProgressWindow::Paint(HDC dc, const RECT& client) const {
  // The panel: a raised bevel two pixels wide around the face colour.
  FillRect(dc, client, GetSysColor(COLOR_BTNFACE));
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SelectObject(dc, LocalizedFont(kWin32FormFontSize, false));
  TextOutW(dc, kCaptionLeft, kCaptionTop, Caption.c_str(), static_cast<int>(Caption.size()));
  // The file name is cut to the gauge's width rather than running over the edge.
  RECT fileArea{kGaugeLeft, kFileLineTop, kGaugeLeft + kGaugeWidth, kFileLineTop + kLineHeight};
  DrawTextW(dc, FileLine.c_str(), -1, &fileArea,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  RECT bytesArea{kGaugeLeft, kBytesLineTop, kGaugeLeft + kGaugeWidth, kBytesLineTop + kLineHeight};
  DrawTextW(dc, BytesLine.c_str(), -1, &bytesArea, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  PaintGauge(dc, Percent);
}

LRESULT Win32ProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBuffered(Handle(), [this](HDC dc, const RECT& client) { Paint(dc, client); });
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE && !Win32ModalDialog())
        SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    default:
      break;
  }
  return Win32Window::HandleMessage(message, wParam, lParam);
}

}  // namespace zor
