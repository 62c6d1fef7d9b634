// The start window on Windows: a borderless 482 x 362 window centred on the screen, with an
// hourglass cursor and a thin black edge, that draws the start window model over the splash
// picture of the language (the product name and the launcher's version above, the status
// line at (12, 330) in white bold, the moving arrow beside it), forwards its keys to the
// model, and shows the download progress window while the model has one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "startup/updating/start_window_model.h"
#include "ui/win32/win32_progress_window.h"
#include "ui/win32/win32_window.h"

namespace zor {

class Win32StartWindow;

// The window itself: it paints what the view holds.
class Win32SplashWindow : public Win32Window {
 public:
  explicit Win32SplashWindow(Win32StartWindow& view);
  ~Win32SplashWindow() override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc, const RECT& client) const;

  Win32StartWindow& View;
  HBITMAP Picture;  // nullptr: the program carries none; the sky's colour stands in
};

class Win32StartWindow : public TStartWindowView {
 public:
  // Creates the window and shows it. `title` receives the application title.
  explicit Win32StartWindow(std::string* title = nullptr);
  ~Win32StartWindow() override;

  void Attached(TStartWindowModel* model) override { Model = model; }
  void TitleChanged(const std::string& title) override;
  void StatusChanged(const std::string& text) override;
  void ArrowChanged(bool visible, int left, std::string_view text) override;
  void DownloadWindowShown(const TDownloadProgressModel& window) override;
  void ProgressChanged(const TDownloadProgressModel& window) override;
  void DownloadWindowHidden() override;
  void Closed() override;
  int StatusWidth(const std::string& text) override;

  // For the window: what to draw and where keys go.
  const std::wstring& Title() const { return TitleText; }
  const std::wstring& StatusLine() const { return StatusText; }
  bool ArrowVisible() const { return ArrowShown; }
  int ArrowLeft() const { return ArrowX; }
  const std::wstring& ArrowText() const { return Arrow; }
  // A key the window received; false when the model takes none now.
  bool KeyDown(int virtualKey);
  HWND Handle() const { return Window ? Window->Handle() : nullptr; }

 private:
  void Repaint();

  std::unique_ptr<Win32SplashWindow> Window;
  std::unique_ptr<Win32ProgressWindow> DownLoadForm;
  TStartWindowModel* Model = nullptr;
  std::string* AppTitle;
  std::wstring TitleText;
  std::wstring StatusText;
  bool ArrowShown = false;
  int ArrowX = 0;
  std::wstring Arrow = L">";
};

}  // namespace zor
