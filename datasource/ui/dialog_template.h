// Dialog templates as data: every control a native view creates (identifier, kind, style,
// rectangle in dialog units, template text) and the dialog's size, font and caption, and the
// per-language paper-size menus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dunmere {

enum class ControlKind {
  kPushButton,
  kDefaultPushButton,
  kAutoRadioButton,
  kAutoCheckBox,
  kLabel,  // left-aligned text
  kCentredLabel,
  kRightLabel,
  kDropDownList,
  kTrackBar,  // automatic ticks
  kProgressBar,
  kEtchedFrame,
  kGrayFrame,
  kBlackFrame,
  kGroupBox,
  kSeparator,      // etched horizontal line
  kPicture,        // bitmap resource
  kIcon,           // icon resource
  kPictureButton,  // owner-drawn button showing a bitmap resource
};

// Style bits of our own; a native view maps them to its toolkit.
enum ControlStyle : uint32_t {
  kStyleNone = 0,
  kStyleHidden = 1u << 0,
  kStyleDisabled = 1u << 1,
  kStyleTabStop = 1u << 2,
  kStyleGroup = 1u << 3,
  kStyleVerticalScroll = 1u << 4,  // drop-down lists
  kStyleNotify = 1u << 5,          // statics that report clicks
};

struct ControlTemplate {
  int id = -1;  // -1: a control nobody addresses (frames, separators)
  ControlKind kind = ControlKind::kLabel;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::string text;                         // UTF-8 template text
  uint32_t style = kStyleNone;
  int resource = 0;  // bitmap or icon resource of pictures and picture buttons
};

struct DialogTemplate {
  int id = 0;
  int width = 0, height = 0;  // dialog units
  std::string fontName;
  int fontSize = 8;
  std::string caption;
  std::vector<ControlTemplate> controls;

  [[nodiscard]] const ControlTemplate* find(int controlId) const;
};

inline constexpr int kTemplateCustomSettings = 221;
inline constexpr int kTemplateInfo = 350;
inline constexpr int kTemplateLanguage = 550;
inline constexpr int kTemplateCalibration = 200;
inline constexpr int kTemplateProgress = 600;

// The template of a dialog or page; an unknown id gives an empty template.
const DialogTemplate& dialogTemplate(int templateId);

// Menus 630..638: one pop-up with the four paper sizes (commands 1196..1199).
struct MenuItem {
  int command = 0;  // 0: separator
  std::string text;
};
inline constexpr int kPaperMenuFirst = 630;
inline constexpr int kPaperCommandFirst = 1196;
[[nodiscard]] std::vector<MenuItem> paperSizeMenu(int languageIndex);

}  // namespace dunmere

namespace dunmere {

// Dialog units to pixels for a font whose average character cell is baseX x baseY pixels
// (6 x 13 for an 8-point sans-serif font at 96 dots per inch).
struct DialogBaseUnits {
  int x = 6;
  int y = 13;
};
[[nodiscard]] inline int dialogUnitsToPixelsX(int units, DialogBaseUnits base = {}) {
  return units * base.x / 4;
}
[[nodiscard]] inline int dialogUnitsToPixelsY(int units, DialogBaseUnits base = {}) {
  return units * base.y / 8;
}

}  // namespace dunmere
