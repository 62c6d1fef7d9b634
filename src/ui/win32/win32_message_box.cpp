#include "ui/win32/win32_message_box.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "startup/client_info/lang_messages.h"

namespace zor {
namespace {

UINT IconFlags(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return MB_ICONERROR;
    case MessageIcon::Warning:
      return MB_ICONWARNING;
    case MessageIcon::Information:
      return MB_ICONINFORMATION;
    case MessageIcon::Question:
      return MB_ICONQUESTION;
    case MessageIcon::None:
      break;
  }
  return 0;
}

UINT ButtonFlags(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return MB_OKCANCEL;
    case MessageButtons::YesNo:
      return MB_YESNO;
    case MessageButtons::YesNoCancel:
      return MB_YESNOCANCEL;
    case MessageButtons::Ok:
      break;
  }
  return MB_OK;
}

}  // namespace

MessageResult RunWin32MessageBox(const MessageBoxRequest& request) {
  const std::wstring text = win32::Wide(request.Text);
  const std::wstring title = win32::Wide(MessageBoxTitle(request, LangIndex()));
  const int answer =
      MessageBoxW(GetActiveWindow(), text.c_str(), title.c_str(),
                  IconFlags(request.Icon) | ButtonFlags(request.Buttons) | MB_SETFOREGROUND);
  switch (answer) {
    case IDYES:
      return MessageResult::Yes;
    case IDNO:
      return MessageResult::No;
    case IDCANCEL:
      return MessageResult::Cancel;
    case IDOK:
      return MessageResult::Ok;
    default:
      // The box could not be shown: the cancelling choice, as if it had been dismissed.
      return DismissAnswer(request.Buttons).value_or(MessageResult::Cancel);
  }
}

}  // namespace zor
