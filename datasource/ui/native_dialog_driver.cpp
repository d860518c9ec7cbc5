// The native views of the calibration dialog, the control-panel sheet with its three pages and
// the progress window, built on the platform's native dialog host.
#include "datasource/ui/native_dialog_driver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "datasource/resources/resource_ids.h"
#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/control_panel_sheet.h"
#include "datasource/ui/panel_dialogs.h"
#include "datasource/ui/progress_dialog.h"
#include "platform/module_resources.h"
#include "platform/native_dialog.h"

namespace dunmere {
namespace {

using platform::NativeControlKind;
using platform::NativeDialog;
using platform::NativeEvent;
using platform::NativeEventType;

// The sheet's own window: a tab strip with the active page inside it, and no buttons of its
// own (the pages carry Scan and Cancel). Dialog units of the sheet's font.
constexpr int kTabStripId = 12320;
// Origin of each page inside the sheet, in dialog units. The SheetView constructor adds the same
// values to the page size, so a change here moves the pages and resizes the sheet together.
constexpr int kPageX = 8;
constexpr int kPageY = 22;
constexpr int kSheetMargin = 8;
// Timer ids of the sheet's window: the sheet's paper polling and the Custom Settings page's
// sensor line run at their own periods.
constexpr int kSheetTimer = 1;
// Both timers belong to the sheet's window, and onSheetEvent tells them apart by the id in the
// event, so the two ids must differ.
constexpr int kPageTimer = 2;
// The Language page is drawn whole on one canvas, as the model keeps its outlines on a surface
// the size of the page.
constexpr int kLanguageSurfaceId = 9000;
// Canvases that replace frames of the Custom Settings page: rulers and preview frame.
constexpr int kHorizontalRulerId = 700;
constexpr int kVerticalRulerId = 1104;
constexpr int kPreviewFrameBox = 1103;
constexpr int kInfoPicture = 1123;
// Pixels of the sunken edge the canvases draw around what the models paint.
constexpr int kEdge = 2;

// Each language button's name in its own language and in English, shown on the Language page
// where the module carries no pictures of the buttons.
constexpr std::array<const char*, 9> kLanguageNames = {"English",
                                                       "Fran\u00e7ais\nFrench",
                                                       "Espa\u00f1ol\nSpanish",
                                                       "Italiano\nItalian",
                                                       "Deutsch\nGerman",
                                                       "\u7e41\u9ad4\u4e2d\u6587\nChinese (Trad.)",
                                                       "\u7b80\u4f53\u4e2d\u6587\nChinese (Simp.)",
                                                       "\u65e5\u672c\u8a9e\nJapanese",
                                                       "Nederlands\nDutch"};
// Ids of the name labels on the Language page, by language index.
constexpr int kLanguageNameFirst = 9001;
// Pictures and icons that nobody addresses get canvas ids of their own, from their resource.
constexpr int kResourceCanvasFirst = 20000;
// The largest icon size the module carries.
constexpr int kIconSize = 32;

Rgb faceColour() {
  const platform::NativeColour c = platform::nativeFaceColour();
  return {c.red, c.green, c.blue};
}

NativeControlKind nativeKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
      return NativeControlKind::kPushButton;
    case ControlKind::kDefaultPushButton:
      return NativeControlKind::kDefaultPushButton;
    case ControlKind::kAutoRadioButton:
      return NativeControlKind::kRadioButton;
    case ControlKind::kAutoCheckBox:
      return NativeControlKind::kCheckBox;
    case ControlKind::kLabel:
      return NativeControlKind::kLabel;
    case ControlKind::kCentredLabel:
      return NativeControlKind::kCentredLabel;
    case ControlKind::kRightLabel:
      return NativeControlKind::kRightLabel;
    case ControlKind::kDropDownList:
      return NativeControlKind::kDropDownList;
    case ControlKind::kTrackBar:
      return NativeControlKind::kTrackBar;
    case ControlKind::kProgressBar:
      return NativeControlKind::kProgressBar;
    case ControlKind::kEtchedFrame:
      return NativeControlKind::kEtchedFrame;
    case ControlKind::kGrayFrame:
      return NativeControlKind::kGrayFrame;
    case ControlKind::kBlackFrame:
      return NativeControlKind::kBlackFrame;
    case ControlKind::kGroupBox:
      return NativeControlKind::kGroupBox;
    case ControlKind::kSeparator:
      return NativeControlKind::kSeparator;
    // Bitmaps and icons are drawn from the module's resources onto canvases.
    case ControlKind::kPicture:
    case ControlKind::kIcon:
    case ControlKind::kPictureButton:
      return NativeControlKind::kCanvas;
  }
  // A kind without a case above is shown as a plain label.
  return NativeControlKind::kLabel;
}

