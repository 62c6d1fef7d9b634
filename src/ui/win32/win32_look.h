// The look of the Windows front end: every text is drawn in the forms' face, "宋体", which
// the traditional-script substitution (startup/client_info/font_substitution.h) turns into
// "新細明體" with the Big5 character set in every language but the simplified script. The
// sizes are the forms' font heights, in pixels. Fonts live as long as the process.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zor {

inline constexpr std::string_view kFormFontFace = "宋体";
inline constexpr int kWin32FormFontSize = 12;    // the dialogs and the progress captions
inline constexpr int kWin32StatusFontSize = 13;  // the start window's status line and arrow
inline constexpr int kWin32GaugeFontSize = 11;   // the percentage on a gauge

// The face and character set a window uses for a font named `face` in the language
// `langIndex`: the substitution's when it applies, else the face with the GB2312 set.
struct Win32FontFace {
  std::string Face;
  BYTE Charset;
};
Win32FontFace LocalizedFontFace(std::string_view face, int langIndex);

// The forms' face in the current language at `pixels` height, regular or bold.
HFONT LocalizedFont(int pixels, bool bold);

// `LocalizeControlFonts` for a window: the forms' font on the window and on every control
// inside it.
void ApplyFormFont(HWND window);

}  // namespace zor
