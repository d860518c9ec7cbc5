// Native dialogs built from a neutral description: a window with real controls laid out in
// dialog units, whose state the caller sets and whose user events come back through a
// callback. Only Windows has them; elsewhere nativeDialogsAvailable() is false and nothing is
// created, so a caller falls back to its headless path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"

namespace platform {

enum class NativeControlKind {
  kPushButton,
  kDefaultPushButton,
  kRadioButton,  // toggles itself and clears the other radio buttons of its group
  kCheckBox,     // toggles itself
  kLabel,
  kCentredLabel,
  kRightLabel,
  kDropDownList,
  kTrackBar,
  kProgressBar,
  kEtchedFrame,
  kGrayFrame,
  kBlackFrame,
  kGroupBox,
  kSeparator,
  kTabStrip,  // tabs from the state's items; selection is the active tab
  // A surface showing the caller's pixels (setPixels) and reporting the mouse in its pixel
  // coordinates. Pictures, icons and picture buttons are canvases the caller paints.
  kCanvas,
};

enum NativeControlStyle : uint32_t {
  kNativeStyleNone = 0,
  kNativeStyleTabStop = 1u << 0,
  kNativeStyleGroup = 1u << 1,  // first control of a group (radio buttons, tab order)
  kNativeStyleVerticalScroll = 1u << 2,
  kNativeStyleSunken = 1u << 3,  // a sunken client edge around a canvas
  // A canvas under other controls: the controls described before it lie above it and keep
  // their pixels (it must not be used where a frame encloses the canvas).
  kNativeStyleUnderEarlier = 1u << 4,
};

struct NativeControl {
  int id = -1;  // -1: a control nobody addresses
  NativeControlKind kind = NativeControlKind::kLabel;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units of the description's font
  std::string text;                         // UTF-8
  uint32_t style = kNativeStyleNone;
};

struct NativeDialogDescription {
  std::string caption;        // UTF-8
  int width = 0, height = 0;  // dialog units
  std::string fontName;
  int fontSize = 8;  // points
  // Pixels per 4 horizontal and 8 vertical dialog units. 0: the font's own average character
  // cell, as the system lays dialogs out. Fixed units give the exact pixel layout a caller
  // computed beforehand (its drawings then fit their controls whatever font is substituted).
  int baseUnitX = 0, baseUnitY = 0;
  std::vector<NativeControl> controls;
};

// What a control shows; setState changes only the fields that differ from the last call.
struct NativeControlState {
  std::string text;  // UTF-8; drop-down lists select the item equal to it when selection is -1
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  std::vector<std::string> items;  // drop-down lists and tab strips
  int selection = -1;
  int rangeMin = 0, rangeMax = 100, position = 0, tickFrequency = 1;  // track and progress bars
  bool focused = false;  // taking the keyboard focus when it turns true
};

enum class NativeEventType {
  kCommand,          // a button was pressed; control is its id (1 Enter, 2 Esc)
  kTrackBar,         // value: the new position
  kSelectionChange,  // a drop-down list or tab strip; value: the new selection
  kFocusLost,        // a control lost the keyboard focus
  kMouseDown,        // on a canvas: x, y in its pixels; value 0 left, 1 right button
  kMouseMove,
  kMouseUp,
  kTimer,  // control: the timer id
  kClose,  // the window's close box or Alt+F4
  // The window moved to a display of another density: canvases want painting again at the new
  // scaleFactor().
  kScaleChange,
};

struct NativeEvent {
  NativeEventType type = NativeEventType::kCommand;
  int control = 0;
  int value = 0;
  int x = 0, y = 0;
};

enum class NativeCursor : int {
  kArrow,
  kWait,
  kHand,
  kCross,
  kSizeNwse,
  kSizeNesw,
  kSizeNs,
  kSizeWe,
  kSizeAll
};

// A cursor resource of the module that holds the platform layer, by its resource id (1 to
// 65535); where the module has no such cursor, the arrow shows.
constexpr int kModuleCursorBase = 0x10000;
[[nodiscard]] constexpr NativeCursor moduleCursor(int resourceId) {
  return static_cast<NativeCursor>(kModuleCursorBase + resourceId);
}
// The resource id of a module cursor; 0 for the system's shapes.
[[nodiscard]] constexpr int moduleCursorId(NativeCursor cursor) {
  const int value = static_cast<int>(cursor);
  return value > kModuleCursorBase && value <= kModuleCursorBase + 0xFFFF
             ? value - kModuleCursorBase
             : 0;
}

struct NativeMenuItem {
  int command = 0;  // 0: separator
  std::string text;
};

class NativeDialog {
 public:
  // Events arrive on the thread that created the dialog, from inside its message handling;
  // the handler may open further dialogs and run their loops.
  using EventHandler = std::function<void(const NativeEvent&)>;