// A dialog without controls in the template's font. The models compute their pixel sizes
// (preview frame, rulers, language buttons, thumbnail) at the usual dialog base units; the
// views lay out at the same units so those drawings fit their places.
platform::NativeDialogDescription emptyDialog(const std::string& caption, int width, int height,
                                              const DialogTemplate& font, int languageId) {
  // The controls are left for the caller to add. The font face may be replaced for the language,
  // while the size stays that of the template.
  platform::NativeDialogDescription d;
  d.caption = caption;
  d.width = width;
  d.height = height;
  d.fontName = dialogFontName(languageId, font.fontName);
  d.fontSize = font.fontSize;
  const DialogBaseUnits units;
  d.baseUnitX = units.x;
  d.baseUnitY = units.y;
  return d;
}

// Translates just these three flags; any other bit of the template style is dropped on the way to
// the native control.
uint32_t nativeStyle(uint32_t style) {
  uint32_t native = platform::kNativeStyleNone;
  if (style & kStyleTabStop) native |= platform::kNativeStyleTabStop;
  if (style & kStyleGroup) native |= platform::kNativeStyleGroup;
  if (style & kStyleVerticalScroll) native |= platform::kNativeStyleVerticalScroll;
  return native;
}

// Picture buttons are not counted here although nativeKind makes canvases of them too, so
// paintPictures leaves them blank. The Language page draws its button bitmaps itself in
// paintLanguage.
bool isPicture(const ControlTemplate& c) {
  return c.kind == ControlKind::kPicture || c.kind == ControlKind::kIcon;
}

// An unnamed picture with resource 105 gets canvas id 20105, while a picture with an id of its own
// keeps it. describeDialog and paintPictures must both go through this function, or the pixels
// would be sent to a control that does not exist. Two unnamed pictures with the same resource in
// one template would share an id.
int canvasId(const ControlTemplate& c) {
  return c.id < 0 && isPicture(c) ? kResourceCanvasFirst + c.resource : c.id;
}

// The pictures and icons of a template, from the module's resources.
void paintPictures(NativeDialog& view, const DialogTemplate& t) {
  const Rgb face = faceColour();
  for (const ControlTemplate& c : t.controls) {
    if (!isPicture(c)) continue;
    const int id = canvasId(c);
    platform::ModulePicture picture;
    if (c.kind == ControlKind::kPicture) {
      picture = platform::moduleBitmap(c.resource);
    } else {
      const auto [width, height] = view.controlSize(id);
      picture = platform::moduleIcon(c.resource, std::min({width, height, kIconSize}), face.r,
                                     face.g, face.b);
    }
    if (!picture.empty())
      view.setPixels(id, picture.width, picture.height, picture.bgr.data(), picture.stride, 1);
  }
}

}  // namespace

std::string dialogFontName(int languageId, const std::string& templateFont) {
  // The template fonts have no Chinese or Japanese glyphs; these pages take the faces the
  // systems of those languages draw their dialogs with.
  switch (languageId) {
    case 1215:
      return "PMingLiU";
    case 1216:
      return "SimSun";
    case 1217:
      return "MS UI Gothic";
    default:
      return templateFont;
  }
}

// The ids in canvases become canvases whatever kind the template gives them, so that the caller
// can draw them. Texts come from the template and not from the model's current state, so a caller
// must follow up with mirrorDialog to show what the model holds.
platform::NativeDialogDescription describeDialog(const DialogModel& model, int languageId,
                                                 const std::set<int>& canvases) {
  const DialogTemplate& t = model.dialogTemplate();
  platform::NativeDialogDescription d =
      emptyDialog(model.caption, t.width, t.height, t, languageId);
  for (const ControlTemplate& c : t.controls) {
    // Unnamed controls have negative ids and cannot be picked out through the set, so they keep
    // the kind of their template.
    const NativeControlKind kind =
        c.id >= 0 && canvases.count(c.id) ? NativeControlKind::kCanvas : nativeKind(c.kind);
    d.controls.push_back(
        {canvasId(c), kind, c.x, c.y, c.width, c.height, c.text, nativeStyle(c.style)});
  }
  return d;
}

namespace {

// Copies field by field between two unrelated types. A field added to ControlState reaches the
// screen only when it is copied here as well.
platform::NativeControlState nativeState(const ControlState& s) {
  platform::NativeControlState n;
  n.text = s.text;
  n.checked = s.checked;
  n.enabled = s.enabled;
  n.visible = s.visible;
  n.items = s.items;
  n.selection = s.selection;
  n.rangeMin = s.rangeMin;
  n.rangeMax = s.rangeMax;
  n.position = s.position;
  n.tickFrequency = s.tickFrequency;
  n.focused = s.focused;
  return n;
}

}  // namespace

// Pushes state one way, from model to view. What the user changed in the view must have been taken
// into the model before this runs, or it is overwritten with the old state. Controls without an id
// are skipped and keep their template text.
void mirrorDialog(const DialogModel& model, NativeDialog& view) {
  for (const ControlTemplate& c : model.dialogTemplate().controls)
    if (c.id >= 0) view.setState(c.id, nativeState(model.control(c.id)));
}

