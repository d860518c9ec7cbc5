// Native dialogs on POSIX: GTK 3 windows when a display is named and the toolkit opens it,
// otherwise none, and the callers keep their headless dialogs.
//
// Each dialog is a window with a fixed layout whose controls sit at the description's dialog
// units mapped to pixels; a property page is a fixed layout placed inside its parent's. Every
// dialog also owns a window of the platform layer: its handle is what callers see, its timers
// are the dialog's timers, and its enabled state is the dialog's sensitivity. User events are
// queued and handed to the handlers from the message loops, never from inside a GTK signal, so a
// handler may open further dialogs and run their loops.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/module_resources.h"
#include "platform/native_dialog.h"
#include "platform/picture_files.h"
#include "platform/posix/gtk_api.h"

namespace platform {
namespace {

using internal::GtkApi;

constexpr NativeColour kFace{};
// The faces the dialogs fall back on after their template's, in the order they are tried.
constexpr std::array<const char*, 3> kFallbackFaces = {"Liberation Sans", "DejaVu Sans Condensed",
                                                       "sans-serif"};
// How long the loops wait for a platform message before looking at the toolkit again.
constexpr uint32_t kLoopSliceMs = 10;

class GtkNativeDialog;

// The fallback faces as a list of CSS (quoted) or of a font description.
std::string fallbackFaces(bool quoted) {
  std::string list;
  for (const char* face : kFallbackFaces) {
    if (!list.empty()) list += quoted ? ", " : ",";
    const bool generic = std::strcmp(face, "sans-serif") == 0;
    list += quoted && !generic ? "\"" + std::string(face) + "\"" : std::string(face);
  }
  return list;
}

// Integer division truncates towards zero, so half the denominator is added to the magnitude first
// and the sign put back afterwards. 42 / 4 is 10.5 and gives (42 + 2) / 4 = 11; -42 / 4 gives -11.
// The half is exact because the callers divide by 4 and 8; the denominator must be positive.
int rounded(int numerator, int denominator) {
  return numerator >= 0 ? (numerator + denominator / 2) / denominator
                        : -((-numerator + denominator / 2) / denominator);
}

// An event waiting for a message loop. The dialog pointer is plain and owns nothing: it stays
// valid because the dialog's destructor takes its own entries out of the queue.
struct PendingEvent {
  GtkNativeDialog* dialog;
  NativeEvent event;
};

// One queue for all dialogs, so events reach the handlers in the order they happened, even across
// a dialog and its pages.
std::deque<PendingEvent>& pendingEvents() {
  static std::deque<PendingEvent> events;
  return events;
}

// The dialogs and pages whose creation succeeded. Each enters at the end of its creation and
// leaves in its destructor, so whatever is found here can be dereferenced. Handle lookup, focus
// tracking and the loops' survival checks all depend on that.
std::vector<GtkNativeDialog*>& liveDialogs() {
  static std::vector<GtkNativeDialog*> dialogs;
  return dialogs;
}

// Compares addresses without touching the object, so it may be asked about a pointer whose dialog
// has been destroyed, and about nullptr, which is not in the list.
bool alive(const GtkNativeDialog* dialog) {
  const auto& dialogs = liveDialogs();
  return std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end();
}

// The description's '&' marks a mnemonic and "&&" a literal ampersand; GTK marks with '_'. An
// '&' before a space marks nothing and stays as written ("black & white").
std::string mnemonicText(const std::string& text) {
  // "&Save_as" becomes "_Save__as": the marker turns into GTK's, and the real underscore is
  // doubled so that it isn't taken for a second marker. "A && B" becomes "A & B".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] != ' ') {
      out += text[i + 1] == '&' ? '&' : '_';
      // The second half of "&&" has been dealt with; left in place, it would be read as a marker
      // for the character after it.
      if (text[i + 1] == '&') ++i;
    } else {
      // Also reached by an '&' at the very end of the text, which has no character to mark.
      out += c;
    }
  }
  return out;
}

// The same reading of '&' for places that show text literally, such as menu entries, tab labels
// and frame titles: the marker is dropped and nothing is underlined. "&File" gives "File", "A &&
// B" gives "A & B", and an underscore passes through unchanged.
std::string plainText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != ' ') ++i;
    out += text[i];
  }
  return out;
}

// CSS cursor names, as gdk_cursor_new_from_name() takes them. nullptr stands for the plain arrow:
// the window is then given no cursor of its own and shows the one it inherits.
const char* cursorName(NativeCursor cursor) {
  switch (cursor) {
    case NativeCursor::kArrow:
      return nullptr;
    case NativeCursor::kWait:
      return "wait";
    case NativeCursor::kHand:
      return "pointer";
    case NativeCursor::kCross:
      return "crosshair";
    case NativeCursor::kSizeNwse:
      return "nwse-resize";
    case NativeCursor::kSizeNesw:
      return "nesw-resize";
    case NativeCursor::kSizeNs:
      return "ns-resize";
    case NativeCursor::kSizeWe:
      return "ew-resize";
    case NativeCursor::kSizeAll:
      return "move";
  }
  return nullptr;
}

// A cursor of the module's compiled-in cursor files; nullptr when there is none. Made once per
// id and kept for the life of the process, as the display keeps its cursors.
GdkCursor* moduleCursorShape(const GtkApi& gtk, int resourceId) {
  static std::map<int, GdkCursor*> made;
  if (const auto it = made.find(resourceId); it != made.end()) return it->second;
  // The entry is made before decoding and starts as nullptr, so a cursor that is missing or can't
  // be decoded is remembered as such and not decoded again. The reference stays good because map
  // entries don't move.
  GdkCursor*& shape = made[resourceId];
  const ModuleCursorPicture picture =
      decodeCursorFile(embeddedResource(ModuleResourceType::kCursor, resourceId));
  if (picture.empty()) return shape;
  cairo_surface_t* surface =
      gtk.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
  // Cairo wants a flush before its pixels are written directly and a dirty mark afterwards;
  // without them it may work from stale contents. The data pointer is null when the surface could
  // not be created, and the shape then stays nullptr.
  gtk.cairo_surface_flush(surface);
  unsigned char* data = gtk.cairo_image_surface_get_data(surface);
  const int rowBytes = gtk.cairo_image_surface_get_stride(surface);
  if (data) {
    for (int y = 0; y < picture.height; ++y) {
      // Rows are stepped by the surface's stride, which cairo chooses and which may be larger than
      // width * 4.
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * rowBytes);
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        // Premultiplied, as the surface format wants.
        const auto scaled = [a = p[3]](uint8_t c) { return uint32_t{c} * a / 255; };
        // One native-endian word per pixel, alpha in the top byte, then red, green and blue. With
        // alpha 128 a channel of 200 is stored as 200 * 128 / 255 = 100.
        row[x] = uint32_t{p[3]} << 24 | scaled(p[0]) << 16 | scaled(p[1]) << 8 | scaled(p[2]);
      }
    }
    gtk.cairo_surface_mark_dirty(surface);
    shape = gtk.gdk_cursor_new_from_surface(gtk.gdk_display_get_default(), surface, picture.hotX,
                                            picture.hotY);
  }
  gtk.cairo_surface_destroy(surface);
  return shape;
}