  virtual ~NativeDialog() = default;

  [[nodiscard]] virtual WindowHandle window() const = 0;
  virtual void show(bool visible) = 0;
  // Changed fields only; unknown ids are ignored.
  virtual void setState(int controlId, const NativeControlState& state) = 0;
  // The state the user can change directly, as the control has it now.
  [[nodiscard]] virtual bool checked(int controlId) const = 0;
  // Width and height of a control in pixels (0, 0 when unknown).
  [[nodiscard]] virtual std::pair<int, int> controlSize(int controlId) const = 0;
  // Device pixels per layout pixel of the display the window is on (1 where the platform
  // lays dialogs out in device pixels).
  [[nodiscard]] virtual int scaleFactor() const = 0;
  // Pixels of a canvas: `width` x `height` 24-bit pixels in blue, green, red order, top row
  // first, rows `stride` bytes apart, `scale` of them per layout pixel (scaleFactor() for a
  // picture painted at the display's density, 1 for one of layout pixels, which the window
  // enlarges). Copied; drawn at the canvas's top-left corner.
  virtual void setPixels(int controlId, int width, int height, const uint8_t* bgr, int stride,
                         int scale) = 0;
  virtual void setCanvasCursor(int controlId, NativeCursor cursor) = 0;
  // A pop-up menu at a canvas point; the chosen command, 0 when dismissed.
  [[nodiscard]] virtual int popupMenu(int canvasId, int x, int y,
                                      const std::vector<NativeMenuItem>& items) = 0;
  // Timers report kTimer events until killed; setting an id again restarts it.
  virtual void setTimer(int timerId, int periodMs) = 0;
  virtual void killTimer(int timerId) = 0;
  // Processes the thread's messages until done() answers true (checked after each message)
  // or the window is gone.
  virtual void runUntil(const std::function<bool()>& done) = 0;
};

// True where native dialogs can be shown (Windows); false elsewhere.
[[nodiscard]] bool nativeDialogsAvailable();

// A top-level dialog, hidden until show(true). A modal one disables its owner until it is
// destroyed. nullptr when native dialogs are unavailable or creation failed.
[[nodiscard]] std::unique_ptr<NativeDialog> createNativeDialog(
    const NativeDialogDescription& description, WindowHandle owner, bool modal,
    NativeDialog::EventHandler handler);
// A dialog inside another (a property page): placed at x, y in the parent's dialog units,
// hidden until show(true), with its own control ids and events.
[[nodiscard]] std::unique_ptr<NativeDialog> createChildDialog(
    NativeDialog& parent, const NativeDialogDescription& description, int x, int y,
    NativeDialog::EventHandler handler);

// Dispatches every pending message of the thread, keyboard navigation of our dialogs
// included; what a long operation calls between its steps.
void pumpNativeMessages();
void nativeBeep();
// The colour of dialog faces, for pixels that sit on one.
struct NativeColour {
  uint8_t red = 212, green = 208, blue = 200;
};
[[nodiscard]] NativeColour nativeFaceColour();
// The shape of the mouse pointer until it next moves.
void setNativeCursor(NativeCursor cursor);

// One character (UTF-8) set by the window system in its dialogs' face at device resolution, on
// a cell of `width` x `height` device pixels: centred across, its baseline `baseline` pixels
// from the top, its digits seven tenths of the cell tall. Coverage 0 (none) to 255 (full ink)
// per pixel, rows top first. Empty where the platform leaves the text of canvases to their
// painters' own font.
struct NativeTextCell {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};
[[nodiscard]] NativeTextCell nativeTextCell(const std::string& character, int width, int height,
                                            int baseline);

}  // namespace platform
