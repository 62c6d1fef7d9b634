#include "ui/win32/win32_server_settings.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "startup/launch/application_state.h"
#include "ui/win32/win32_look.h"
#include "ui/win32/win32_loop.h"
#include "ui/win32/win32_window.h"

namespace zor {
namespace {

// The panel `plNet` and the group box `grp1` inside it; child positions are relative to them.
constexpr int kPanelX = 12, kPanelY = 12, kPanelW = 329, kPanelH = 129;
constexpr int kGroupX = kPanelX + 8, kGroupY = kPanelY + 3, kGroupW = 317, kGroupH = 94;
constexpr int kLabelHeight = 14;
constexpr int kPortMaxLength = 7;

// Control ids; OK and Cancel carry the system's, so Enter and Escape reach them too.
enum ControlId : int {
  kIdOk = IDOK,
  kIdCancel = IDCANCEL,
  kIdQuit = 100,
  kIdServer,
  kIdComputer,
  kIdPipe,
  kIdTcp,
  kIdPort,
  kIdZorHost,
  kIdSoapServer,
  kIdEnterprise,
  kIdShowNextTime,
  kIdDirect,
};

class Dialog : public Win32Window {
 public:
  explicit Dialog(TServerSettingsModel& model);
  ~Dialog() override;
  void Run();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND Control(const wchar_t* kind, const std::string& text, DWORD style, int x, int y, int w,
               int h, int id, DWORD exStyle = 0);
  HWND Label(int x, int y, const std::string& text);
  HWND Edit(int x, int y, int w, int h, int id);
  void Command(int id, int code);
  // The text of an edit into the model's field.
  void Copy(HWND edit, std::string& field);
  // The model's state into the controls.
  void Refresh();

