#include "ui/win32/win32_computer_picker.h"

#include <shlobj.h>

#include "platform/win32/wide_text.h"

namespace zor {

std::optional<std::string> BrowseForComputer(HWND owner, const std::string& title) {
  // The shell's picker needs COM on this thread; a thread that has it already keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct ComScope {
    bool Started;
    ~ComScope() {
      if (Started) CoUninitialize();
    }
  } comScope{SUCCEEDED(com)};

  PIDLIST_ABSOLUTE network = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, &network)) || !network)
    return std::nullopt;
  const std::wstring caption =
      win32::Wide(title.empty() ? std::string(kComputerPickerTitle) : title);
  wchar_t name[MAX_PATH + 1] = {};
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.pidlRoot = network;
  browse.pszDisplayName = name;
  browse.lpszTitle = caption.c_str();
  browse.ulFlags = BIF_BROWSEFORCOMPUTER;
  PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&browse);
  CoTaskMemFree(network);
  if (!picked) return std::nullopt;
  CoTaskMemFree(picked);
  return win32::Narrow(name);
}

}  // namespace zor
