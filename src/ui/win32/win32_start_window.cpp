#include "ui/win32/win32_start_window.h"

#include "platform/win32/wide_text.h"
#include "startup/client_info/lang_messages.h"
#include "startup/launch/launcher_version.h"
#include "ui/splash_scene.h"
#include "ui/win32/win32_look.h"
#include "ui/win32/win32_splash_picture.h"

namespace zor {
namespace {

// The status line "Starting" at (12, 330); the arrow one pixel lower.
constexpr int kStatusTop = 330;
constexpr int kArrowTop = kStatusTop + 1;

COLORREF ColourOf(const splash::Rgb& c) {
  return RGB(c.R, c.G, c.B);
}

// `text` centred across `width` with its baseline at `baseline`, over a shadow one pixel
// down and to the right.
void DrawCentred(HDC dc, const std::wstring& text, int width, int baseline,
                 const splash::Rgb& colour) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const int left = (width - size.cx) / 2;
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  SetTextColor(dc, ColourOf(splash::kSkyTop));
  TextOutW(dc, left + 1, baseline + 1, text.c_str(), static_cast<int>(text.size()));
  SetTextColor(dc, ColourOf(colour));
  TextOutW(dc, left, baseline, text.c_str(), static_cast<int>(text.size()));
  SetTextAlign(dc, TA_TOP | TA_LEFT);
}

}  // namespace

Win32SplashWindow::Win32SplashWindow(Win32StartWindow& view)
    : View(view), Picture(LoadSplashPicture(BackgroundName(LangIndex()))) {
  Create(0, WS_POPUP, L"", splash::kWidth, splash::kHeight);
}

Win32SplashWindow::~Win32SplashWindow() {
  if (Picture) DeleteObject(Picture);
}

void Win32SplashWindow::Paint(HDC dc, const RECT& client) const {
  if (Picture) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, Picture);
    BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  } else {
    HBRUSH sky = CreateSolidBrush(ColourOf(splash::kSkyTop));
    FillRect(dc, &client, sky);
    DeleteObject(sky);
  }
  SetBkMode(dc, TRANSPARENT);
  if (!View.Title().empty()) {
    SelectObject(dc, LocalizedFont(splash::kTitleFontSize, true));
    DrawCentred(dc, View.Title(), client.right, splash::kTitleBaseline, splash::kTitleColour);
  }
  SelectObject(dc, LocalizedFont(splash::kVersionFontSize, false));
  DrawCentred(dc, win32::Wide(LauncherVersionLine(LangIndex())), client.right,
              splash::kVersionBaseline, splash::kVersionColour);

  SelectObject(dc, LocalizedFont(kWin32StatusFontSize, true));
  SetTextColor(dc, RGB(255, 255, 255));
  const std::wstring& status = View.StatusLine();
  TextOutW(dc, kStatusLeft, kStatusTop, status.c_str(), static_cast<int>(status.size()));
  if (View.ArrowVisible()) {
    const std::wstring& arrow = View.ArrowText();
    TextOutW(dc, View.ArrowLeft(), kArrowTop, arrow.c_str(), static_cast<int>(arrow.size()));
  }
  // The thin black edge of the borderless window.
  FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

LRESULT Win32SplashWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBuffered(Handle(), [this](HDC dc, const RECT& client) { Paint(dc, client); });
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (View.KeyDown(static_cast<int>(wParam))) return 0;
      break;
    case WM_CLOSE:
      return 0;  // the window closes when the model says so, not from Alt+F4
    default:
      break;
  }
  return Win32Window::HandleMessage(message, wParam, lParam);
}

Win32StartWindow::Win32StartWindow(std::string* title) : AppTitle(title) {
  Window = std::make_unique<Win32SplashWindow>(*this);
  ShowWindow(Window->Handle(), SW_SHOW);
  // F1 must reach the window.
  SetForegroundWindow(Window->Handle());
  SetFocus(Window->Handle());
  UpdateWindow(Window->Handle());
}

Win32StartWindow::~Win32StartWindow() {
  DownLoadForm.reset();
  Window.reset();
}

void Win32StartWindow::Repaint() {
  InvalidateRect(Window->Handle(), nullptr, FALSE);
}

void Win32StartWindow::TitleChanged(const std::string& title) {
  TitleText = win32::Wide(title);
  if (AppTitle) *AppTitle = title;
  SetWindowTextW(Window->Handle(), TitleText.c_str());
  Repaint();
}

void Win32StartWindow::StatusChanged(const std::string& text) {
  StatusText = win32::Wide(text);
  Repaint();
}

void Win32StartWindow::ArrowChanged(bool visible, int left, std::string_view text) {
  const std::wstring wide = win32::Wide(text);
  if (visible == ArrowShown && left == ArrowX && wide == Arrow) return;
  ArrowShown = visible;
  ArrowX = left;
  Arrow = wide;
  Repaint();
}

void Win32StartWindow::DownloadWindowShown(const TDownloadProgressModel& window) {
  DownLoadForm = std::make_unique<Win32ProgressWindow>(kWin32DownloadWindowWidth,
                                                       kWin32DownloadWindowHeight, window.Caption(),
                                                       win32::Narrow(TitleText), Window->Handle());
  DownLoadForm->SetPercent(window.PercentDone());
  DownLoadForm->SetDetail(window.FileName(), window.DetailLine(LangIndex()));
  DownLoadForm->ShowNow();
}

void Win32StartWindow::ProgressChanged(const TDownloadProgressModel& window) {
  if (!DownLoadForm) return;
  DownLoadForm->SetPercent(window.PercentDone());
  DownLoadForm->SetDetail(window.FileName(), window.DetailLine(LangIndex()));
}

void Win32StartWindow::DownloadWindowHidden() {
  DownLoadForm.reset();
}

void Win32StartWindow::Closed() {
  DownLoadForm.reset();
  ShowWindow(Window->Handle(), SW_HIDE);
}

int Win32StartWindow::StatusWidth(const std::string& text) {
  const std::wstring wide = win32::Wide(text);
  HDC dc = GetDC(Window->Handle());
  HGDIOBJ old = SelectObject(dc, LocalizedFont(kWin32StatusFontSize, true));
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(Window->Handle(), dc);
  return size.cx;
}

bool Win32StartWindow::KeyDown(int virtualKey) {
  if (!Model) return false;
  const auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  Model->KeyDown(virtualKey, held(VK_SHIFT), held(VK_CONTROL), held(VK_MENU));
  return true;
}

}  // namespace zor