namespace {

void mirror(const DialogModel& model, NativeDialog& view) { mirrorDialog(model, view); }

// Automatic buttons toggle themselves (and their group) in the view before the model hears of
// the click, so the model reads its checked states from the view first.
void takeChecks(DialogModel& model, const NativeDialog& view) {
  for (const ControlTemplate& c : model.dialogTemplate().controls)
    if (c.id >= 0 &&
        (c.kind == ControlKind::kAutoRadioButton || c.kind == ControlKind::kAutoCheckBox))
      model.control(c.id).checked = view.checked(c.id);
}

// The text follows the selection only when the index is valid. With -1, or an index past the last
// item, the selection is stored and the previous text stays.
void takeSelection(DialogModel& model, int listId, int selection) {
  ControlState& list = model.control(listId);
  list.selection = selection;
  if (selection >= 0 && selection < static_cast<int>(list.items.size()))
    list.text = list.items[static_cast<std::size_t>(selection)];
}

void blit(NativeDialog& view, int id, const Canvas& canvas) {
  const std::vector<uint8_t> bgr = canvas.toBgr24(true);
  view.setPixels(id, canvas.width(), canvas.height(), bgr.data(), (canvas.width() * 3 + 3) & ~3,
                 canvas.scale());
}

// A canvas for a drawing at the view's density, its numbers set by the window system where it
// sets text itself.
Canvas deviceCanvas(const NativeDialog& view, int layoutWidth, int layoutHeight) {
  const int n = view.scaleFactor();
  Canvas canvas(layoutWidth * n, layoutHeight * n, kWhite, n);
  canvas.setTextSetter([](std::string_view character, int width, int height, int baseline) {
    platform::NativeTextCell cell =
        platform::nativeTextCell(std::string(character), width, height, baseline);
    return TextCoverage{cell.width, cell.height, std::move(cell.coverage)};
  });
  return canvas;
}

void drawPicture(Canvas& target, const platform::ModulePicture& picture, int x, int y) {
  for (int row = 0; row < picture.height; ++row)
    for (int column = 0; column < picture.width; ++column) {
      // Rows are found through the picture's stride, which may be longer than width times three.
      // The bytes lie in the order blue, green, red, hence the reversed indices in the colour.
      const uint8_t* p = &picture.bgr[static_cast<std::size_t>(row * picture.stride + column * 3)];
      target.setPixel(x + column, y + row, Rgb{p[2], p[1], p[0]});
    }
}

void copyInto(Canvas& target, const Canvas& source, int x, int y) {
  for (int row = 0; row < source.height(); ++row)
    for (int column = 0; column < source.width(); ++column)
      target.setPixel(x + column, y + row, source.pixel(column, row));
}

// A canvas of the control's size with a sunken edge, the model's drawing inside it, at the
// drawing's scale (the edge keeps its width in layout pixels).
Canvas framed(const NativeDialog& view, int id, const Canvas& inside) {
  const int n = inside.scale();
  const auto [layoutWidth, layoutHeight] = view.controlSize(id);
  const int width = layoutWidth * n, height = layoutHeight * n;
  Canvas c(width, height, faceColour(), n);
  const Rgb shadow{128, 128, 128};
  c.fillRect({0, n, n, height}, shadow);
  c.fillRect({0, 0, width - n, n}, shadow);
  c.fillRect({width - n, 0, width, height - n}, kWhite);
  c.fillRect({0, height - n, width, height}, kWhite);
  copyInto(c, inside, kEdge * n, kEdge * n);
  return c;
}

platform::NativeCursor nativeCursor(UiCursor cursor) {
  switch (cursor) {
    case UiCursor::kArrow:
      return platform::NativeCursor::kArrow;
    case UiCursor::kWait:
      return platform::NativeCursor::kWait;
    case UiCursor::kLanguageHand:
      return platform::moduleCursor(IDC_LANGUAGE_HAND);
    case UiCursor::kZoom:
      return platform::moduleCursor(IDC_ZOOM);
    case UiCursor::kSizeNwse:
      return platform::NativeCursor::kSizeNwse;
    case UiCursor::kSizeNesw:
      return platform::NativeCursor::kSizeNesw;
    case UiCursor::kSizeNs:
      return platform::NativeCursor::kSizeNs;
    case UiCursor::kSizeWe:
      return platform::NativeCursor::kSizeWe;
    case UiCursor::kSizeAll:
      return platform::NativeCursor::kSizeAll;
  }
  return platform::NativeCursor::kArrow;
}

// The control-panel sheet on screen for one modal run.
class SheetView {
 public:
  SheetView(ControlPanelSheet& sheet, platform::WindowHandle owner) : sheet_(sheet) {
    // The sheet takes its size from the Custom Settings template, and the other pages are placed
    // in the same area. Just the tab strip is made here; refresh creates the page windows when the
    // model has them.
    const DialogTemplate& page = dialogTemplate(kTemplateCustomSettings);
    platform::NativeDialogDescription d =
        emptyDialog(sheet.caption(), kPageX + page.width + kSheetMargin,
                    kPageY + page.height + kSheetMargin, page, sheet.languageId());
    d.controls.push_back({kTabStripId, NativeControlKind::kTabStrip, 4, 4,
                          page.width + kSheetMargin + 4, page.height + kPageY - 2, "",
                          platform::kNativeStyleTabStop});
    // The handler holds this object's address, so a SheetView must not be copied or moved while
    // its window exists.
    view_ = platform::createNativeDialog(d, owner, true,
                                         [this](const NativeEvent& e) { onSheetEvent(e); });
  }