// Works on the GDK window, which a widget has once it is realized. Before that the request is
// dropped, not remembered, so a cursor set on a dialog that has not been shown yet has no effect.
void setWindowCursor(const GtkApi& gtk, GtkWidget* widget, NativeCursor cursor) {
  GdkWindow* window = widget ? gtk.gtk_widget_get_window(widget) : nullptr;
  if (!window) return;
  if (const int id = moduleCursorId(cursor)) {
    // No unref on this path: the shape belongs to the cache in moduleCursorShape() and will be
    // handed out again.
    gtk.gdk_window_set_cursor(window, moduleCursorShape(gtk, id));
    return;
  }
  const char* name = cursorName(cursor);
  GdkCursor* shape =
      name ? gtk.gdk_cursor_new_from_name(gtk.gdk_display_get_default(), name) : nullptr;
  gtk.gdk_window_set_cursor(window, shape);
  // The GDK window holds its own reference to the cursor, so the one from the creation is given
  // back here.
  if (shape) gtk.g_object_unref(shape);
}

// Half the width the theme draws a track bar's knob at (a horizontal scale with marks below,
// as the dialogs' are), in CSS pixels, which follow the display's scale.
int knobHalfWidth(const GtkApi& gtk) {
  GtkWidget* scale = gtk.gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
  (gtk.g_object_ref_sink)(scale);
  gtk.gtk_scale_add_mark(reinterpret_cast<GtkScale*>(scale), 0, GTK_POS_BOTTOM, nullptr);
  GtkWidgetPath* path = gtk.gtk_widget_path_copy(gtk.gtk_widget_get_path(scale));
  for (const char* node : {"contents", "trough", "slider"}) {
    gtk.gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk.gtk_widget_path_iter_set_object_name(path, -1, node);
  }
  GtkStyleContext* style = gtk.gtk_style_context_new();
  gtk.gtk_style_context_set_path(style, path);
  int width = 0;
  GtkBorder border{}, padding{};
  gtk.gtk_style_context_get(style, GTK_STATE_FLAG_NORMAL, "min-width", &width, nullptr);
  gtk.gtk_style_context_get_border(style, GTK_STATE_FLAG_NORMAL, &border);
  gtk.gtk_style_context_get_padding(style, GTK_STATE_FLAG_NORMAL, &padding);
  gtk.g_object_unref(style);
  gtk.gtk_widget_path_free(path);
  gtk.gtk_widget_destroy(scale);
  gtk.g_object_unref(scale);
  const int drawn = width + border.left + border.right + padding.left + padding.right;
  return std::max(drawn, 0) / 2 + std::max(drawn, 0) % 2;
}

// Compact metrics so that controls laid out in dialog units keep their sizes, and the dialog
// face of the other platform, which the callers' pictures are painted on.
void installStyle(const GtkApi& gtk, const NativeDialogDescription& d) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  char face[64];
  std::snprintf(face, sizeof face, "rgb(%d,%d,%d)", kFace.red, kFace.green, kFace.blue);
  const std::string family =
      (d.fontName.empty() ? std::string() : "\"" + d.fontName + "\", ") + fallbackFaces(true);
  const std::string css =
      ".quen-dialog { background-color: " + std::string(face) +
      "; }\n"
      ".quen-dialog, .quen-dialog * { font-family: " +
      family + "; font-size: " + std::to_string(d.fontSize > 0 ? d.fontSize : 8) +
      "pt; }\n"
      ".quen-dialog button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
      ".quen-dialog combobox button { padding: 0 4px; min-height: 0; }\n"
      ".quen-dialog checkbutton, .quen-dialog radiobutton { padding: 0; min-height: 0; }\n"
      ".quen-dialog notebook tab { padding: 1px 6px; min-height: 0; }\n"
      ".quen-dialog notebook > stack { background-color: " +
      std::string(face) +
      "; }\n"
      // The theme lets the knob hang over the ends of its groove by half its width; padding of
      // that half, measured from the theme, keeps it inside the control as a track bar's thumb
      // stays, so it never covers the label beside the control, whatever the theme or the
      // display's scale (CSS pixels follow it).
      ".quen-dialog scale { padding: 0 " +
      std::to_string(knobHalfWidth(gtk)) +
      "px; min-height: 0; }\n"
      ".quen-dialog progressbar trough, .quen-dialog progressbar progress "
      "{ min-height: 6px; }\n"
      ".quen-dialog frame.quen-black > border { border-color: black; }\n";
  GtkCssProvider* provider = gtk.gtk_css_provider_new();
  gtk.gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk.gtk_style_context_add_provider_for_screen(gtk.gdk_screen_get_default(),
                                                reinterpret_cast<GtkStyleProvider*>(provider),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk.g_object_unref(provider);
}

// The layout a dialog's controls sit in: a fixed layout that asks for exactly the size the
// description gives it, whatever its children would like. A plain fixed layout grows to hold
// each child's preferred size, and a wrapping label prefers the height of its text broken at
// every word, so the dialogs came out taller than their templates. The children still get their
// own sizes; what overflows is clipped by the window, as controls are on the other platform.
void askNothing(GtkWidget*, gint* minimum, gint* natural) { *minimum = *natural = 0; }

// Runs once, when GObject sets up the class. With the preferred sizes replaced by zero, the size
// request set on each layout is all that counts: GTK takes the larger of the request and the
// widget's own minimum.
void dialogLayoutClassInit(gpointer layoutClass, gpointer) {
  auto* widgetClass = static_cast<GtkWidgetClass*>(layoutClass);
  widgetClass->get_preferred_width = askNothing;
  widgetClass->get_preferred_height = askNothing;
}

GtkWidget* newDialogLayout(const GtkApi& gtk) {
  // A type name can be registered once per process, hence the static. Instance and class sizes are
  // those of GtkFixed, because the derived type adds no data; it differs from its parent in the
  // two overridden functions alone.
  static const GType type = gtk.g_type_register_static_simple(
      gtk.gtk_fixed_get_type(), "QuenDialogLayout", sizeof(GtkFixedClass), dialogLayoutClassInit,
      sizeof(GtkFixed), nullptr, GTypeFlags(0));
  return static_cast<GtkWidget*>(gtk.g_object_new(type, nullptr));
}

// One control of a dialog. Its address is handed to GTK as signal data, so it must stay put for as
// long as the widget can emit; for that reason each one is allocated separately and the map holds
// pointers.
struct Control {
  GtkNativeDialog* dialog = nullptr;
  int id = -1;
  NativeControlKind kind = NativeControlKind::kLabel;
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;  // buttons: the label child is the button's own
  int width = 0, height = 0;   // pixels of the description
  // The state last passed to setState(), not what the user has done since. apply() compares
  // against it to skip work.
  NativeControlState shown;
  // False until the first setState(), which therefore applies every property instead of only the
  // differences.
  bool everSet = false;
  // The canvas picture, owned here; replaced in setPixels() and freed at the latest in the
  // dialog's destructor.
  cairo_surface_t* pixels = nullptr;
  NativeCursor cursor = NativeCursor::kArrow;
};

// Registers no destroy notification, so GTK doesn't manage the data: the caller must keep it alive
// until the widget is destroyed.
void connect(const GtkApi& gtk, GtkWidget* widget, const char* signal, GCallback callback,
             void* data) {
  gtk.g_signal_connect_data(widget, signal, callback, data, nullptr, GConnectFlags(0));
}

class GtkNativeDialog : public NativeDialog {
 public:
  GtkNativeDialog(const GtkApi& gtk, const NativeDialogDescription& description,
                  EventHandler handler)
      : gtk_(gtk), description_(description), handler_(std::move(handler)) {}

