#include "ui/win32/win32_look.h"

#include <map>
#include <utility>

#include "platform/win32/wide_text.h"
#include "startup/client_info/font_substitution.h"
#include "startup/client_info/lang_messages.h"

namespace zor {

Win32FontFace LocalizedFontFace(std::string_view face, int langIndex) {
  if (FontsNeedSubstitution(langIndex)) {
    if (const FontSubstitution* substitution = FindFontSubstitution(face))
      return {std::string(substitution->Replacement), substitution->Charset};
  }
  return {std::string(face), GB2312_CHARSET};
}

HFONT LocalizedFont(int pixels, bool bold) {
  // Created once per size and weight, on the main thread, and kept.
  static std::map<std::pair<int, bool>, HFONT> fonts;
  HFONT& font = fonts[{pixels, bold}];
  if (!font) {
    const Win32FontFace face = LocalizedFontFace(kFormFontFace, LangIndex());
    font = CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       face.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, win32::Wide(face.Face).c_str());
  }
  return font;
}

void ApplyFormFont(HWND window) {
  HFONT font = LocalizedFont(kWin32FormFontSize, false);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(data), TRUE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

}  // namespace zor