  // Null when the native window could not be created. The caller must check this before run, which
  // uses the window without a test.
  [[nodiscard]] NativeDialog* view() const { return view_.get(); }

  // The first refresh creates and paints the active page before the window is shown, so the sheet
  // does not appear empty. The call then blocks until the model reports its end, whichever event
  // caused it, and stops both timers.
  void run() {
    refresh();
    view_->setTimer(kSheetTimer, ControlPanelSheet::kTimerPeriodMs);
    view_->setTimer(kPageTimer, CustomSettingsPage::kTimerPeriodMs);
    view_->show(true);
    view_->runUntil([this] { return sheet_.ended(); });
    view_->killTimer(kSheetTimer);
    view_->killTimer(kPageTimer);
  }

 private:
  void onSheetEvent(const NativeEvent& e) {
    // Events can still arrive after the model has ended, while the window is on its way out. They
    // must not reach the model again, and the page handlers below start with the same test.
    if (sheet_.ended()) return;
    switch (e.type) {
      case NativeEventType::kCommand:
        // Enter and Esc reach the sheet, as the hidden OK and Cancel of a property sheet.
        if (e.control == kCommandOk || e.control == kCommandCancel) sheet_.sendCommand(e.control);
        break;
      case NativeEventType::kClose:
        sheet_.sendCommand(kCommandCancel);
        break;
      case NativeEventType::kSelectionChange:
        // This changes just the model's active page. The refresh at the end of the handler creates
        // the page's window if needed and swaps the visible one.
        if (e.control == kTabStripId) sheet_.selectPage(e.value);
        break;
      case NativeEventType::kTimer:
        if (e.control == kSheetTimer) sheet_.onTimer(ControlPanelSheet::kTimerId);
        // The timer runs from the start of the sheet whichever page is active, so its ticks are
        // dropped until the model has created the Custom Settings page. The model is given its own
        // timer id, not the native one.
        if (e.control == kPageTimer && sheet_.pageCreated(kPageCustomSettings))
          sheet_.customSettings().onTimer(CustomSettingsPage::kTimerId);
        break;
      default:
        break;
    }
    afterEvent();
  }

  void onCustomEvent(const NativeEvent& e) {
    if (sheet_.ended()) return;
    CustomSettingsPage& page = sheet_.customSettings();
    NativeDialog& view = *pages_[kPageCustomSettings];
    PreviewFrame& frame = page.frame();
    switch (e.type) {
      case NativeEventType::kCommand:
        // The order matters: the view has already toggled the button, so the model must take over
        // the checks before it handles the command. Otherwise it would act on the old states, and
        // the following mirror would undo the click.
        takeChecks(page, view);
        page.onCommand(e.control);
        break;
      case NativeEventType::kSelectionChange:
        // The list's new selection and text are stored first, because onSelectionChange is told
        // just which list changed.
        takeSelection(page, e.control, e.value);
        page.onSelectionChange(e.control);
        break;
      case NativeEventType::kFocusLost:
        if (e.control == CustomSettingsPage::kResolutionList) page.onResolutionFocusLost();
        break;
      case NativeEventType::kTrackBar:
        page.onTrackBar(e.control, e.value);
        break;
      case NativeEventType::kMouseDown:
        if (e.control != kPreviewFrameBox) break;
        // The event's value is the mouse button, 0 for the left. Positions count from the corner
        // of the canvas, edge included, so a click at (12, 7) reaches the frame as (10, 5).
        if (e.value == 0)
          frame.onLeftButtonDown(e.x - kEdge, e.y - kEdge);
        else
          frame.onRightButtonDown(e.x - kEdge, e.y - kEdge);
        break;
      case NativeEventType::kMouseMove:
        if (e.control != kPreviewFrameBox) break;
        frame.onMouseMove(e.x - kEdge, e.y - kEdge);
        // The cursor is asked for after the move was handled, so it reflects the state the move
        // left behind.
        view.setCanvasCursor(e.control, nativeCursor(frame.cursorAt(e.x - kEdge, e.y - kEdge)));
        break;
      case NativeEventType::kMouseUp:
        if (e.control == kPreviewFrameBox && e.value == 0)
          frame.onLeftButtonUp(e.x - kEdge, e.y - kEdge);
        break;
      default:
        break;
    }
    afterEvent();
  }