  ~GtkNativeDialog() override {
    // Destroying widgets makes GTK emit more signals, focus changes among them. With this cleared
    // first, none of them can queue an event for a dialog that is going away.
    ready_ = false;
    auto& pending = pendingEvents();
    // deliverEvents() follows the raw pointer in each entry, so nothing may stay queued for this
    // dialog. A handler may destroy another dialog while that one still has events waiting.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [this](const PendingEvent& p) { return p.dialog == this; }),
                  pending.end());
    auto& dialogs = liveDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
    // The owner takes input again before the dialog goes, so the focus returns to it.
    if (disabledOwner_) enableWindow(disabledOwner_, true);
    if (handle_) destroyWindow(handle_);
    if (root_) {
      // The widgets go before the Control records they point to. The reference taken at creation
      // keeps root_ a valid pointer even if the parent's layout was destroyed first and took this
      // page's layout with it.
      gtk_.gtk_widget_destroy(root_);
      gtk_.g_object_unref(root_);
    }
    // Safe to free after the layout is gone, as no canvas is left that could draw from these
    // surfaces.
    for (auto& [id, control] : controls_)
      if (control->pixels) gtk_.cairo_surface_destroy(control->pixels);
    if (window_) {
      gtk_.gtk_widget_destroy(window_);
      // The owner's platform window was enabled above; this makes its layout sensitive at once
      // instead of at the next pump, so it can take the focus when it is presented.
      syncSensitivity();
      // The X server hands the input focus of a window that goes to its parent, the root
      // window, and without a window manager nobody gives it back: the owner, enabled again
      // above, takes it itself, so the keyboard reaches it as it did before this window came.
      GtkNativeDialog* owner = dialogOf(owner_);
      if (owner && owner->top_ && owner->top_->window_ &&
          gtk_.gtk_widget_get_visible(owner->top_->window_))
        gtk_.gtk_window_present(asWindow(owner->top_->window_));
    }
  }

  bool createTopLevel(WindowHandle owner, bool modal) {
    if (!createHandle(nullptr)) return false;
    window_ = gtk_.gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_.gtk_window_set_title(asWindow(window_), description_.caption.c_str());
    gtk_.gtk_window_set_resizable(asWindow(window_), FALSE);
    gtk_.gtk_window_set_type_hint(asWindow(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    internal::setModuleWindowIcon(gtk_, asWindow(window_));
    gtk_.gtk_style_context_add_class(gtk_.gtk_widget_get_style_context(window_), "quen-dialog");
    root_ = newDialogLayout(gtk_);
    (gtk_.g_object_ref_sink)(root_);  // parenthesised: glib also defines a macro of that name
    gtk_.gtk_widget_set_size_request(root_, toPixelsX(description_.width),
                                     toPixelsY(description_.height));
    gtk_.gtk_container_add(reinterpret_cast<GtkContainer*>(window_), root_);
    gtk_.gtk_widget_show(root_);
    top_ = this;
    owner_ = owner;
    GtkNativeDialog* ownerDialog = dialogOf(owner);
    if (ownerDialog && ownerDialog->top_->window_) {
      gtk_.gtk_window_set_transient_for(asWindow(window_), asWindow(ownerDialog->top_->window_));
      gtk_.gtk_window_set_position(asWindow(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_.gtk_window_set_position(asWindow(window_), GTK_WIN_POS_CENTER);
    }
    if (modal) {
      gtk_.gtk_window_set_modal(asWindow(window_), TRUE);
      if (owner && isWindowEnabled(owner)) {
        enableWindow(owner, false);
        disabledOwner_ = owner;
      }
    }
    connect(gtk_, window_, "delete-event", G_CALLBACK(&GtkNativeDialog::onDelete), this);
    connect(gtk_, window_, "key-press-event", G_CALLBACK(&GtkNativeDialog::onKey), this);
    connect(gtk_, window_, "set-focus", G_CALLBACK(&GtkNativeDialog::onSetFocus), this);
    connect(gtk_, window_, "notify::scale-factor", G_CALLBACK(&GtkNativeDialog::onScaleFactor),
            this);
    createControls();
    liveDialogs().push_back(this);
    syncSensitivity();
    ready_ = true;
    return true;
  }

  // Creates a page inside the parent's layout. Unlike a top-level layout it is not shown here, so
  // the page stays hidden until show(true). The page keeps the parent's top_ as a plain pointer,
  // so the top-level dialog has to outlive its use.
  bool createChild(GtkNativeDialog& parent, int x, int y) {
    if (!createHandle(parent.handle_)) return false;
    top_ = parent.top_;
    root_ = newDialogLayout(gtk_);
    (gtk_.g_object_ref_sink)(root_);
    gtk_.gtk_widget_set_size_request(root_, toPixelsX(description_.width),
                                     toPixelsY(description_.height));
    // The position is in the parent's dialog units and the size in the page's own; the two
    // descriptions may have different base units.
    gtk_.gtk_fixed_put(reinterpret_cast<GtkFixed*>(parent.root_), root_, parent.toPixelsX(x),
                       parent.toPixelsY(y));
    createControls();
    liveDialogs().push_back(this);
    ready_ = true;
    return true;
  }

  WindowHandle window() const override { return handle_; }

  void show(bool visible) override {
    GtkWidget* widget = window_ ? window_ : root_;
    if (!visible) {
      gtk_.gtk_widget_hide(widget);
      return;
    }
    gtk_.gtk_widget_show(widget);
    // Besides showing the window, this raises it and asks for the focus, also when it was visible
    // already.
    if (window_) gtk_.gtk_window_present(asWindow(window_));
  }

  // An unknown id is ignored. The state is complete, not a set of changes: apply() works out what
  // differs from the last one.
  void setState(int id, const NativeControlState& state) override {
    Control* c = find(id);
    if (!c) return;
    // Changes made here are not the user's: no events while they are applied.
    const bool wasQuiet = quiet_;
    quiet_ = true;
    apply(*c, state);
    quiet_ = wasQuiet;
    // Stored after apply(), which needs the previous state to compare with.
    c->shown = state;
    c->everSet = true;
  }

  // Asks the widget itself, so it sees the user's latest click even while the event for it is
  // still queued. Unknown ids and controls of other kinds count as not checked.
  bool checked(int id) const override {
    const Control* c = find(id);
    return c &&
           (c->kind == NativeControlKind::kRadioButton ||
            c->kind == NativeControlKind::kCheckBox) &&
           gtk_.gtk_toggle_button_get_active(reinterpret_cast<GtkToggleButton*>(c->widget));
  }

  // The size in pixels according to the description. For a drop-down list that is the height with
  // the list open, not the height given to the closed widget.
  std::pair<int, int> controlSize(int id) const override {
    const Control* c = find(id);
    return c ? std::pair<int, int>{c->width, c->height} : std::pair<int, int>{0, 0};
  }

  int scaleFactor() const override {
    GtkWidget* widget = top_ && top_->window_ ? top_->window_ : root_;
    return widget ? std::max(gtk_.gtk_widget_get_scale_factor(widget), 1) : 1;
  }

  void setPixels(int id, int width, int height, const uint8_t* bgr, int stride,
                 int scale) override {
    Control* c = find(id);
    if (!c || c->kind != NativeControlKind::kCanvas) return;
    if (c->pixels) gtk_.cairo_surface_destroy(c->pixels);
    c->pixels = nullptr;
    if (width > 0 && height > 0 && bgr) {
      c->pixels = gtk_.cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      gtk_.cairo_surface_flush(c->pixels);
      unsigned char* data = gtk_.cairo_image_surface_get_data(c->pixels);
      const int rowBytes = gtk_.cairo_image_surface_get_stride(c->pixels);
      if (data) {
        for (int row = 0; row < height; ++row) {
          const uint8_t* from = bgr + static_cast<std::ptrdiff_t>(row) * stride;
          auto* to =
              reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * rowBytes);
          for (int column = 0; column < width; ++column, from += 3)
            to[column] = (uint32_t{from[2]} << 16) | (uint32_t{from[1]} << 8) | from[0];
        }
      }
      gtk_.cairo_surface_mark_dirty(c->pixels);
      // Pixels painted at the display's density are shown one to one, not enlarged again.
      const double deviceScale = scale > 1 ? scale : 1;
      gtk_.cairo_surface_set_device_scale(c->pixels, deviceScale, deviceScale);
    }
    gtk_.gtk_widget_queue_draw(c->widget);
  }

  void setCanvasCursor(int id, NativeCursor cursor) override {
    Control* c = find(id);
    if (!c) return;
    c->cursor = cursor;
    // The shape goes on the top-level window, because a canvas has no visible window of its own to
    // carry it. onLeave() puts the arrow back.
    if (top_ && top_->window_) setWindowCursor(gtk_, top_->window_, cursor);
  }

  // Shows the menu at a point of the canvas and returns when it has closed, with the chosen
  // command or 0 for none. Command 0 marks a separator, so it can't be confused with a choice.
  // Only GTK is served meanwhile: platform messages and queued events wait until the dialog's own
  // loop runs again.
  int popupMenu(int canvasId, int x, int y, const std::vector<NativeMenuItem>& items) override {
    Control* c = find(canvasId);
    if (!c || items.empty() || !top_ || !top_->window_) return 0;
    struct Choice {
      int command = 0;
      bool done = false;
    } choice;
    struct Entry {
      Choice* choice;
      int command;
    };
    std::vector<Entry> entries;
    // Required, not an optimisation: each entry's address is given to GTK as signal data, and a
    // growing vector would move the earlier entries.
    entries.reserve(items.size());
    GtkWidget* menu = gtk_.gtk_menu_new();
    (gtk_.g_object_ref_sink)(menu);
    for (const NativeMenuItem& item : items) {
      if (item.command == 0) {
        gtk_.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu),
                                   gtk_.gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_.gtk_menu_item_new_with_label(plainText(item.text).c_str());
      entries.push_back({&choice, item.command});
      connect(gtk_, entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* e = static_cast<Entry*>(data);
                e->choice->command = e->command;
              }),
              &entries.back());
      gtk_.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu), entry);
    }
    connect(gtk_, menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
              static_cast<Choice*>(data)->done = true;
            }),
            &choice);
    gtk_.gtk_widget_show_all(menu);
    int left = x, top = y;
    // The canvas coordinates are turned into those of the top-level window, as that window is what
    // the menu is anchored to.
    gtk_.gtk_widget_translate_coordinates(c->widget, top_->window_, x, y, &left, &top);
    const GdkRectangle at{left, top, 1, 1};
    gtk_.gtk_menu_popup_at_rect(reinterpret_cast<GtkMenu*>(menu),
                                gtk_.gtk_widget_get_window(top_->window_), &at,
                                GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    // The user's choice ends it; a menu that could not take the pointer is gone at once.
    while (!choice.done && gtk_.gtk_widget_get_visible(menu)) gtk_.gtk_main_iteration_do(TRUE);
    // Lets GTK finish what closing the menu set off while the choice and the entries, both on this
    // stack, still exist. The menu is destroyed before returning for the same reason.
    internal::runPendingGtkEvents(gtk_);
    gtk_.gtk_widget_destroy(menu);
    gtk_.g_object_unref(menu);
    return choice.command;
  }

  void setTimer(int timerId, int periodMs) override {
    // Qualified because the member hides the platform function of the same name. The timer runs on
    // the dialog's own handle, and its messages come back through the procedure set in
    // createHandle().
    platform::setTimer(handle_, static_cast<uint32_t>(timerId), static_cast<uint32_t>(periodMs));
  }
  void killTimer(int timerId) override {
    platform::killTimer(handle_, static_cast<uint32_t>(timerId));
  }

  void runUntil(const std::function<bool()>& done) override;

  void deliver(const NativeEvent& event) {
    if (handler_) handler_(event);
  }

  // Window sensitivity follows the platform window's enabled state (a modal dialog disables
  // its owner; a long operation its own window). The layout, not the window, goes insensitive,
  // so that the window can still be moved.
  static void syncSensitivity() {
    // Pages are skipped: they lie inside a top-level layout and go insensitive along with it. The
    // last value is remembered per dialog, so GTK is called only on a change and this can run in
    // every round of a loop.
    for (GtkNativeDialog* dialog : liveDialogs()) {
      if (!dialog->window_) continue;
      const bool enabled = isWindowEnabled(dialog->handle_);
      if (enabled == dialog->sensitive_) continue;
      dialog->sensitive_ = enabled;
      dialog->gtk_.gtk_widget_set_sensitive(dialog->root_, enabled);
    }
  }

  static void setCursorEverywhere(NativeCursor cursor) {
    for (GtkNativeDialog* dialog : liveDialogs())
      if (dialog->window_) setWindowCursor(dialog->gtk_, dialog->window_, cursor);
  }

  // Turns a handle back into a dialog. nullptr covers a null handle, a window that isn't one of
  // ours and a dialog that has already been destroyed, so a stored handle may be looked up late.
  [[nodiscard]] static GtkNativeDialog* dialogOf(WindowHandle handle) {
    if (!handle) return nullptr;
    for (GtkNativeDialog* dialog : liveDialogs())
      if (dialog->handle_ == handle) return dialog;
    return nullptr;
  }

  // Rounded to the nearest pixel, halves away from zero, as the other platform maps dialog
  // units, so both lay a template out on the same pixels.
  [[nodiscard]] int toPixelsX(int units) const {
    return rounded(units * (description_.baseUnitX > 0 ? description_.baseUnitX : 6), 4);
  }
  [[nodiscard]] int toPixelsY(int units) const {
    return rounded(units * (description_.baseUnitY > 0 ? description_.baseUnitY : 13), 8);
  }

 private:
  static GtkWindow* asWindow(GtkWidget* widget) { return reinterpret_cast<GtkWindow*>(widget); }

  // The procedure captures this, so the handle must go before the object does; the destructor sees
  // to that. Timer messages are the only ones it acts on, and they are queued like user input
  // instead of calling the handler from inside the dispatch.
  bool createHandle(WindowHandle parent) {
    handle_ = createWindow(
        "QuenNativeDialog",
        [this](WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
          if (message == kMsgTimer)
            emit({NativeEventType::kTimer, static_cast<int>(wParam), 0, 0, 0});
          return 0;
        },
        parent);
    return handle_ != nullptr;
  }

  Control* find(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.get();
  }

  // The control owning a widget (the widget itself or one of its parts), in any of our dialogs.
  static Control* controlOf(const GtkApi& gtk, GtkWidget* widget) {
    if (!widget) return nullptr;
    for (GtkNativeDialog* dialog : liveDialogs())
      for (auto& [id, control] : dialog->controls_)
        if (control->widget == widget || gtk.gtk_widget_is_ancestor(widget, control->widget))
          return control.get();
    return nullptr;
  }

  // The single gate into the queue. Events are dropped while the dialog is being built or torn
  // down, while setState() is changing widgets, and when there is no handler to receive them.
  void emit(const NativeEvent& event) {
    if (!ready_ || quiet_ || !handler_) return;
    pendingEvents().push_back({this, event});
  }

  static void emitFrom(Control* c, NativeEventType type, int value = 0, int x = 0, int y = 0) {
    c->dialog->emit({type, c->id, value, x, y});
  }

  // The window went to a monitor of another density (or the display's scale changed).
  static void onScaleFactor(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkNativeDialog*>(data)->emit({NativeEventType::kScaleChange, 0, 0, 0, 0});
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkNativeDialog*>(data)->emit({NativeEventType::kClose, 0, 0, 0, 0});
    // TRUE keeps GTK from destroying the window on its own; closing is left to the handler, and
    // the destructor relies on owning the window.
    return TRUE;
  }

  // Esc is Cancel; Enter presses the focused push button, else the dialog's default button,
  // else OK, as the keyboard works in dialogs of the other platform.
  static gboolean onKey(GtkWidget*, GdkEventKey* key, gpointer data) {
    auto* self = static_cast<GtkNativeDialog*>(data);
    if (key->keyval == GDK_KEY_Escape) {
      self->emit({NativeEventType::kCommand, 2, 0, 0, 0});
      return TRUE;
    }
    if (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter) return FALSE;
    const Control* focused =
        controlOf(self->gtk_, self->gtk_.gtk_window_get_focus(asWindow(self->window_)));
    if (focused && (focused->kind == NativeControlKind::kPushButton ||
                    focused->kind == NativeControlKind::kDefaultPushButton))
      return FALSE;
    int command = 1;
    // Looks through the top-level dialog's own controls, not those of its pages. With a default
    // button of id 5, Enter in a check box sends command 5; without one it sends 1. If there are
    // several, the highest id wins, as the map is ordered by id.
    for (const auto& [id, control] : self->controls_)
      if (control->kind == NativeControlKind::kDefaultPushButton) command = id;
    self->emit({NativeEventType::kCommand, command, 0, 0, 0});
    return TRUE;
  }

  // A drop-down list reports losing the focus, wherever the focus goes.
  static void onSetFocus(GtkWindow*, GtkWidget* focus, gpointer data) {
    auto* self = static_cast<GtkNativeDialog*>(data);
    // The control that had the focus is found again by its dialog and id: it may be gone.
    Control* before =
        alive(self->focusedDialog_) ? self->focusedDialog_->find(self->focusedId_) : nullptr;
    Control* now = controlOf(self->gtk_, focus);
    self->focusedDialog_ = now ? now->dialog : nullptr;
    self->focusedId_ = now ? now->id : -1;
    // Focus moving between the parts of one control finds the same record twice and isn't reported
    // as a loss.
    if (before && before != now && before->kind == NativeControlKind::kDropDownList)
      emitFrom(before, NativeEventType::kFocusLost);
  }

  static void onClicked(GtkButton*, gpointer data) {
    emitFrom(static_cast<Control*>(data), NativeEventType::kCommand);
  }

  // A radio button reports being chosen; the one its group clears says nothing.
  static void onToggled(GtkToggleButton* button, gpointer data) {
    auto* c = static_cast<Control*>(data);
    if (c->kind == NativeControlKind::kRadioButton &&
        !c->dialog->gtk_.gtk_toggle_button_get_active(button))
      return;
    emitFrom(c, NativeEventType::kCommand);
  }

  // The value is the index of the chosen item, or -1 when none is active.
  static void onComboChanged(GtkComboBox* combo, gpointer data) {
    auto* c = static_cast<Control*>(data);
    emitFrom(c, NativeEventType::kSelectionChange, c->dialog->gtk_.gtk_combo_box_get_active(combo));
  }

  // GTK keeps the position as a double, and dragging can leave it between two steps; the handler
  // gets the nearest whole number, so 41.6 is reported as 42.
  static void onScaleChanged(GtkRange* range, gpointer data) {
    auto* c = static_cast<Control*>(data);
    emitFrom(c, NativeEventType::kTrackBar,
             static_cast<int>(std::lround(c->dialog->gtk_.gtk_range_get_value(range))));
  }

  // The page number is taken from the signal, as the notebook may still name the old page as
  // current while the signal runs.
  static void onSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
    emitFrom(static_cast<Control*>(data), NativeEventType::kSelectionChange,
             static_cast<int>(page));
  }

  // Fills the whole area with the face colour and then puts the picture at the top left, unscaled.
  // Whatever a smaller picture leaves uncovered shows the face colour, as does a canvas without
  // one.
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* c = static_cast<Control*>(data);
    const GtkApi& gtk = c->dialog->gtk_;
    gtk.cairo_set_source_rgb(cr, kFace.red / 255.0, kFace.green / 255.0, kFace.blue / 255.0);
    gtk.cairo_rectangle(cr, 0, 0, gtk.gtk_widget_get_allocated_width(widget),
                        gtk.gtk_widget_get_allocated_height(widget));
    gtk.cairo_fill(cr);
    if (c->pixels) {
      gtk.cairo_set_source_surface(cr, c->pixels, 0, 0);
      gtk.cairo_paint(cr);
    }
    return FALSE;
  }

  // Left and right buttons only, reported as value 0 and 1; the rest are passed on to GTK.
  // Positions are cut to whole pixels.
  static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* c = static_cast<Control*>(data);
    if (event->button != 1 && event->button != 3) return FALSE;
    // A double click arrives as two presses, as on a window without double-click messages.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    emitFrom(
        c,
        event->type == GDK_BUTTON_PRESS ? NativeEventType::kMouseDown : NativeEventType::kMouseUp,
        event->button == 3 ? 1 : 0, static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    emitFrom(static_cast<Control*>(data), NativeEventType::kMouseMove, 0,
             static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
  }

  // A canvas sets its cursor on the whole top-level window, so without this the shape would stay
  // when the pointer moves on to the neighbouring controls.
  static gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    auto* c = static_cast<Control*>(data);
    if (c->dialog->top_ && c->dialog->top_->window_)
      setWindowCursor(c->dialog->gtk_, c->dialog->top_->window_, NativeCursor::kArrow);
    return FALSE;
  }

  // Creates the widget for one description entry and connects its signals with the Control as
  // data; the caller stores the widget in it and places it. radioGroup carries the latest radio
  // button from one call to the next.
  GtkWidget* makeWidget(const NativeControl& d, Control& c, GtkWidget*& radioGroup) {
    const GtkApi& g = gtk_;
    GtkWidget* w = nullptr;
    const std::string text = mnemonicText(d.text);
    // A radio button with the group style starts a new group, and one without it joins the group
    // of the radio button before it. Other controls leave the group as it is, so a label between
    // two radio buttons doesn't split them.
    if (d.kind != NativeControlKind::kRadioButton || (d.style & kNativeStyleGroup))
      radioGroup = d.kind == NativeControlKind::kRadioButton ? nullptr : radioGroup;
    switch (d.kind) {
      case NativeControlKind::kPushButton:
      case NativeControlKind::kDefaultPushButton:
        w = g.gtk_button_new_with_label(text.c_str());
        g.gtk_button_set_use_underline(reinterpret_cast<GtkButton*>(w), TRUE);
        connect(g, w, "clicked", G_CALLBACK(&GtkNativeDialog::onClicked), &c);
        break;
      case NativeControlKind::kRadioButton:
        w = g.gtk_radio_button_new_with_label_from_widget(
            reinterpret_cast<GtkRadioButton*>(radioGroup), text.c_str());
        g.gtk_button_set_use_underline(reinterpret_cast<GtkButton*>(w), TRUE);
        radioGroup = w;
        connect(g, w, "toggled", G_CALLBACK(&GtkNativeDialog::onToggled), &c);
        break;
      case NativeControlKind::kCheckBox:
        w = g.gtk_check_button_new_with_label(text.c_str());
        g.gtk_button_set_use_underline(reinterpret_cast<GtkButton*>(w), TRUE);
        connect(g, w, "toggled", G_CALLBACK(&GtkNativeDialog::onToggled), &c);
        break;
      case NativeControlKind::kLabel:
      case NativeControlKind::kCentredLabel:
      case NativeControlKind::kRightLabel: {
        w = g.gtk_label_new(nullptr);
        auto* label = reinterpret_cast<GtkLabel*>(w);
        g.gtk_label_set_text_with_mnemonic(label, text.c_str());
        g.gtk_label_set_line_wrap(label, TRUE);
        // A wrapping label would otherwise ask for its whole text on one line, and the window
        // would grow to that width: the label's width is the description's.
        g.gtk_label_set_max_width_chars(label, 1);
        const float align = d.kind == NativeControlKind::kLabel          ? 0.0f
                            : d.kind == NativeControlKind::kCentredLabel ? 0.5f
                                                                         : 1.0f;
        g.gtk_label_set_xalign(label, align);
        g.gtk_label_set_yalign(label, 0.0f);
        g.gtk_label_set_justify(label, d.kind == NativeControlKind::kLabel ? GTK_JUSTIFY_LEFT
                                       : d.kind == NativeControlKind::kCentredLabel
                                           ? GTK_JUSTIFY_CENTER
                                           : GTK_JUSTIFY_RIGHT);
        c.label = w;
        break;
      }
      case NativeControlKind::kDropDownList:
        w = g.gtk_combo_box_text_new();
        connect(g, w, "changed", G_CALLBACK(&GtkNativeDialog::onComboChanged), &c);
        break;
      case NativeControlKind::kTrackBar:
        // The range of 0 to 100 is provisional; the first setState() replaces it.
        w = g.gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        g.gtk_scale_set_draw_value(reinterpret_cast<GtkScale*>(w), FALSE);
        connect(g, w, "value-changed", G_CALLBACK(&GtkNativeDialog::onScaleChanged), &c);
        break;
      case NativeControlKind::kProgressBar:
        w = g.gtk_progress_bar_new();
        break;
      case NativeControlKind::kEtchedFrame:
      case NativeControlKind::kGrayFrame:
      case NativeControlKind::kBlackFrame:
      case NativeControlKind::kGroupBox:
        w = g.gtk_frame_new(d.kind == NativeControlKind::kGroupBox && !d.text.empty()
                                ? plainText(d.text).c_str()
                                : nullptr);
        g.gtk_frame_set_shadow_type(
            reinterpret_cast<GtkFrame*>(w),
            d.kind == NativeControlKind::kEtchedFrame || d.kind == NativeControlKind::kGroupBox
                ? GTK_SHADOW_ETCHED_IN
                : GTK_SHADOW_IN);
        if (d.kind == NativeControlKind::kBlackFrame)
          g.gtk_style_context_add_class(g.gtk_widget_get_style_context(w), "quen-black");
        break;
      case NativeControlKind::kSeparator:
        w = g.gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        break;
      case NativeControlKind::kTabStrip:
        w = g.gtk_notebook_new();
        connect(g, w, "switch-page", G_CALLBACK(&GtkNativeDialog::onSwitchPage), &c);
        break;
      case NativeControlKind::kCanvas:
        // A canvas without a window of its own: it paints in the layout's order, so controls
        // described before an underlying canvas stay above it, and the mouse reaches it through
        // labels, which take no input.
        w = g.gtk_event_box_new();
        g.gtk_event_box_set_visible_window(reinterpret_cast<GtkEventBox*>(w), FALSE);
        g.gtk_widget_set_app_paintable(w, TRUE);
        g.gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
        connect(g, w, "draw", G_CALLBACK(&GtkNativeDialog::onDraw), &c);
        connect(g, w, "button-press-event", G_CALLBACK(&GtkNativeDialog::onButton), &c);
        connect(g, w, "button-release-event", G_CALLBACK(&GtkNativeDialog::onButton), &c);
        connect(g, w, "motion-notify-event", G_CALLBACK(&GtkNativeDialog::onMotion), &c);
        connect(g, w, "leave-notify-event", G_CALLBACK(&GtkNativeDialog::onLeave), &c);
        break;
    }
    // A control without the tab-stop style can't take the focus, except for the kinds listed here,
    // which stay reachable by keyboard or click regardless of the style.
    if (!(d.style & kNativeStyleTabStop) && d.kind != NativeControlKind::kRadioButton &&
        d.kind != NativeControlKind::kCheckBox && d.kind != NativeControlKind::kPushButton &&
        d.kind != NativeControlKind::kDefaultPushButton &&
        d.kind != NativeControlKind::kDropDownList && d.kind != NativeControlKind::kTrackBar &&
        d.kind != NativeControlKind::kTabStrip)
      g.gtk_widget_set_can_focus(w, FALSE);
    return w;
  }

  // Places the controls in the order they should paint, which is not quite the order of the
  // description. It runs before ready_ is set, so nothing GTK emits meanwhile is queued.
  void createControls() {
    installStyle(gtk_, description_);
    // Canvases lying under earlier controls go into the layout first, so they paint first.
    std::vector<const NativeControl*> order;
    for (const NativeControl& d : description_.controls)
      if (d.kind == NativeControlKind::kCanvas && (d.style & kNativeStyleUnderEarlier))
        order.push_back(&d);
    for (const NativeControl& d : description_.controls)
      if (!(d.kind == NativeControlKind::kCanvas && (d.style & kNativeStyleUnderEarlier)))
        order.push_back(&d);
    GtkWidget* radioGroup = nullptr;
    int anonymous = -1;
    for (const NativeControl* d : order) {
      auto control = std::make_unique<Control>();
      Control& c = *control;
      c.dialog = this;
      c.id = d->id;
      c.kind = d->kind;
      // The difference of two mapped edges, not the mapped width, so controls that touch in dialog
      // units also touch in pixels. With base unit 6, x = 1 and width = 1 the edges are at 2 and
      // 3, which gives 1 pixel; mapping the width alone would give 2 and overlap the neighbour.
      c.width = toPixelsX(d->x + d->width) - toPixelsX(d->x);
      c.height = toPixelsY(d->y + d->height) - toPixelsY(d->y);
      c.shown.text = d->text;
      c.widget = makeWidget(*d, c, radioGroup);
      if (!c.widget) continue;
      int height = c.height;
      // The description gives a drop-down list the height it has when open.
      if (d->kind == NativeControlKind::kDropDownList) height = std::min(height, toPixelsY(14));
      gtk_.gtk_widget_set_size_request(c.widget, c.width, height);
      gtk_.gtk_fixed_put(reinterpret_cast<GtkFixed*>(root_), c.widget, toPixelsX(d->x),
                         toPixelsY(d->y));
      gtk_.gtk_widget_show(c.widget);
      // Controls nobody addresses still need a home for their signal data.
      controls_[d->id >= 0 ? d->id : --anonymous] = std::move(control);
    }
  }

  // Brings a widget to the given state. Texts, items and ranges are compared with the last state
  // applied, as only the program changes them. Selection, position and check mark are compared
  // with the widget, because the user may have moved them: a box set to checked and then cleared
  // by the user is checked again by the same state.
  void apply(Control& c, const NativeControlState& s) {
    const GtkApi& g = gtk_;
    const NativeControlState& old = c.shown;
    const bool all = !c.everSet;
    GtkWidget* w = c.widget;
    switch (c.kind) {
      case NativeControlKind::kDropDownList: {
        auto* combo = reinterpret_cast<GtkComboBoxText*>(w);
        if (all || s.items != old.items) {
          g.gtk_combo_box_text_remove_all(combo);
          for (const std::string& item : s.items)
            g.gtk_combo_box_text_append_text(combo, item.c_str());
        }
        // An index wins over the text; the text is looked up when the index is negative. With
        // items "A" and "B", selection -1 and text "B" choose index 1. An index past the end, such
        // as 5, becomes -1 and clears the selection.
        int wanted = s.selection;
        if (wanted < 0 && !s.text.empty()) {
          const auto it = std::find(s.items.begin(), s.items.end(), s.text);
          if (it != s.items.end()) wanted = static_cast<int>(it - s.items.begin());
        }
        if (wanted >= static_cast<int>(s.items.size())) wanted = -1;
        // Asked after the items may have been rebuilt, which clears the active one, so the
        // selection is restored in that case too.
        if (g.gtk_combo_box_get_active(reinterpret_cast<GtkComboBox*>(w)) != wanted)
          g.gtk_combo_box_set_active(reinterpret_cast<GtkComboBox*>(w), wanted);
        break;
      }
      case NativeControlKind::kTabStrip: {
        auto* notebook = reinterpret_cast<GtkNotebook*>(w);
        if (all || s.items.size() != old.items.size()) {
          while (g.gtk_notebook_get_n_pages(notebook) > 0) g.gtk_notebook_remove_page(notebook, -1);
          for (std::size_t i = 0; i < s.items.size(); ++i) {
            // The pages are empty labels, there because a notebook has no tab without a page. They
            // must be shown: a notebook doesn't switch to a page whose child is hidden.
            GtkWidget* page = g.gtk_label_new(nullptr);
            g.gtk_widget_show(page);
            g.gtk_notebook_append_page(notebook, page, nullptr);
          }
        }
        for (std::size_t i = 0; i < s.items.size(); ++i)
          if (all || i >= old.items.size() || s.items[i] != old.items[i])
            g.gtk_notebook_set_tab_label_text(
                notebook, g.gtk_notebook_get_nth_page(notebook, static_cast<gint>(i)),
                plainText(s.items[i]).c_str());
        if (s.selection >= 0 && g.gtk_notebook_get_current_page(notebook) != s.selection)
          g.gtk_notebook_set_current_page(notebook, s.selection);
        break;
      }
      case NativeControlKind::kTrackBar: {
        auto* range = reinterpret_cast<GtkRange*>(w);
        if (all || s.rangeMin != old.rangeMin || s.rangeMax != old.rangeMax)
          g.gtk_range_set_range(range, s.rangeMin, std::max(s.rangeMax, s.rangeMin + 1));
        if (all || s.tickFrequency != old.tickFrequency || s.rangeMin != old.rangeMin ||
            s.rangeMax != old.rangeMax) {
          auto* scale = reinterpret_cast<GtkScale*>(w);
          g.gtk_scale_clear_marks(scale);
          // A frequency of zero or less counts as 1, which also keeps the loop below advancing.
          // When the division gives more than 100, no marks are drawn: 0 to 1000 in steps of 1
          // gets none, in steps of 50 it gets 21.
          const int step = std::max(s.tickFrequency, 1);
          if ((s.rangeMax - s.rangeMin) / step <= 100)
            for (int v = s.rangeMin; v <= s.rangeMax; v += step)
              g.gtk_scale_add_mark(scale, v, GTK_POS_BOTTOM, nullptr);
        }
        // Compared after rounding, so a slider dragged to 41.6 already stands at 42 and isn't
        // shifted under the user's hand.
        if (static_cast<int>(std::lround(g.gtk_range_get_value(range))) != s.position)
          g.gtk_range_set_value(range, s.position);
        break;
      }
      case NativeControlKind::kProgressBar:
        if (all || s.rangeMin != old.rangeMin || s.rangeMax != old.rangeMax ||
            s.position != old.position) {
          // From 10 to 60 with position 35 the fraction is 25 / 50 = 0.5. An empty or reversed
          // range shows an empty bar, and positions outside the range stop at its ends.
          const int span = s.rangeMax - s.rangeMin;
          const double fraction =
              span > 0 ? std::clamp(double(s.position - s.rangeMin) / span, 0.0, 1.0) : 0.0;
          g.gtk_progress_bar_set_fraction(reinterpret_cast<GtkProgressBar*>(w), fraction);
        }
        break;
      case NativeControlKind::kRadioButton:
      case NativeControlKind::kCheckBox:
        if (g.gtk_toggle_button_get_active(reinterpret_cast<GtkToggleButton*>(w)) != s.checked)
          g.gtk_toggle_button_set_active(reinterpret_cast<GtkToggleButton*>(w), s.checked);
        // Check boxes and radio buttons are GTK buttons as well, so their text is set by the code
        // for push buttons.
        [[fallthrough]];
      case NativeControlKind::kPushButton:
      case NativeControlKind::kDefaultPushButton:
        if (all || s.text != old.text)
          g.gtk_button_set_label(reinterpret_cast<GtkButton*>(w), mnemonicText(s.text).c_str());
        break;
      case NativeControlKind::kLabel:
      case NativeControlKind::kCentredLabel:
      case NativeControlKind::kRightLabel:
        if (all || s.text != old.text)
          g.gtk_label_set_text_with_mnemonic(reinterpret_cast<GtkLabel*>(w),
                                             mnemonicText(s.text).c_str());
        break;
      case NativeControlKind::kGroupBox:
        if (all || s.text != old.text)
          g.gtk_frame_set_label(reinterpret_cast<GtkFrame*>(w),
                                s.text.empty() ? nullptr : plainText(s.text).c_str());
        break;
      default:
        break;
    }
    // Enabling and showing come before the focus, because a widget that is insensitive or hidden
    // can't take it. The focus is grabbed when the flag turns on, not while it stays on, so
    // repeating a state doesn't pull the user back from another control.
    if (all || s.enabled != old.enabled) g.gtk_widget_set_sensitive(w, s.enabled);
    if (all || s.visible != old.visible) g.gtk_widget_set_visible(w, s.visible);
    if (s.focused && (all || !old.focused)) g.gtk_widget_grab_focus(w);
  }

  const GtkApi& gtk_;
  // A copy, so the caller's description may go after creation; the base units are needed later for
  // placing pages.
  NativeDialogDescription description_;
  EventHandler handler_;
  WindowHandle handle_ = nullptr;
  // Set only when this dialog itself disabled its owner, and therefore has to enable it again.
  WindowHandle disabledOwner_ = nullptr;
  // Kept as a handle and looked up when needed, since the owner may be gone by the time this
  // dialog closes.
  WindowHandle owner_ = nullptr;
  GtkWidget* window_ = nullptr;  // top-level dialogs only
  GtkWidget* root_ = nullptr;    // the layout the controls sit in
  // The dialog whose window holds this one: itself for a top-level dialog, the parent's for a
  // page.
  GtkNativeDialog* top_ = nullptr;
  // Together with the id, the control that last had the focus; kept up to date in top-level
  // dialogs, for their pages as well.
  GtkNativeDialog* focusedDialog_ = nullptr;
  int focusedId_ = -1;
  std::map<int, std::unique_ptr<Control>> controls_;
  bool ready_ = false;
  bool quiet_ = false;
  // What syncSensitivity() last applied; true matches a freshly made layout.
  bool sensitive_ = true;
};