  TServerSettingsModel& Model;
  HWND Owner = nullptr;  // the window that was active, disabled while the dialog is open
  bool Refreshing = false;
  HWND edtServer = nullptr, edtPort = nullptr, edtSoapServerName = nullptr,
       edtEnterpriseID = nullptr, chkShowNextTime = nullptr, rbPipe = nullptr, rbTcp = nullptr,
       rbZORHost = nullptr, chkDirect = nullptr, grp1 = nullptr;
  std::vector<HWND> Covered;  // the controls under the group box
  std::vector<HWND> Lookup;   // the group box and its controls
};

Dialog::Dialog(TServerSettingsModel& model) : Model(model) {
  const TServerSettingsCaptions& captions = Model.Captions();
  Owner = GetActiveWindow();
  Create(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, WS_POPUP | WS_CAPTION | WS_SYSMENU,
         win32::Wide(captions.Form), kWin32ServerSettingsWidth, kWin32ServerSettingsHeight, Owner);

  // plNet: a panel with a lowered inner bevel.
  Control(L"STATIC", "", SS_ETCHEDFRAME, kPanelX, kPanelY, kPanelW, kPanelH, -1);

  // grp1, first in the focus order: the lookup server's address and the enterprise id.
  grp1 = Control(L"BUTTON", "", BS_GROUPBOX, kGroupX, kGroupY, kGroupW, kGroupH, -1);
  Lookup = {grp1, Label(kGroupX + 13, kGroupY + 21, captions.lbl1),
            edtSoapServerName = Edit(kGroupX + 80, kGroupY + 18, 209, 20, kIdSoapServer),
            Label(kGroupX + 25, kGroupY + 52, captions.lbl2),
            edtEnterpriseID = Edit(kGroupX + 80, kGroupY + 50, 209, 20, kIdEnterprise)};

  // Under the group box: built, and hidden.
  Covered = {
      Label(kPanelX + 12, kPanelY + 13, captions.lblServerName),
      edtServer = Edit(kPanelX + 84, kPanelY + 9, 209, 20, kIdServer),
      Control(L"BUTTON", captions.btnComputer, BS_PUSHBUTTON | WS_TABSTOP, kPanelX + 296,
              kPanelY + 9, 24, 20, kIdComputer),
      Label(kPanelX + 24, kPanelY + 39, captions.lblConnType),
      rbPipe = Control(L"BUTTON", captions.rbPipe, BS_RADIOBUTTON | WS_TABSTOP | WS_GROUP,
                       kPanelX + 84, kPanelY + 37, 113, 17, kIdPipe),
      rbTcp = Control(L"BUTTON", captions.rbTcp, BS_RADIOBUTTON, kPanelX + 84, kPanelY + 57, 69, 17,
                      kIdTcp),
      Label(kPanelX + 196, kPanelY + 61, captions.lblPort),
      edtPort = Edit(kPanelX + 231, kPanelY + 57, 56, 20, kIdPort),
      rbZORHost = Control(L"BUTTON", captions.rbZORHost, BS_RADIOBUTTON, kPanelX + 84, kPanelY + 77,
                          189, 17, kIdZorHost),
  };
  SendMessageW(edtPort, EM_SETLIMITTEXT, kPortMaxLength, 0);
  SetWindowLongPtrW(edtPort, GWL_STYLE, GetWindowLongPtrW(edtPort, GWL_STYLE) | ES_NUMBER);

  chkShowNextTime =
      Control(L"BUTTON", captions.chkShowNextTime, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
              kPanelX + 24, kPanelY + 100, 249, 17, kIdShowNextTime);
  // Direct entry, left of the buttons: the controls under the group box come to the front.
  chkDirect = Control(L"BUTTON", captions.chkDirect, BS_AUTOCHECKBOX | WS_TABSTOP, 12, 150, 86, 25,
                      kIdDirect);
  Control(L"BUTTON", captions.btnOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 101, 150, 75, 25, kIdOk);
  Control(L"BUTTON", captions.btnCancel, BS_PUSHBUTTON | WS_TABSTOP, 183, 150, 75, 25, kIdCancel);
  Control(L"BUTTON", captions.btnQuit, BS_PUSHBUTTON | WS_TABSTOP, 266, 150, 75, 25, kIdQuit);
  ApplyFormFont(Handle());
  Refresh();
}

Dialog::~Dialog() {
  SetWin32ModalDialog(nullptr);
  if (Owner) {
    EnableWindow(Owner, TRUE);
    SetActiveWindow(Owner);
  }
}

HWND Dialog::Control(const wchar_t* kind, const std::string& text, DWORD style, int x, int y, int w,
                     int h, int id, DWORD exStyle) {
  return CreateWindowExW(exStyle, kind, win32::Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x,
                         y, w, h, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

HWND Dialog::Label(int x, int y, const std::string& text) {
  // As wide as the text in the forms' font.
  const std::wstring wide = win32::Wide(text);
  HDC dc = GetDC(Handle());
  HGDIOBJ old = SelectObject(dc, LocalizedFont(kWin32FormFontSize, false));
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(Handle(), dc);
  return Control(L"STATIC", text, SS_LEFT | SS_NOPREFIX, x, y, size.cx + 2, kLabelHeight, -1);
}

HWND Dialog::Edit(int x, int y, int w, int h, int id) {
  return Control(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, x, y, w, h, id, WS_EX_CLIENTEDGE);
}

void Dialog::Copy(HWND edit, std::string& field) {
  if (Refreshing) return;
  const int length = GetWindowTextLengthW(edit);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  field = win32::Narrow(text);
}

void Dialog::Command(int id, int code) {
  switch (id) {
    case kIdServer:
      if (code == EN_CHANGE) Copy(edtServer, Model.edtServer);
      return;
    case kIdPort:
      if (code == EN_CHANGE) Copy(edtPort, Model.edtPort);
      return;
    case kIdSoapServer:
      if (code == EN_CHANGE) Copy(edtSoapServerName, Model.edtSoapServerName);
      return;
    case kIdEnterprise:
      if (code == EN_CHANGE) Copy(edtEnterpriseID, Model.edtEnterpriseID);
      return;
    default:
      break;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdOk:
      Model.SubmitOk();
      break;
    case kIdCancel:
      Model.btnCancelClick();
      break;
    case kIdQuit:
      Model.btnQuitClick();
      break;
    case kIdComputer:
      Model.btnComputerClick();
      break;
    case kIdPipe:
      Model.ClickConnectType(TConnectKind::Pipe);
      break;
    case kIdTcp:
      Model.ClickConnectType(TConnectKind::Tcp);
      break;
    case kIdZorHost:
      Model.ClickConnectType(TConnectKind::ZorHost);
      break;
    case kIdShowNextTime:
      Model.chkShowNextTime = SendMessageW(chkShowNextTime, BM_GETCHECK, 0, 0) == BST_CHECKED;
      break;
    case kIdDirect:
      Model.SetDirectEntry(SendMessageW(chkDirect, BM_GETCHECK, 0, 0) == BST_CHECKED);
      Refresh();
      SetFocus(Model.DirectEntry() ? edtServer : edtSoapServerName);
      return;
    default:
      return;
  }
  Refresh();
}

void Dialog::Refresh() {
  Refreshing = true;
  const auto show = [](HWND edit, const std::string& text) {
    const std::wstring wide = win32::Wide(text);
    const int length = GetWindowTextLengthW(edit);
    std::wstring current(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(edit, current.data(), length + 1);
    current.resize(static_cast<size_t>(length));
    if (current != wide) SetWindowTextW(edit, wide.c_str());
  };
  show(edtServer, Model.edtServer);
  show(edtPort, Model.edtPort);
  show(edtSoapServerName, Model.edtSoapServerName);
  show(edtEnterpriseID, Model.edtEnterpriseID);
  const auto check = [](HWND button, bool on) {
    SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  };
  check(chkShowNextTime, Model.chkShowNextTime);
  check(rbPipe, Model.ConnectKind == TConnectKind::Pipe);
  check(rbTcp, Model.ConnectKind == TConnectKind::Tcp);
  check(rbZORHost, Model.ConnectKind == TConnectKind::ZorHost);
  check(chkDirect, Model.DirectEntry());
  for (HWND control : Covered) ShowWindow(control, Model.DirectEntry() ? SW_SHOW : SW_HIDE);
  for (HWND control : Lookup) ShowWindow(control, Model.DirectEntry() ? SW_HIDE : SW_SHOW);
  // The port is disabled for the pipe; the system paints a disabled edit in the face colour.
  EnableWindow(edtPort, Model.PortEnabled());
  Refreshing = false;
}

LRESULT Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      Model.FormClose();  // the close box is Cancel
      return 0;
    default:
      break;
  }
  return Win32Window::HandleMessage(message, wParam, lParam);
}

void Dialog::Run() {
  if (Owner) EnableWindow(Owner, FALSE);
  SetWin32ModalDialog(Handle());
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
  SetFocus(edtSoapServerName);
  RunWin32Until(
      [this] { return Model.ModalResult() != TModalResult::None || IsApplicationTerminating(); });
  ShowWindow(Handle(), SW_HIDE);
}

}  // namespace

void RunWin32ServerSettings(TServerSettingsModel& model) {
  Dialog dialog(model);
  dialog.Run();
}

}  // namespace zor
