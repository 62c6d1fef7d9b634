// A top-level window of the Windows front end: one window class for all of them, whose
// procedure hands each message to the C++ object that created the window. The object owns
// its window and destroys it when it goes.
#pragma once

#include <windows.h>

#include <string>

namespace zor {

class Win32Window {
 public:
  Win32Window() = default;
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND Handle() const { return Window; }

 protected:
  // Creates the window with a client area of `width` x `height`, centred on the screen.
  // Raises when the system refuses.
  void Create(DWORD exStyle, DWORD style, const std::wstring& title, int width, int height,
              HWND owner = nullptr);
  // Everything the object does not handle goes to the system's default.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND Window = nullptr;
};

// Paints through a memory bitmap of the client area, so a repaint does not flicker:
// `paint` draws on the device context it is given, which is then copied to the window.
template <typename Paint>
void PaintBuffered(HWND window, Paint paint) {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(target);
  HBITMAP buffer = CreateCompatibleBitmap(target, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, buffer);
  paint(memory, client);
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(buffer);
  DeleteDC(memory);
  EndPaint(window, &ps);
}

}  // namespace zor