// Each event is copied out and removed before its handler runs. The handler may open a dialog
// whose loop delivers the rest of the queue, or destroy a dialog and so erase entries; the loop
// holds no position in the queue and simply looks again whether anything is left.
void deliverEvents() {
  auto& pending = pendingEvents();
  while (!pending.empty()) {
    const PendingEvent next = pending.front();
    pending.pop_front();
    next.dialog->deliver(next.event);
  }
}

// One round of everything a loop of ours serves: the toolkit, the platform's messages and
// timers, and the events they produced. False when the application asked to quit.
bool pumpOnce(const GtkApi& gtk) {
  // The order lets input be handled in the round it arrives: GTK signals and timer messages fill
  // the queue first, then the handlers run, and last the layouts follow any window the handlers
  // enabled or disabled.
  internal::runPendingGtkEvents(gtk);
  Message message;
  while (peekMessage(message, true)) {
    if (message.message == kMsgQuit && !message.window) {
      // The application is quitting: the message is left for its own loop.
      postMessage(nullptr, kMsgQuit, message.wParam, message.lParam);
      return false;
    }
    translateMessage(message);
    dispatchMessage(message);
  }
  deliverEvents();
  GtkNativeDialog::syncSensitivity();
  return true;
}

// Ends when done() says so, when this dialog has been destroyed or when the application quits; the
// caller has to find out which. It can be nested, from a handler that opens another dialog.
void GtkNativeDialog::runUntil(const std::function<bool()>& done) {
  while (!done() && alive(this)) {
    if (!pumpOnce(gtk_)) return;
    // A handler may have destroyed this dialog during the round. From here to the return no member
    // may be touched, and alive() needs nothing but the address.
    if (done() || !alive(this)) return;
    Message message;
    // Sleeps until a platform message comes, but no longer than the slice, because GTK's own
    // events don't end this wait. The message received is handled here, and the events it causes
    // are delivered in the next round.
    if (waitMessage(message, kLoopSliceMs)) {
      if (message.message == kMsgQuit && !message.window) {
        postMessage(nullptr, kMsgQuit, message.wParam, message.lParam);
        return;
      }
      translateMessage(message);
      dispatchMessage(message);
    }
  }
}

}  // namespace

