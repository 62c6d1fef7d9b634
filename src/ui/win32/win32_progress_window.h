// The small borderless progress window the download and the uninstall show: a raised panel
// filling it, a caption at (8, 12) and a gauge at (12, 36), 257 x 21, with the percentage
// drawn on the bar, an hourglass cursor, centred on the screen; the download window also
// has two lines below the gauge, the file being fetched and the bytes done of the total with
// the time left. It takes no input. While no dialog is open it comes to the front again when
// it loses the focus.
#pragma once

#include <string>

#include "ui/win32/win32_window.h"

namespace zor {

inline constexpr int kWin32DownloadWindowWidth = 284;
// The form's 73 pixels and two lines more for the file and the bytes and time left.
inline constexpr int kWin32DownloadWindowHeight = 73 + 36;
inline constexpr int kWin32UninstallWindowWidth = 280;
inline constexpr int kWin32UninstallWindowHeight = 74;

class Win32ProgressWindow : public Win32Window {
 public:
  // An `owner` keeps the window above it.
  Win32ProgressWindow(int width, int height, const std::string& caption, const std::string& title,
                      HWND owner = nullptr);
  // Shows it and paints it at once.
  void ShowNow();
  void SetPercent(int percent);
  // The two lines below the gauge; repainted only when they change.
  void SetDetail(const std::string& fileLine, const std::string& bytesLine);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc, const RECT& client) const;

  std::wstring Caption;
  std::wstring FileLine;
  std::wstring BytesLine;
  int Percent = 0;
};

}  // namespace zor