  void onInfoEvent(const NativeEvent& e) {
    if (sheet_.ended()) return;
    if (e.type == NativeEventType::kCommand && e.control == kCommandCancel)
      sheet_.info().onCancel();
    afterEvent();
  }

  void onLanguageEvent(const NativeEvent& e) {
    if (sheet_.ended()) return;
    LanguagePage& page = sheet_.language();
    // Positions go to the page unshifted, because paintLanguage shows this surface without the
    // sunken edge the other canvases have. A left click posts OK, which the afterEvent call below
    // then carries out.
    if (e.control == kLanguageSurfaceId) {
      if (e.type == NativeEventType::kMouseMove) {
        page.onMouseMove(e.x, e.y);
        pages_[kPageLanguage]->setCanvasCursor(kLanguageSurfaceId, nativeCursor(page.cursor()));
      }
      if (e.type == NativeEventType::kMouseDown && e.value == 0) page.onLeftButtonDown(e.x, e.y);
    }
    if (e.type == NativeEventType::kCommand && e.control == kCommandCancel) page.onCancel();
    afterEvent();
  }

  // Runs at the end of each handler. Posted commands come first because they may end the sheet,
  // and once it has ended the view is not refreshed from it.
  void afterEvent() {
    sheet_.processPostedCommands();
    if (!sheet_.ended()) refresh();
  }

  void createPage(int index) {
    // refresh calls this again and again, so an existing page is left alone. If creating the
    // window failed, the entry is still null and the next refresh tries again.
    if (pages_[static_cast<std::size_t>(index)]) return;
    std::unique_ptr<NativeDialog> page;
    switch (index) {
      case kPageCustomSettings: {
        CustomSettingsPage& model = sheet_.customSettings();
        page = platform::createChildDialog(
            *view_,
            describeDialog(model, sheet_.languageId(),
                           {kHorizontalRulerId, kVerticalRulerId, kPreviewFrameBox}),
            kPageX, kPageY, [this](const NativeEvent& e) { onCustomEvent(e); });
        // The right button's paper-size menu is a native pop-up at the click point.
        model.frame().onPopupMenu = [this](const std::vector<MenuItem>& items, int x, int y) {
          // The frame reports the click in its own coordinates, so the edge is added back to place
          // the menu on the canvas. A result of 0 means that nothing was chosen and no command is
          // sent.
          std::vector<platform::NativeMenuItem> menu;
          for (const MenuItem& item : items) menu.push_back({item.command, item.text});
          const int chosen =
              pages_[kPageCustomSettings]->popupMenu(kPreviewFrameBox, x + kEdge, y + kEdge, menu);
          if (chosen != 0) sheet_.customSettings().frame().onMenuCommand(chosen);
        };
        break;
      }
      case kPageInfo: {
        InfoPage& model = sheet_.info();
        platform::NativeDialogDescription d = describeDialog(model, sheet_.languageId());
        // The picture sits where the page placed it at initialisation.
        for (platform::NativeControl& c : d.controls)
          if (c.id == kInfoPicture) {
            // The description still holds the template's position, so it is overwritten before the
            // window is built from it. Both are in dialog units.
            c.x = model.pictureX();
            c.y = model.pictureY();
          }
        page = platform::createChildDialog(*view_, d, kPageX, kPageY,
                                           [this](const NativeEvent& e) { onInfoEvent(e); });
        // The pictures do not change during the run, so they are painted once here and refresh
        // does not repeat it.
        if (page) paintPictures(*page, model.dialogTemplate());
        break;
      }
      case kPageLanguage: {
        LanguagePage& model = sheet_.language();
        const DialogTemplate& t = model.dialogTemplate();
        platform::NativeDialogDescription d =
            emptyDialog(model.caption, t.width, t.height, t, sheet_.languageId());
        // Must come before the loop below, whose condition reads the picturesShown_ set here.
        loadLanguagePictures();
        // Without pictures the names are labels; they come first so they lie above the surface,
        // and the mouse passes through them.
        for (std::size_t i = 0; i < LanguagePage::kButtonIds.size() && !picturesShown_; ++i) {
          const ControlTemplate* button = t.find(LanguagePage::kButtonIds[i]);
          if (!button) continue;
          // A line break in the name means two lines, each given 9 dialog units. The label is
          // centred vertically on its button: in a button 40 units high, a two-line name is 18
          // high and starts (40 - 18) / 2 = 11 units down.
          const int lines = std::string(kLanguageNames[i]).find('\n') == std::string::npos ? 1 : 2;
          const int height = 9 * lines;
          d.controls.push_back({kLanguageNameFirst + static_cast<int>(i),
                                NativeControlKind::kCentredLabel, button->x + 2,
                                button->y + (button->height - height) / 2, button->width - 4,
                                height, kLanguageNames[i], platform::kNativeStyleNone});
        }
        d.controls.push_back({kLanguageSurfaceId, NativeControlKind::kCanvas, 0, 0, t.width,
                              t.height, "", platform::kNativeStyleUnderEarlier});
        page = platform::createChildDialog(*view_, d, kPageX, kPageY,
                                           [this](const NativeEvent& e) { onLanguageEvent(e); });
        break;
      }
      default:
        break;
    }
    pages_[static_cast<std::size_t>(index)] = std::move(page);
  }

