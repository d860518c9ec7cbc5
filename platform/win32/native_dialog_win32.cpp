// Native dialogs on Windows: an in-memory dialog template gives the window, its font and the
// dialog-unit scale; the controls are real user32/comctl32 controls created at
// WM_INITDIALOG with rectangles mapped through that font; canvases are a small window class
// of ours that draws a 24-bit DIB and reports the mouse.
// The common controls' header needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>
// clang-format on

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/native_dialog.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Shows dialogs described in dialog units as real windows, and reports what the user does as
// events to one handler per dialog. Creating a dialog builds its controls inside WM_INITDIALOG;
// setState then pushes states into them, sending mostly what differs. Window procedures do not
// call handlers for user actions directly: they queue an event and post a message, and the message
// loops here empty the queue between messages. The queue and the set of open dialogs are shared by
// the dialogs and have no lock, so dialogs must stay on one thread. Queued events and window slots
// hold plain pointers to a dialog, which its destructor removes before the window goes.
constexpr wchar_t kCanvasClass[] = L"QuenNativeCanvas";
// Posted to a dialog when it has events waiting for its handler.
constexpr UINT kDeliverEvents = WM_APP + 0x51;

// Finds the module that holds this very function, which may be a DLL rather than the program. The
// window class and our own cursors belong to that module. The reference count is left alone, so
// there is nothing to free.
HINSTANCE moduleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
  return module ? module : GetModuleHandleW(nullptr);
}

// The dialogs of ours that are open: keyboard navigation of the top-level ones in the message
// loops, and the event deliveries posted to any of them.
std::set<HWND>& openDialogs() {
  // Filled by create and emptied by the destructor, child pages included.
  static std::set<HWND> dialogs;
  return dialogs;
}

class Win32NativeDialog;

// Events wait here for their handlers. Handlers open further dialogs and run their loops; run
// from inside a window procedure those windows are never painted under Wine, so the handlers
// run from the message loop itself, between messages.
struct PendingEvent {
  // Not owned. The dialog's destructor takes its own entries out of the queue, so an entry left in
  // it points to a live dialog.
  Win32NativeDialog* dialog;
  NativeEvent event;
};
// One queue for all dialogs keeps their events in the order they happened.
std::deque<PendingEvent>& pendingEvents() {
  static std::deque<PendingEvent> events;
  return events;
}
void deliverEvents();
bool switchTab(HWND root, int step);

// Ctrl+Tab and Ctrl+Page Down go to the next tab of a dialog's tab strip, with Shift or Page Up
// to the previous one, as in a property sheet.
int tabStep(const MSG& msg) {
  // The high bit of GetKeyState means the key is down. Answers 1 for next, -1 for previous, 0 for
  // a message that is no tab key.
  if (msg.message != WM_KEYDOWN || !(GetKeyState(VK_CONTROL) & 0x8000)) return 0;
  if (msg.wParam == VK_TAB) return GetKeyState(VK_SHIFT) & 0x8000 ? -1 : 1;
  if (msg.wParam == VK_NEXT) return 1;
  if (msg.wParam == VK_PRIOR) return -1;
  return 0;
}