// Tells whether a display is named, not whether the toolkit opens it, so createNativeDialog() may
// still return nullptr after a true answer.
bool nativeDialogsAvailable() { return internal::displayNamed(); }

// nullptr means that no native dialog can be had and the caller should use its headless one. On
// success the dialog is still hidden and waits for its states and show(true).
std::unique_ptr<NativeDialog> createNativeDialog(const NativeDialogDescription& description,
                                                 WindowHandle owner, bool modal,
                                                 NativeDialog::EventHandler handler) {
  const GtkApi* gtk = internal::gtkApi();
  if (!gtk) return nullptr;
  auto dialog = std::make_unique<GtkNativeDialog>(*gtk, description, std::move(handler));
  if (!dialog->createTopLevel(owner, modal)) return nullptr;
  return dialog;
}

std::unique_ptr<NativeDialog> createChildDialog(NativeDialog& parent,
                                                const NativeDialogDescription& description, int x,
                                                int y, NativeDialog::EventHandler handler) {
  const GtkApi* gtk = internal::gtkApi();
  // The parent is found by its handle instead of being cast, so a dialog of another implementation
  // gives nullptr and not a wrong pointer.
  GtkNativeDialog* parentDialog = GtkNativeDialog::dialogOf(parent.window());
  if (!gtk || !parentDialog) return nullptr;
  auto dialog = std::make_unique<GtkNativeDialog>(*gtk, description, std::move(handler));
  if (!dialog->createChild(*parentDialog, x, y)) return nullptr;
  return dialog;
}