  void paintCustomSettings() {
    CustomSettingsPage& model = sheet_.customSettings();
    NativeDialog& view = *pages_[kPageCustomSettings];
    PreviewFrame& frame = model.frame();
    // At the display's density: the preview from its picture's own resolution, the rulers'
    // ticks and numbers in device pixels.
    Canvas picture = deviceCanvas(view, frame.clientWidth(), frame.clientHeight());
    frame.paint(picture);
    blit(view, kPreviewFrameBox, framed(view, kPreviewFrameBox, picture));
    for (Ruler* ruler : {&model.horizontalRuler(), &model.verticalRuler()}) {
      Canvas scale = deviceCanvas(view, ruler->width(), ruler->height());
      ruler->paint(scale);
      const int id = ruler == &model.horizontalRuler() ? kHorizontalRulerId : kVerticalRulerId;
      blit(view, id, framed(view, id, scale));
    }
  }

  // The model keeps the outlines on a surface of its own colour; the view shows them on the
  // dialog face, with the etched frame of the template around the buttons.
  void paintLanguage() {
    LanguagePage& model = sheet_.language();
    const Canvas& surface = model.surface();
    // The corner pixel serves as the background colour. This holds as long as no outline reaches
    // the corner and none is drawn in the model's face colour; pixels that differ from it are
    // copied over the system's face colour.
    const Rgb modelFace = surface.pixel(0, 0);
    Canvas shown(surface.width(), surface.height(), faceColour());
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x)
        if (surface.pixel(x, y) != modelFace) shown.setPixel(x, y, surface.pixel(x, y));
    const DialogTemplate& t = model.dialogTemplate();
    // Relies on the etched frame being the first control of the template; reordering the template
    // would draw this border around something else.
    if (!t.controls.empty()) {
      const ControlTemplate& frame = t.controls.front();
      const int left = dialogUnitsToPixelsX(frame.x), top = dialogUnitsToPixelsY(frame.y);
      const PixelRect r{left, top, left + dialogUnitsToPixelsX(frame.width),
                        top + dialogUnitsToPixelsY(frame.height)};
      // A grey rectangle and a white one shifted a pixel right and down give the etched look.
      // White must come second, so that it lies on top where the two cross.
      shown.setPen({Rgb{128, 128, 128}, 1, PenStyle::kSolid});
      shown.frameRect(r);
      shown.setPen({kWhite, 1, PenStyle::kSolid});
      shown.frameRect({r.left + 1, r.top + 1, r.right + 1, r.bottom + 1});
    }
    if (picturesShown_) {
      // Bitmaps, button rectangles and names share the language index, so picture i belongs at
      // rectangle i.
      for (std::size_t i = 0; i < languagePictures_.size(); ++i) {
        const PixelRect& r = model.buttonRects()[i];
        drawPicture(shown, languagePictures_[i], r.left, r.top);
      }
      for (const ControlTemplate& c : t.controls)
        if (c.kind == ControlKind::kPicture)
          drawPicture(shown, platform::moduleBitmap(c.resource), dialogUnitsToPixelsX(c.x),
                      dialogUnitsToPixelsY(c.y));
    }
    blit(*pages_[kPageLanguage], kLanguageSurfaceId, shown);
  }

  // Brings the windows in line with the model: tabs first, then missing pages and control states,
  // then the drawing of the active page, and last the switch of visibility. Drawing before showing
  // keeps a newly opened page from appearing with stale or blank canvases.
  void refresh() {
    platform::NativeControlState tabs;
    for (int i = 0; i < 3; ++i) tabs.items.push_back(sheet_.pageTitle(i));
    tabs.selection = sheet_.activePage();
    view_->setState(kTabStripId, tabs);
    for (int i = 0; i < 3; ++i) {
      // A page gets its window only after the model has created it, so pages the user has not
      // opened cost nothing.
      if (!sheet_.pageCreated(i)) continue;
      createPage(i);
      NativeDialog* page = pages_[static_cast<std::size_t>(i)].get();
      if (!page) continue;
      if (i == kPageCustomSettings) mirror(sheet_.customSettings(), *page);
      if (i == kPageInfo) mirror(sheet_.info(), *page);
    }
    const int active = sheet_.activePage();
    if (active == kPageCustomSettings && pages_[kPageCustomSettings]) paintCustomSettings();
    if (active == kPageLanguage && pages_[kPageLanguage]) paintLanguage();
    // The old page is hidden before the new one is shown. Since refresh also runs on each timer
    // tick, shown_ records what is visible, so that show is called just on a real change.
    for (int i = 0; i < 3; ++i)
      if (pages_[static_cast<std::size_t>(i)] && i != active &&
          shown_[static_cast<std::size_t>(i)]) {
        pages_[static_cast<std::size_t>(i)]->show(false);
        shown_[static_cast<std::size_t>(i)] = false;
      }
    if (pages_[static_cast<std::size_t>(active)] && !shown_[static_cast<std::size_t>(active)]) {
      pages_[static_cast<std::size_t>(active)]->show(true);
      shown_[static_cast<std::size_t>(active)] = true;
    }
  }