// Shared by runUntil and pumpNativeMessages. The order counts: deliveries first, then the tab
// keys, then dialog navigation, and plain dispatch for what is left.
void dispatchOne(MSG& msg) {
  if (msg.message == kDeliverEvents && openDialogs().count(msg.hwnd)) {
    deliverEvents();
    return;
  }
  // A message posted to the thread has no window and skips the dialog steps. For a control on a
  // child page the root is the top-level dialog, so Tab moves through the page too.
  const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  const int step = tabStep(msg);
  // Must come before IsDialogMessageW, which would take Ctrl+Tab as ordinary Tab navigation.
  if (step && root && openDialogs().count(root) && switchTab(root, step)) return;
  // When this answers true the message has been handled, and dispatching it again would process it
  // twice.
  if (root && openDialogs().count(root) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

LPCWSTR cursorResource(NativeCursor cursor) {
  switch (cursor) {
    case NativeCursor::kArrow:
      return IDC_ARROW;
    case NativeCursor::kWait:
      return IDC_WAIT;
    case NativeCursor::kHand:
      return IDC_HAND;
    case NativeCursor::kCross:
      return IDC_CROSS;
    case NativeCursor::kSizeNwse:
      return IDC_SIZENWSE;
    case NativeCursor::kSizeNesw:
      return IDC_SIZENESW;
    case NativeCursor::kSizeNs:
      return IDC_SIZENS;
    case NativeCursor::kSizeWe:
      return IDC_SIZEWE;
    case NativeCursor::kSizeAll:
      return IDC_SIZEALL;
  }
  // Reached for a value outside the enumeration.
  return IDC_ARROW;
}

// Cursors loaded from a module are shared and stay loaded with it: nothing to destroy.
HCURSOR loadCursor(NativeCursor cursor) {
  // A nonzero id names a cursor in our module's resources. If that one is missing the arrow is
  // shown, not the system cursor of the same meaning.
  if (const int id = moduleCursorId(cursor)) {
    if (HCURSOR own = LoadCursorW(moduleInstance(), MAKEINTRESOURCEW(id))) return own;
    return LoadCursorW(nullptr, IDC_ARROW);
  }
  return LoadCursorW(nullptr, cursorResource(cursor));
}

// The words of a DLGTEMPLATE without items: the controls are created by hand afterwards, so
// the template only carries the frame, the caption and the font that sets the dialog units.
std::vector<WORD> buildTemplate(const NativeDialogDescription& d, DWORD style, DWORD exStyle) {
  // The fields must follow one another exactly as the system's template layout has them, so the
  // order of the pushes below is fixed.
  std::vector<WORD> words;
  auto putDword = [&](DWORD v) {
    // Low word first, as a DWORD lies in memory.
    words.push_back(LOWORD(v));
    words.push_back(HIWORD(v));
  };
  auto putString = [&](const std::wstring& s) {
    // wchar_t is 16 bits on Windows, so the cast loses nothing.
    for (wchar_t c : s) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
  };
  putDword(style);
  putDword(exStyle);
  words.push_back(0);  // no items
  words.push_back(0);  // x
  words.push_back(0);  // y
  // In dialog units; the system turns them into pixels by the font below.
  words.push_back(static_cast<WORD>(d.width));
  words.push_back(static_cast<WORD>(d.height));
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  putString(win32::toWide(d.caption));
  // Size and font name are read because create sets DS_SETFONT; without that flag they must not be
  // there.
  words.push_back(static_cast<WORD>(d.fontSize > 0 ? d.fontSize : 8));
  putString(win32::toWide(d.fontName.empty() ? std::string("MS Shell Dlg") : d.fontName));
  return words;
}

struct Canvas {
  // Bytes from one row to the next, which is width * 3 rounded up to a multiple of 4.
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;  // rows padded to 4 bytes, top row first
  NativeCursor cursor = NativeCursor::kArrow;
};

// What the dialog remembers of one created control, held in controls_ under its id.
struct Control {
  HWND window = nullptr;
  NativeControlKind kind = NativeControlKind::kLabel;
  // The state last applied; apply compares the next one with it to avoid needless redraws.
  NativeControlState shown;
  // False until the first setState, which then sends the complete state whatever `shown` holds.
  bool everSet = false;
  Canvas canvas;
};

// One dialog, top-level or a child page. The object must outlive its window's use of it, as the
// window keeps a pointer to it in DWLP_USER.
class Win32NativeDialog : public NativeDialog {
 public:
  Win32NativeDialog(const NativeDialogDescription& description, EventHandler handler)
      : description_(description), handler_(std::move(handler)) {}

  ~Win32NativeDialog() override {
    // Events still waiting would otherwise be delivered to a dialog that is gone.
    auto& pending = pendingEvents();
    for (auto it = pending.begin(); it != pending.end();)
      it = it->dialog == this ? pending.erase(it) : it + 1;
    // Creation failed, so there is no window or owner to put right.
    if (!window_) return;
    openDialogs().erase(window_);
    // The owner takes input again before the dialog goes, so the focus returns to it.
    if (disabledOwner_) EnableWindow(disabledOwner_, TRUE);
    // Destroying the window still sends messages. With the slot cleared, both window procedures
    // find no dialog and leave this object alone.
    SetWindowLongPtrW(window_, DWLP_USER, 0);
    DestroyWindow(window_);
  }

  // Must succeed before the other methods are used. The controls exist when it returns, because
  // WM_INITDIALOG runs inside the creating call.
  bool create(HWND parent, bool child, bool modal) {
    // WS_VISIBLE is left out, so the window stays hidden until show.
    DWORD style = DS_SETFONT | DS_3DLOOK;
    DWORD exStyle = 0;
    if (child) {
      style |= DS_CONTROL | WS_CHILD;
      // Lets Tab navigation of the top dialog enter the page's controls.
      exStyle |= WS_EX_CONTROLPARENT;
    } else {
      style |= DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
      // Without an owner the dialog gets its own taskbar button, so it can be found again.
      if (!parent) exStyle |= WS_EX_APPWINDOW;
    }
    const std::vector<WORD> words = buildTemplate(description_, style, exStyle);
    // The template must start on a DWORD boundary; vector storage of WORDs is aligned enough
    // for new's alignment, which exceeds 4.
    window_ = CreateDialogIndirectParamW(
        moduleInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), parent,
        &Win32NativeDialog::dialogProcedure, reinterpret_cast<LPARAM>(this));
    if (!window_) return false;
    openDialogs().insert(window_);
    if (!child) {
      // An owner that is already disabled was disabled by someone else. It is not noted here, so
      // closing this dialog does not enable it too early.
      if (modal && parent && IsWindowEnabled(parent)) {
        EnableWindow(parent, FALSE);
        disabledOwner_ = parent;
      }
    }
    // Set last: notifications sent while the controls are built are dropped by emit.
    ready_ = true;
    return true;
  }

  // Dialog units to pixels of this dialog's client area.
  void toPixels(RECT& r) const {
    // A dialog unit is a quarter of the base width and an eighth of the base height. With base
    // units 6 and 13, 50 across gives 75 pixels and 14 down gives 22.75, rounded to 23. Without
    // fixed units the dialog's font decides.
    if (description_.baseUnitX > 0 && description_.baseUnitY > 0) {
      r.left = MulDiv(r.left, description_.baseUnitX, 4);
      r.right = MulDiv(r.right, description_.baseUnitX, 4);
      r.top = MulDiv(r.top, description_.baseUnitY, 8);
      r.bottom = MulDiv(r.bottom, description_.baseUnitY, 8);
    } else {
      MapDialogRect(window_, &r);
    }
  }

  WindowHandle window() const override { return window_; }

  void show(bool visible) override {
    if (!visible) {
      ShowWindow(window_, SW_HIDE);
      return;
    }
    // A page is raised above its siblings without taking the foreground, which belongs to the
    // top-level window.
    if (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CHILD) {
      SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    } else {
      ShowWindow(window_, SW_SHOW);
      SetForegroundWindow(window_);
    }
  }

  // Applies a whole state to one control; an id that no control has is ignored.
  void setState(int id, const NativeControlState& state) override {
    const auto it = controls_.find(id);
    if (it == controls_.end()) return;
    Control& c = it->second;
    // Changes made here are not the user's: no events while they are applied.
    const bool wasQuiet = quiet_;
    // The former value is put back afterwards, so a nested call does not end the quiet of the
    // outer one.
    quiet_ = true;
    apply(c, state);
    quiet_ = wasQuiet;
    // Stored after apply, which needs the previous state to compare with.
    c.shown = state;
    c.everSet = true;
  }

  // Asks the control itself, since the user may have clicked since the last setState.
  bool checked(int id) const override {
    const auto it = controls_.find(id);
    return it != controls_.end() &&
           SendMessageW(it->second.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  // Client area in pixels, without a sunken border; an unknown id gives 0 by 0.
  std::pair<int, int> controlSize(int id) const override {
    const auto it = controls_.find(id);
    if (it == controls_.end()) return {0, 0};
    RECT r{};
    GetClientRect(it->second.window, &r);
    return {r.right - r.left, r.bottom - r.top};
  }

  // Dialogs here are laid out in device pixels: pictures come at one pixel per pixel.
  int scaleFactor() const override { return 1; }

  // Copies the picture, so the caller may drop its buffer afterwards. The source stride may differ
  // from ours, and a negative one walks upwards from the last row in memory.
  void setPixels(int id, int width, int height, const uint8_t* bgr, int stride, int) override {
    const auto it = controls_.find(id);
    if (it == controls_.end() || it->second.kind != NativeControlKind::kCanvas) return;
    Canvas& canvas = it->second.canvas;
    if (width <= 0 || height <= 0 || !bgr) {
      // An empty picture clears the canvas but keeps its cursor.
      canvas = Canvas{0, 0, 0, {}, canvas.cursor};
    } else {
      canvas.width = width;
      canvas.height = height;
      // Rows of a DIB are padded to 4 bytes: a width of 5 is 15 bytes, (15 + 3) & ~3 makes 16.
      canvas.stride = (width * 3 + 3) & ~3;
      canvas.pixels.assign(static_cast<std::size_t>(canvas.stride) * height, 0);
      for (int row = 0; row < height; ++row)
        std::memcpy(&canvas.pixels[static_cast<std::size_t>(row) * canvas.stride],
                    bgr + static_cast<std::ptrdiff_t>(row) * stride,
                    static_cast<std::size_t>(width) * 3);
    }
    // No erase; WM_PAINT covers the whole client area.
    InvalidateRect(it->second.window, nullptr, FALSE);
  }

  void setCanvasCursor(int id, NativeCursor cursor) override {
    const auto it = controls_.find(id);
    if (it == controls_.end()) return;
    it->second.canvas.cursor = cursor;
    POINT p{};
    GetCursorPos(&p);
    // The system asks for a cursor when the mouse moves, so one resting on the canvas is changed
    // at once.
    if (WindowFromPoint(p) == it->second.window) SetCursor(loadCursor(cursor));
  }

  // Shows the menu at canvas pixels and waits for the choice. 0 means nothing was chosen.
  int popupMenu(int canvasId, int x, int y, const std::vector<NativeMenuItem>& items) override {
    const auto it = controls_.find(canvasId);
    if (it == controls_.end() || items.empty()) return 0;
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    for (const NativeMenuItem& item : items) {
      // Command 0 marks a separator, which is why a real item needs a nonzero command.
      if (item.command == 0)
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      else
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.command),
                    win32::toWide(item.text).c_str());
    }
    POINT p{x, y};
    ClientToScreen(it->second.window, &p);
    // The choice comes back as the result and no WM_COMMAND is sent, so it does not turn up as an
    // event as well.
    const int chosen = static_cast<int>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, window_, nullptr));
    DestroyMenu(menu);
    return chosen;
  }

  void setTimer(int timerId, int periodMs) override {
    // An id already in use gets the new period rather than a second timer. The ticks arrive as
    // kTimer events.
    SetTimer(window_, static_cast<UINT_PTR>(timerId), static_cast<UINT>(periodMs), nullptr);
  }
  void killTimer(int timerId) override { KillTimer(window_, static_cast<UINT_PTR>(timerId)); }

  // `done` is tested before each wait, so a change it depends on is noticed once another message
  // has been handled. It also ends when the window is destroyed.
  void runUntil(const std::function<bool()>& done) override {
    MSG msg{};
    while (!done() && IsWindow(window_)) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        // The application is quitting: leave the quit message for its own loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      // An error of GetMessageW; `msg` holds nothing to dispatch.
      if (got < 0) return;
      dispatchOne(msg);
    }
  }

  // Window procedure of the canvases. The dialog is found through the parent window and the canvas
  // through its id, so both may be missing while windows are being created or destroyed.
  static LRESULT CALLBACK canvasProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self =
        reinterpret_cast<Win32NativeDialog*>(GetWindowLongPtrW(GetParent(window), DWLP_USER));
    const int id = GetDlgCtrlID(window);
    Control* control = nullptr;
    if (self) {
      const auto it = self->controls_.find(id);
      if (it != self->controls_.end()) control = &it->second;
    }
    // Signed, because with the mouse captured the position can lie left of or above the canvas.
    // The values have this meaning in the mouse messages only.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
      case WM_ERASEBKGND:
        // Claims the background is erased; letting the system erase it before each paint would
        // flicker.
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        if (control && !control->canvas.pixels.empty()) {
          const Canvas& c = control->canvas;
          BITMAPINFO info{};
          info.bmiHeader.biSize = sizeof info.bmiHeader;
          info.bmiHeader.biWidth = c.width;
          info.bmiHeader.biHeight = -c.height;  // top row first
          info.bmiHeader.biPlanes = 1;
          info.bmiHeader.biBitCount = 24;
          info.bmiHeader.biCompression = BI_RGB;
          // Drawn unscaled from the top left corner; what exceeds the window is cut off.
          SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(c.width), static_cast<DWORD>(c.height), 0,
                            0, 0, static_cast<UINT>(c.height), c.pixels.data(), &info,
                            DIB_RGB_COLORS);
          // Whatever the pixels leave uncovered shows the dialog face.
          RECT right{c.width, 0, client.right, client.bottom};
          // Stops at the picture's width, as `right` takes the full height. With a 60 by 50
          // picture in a 100 by 80 client, `right` covers x 60 to 100 and `below` covers x 0 to
          // 60, y 50 to 80.
          RECT below{0, c.height, c.width, client.bottom};
          if (right.left < right.right) FillRect(dc, &right, GetSysColorBrush(COLOR_BTNFACE));
          if (below.top < below.bottom) FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
        } else {
          FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        }
        EndPaint(window, &paint);
        return 0;
      }
      case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && control) {
          SetCursor(loadCursor(control->canvas.cursor));
          // TRUE ends the search, or the default handling could set another cursor.
          return TRUE;
        }
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        // Keeps the moves and the release coming to this canvas when the drag leaves it.
        SetCapture(window);
        if (self)
          self->emit({NativeEventType::kMouseDown, id, message == WM_RBUTTONDOWN ? 1 : 0, x, y});
        return 0;
      case WM_MOUSEMOVE:
        // Sent with or without a button down; the handler has to remember whether a drag is going
        // on.
        if (self) self->emit({NativeEventType::kMouseMove, id, 0, x, y});
        return 0;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        if (GetCapture() == window) ReleaseCapture();
        if (self)
          self->emit({NativeEventType::kMouseUp, id, message == WM_RBUTTONUP ? 1 : 0, x, y});
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<Win32NativeDialog*>(lParam);
      // Stored before the controls are made, since their messages look the dialog up here.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      // The creating call has not returned yet, and the two steps below already need the window.
      self->window_ = window;
      self->fitToBaseUnits();
      self->createControls();
      return FALSE;  // the focus is set by the caller's state
    }
    auto* self = reinterpret_cast<Win32NativeDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages before WM_INITDIALOG and during destruction find no dialog and get the default
    // handling.
    if (!self) return FALSE;
    return self->handle(message, wParam, lParam);
  }

  // Turns window messages into events. TRUE means handled, FALSE leaves the message to the
  // system's dialog handling.
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND: {
        // Enter on a focused button of a page reaches the top dialog naming that button: the
        // page the button lives on owns the command.
        const HWND from = reinterpret_cast<HWND>(lParam);
        if (from && GetParent(from) != window_ && IsChild(window_, from)) {
          SendMessageW(GetParent(from), WM_COMMAND, wParam, lParam);
          return TRUE;
        }
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        const auto it = controls_.find(id);
        // A command from the keyboard may carry no control window, so lParam is zero.
        const bool fromControl = lParam != 0 && it != controls_.end();
        if (fromControl && it->second.kind == NativeControlKind::kDropDownList) {
          if (code == CBN_SELCHANGE)
            emit({NativeEventType::kSelectionChange, id,
                  static_cast<int>(SendMessageW(it->second.window, CB_GETCURSEL, 0, 0)), 0, 0});
          else if (code == CBN_KILLFOCUS)
            emit({NativeEventType::kFocusLost, id, 0, 0, 0});
          return TRUE;
        }
        // Other notifications of controls, with a code that is not zero, are dropped here.
        if (code == BN_CLICKED || lParam == 0) emit({NativeEventType::kCommand, id, 0, 0, 0});
        return TRUE;
      }
      case kDeliverEvents:
        // Reached when a loop that is not ours, such as a message box's, dispatches the posted
        // message; dispatchOne takes it earlier in our own loops.
        deliverEvents();
        return TRUE;
      case WM_HSCROLL:
      case WM_VSCROLL: {
        const HWND bar = reinterpret_cast<HWND>(lParam);
        // A scroll bar of the window itself sends no handle; only track bar controls are reported.
        if (!bar) return FALSE;
        const int id = GetDlgCtrlID(bar);
        // The position is asked from the control, as the message carries it for some kinds of
        // movement only.
        emit({NativeEventType::kTrackBar, id, static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0)),
              0, 0});
        return TRUE;
      }
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == static_cast<UINT>(TCN_SELCHANGE)) {
          emit({NativeEventType::kSelectionChange, static_cast<int>(header->idFrom),
                static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)), 0, 0});
          return TRUE;
        }
        return FALSE;
      }
      case WM_TIMER:
        emit({NativeEventType::kTimer, static_cast<int>(wParam), 0, 0, 0});
        return TRUE;
      case WM_CLOSE:
        // The window is not destroyed here: the handler decides whether the dialog closes.
        emit({NativeEventType::kClose, 0, 0, 0, 0});
        return TRUE;
      default:
        return FALSE;
    }
  }

  // With fixed base units the frame the system sized from the font is sized again from them,
  // and a top-level dialog centred again over its owner or the screen.
  void fitToBaseUnits() {
    // Without fixed base units the size the system took from the font stands.
    if (description_.baseUnitX <= 0 || description_.baseUnitY <= 0) return;
    RECT r{0, 0, description_.width, description_.height};
    toPixels(r);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    // Adds frame and caption around the wanted client area, so the controls fit as laid out.
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // A page gets its size only; createChildDialog places it later.
    if (style & WS_CHILD) {
      SetWindowPos(window_, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    RECT area{};
    const HWND owner = GetWindow(window_, GW_OWNER);
    if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Half the spare room goes on either side: an owner from 100 to 900 and a width of 300 give
    // 100 + (800 - 300) / 2 = 350.
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void emit(const NativeEvent& event) {
    // Events are dropped while the dialog is being created and while setState changes its
    // controls.
    if (!ready_ || quiet_ || !handler_) return;
    // One message is posted per event, but the first delivery empties the queue; later messages
    // then find nothing to do.
    pendingEvents().push_back({this, event});
    // Whichever loop runs (ours, a message box's, the application's) brings this round.
    PostMessageW(window_, kDeliverEvents, 0, 0);
  }

 public:
  void deliver(const NativeEvent& event) {
    if (handler_) handler_(event);
  }

  // Answers true when the tab was changed, which tells dispatchOne to drop the key.
  bool switchTab(int step) {
    for (auto& [id, control] : controls_) {
      // A dialog disabled under a modal one does not change its tab.
      if (control.kind != NativeControlKind::kTabStrip || !IsWindowEnabled(window_)) continue;
      const int count = static_cast<int>(SendMessageW(control.window, TCM_GETITEMCOUNT, 0, 0));
      // With one tab the key is left to the usual dialog navigation.
      if (count <= 1) return false;
      const int current = static_cast<int>(SendMessageW(control.window, TCM_GETCURSEL, 0, 0));
      // Adding the count keeps the remainder from going negative: from tab 0 of 3 with step -1, (0
      // - 1 + 3) % 3 is 2. No selection counts as tab 0.
      const int next = ((current < 0 ? 0 : current) + step + count) % count;
      SendMessageW(control.window, TCM_SETCURSEL, static_cast<WPARAM>(next), 0);
      // Setting the selection by message makes the control send no notification, so the event is
      // raised by hand.
      emit({NativeEventType::kSelectionChange, id, next, 0, 0});
      return true;
    }
    return false;
  }

 private:
  static bool ensureCanvasClass() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // The class is registered once per module and shared by later dialogs.
    if (GetClassInfoExW(moduleInstance(), kCanvasClass, &existing)) return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32NativeDialog::canvasProcedure;
    windowClass.hInstance = moduleInstance();
    windowClass.lpszClassName = kCanvasClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  void createControls() {
    // The track bar, progress bar and tab classes must be registered before a window of them can
    // be created; the static does it once.
    static const bool commonControls = [] {
      INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX),
                                ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
      return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)commonControls;
    ensureCanvasClass();
    // The template's font reaches the dialog but not controls made by hand, so it is handed to
    // each below.
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    for (const NativeControl& c : description_.controls) {
      // Labels, frames and separators keep this class and differ by style alone.
      LPCWSTR className = L"STATIC";
      DWORD style = WS_CHILD | WS_VISIBLE;
      DWORD exStyle = 0;
      switch (c.kind) {
        case NativeControlKind::kPushButton:
          className = L"BUTTON";
          style |= BS_PUSHBUTTON;
          break;
        case NativeControlKind::kDefaultPushButton:
          className = L"BUTTON";
          style |= BS_DEFPUSHBUTTON;
          break;
        case NativeControlKind::kRadioButton:
          className = L"BUTTON";
          // The system clears the other radio buttons of a group itself; kNativeStyleGroup marks
          // where a group starts.
          style |= BS_AUTORADIOBUTTON;
          break;
        case NativeControlKind::kCheckBox:
          className = L"BUTTON";
          style |= BS_AUTOCHECKBOX;
          break;
        // Label texts are shown as they are: an "&" in them is no mnemonic.
        case NativeControlKind::kLabel:
          style |= SS_LEFT | SS_NOPREFIX;
          break;
        case NativeControlKind::kCentredLabel:
          style |= SS_CENTER | SS_NOPREFIX;
          break;
        case NativeControlKind::kRightLabel:
          style |= SS_RIGHT | SS_NOPREFIX;
          break;
        case NativeControlKind::kDropDownList:
          className = L"COMBOBOX";
          style |= CBS_DROPDOWNLIST;
          break;
        case NativeControlKind::kTrackBar:
          className = TRACKBAR_CLASSW;
          style |= TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM;
          break;
        case NativeControlKind::kProgressBar:
          className = PROGRESS_CLASSW;
          break;
        case NativeControlKind::kEtchedFrame:
          style |= SS_ETCHEDFRAME;
          break;
        case NativeControlKind::kGrayFrame:
          style |= SS_GRAYFRAME;
          break;
        case NativeControlKind::kBlackFrame:
          style |= SS_BLACKFRAME;
          break;
        case NativeControlKind::kGroupBox:
          className = L"BUTTON";
          style |= BS_GROUPBOX;
          break;
        case NativeControlKind::kSeparator:
          style |= SS_ETCHEDHORZ;
          break;
        case NativeControlKind::kTabStrip:
          className = WC_TABCONTROLW;
          // Keeps the strip from painting over pages and controls that lie on top of it.
          style |= WS_CLIPSIBLINGS;
          break;
        case NativeControlKind::kCanvas:
          className = kCanvasClass;
          break;
      }
      if (c.style & kNativeStyleTabStop) style |= WS_TABSTOP;
      if (c.style & kNativeStyleGroup) style |= WS_GROUP;
      if (c.style & kNativeStyleVerticalScroll) style |= WS_VSCROLL;
      if (c.style & kNativeStyleSunken) exStyle |= WS_EX_CLIENTEDGE;
      // Controls created earlier lie above later ones; clipping keeps the canvas off them.
      if (c.style & kNativeStyleUnderEarlier) style |= WS_CLIPSIBLINGS;
      // Edges are converted rather than sizes, so controls that touch in dialog units touch in
      // pixels. With base width 7, x 10 and width 25 become 18 to 61, which is 43 pixels, where
      // the width alone would round to 44.
      RECT r{c.x, c.y, c.x + c.width, c.y + c.height};
      toPixels(r);
      const HWND control =
          CreateWindowExW(exStyle, className, win32::toWide(c.text).c_str(), style, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id < 0 ? 0xFFFF : c.id)),
                          moduleInstance(), nullptr);
      // A control that could not be created is left out, and later calls for its id do nothing.
      if (!control) continue;
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      // A negative id marks a control nobody addresses, so it is shown but not remembered.
      if (c.id >= 0) {
        Control& entry = controls_[c.id];
        entry.window = control;
        entry.kind = c.kind;
        entry.shown.text = c.text;
      }
    }
  }

  // Brings a control to a state. What the user can change is compared with the control itself, the
  // rest with the last state applied. Called with quiet_ set, so the notifications raised here are
  // not reported.
  void apply(Control& c, const NativeControlState& s) {
    const NativeControlState& old = c.shown;
    const bool all = !c.everSet;
    const HWND w = c.window;
    switch (c.kind) {
      case NativeControlKind::kDropDownList:
        // Refilling loses the selection and flickers, so it is done only when the items differ.
        if (all || s.items != old.items) {
          SendMessageW(w, CB_RESETCONTENT, 0, 0);
          for (const std::string& item : s.items)
            SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::toWide(item).c_str()));
        }
        {
          // The index wins; a negative one falls back to the item equal to the text. If there is
          // none, -1 leaves the list without a selection.
          int wanted = s.selection;
          if (wanted < 0 && !s.text.empty())
            wanted = static_cast<int>(
                SendMessageW(w, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(win32::toWide(s.text).c_str())));
          if (SendMessageW(w, CB_GETCURSEL, 0, 0) != wanted)
            SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0);
        }
        break;
      case NativeControlKind::kTabStrip:
        if (all || s.items != old.items) {
          SendMessageW(w, TCM_DELETEALLITEMS, 0, 0);
          for (std::size_t i = 0; i < s.items.size(); ++i) {
            // A named, writable copy, because the item structure takes a pointer to non-const text
            // that must live through the call.
            std::wstring title = win32::toWide(s.items[i]);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = title.data();
            SendMessageW(w, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
          }
        }
        // A negative selection leaves the current tab as it is.
        if (s.selection >= 0 && SendMessageW(w, TCM_GETCURSEL, 0, 0) != s.selection)
          SendMessageW(w, TCM_SETCURSEL, static_cast<WPARAM>(s.selection), 0);
        break;
      case NativeControlKind::kTrackBar:
        if (all || s.rangeMin != old.rangeMin || s.rangeMax != old.rangeMax) {
          // The first call asks for no redraw and the second does, so a new range is painted once.
          SendMessageW(w, TBM_SETRANGEMIN, FALSE, s.rangeMin);
          SendMessageW(w, TBM_SETRANGEMAX, TRUE, s.rangeMax);
        }
        if (all || s.tickFrequency != old.tickFrequency)
          SendMessageW(w, TBM_SETTICFREQ,
                       static_cast<WPARAM>(s.tickFrequency > 0 ? s.tickFrequency : 1), 0);
        // Compared with the live position, which the user may have dragged since the last state.
        if (SendMessageW(w, TBM_GETPOS, 0, 0) != s.position)
          SendMessageW(w, TBM_SETPOS, TRUE, s.position);
        break;
      case NativeControlKind::kProgressBar:
        if (all || s.rangeMin != old.rangeMin || s.rangeMax != old.rangeMax)
          SendMessageW(w, PBM_SETRANGE32, static_cast<WPARAM>(s.rangeMin), s.rangeMax);
        // The user cannot move a progress bar, so the last state is enough to compare with.
        if (all || s.position != old.position)
          SendMessageW(w, PBM_SETPOS, static_cast<WPARAM>(s.position), 0);
        break;
      case NativeControlKind::kRadioButton:
      case NativeControlKind::kCheckBox:
        if ((SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED) != s.checked)
          SendMessageW(w, BM_SETCHECK, s.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        // Radio buttons and check boxes have a text as well, set in the common branch.
        [[fallthrough]];
      default:
        if (c.kind != NativeControlKind::kCanvas && (all || s.text != old.text))
          SetWindowTextW(w, win32::toWide(s.text).c_str());
        break;
    }
    if (all || s.enabled != old.enabled) EnableWindow(w, s.enabled ? TRUE : FALSE);
    // Shown without activation, so the focus stays where it is.
    if (all || s.visible != old.visible) ShowWindow(w, s.visible ? SW_SHOWNA : SW_HIDE);
    // Acts when the wish for focus is new; repeating the same state does not pull the focus back
    // from where the user went. It comes after enabling and showing, since a hidden or disabled
    // control cannot take it.
    if (s.focused && (all || !old.focused)) {
      // Through the dialog, so default-button highlighting follows the focus.
      HWND top = GetAncestor(window_, GA_ROOT);
      SendMessageW(top ? top : window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w), TRUE);
    }
  }

  NativeDialogDescription description_;
  EventHandler handler_;
  HWND window_ = nullptr;
  // Set only when this dialog did the disabling, so the destructor undoes just its own.
  HWND disabledOwner_ = nullptr;
  std::map<int, Control> controls_;
  bool ready_ = false;
  // True while setState applies a state; emit then drops what the controls report.
  bool quiet_ = false;
};