void pumpNativeMessages() {
  // With no dialog alive the toolkit isn't even asked for, and just the platform's messages are
  // served.
  if (const GtkApi* gtk = liveDialogs().empty() ? nullptr : internal::gtkApi()) {
    pumpOnce(*gtk);
    return;
  }
  Message message;
  while (peekMessage(message, true)) {
    translateMessage(message);
    dispatchMessage(message);
  }
}

void nativeBeep() {
  // Silent without a dialog, so a beep alone doesn't bring in the toolkit.
  if (liveDialogs().empty()) return;
  if (const GtkApi* gtk = internal::gtkApi()) gtk->gdk_display_beep(gtk->gdk_display_get_default());
}

NativeColour nativeFaceColour() { return kFace; }

// Reaches the windows that exist now; a dialog created later starts with the default cursor.
void setNativeCursor(NativeCursor cursor) { GtkNativeDialog::setCursorEverywhere(cursor); }

NativeTextCell nativeTextCell(const std::string& character, int width, int height, int baseline) {
  const GtkApi* gtk = internal::gtkApi();
  if (!gtk || character.empty() || width <= 0 || height <= 0 || width > 256 || height > 256)
    return {};
  // A panel sets the same few digits over and over: each cell is set once. The cache stays
  // small, as the cells are; it starts afresh should a caller set very many different ones.
  using Key = std::tuple<std::string, int, int, int>;
  static std::map<Key, NativeTextCell> made;
  const Key key{character, width, height, baseline};
  if (const auto it = made.find(key); it != made.end()) return it->second;
  if (made.size() >= 512) made.clear();
  NativeTextCell cell;
  cairo_surface_t* surface = gtk->cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = gtk->cairo_create(surface);
  PangoLayout* layout = gtk->pango_cairo_create_layout(cr);
  PangoFontDescription* font =
      gtk->pango_font_description_from_string(fallbackFaces(false).c_str());
  // The faces' digits stand about 0.72 of their size: seven tenths of the cell tall.
  gtk->pango_font_description_set_absolute_size(font, height * 7.0 / 10.0 / 0.72 * PANGO_SCALE);
  gtk->pango_layout_set_font_description(layout, font);
  gtk->pango_layout_set_text(layout, character.c_str(), -1);
  PangoRectangle logical{};
  gtk->pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const double above = double(gtk->pango_layout_get_baseline(layout)) / PANGO_SCALE;
  gtk->cairo_move_to(cr, (width - logical.width) / 2.0 - logical.x, baseline - above);
  gtk->pango_cairo_show_layout(cr, layout);
  gtk->cairo_surface_flush(surface);
  const unsigned char* data = gtk->cairo_image_surface_get_data(surface);
  const int rowBytes = gtk->cairo_image_surface_get_stride(surface);
  if (data) {
    cell.width = width;
    cell.height = height;
    cell.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      std::memcpy(&cell.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                  data + static_cast<std::ptrdiff_t>(y) * rowBytes,
                  static_cast<std::size_t>(width));
  }
  gtk->pango_font_description_free(font);
  gtk->g_object_unref(layout);
  gtk->cairo_destroy(cr);
  gtk->cairo_surface_destroy(surface);
  made.emplace(key, cell);
  return cell;
}

}  // namespace platform
