// Windows, message queues and timers: enough for the modal loops, the message pumps, the
// notifications the data source posts to its host, and the nudges it gives a host window.
// On Windows a WindowHandle is an HWND and these are thin calls into user32. On POSIX the
// windows are our own objects; a host written against this API reads the queue with
// peekMessage/dispatchMessage like a Windows program does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using WindowHandle = void*;

struct Message {
  WindowHandle window = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Message numbers the driver relies on (the Windows values).
inline constexpr uint32_t kMsgNull = 0x0000;
inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgQuit = 0x0012;
inline constexpr uint32_t kMsgKeyDown = 0x0100;
inline constexpr uint32_t kMsgChar = 0x0102;
inline constexpr uint32_t kMsgCommand = 0x0111;
inline constexpr uint32_t kMsgTimer = 0x0113;
inline constexpr uint32_t kMsgMouseMove = 0x0200;
inline constexpr uint32_t kMsgLButtonDown = 0x0201;
inline constexpr uint32_t kMsgLButtonUp = 0x0202;
inline constexpr uint32_t kMsgUser = 0x0400;

using WindowProcedure =
    std::function<intptr_t(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Creates a window of the given class (top-level, hidden on Windows unless a view shows it;
// with a parent, a window the parent owns, destroyed with it). The procedure receives what
// dispatchMessage and sendMessage hand it: on Windows the kMsg* messages above and every
// message from kMsgUser up, everything else getting the system's default handling.
// nullptr on failure, and for an empty class name.
[[nodiscard]] WindowHandle createWindow(const std::string& className, WindowProcedure procedure,
                                        WindowHandle parent = nullptr);
// A window that only receives messages and never shows (on Windows a message-only window,
// which also exists where no display is attached); what a program without a user interface
// gives as its parent window. nullptr on failure.
[[nodiscard]] WindowHandle createMessageWindow(const std::string& className,
                                               WindowProcedure procedure);
void destroyWindow(WindowHandle window);
[[nodiscard]] bool isWindow(WindowHandle window);
[[nodiscard]] std::string windowClassName(WindowHandle window);  // empty when unknown
[[nodiscard]] WindowHandle parentWindow(WindowHandle window);

// Queues a message for the window's thread; false when the window is gone. A null window
// posts a thread message.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure at once (on POSIX on the calling thread, whichever it is).
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Whether a message posted to a null window (the calling thread's queue) can reach a host that
// is not built on this layer. Windows: yes, the queue is the system's. POSIX: no, the queue
// lives inside this layer, so only a host window made with it is a way to the host.
[[nodiscard]] bool threadQueueReachesHost();

// The calling thread's queue. peekMessage also delivers due timers as kMsgTimer messages
// (wParam the timer id), after all posted messages; a late timer fires once.
[[nodiscard]] bool peekMessage(Message& message, bool remove);
// Waits up to timeoutMs for a message (or a due timer); false on timeout.
[[nodiscard]] bool waitMessage(Message& message, uint32_t timeoutMs);
void translateMessage(const Message& message);
intptr_t dispatchMessage(const Message& message);

// Window timers, serviced by the message loop. Returns the timer id, 0 on failure. Setting an
// existing id again restarts it; a null window makes a thread timer whose id is chosen here.
uint32_t setTimer(WindowHandle window, uint32_t id, uint32_t periodMs);
bool killTimer(WindowHandle window, uint32_t id);

// Returns true when the window was disabled before the call (the Windows convention), false
// when it was enabled or is no window.
bool enableWindow(WindowHandle window, bool enable);
[[nodiscard]] bool isWindowEnabled(WindowHandle window);
bool setForegroundWindow(WindowHandle window);
[[nodiscard]] WindowHandle foregroundWindow();

}  // namespace platform
