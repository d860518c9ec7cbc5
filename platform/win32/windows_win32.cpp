// Windows and messages on Windows: real windows whose window procedure calls our procedure,
// the thread's real message queue, and user32 timers.
#include <windows.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/win32/wide_text.h"
#include "platform/windows.h"

namespace platform {
namespace {

// The messages a procedure of ours answers; the rest (creation, painting, sizing, ...) get the
// system's default handling, which a hidden helper window needs to exist at all.
bool isOurs(UINT message) {
  switch (message) {
    case kMsgClose:
    case kMsgKeyDown:
    case kMsgChar:
    case kMsgCommand:
    case kMsgTimer:
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
      return true;
    default:
      // Takes in private, WM_APP and registered message numbers alike, as all of them lie at or
      // above 0x0400.
      return message >= kMsgUser;
  }
}

// The window procedure of each class ensureClass registers. It finds the caller's WindowProcedure
// through the window's user data, which is still zero for messages that arrive before WM_NCCREATE;
// those get the default handling.
LRESULT CALLBACK routeToProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // lpCreateParams is the last argument of CreateWindowExW, the heap-allocated procedure that
    // createWindow and createMessageWindow pass.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* procedure = reinterpret_cast<WindowProcedure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // The slot is cleared before the procedure is freed, so a message sent during the final
    // default handling finds null and not a dangling pointer.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    std::unique_ptr<WindowProcedure> owned(procedure);  // the window owned its procedure
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Calling an empty std::function throws, so a window made without a procedure falls through to
  // the default handling.
  if (procedure && *procedure && isOurs(message)) {
    return static_cast<LRESULT>((*procedure)(window, message, wParam, lParam));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers each class name once per process.
bool ensureClass(const std::wstring& className) {
  static std::mutex lock;
  static std::set<std::wstring> registered;
  // Held over both the lookup and the registration, so two threads asking for the same new name
  // cannot both try to register it.
  std::lock_guard<std::mutex> guard(lock);
  if (registered.count(className)) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = routeToProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className.c_str();
  // A class that already exists counts as success and is remembered, which spares later calls the
  // attempt.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  registered.insert(className);
  return true;
}

// Message carries no time, so the one of the message last retrieved on this thread is filled in;
// the cursor position stays zero.
MSG toMsg(const Message& message) {
  MSG msg{};
  msg.hwnd = static_cast<HWND>(message.window);
  msg.message = message.message;
  msg.wParam = message.wParam;
  msg.lParam = message.lParam;
  msg.time = GetMessageTime();
  return msg;
}

// Drops the time and the cursor position, which Message has no room for.
Message fromMsg(const MSG& msg) {
  return Message{msg.hwnd, msg.message, static_cast<uintptr_t>(msg.wParam),
                 static_cast<intptr_t>(msg.lParam)};
}

}  // namespace

WindowHandle createWindow(const std::string& className, WindowProcedure procedure,
                          WindowHandle parent) {
  const std::wstring wideClass = win32::toWide(className);
  if (wideClass.empty() || !ensureClass(wideClass)) return nullptr;
  // On the heap because the window keeps its address beyond this call.
  auto owned = std::make_unique<WindowProcedure>(std::move(procedure));
  // An owned pop-up when there is a parent, so it never shows inside the parent's client area.
  const DWORD style = parent ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  HWND window = CreateWindowExW(0, wideClass.c_str(), L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, static_cast<HWND>(parent), nullptr,
                                GetModuleHandleW(nullptr), owned.get());
  if (!window) return nullptr;  // WM_NCDESTROY did not run, so the procedure is still ours
  owned.release();              // now the window's; freed at WM_NCDESTROY
  return window;
}

// HWND_MESSAGE as the parent makes the window message-only: it is not enumerated and gets no
// broadcasts. The procedure changes hands as in createWindow.
WindowHandle createMessageWindow(const std::string& className, WindowProcedure procedure) {
  const std::wstring wideClass = win32::toWide(className);
  if (wideClass.empty() || !ensureClass(wideClass)) return nullptr;
  auto owned = std::make_unique<WindowProcedure>(std::move(procedure));
  HWND window = CreateWindowExW(0, wideClass.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), owned.get());
  if (!window) return nullptr;
  owned.release();
  return window;
}

// Has to run on the thread that created the window, or DestroyWindow fails. On success
// WM_NCDESTROY has freed the procedure by the time this returns.
void destroyWindow(WindowHandle window) {
  if (window) DestroyWindow(static_cast<HWND>(window));
}

bool isWindow(WindowHandle window) { return window && IsWindow(static_cast<HWND>(window)); }

bool threadQueueReachesHost() { return true; }

std::string windowClassName(WindowHandle window) {
  if (!isWindow(window)) return {};
  // GetClassNameW cuts a longer name to 255 characters and the terminator.
  wchar_t name[256] = {};
  const int length = GetClassNameW(static_cast<HWND>(window), name, 256);
  return length > 0 ? win32::fromWide(std::wstring(name, static_cast<std::size_t>(length)))
                    : std::string();
}

// GetParent also returns the owner of a pop-up, so it gives back the parent passed to
// createWindow.
WindowHandle parentWindow(WindowHandle window) {
  return window ? GetParent(static_cast<HWND>(window)) : nullptr;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostMessageW(static_cast<HWND>(window), message, wParam, lParam) != 0;
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // This 0 looks the same as a procedure that answered 0.
  if (!window) return 0;
  return static_cast<intptr_t>(SendMessageW(static_cast<HWND>(window), message, wParam, lParam));
}

// The null filter takes window and thread messages alike. WM_QUIT is returned as an ordinary
// message, so a loop must test for kMsgQuit itself. `message` is left untouched when the queue is
// empty.
bool peekMessage(Message& message, bool remove) {
  MSG msg{};
  if (!PeekMessageW(&msg, nullptr, 0, 0, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
  message = fromMsg(msg);
  return true;
}

bool waitMessage(Message& message, uint32_t timeoutMs) {
  // Fixed once, so wake-ups do not lengthen the wait: from 1000 with a timeout of 100 the deadline
  // is 1100, and a wake-up at 1040 leaves 60. A timeout of 0 peeks once.
  const uint64_t deadline = monotonicMilliseconds() + timeoutMs;
  for (;;) {
    if (peekMessage(message, true)) return true;
    const uint64_t now = monotonicMilliseconds();
    if (now >= deadline) return false;
    // MWMO_INPUTAVAILABLE returns at once for input an earlier peek saw but left queued; without
    // it the wait would last until something new arrived. A wake-up that brings no message just
    // goes round the loop again.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

// Posts the kMsgChar for a key-down to the queue, so it turns up at a later peek and not in this
// message.
void translateMessage(const Message& message) {
  const MSG msg = toMsg(message);
  TranslateMessage(&msg);
}

intptr_t dispatchMessage(const Message& message) {
  const MSG msg = toMsg(message);
  return static_cast<intptr_t>(DispatchMessageW(&msg));
}

// With no callback given, expiry arrives as a WM_TIMER message through the queue. For a null
// window, keep the returned id: it is the one killTimer needs.
uint32_t setTimer(WindowHandle window, uint32_t id, uint32_t periodMs) {
  return static_cast<uint32_t>(SetTimer(static_cast<HWND>(window), id, periodMs, nullptr));
}

// A timer message already in the queue is not withdrawn, so one may still arrive afterwards.
bool killTimer(WindowHandle window, uint32_t id) {
  return KillTimer(static_cast<HWND>(window), id) != 0;
}

bool enableWindow(WindowHandle window, bool enable) {
  if (!window) return false;
  return EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE) != 0;
}

bool isWindowEnabled(WindowHandle window) {
  return window && IsWindowEnabled(static_cast<HWND>(window));
}

// False also when the system refuses, as it may for a process that is not in the foreground.
bool setForegroundWindow(WindowHandle window) {
  return window && SetForegroundWindow(static_cast<HWND>(window));
}

WindowHandle foregroundWindow() { return GetForegroundWindow(); }

}  // namespace platform