// An owner must be a visible top-level window; a hidden or message-only host window cannot
// own a dialog the user is meant to see.
HWND usableOwner(WindowHandle owner) {
  HWND window = static_cast<HWND>(owner);
  if (!window || !IsWindow(window)) return nullptr;
  // A control or page passed as owner stands for its top-level window. Without a usable one the
  // dialog is created unowned.
  window = GetAncestor(window, GA_ROOT);
  return window && IsWindowVisible(window) ? window : nullptr;
}

bool switchTab(HWND root, int step) {
  // The slot holds our pointer in our own dialogs only, so dispatchOne checks that the root is in
  // openDialogs before calling.
  auto* dialog = reinterpret_cast<Win32NativeDialog*>(GetWindowLongPtrW(root, DWLP_USER));
  return dialog && dialog->switchTab(step);
}

void deliverEvents() {
  auto& pending = pendingEvents();
  // The queue is looked at afresh each round, as a handler may add events, destroy dialogs or run
  // a loop that delivers the rest itself.
  while (!pending.empty()) {
    const PendingEvent next = pending.front();
    // Copied and removed before the handler runs; a nested delivery would otherwise repeat this
    // event.
    pending.pop_front();
    next.dialog->deliver(next.event);
  }
}

}  // namespace

bool nativeDialogsAvailable() { return true; }