  // The button pictures, by language index; shown only when the module has all nine.
  void loadLanguagePictures() {
    // Starts as true and is cleared by the first missing bitmap. The loop still loads the rest,
    // but paintLanguage then draws none of them and createPage adds the name labels instead.
    picturesShown_ = true;
    for (std::size_t i = 0; i < languagePictures_.size(); ++i) {
      languagePictures_[i] = platform::moduleBitmap(LanguagePage::kButtonBitmaps[i]);
      picturesShown_ = picturesShown_ && !languagePictures_[i].empty();
    }
  }

  ControlPanelSheet& sheet_;
  std::array<platform::ModulePicture, 9> languagePictures_;
  bool picturesShown_ = false;
  std::unique_ptr<NativeDialog> view_;
  // Indexed by page number, null until createPage succeeds. Declared after view_, so the child
  // pages are destroyed before the sheet window that contains them.
  std::array<std::unique_ptr<NativeDialog>, 3> pages_;
  std::array<bool, 3> shown_{};
};

}  // namespace

class NativeDialogDriver::Services : public UiServices {
 public:
  explicit Services(NativeDialogDriver& driver) : driver_(driver) {}
  void beep() override { platform::nativeBeep(); }
  // A long operation runs inside an event handler: the window it started from takes no input
  // until it is done, so the user cannot start a second one meanwhile.
  void setWaitCursor(bool on) override {
    // The window disabled is the innermost modal one. The progress window is not on that stack, so
    // its Cancel button still works during the operation. Each call with true needs one with
    // false, or the window stays disabled.
    if (NativeDialog* top = driver_.topDialog()) platform::enableWindow(top->window(), !on);
    platform::setNativeCursor(on ? platform::NativeCursor::kWait : platform::NativeCursor::kArrow);
  }
  void setCursor(UiCursor cursor) override { platform::setNativeCursor(nativeCursor(cursor)); }
  void pumpMessages() override {
    // The progress window is updated first, so that the messages handled next already find the new
    // state. This is also where a click on its Cancel button is delivered while an operation is
    // running.
    driver_.refreshProgress();
    platform::pumpNativeMessages();
  }

 private:
  NativeDialogDriver& driver_;
};

NativeDialogDriver::NativeDialogDriver() : services_(std::make_unique<Services>(*this)) {}
// Defined here because the unique_ptr to Services needs the complete class in order to delete it.
NativeDialogDriver::~NativeDialogDriver() = default;

UiServices& NativeDialogDriver::services() { return *services_; }

// The last entry is the window opened most recently. It becomes the owner of the next dialog, so a
// calibration started from the sheet belongs to the sheet.
NativeDialog* NativeDialogDriver::topDialog() const {
  return modal_.empty() ? nullptr : modal_.back();
}

void NativeDialogDriver::runCalibration(CalibrationDialog& dialog) {
  if (dialog.ended()) return;
  const platform::WindowHandle owner = topDialog() ? topDialog()->window() : dialog.owner();
  // The handler may be called while the window is still being created, before there is a view to
  // mirror into. The pointer stays null until creation has returned.
  NativeDialog* viewPointer = nullptr;
  auto view = platform::createNativeDialog(describeDialog(dialog, dialog.languageId()), owner, true,
                                           [&dialog, &viewPointer](const NativeEvent& e) {
                                             if (dialog.ended()) return;
                                             if (e.type == NativeEventType::kCommand)
                                               dialog.onCommand(e.control);
                                             if (e.type == NativeEventType::kClose)
                                               dialog.onCancel();
                                             if (!dialog.ended() && viewPointer)
                                               mirror(dialog, *viewPointer);
                                           });
  // Without a native window the dialog is handed to the automatic driver instead of being left
  // unanswered.
  if (!view) {
    automaticDialogDriver().runCalibration(dialog);
    return;
  }
  viewPointer = view.get();
  paintPictures(*view, dialog.dialogTemplate());
  mirror(dialog, *view);
  // On the stack before it is shown, so that anything opened from its handlers finds this window
  // as the owner. The pop after the loop must match this push.
  modal_.push_back(view.get());
  view->show(true);
  view->runUntil([&dialog] { return dialog.ended(); });
  modal_.pop_back();
}