// Answers nullptr when the window cannot be created. `modal` disables the owner but does not wait;
// waiting is the caller's part, through show and runUntil.
std::unique_ptr<NativeDialog> createNativeDialog(const NativeDialogDescription& description,
                                                 WindowHandle owner, bool modal,
                                                 NativeDialog::EventHandler handler) {
  auto dialog = std::make_unique<Win32NativeDialog>(description, std::move(handler));
  if (!dialog->create(usableOwner(owner), false, modal)) return nullptr;
  return dialog;
}

// The parent must be a dialog made here, because it is cast to our class below. The page starts
// hidden.
std::unique_ptr<NativeDialog> createChildDialog(NativeDialog& parent,
                                                const NativeDialogDescription& description, int x,
                                                int y, NativeDialog::EventHandler handler) {
  const HWND parentWindow = static_cast<HWND>(parent.window());
  auto dialog = std::make_unique<Win32NativeDialog>(description, std::move(handler));
  if (!dialog->create(parentWindow, true, false)) return nullptr;
  RECT r{x, y, 0, 0};
  // The place is given in the parent's dialog units, whose scale may differ from the page's own.
  static_cast<Win32NativeDialog&>(parent).toPixels(r);
  SetWindowPos(static_cast<HWND>(dialog->window()), HWND_TOP, r.left, r.top, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
  return dialog;
}

// Handles what is waiting and returns without blocking, so long work can keep its dialogs alive.
void pumpNativeMessages() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again so that the application's own loop sees the quit too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    dispatchOne(msg);
  }
}

void nativeBeep() { MessageBeep(MB_OK); }

NativeColour nativeFaceColour() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  return {GetRValue(face), GetGValue(face), GetBValue(face)};
}

// Holds until the mouse moves on and a window sets its own cursor.
void setNativeCursor(NativeCursor cursor) { SetCursor(loadCursor(cursor)); }

// The canvases here are painted at one device pixel per layout pixel, where the painters' own
// font is exact.
NativeTextCell nativeTextCell(const std::string&, int, int, int) { return {}; }

}  // namespace platform