// Blocks until the sheet ends. A sheet that has already ended opens no window, and one whose
// window cannot be created goes to the automatic driver.
void NativeDialogDriver::runSheet(ControlPanelSheet& sheet) {
  if (sheet.ended()) return;
  SheetView view(sheet, topDialog() ? topDialog()->window() : sheet.parent());
  if (!view.view()) {
    automaticDialogDriver().runSheet(sheet);
    return;
  }
  modal_.push_back(view.view());
  view.run();
  modal_.pop_back();
}

// Returns at once instead of running a loop; the window lives on through refreshProgress until
// finishProgress. An earlier progress window is closed first. For a hidden dialog progress_ stays
// null, which turns later refresh and finish calls for it into no-ops.
void NativeDialogDriver::showProgress(ProgressDialog& dialog) {
  progressView_.reset();
  progress_ = nullptr;
  // The preview's acquisition hides its progress window.
  if (!dialog.visible()) return;
  progressView_ = platform::createNativeDialog(
      describeDialog(dialog, dialog.languageId(), {ProgressDialog::kThumbnailBox}),
      topDialog() ? topDialog()->window() : nullptr, false, [this](const NativeEvent& e) {
        // progress_ is set only after creation, so events sent while the window is being built are
        // ignored. Cancel, the OK command and closing the window are all passed on as a cancel,
        // which leaves the window open until finishProgress.
        if (!progress_) return;
        if ((e.type == NativeEventType::kCommand &&
             (e.control == ProgressDialog::kCancelButton || e.control == kCommandOk)) ||
            e.type == NativeEventType::kClose)
          progress_->onCancel();
      });
  if (!progressView_) return;
  paintPictures(*progressView_, dialog.dialogTemplate());
  progress_ = &dialog;
  // Matches no count from zero up, so the first refreshProgress draws the thumbnail.
  progressRepaints_ = -1;
  refreshProgress();
  progressView_->show(true);
  // No message loop runs here, so pending messages are handled once to let the window draw itself
  // before the operation goes on.
  platform::pumpNativeMessages();
}

void NativeDialogDriver::finishProgress(ProgressDialog& dialog) {
  // A dialog that is not the one on screen, such as a hidden one, must not close the window of
  // another. The refresh below lets the final state through before the window goes.
  if (progress_ != &dialog) return;
  refreshProgress();
  progressView_.reset();
  progress_ = nullptr;
}

void NativeDialogDriver::refreshProgress() {
  if (!progress_ || !progressView_) return;
  mirror(*progress_, *progressView_);
  // Control states are mirrored on each call, but the thumbnail is redrawn only when the model's
  // repaint count has changed. This keeps frequent calls from pumpMessages cheap.
  if (progress_->repaints() == progressRepaints_) return;
  progressRepaints_ = progress_->repaints();
  const auto [width, height] = progressView_->controlSize(ProgressDialog::kThumbnailBox);
  Canvas box(width, height, faceColour());
  progress_->paint(box, PixelRect{0, 0, width, height});
  blit(*progressView_, ProgressDialog::kThumbnailBox, box);
}

// dialogs_ is given the driver's address and its services, so driver_ has to be constructed first,
// which means declared before dialogs_ in the class.
NativePanelDialogs::NativePanelDialogs(std::function<PanelEnvironment()> environment)
    : dialogs_(std::move(environment), &driver_, &driver_.services()) {
  PanelDialogs& dialogs = dialogs_;
  // Both callbacks keep this object's address, so it must stay in place; makeNativePanelDialogs
  // creates it on the heap and hands out a pointer.
  dialogs.onProgressCreated = [this](ProgressDialog& dialog) { driver_.showProgress(dialog); };
  dialogs.onProgressFinished = [this](ProgressDialog& dialog) { driver_.finishProgress(dialog); };
  // The thumbnail is made for the box as the view lays it out at the usual font.
  if (const ControlTemplate* box =
          dialogTemplate(kTemplateProgress).find(ProgressDialog::kThumbnailBox)) {
    // Uses the same conversion as the layout, so the thumbnail fits its box without scaling. If
    // the template has no such box, the sizes dialogs_ started with remain.
    dialogs.thumbnailBoxWidth = dialogUnitsToPixelsX(box->width);
    dialogs.thumbnailBoxHeight = dialogUnitsToPixelsY(box->height);
  }
}

std::unique_ptr<NativePanelDialogs> makeNativePanelDialogs(
    std::function<PanelEnvironment()> environment) {
  // A null result means the platform offers no native dialogs, and the caller has to be ready for
  // it.
  if (!platform::nativeDialogsAvailable()) return nullptr;
  return std::make_unique<NativePanelDialogs>(std::move(environment));
}

}  // namespace dunmere
