// The templates of the control-panel pages, the calibration and progress dialogs, and the
// paper-size menus.
#include <map>

#include "datasource/resources/resource_ids.h"
#include "datasource/ui/dialog_template.h"

namespace dunmere {
namespace {

using K = ControlKind;

// Identifiers must match the enum in CustomSettingsPage, whose handlers address controls by
// number. They are unique only within one template: 1031 is the shadow value here but the version
// text in info(), and 883 is hidden and disabled here but a visible button in calibration().
DialogTemplate customSettings() {
  // Positional initialisation in the member order of DialogTemplate: id, width, height, font name,
  // font size, caption, then an empty control list. Reordering the struct would shift these
  // values. Sizes are dialog units, so at 6 x 13 base units the page is 346 * 6 / 4 = 519 by 272 *
  // 13 / 8 = 442 pixels.
  DialogTemplate t{kTemplateCustomSettings, 346, 272, "MS Sans Serif", 8, "Custom Settings", {}};
  // Each row is id, kind, x, y, width, height, text, style, resource. Several hidden controls
  // share space with visible ones, so showing one means hiding or moving its neighbour: 1132
  // starts at the same point as 1131, 883 has the rectangle of 882, the channel row at y 84
  // crosses the check box and the separator at y 90, and 1108 and 1032 lie inside 1110. Frame 700
  // shares x and width with 1103, and 1104 shares its y and height, so resizing one of the three
  // means adjusting the others.
  t.controls = {
      {-1, K::kEtchedFrame, 8, 8, 330, 218, "", 0, 0},
      {1131, K::kAutoRadioButton, 17, 13, 70, 8, "Black/White", kStyleGroup | kStyleTabStop, 0},
      {1132, K::kAutoRadioButton, 17, 13, 40, 8, "Halftone", kStyleHidden, 0},
      {1133, K::kAutoRadioButton, 89, 13, 55, 8, "Gray", 0, 0},
      {1134, K::kAutoRadioButton, 146, 13, 48, 8, "Color", 0, 0},
      {1042, K::kLabel, 17, 29, 92, 10, "Resolution(dpi):", 0, 0},
      {1017, K::kDropDownList, 111, 28, 96, 151, "", kStyleVerticalScroll | kStyleTabStop, 0},
      {1053, K::kLabel, 17, 46, 60, 10, "Scan size:", 0, 0},
      {1015, K::kDropDownList, 79, 44, 128, 151, "", kStyleVerticalScroll | kStyleTabStop, 0},
      {1101, K::kLabel, 17, 61, 60, 10, "Filter:", 0, 0},
      {1069, K::kDropDownList, 79, 60, 128, 65, "", kStyleVerticalScroll | kStyleTabStop, 0},
      {1026, K::kAutoCheckBox, 17, 77, 91, 10, "Invert image", kStyleTabStop, 0},
      {-1, K::kSeparator, 15, 90, 192, 1, "", 0, 0},
      {1057, K::kLabel, 17, 84, 30, 8, "Channel", kStyleHidden, 0},
      {1081, K::kAutoRadioButton, 50, 84, 20, 8, "All", kStyleHidden | kStyleGroup, 0},
      {1082, K::kAutoRadioButton, 75, 84, 16, 8, "R", kStyleHidden, 0},
      {1083, K::kAutoRadioButton, 95, 84, 16, 8, "G", kStyleHidden, 0},
      {1084, K::kAutoRadioButton, 115, 84, 16, 8, "B", kStyleHidden, 0},
      {1113, K::kLabel, 17, 100, 63, 10, "Brightness", 0, 0},
      {1023, K::kTrackBar, 82, 98, 67, 10, "", kStyleTabStop, 0},
      {1019, K::kLabel, 153, 99, 30, 10, "0%", 0, 0},
      {1114, K::kLabel, 17, 116, 63, 10, "Contrast", 0, 0},
      {1024, K::kTrackBar, 82, 114, 67, 10, "", kStyleTabStop, 0},
      {1020, K::kLabel, 153, 115, 30, 10, "0%", 0, 0},
      {1115, K::kLabel, 17, 132, 63, 10, "Gamma", 0, 0},
      {1025, K::kTrackBar, 82, 130, 67, 10, "", kStyleTabStop, 0},
      {1021, K::kLabel, 153, 131, 30, 10, "1.0", 0, 0},
      {1045, K::kLabel, 17, 148, 63, 10, "Highlight", 0, 0},
      {1028, K::kTrackBar, 82, 146, 67, 10, "", kStyleTabStop, 0},
      {1022, K::kLabel, 153, 147, 30, 10, "255", 0, 0},
      {1046, K::kLabel, 17, 164, 63, 10, "Shadow", 0, 0},
      {1027, K::kTrackBar, 82, 162, 67, 10, "", kStyleTabStop, 0},
      {1031, K::kLabel, 153, 163, 30, 10, "0", 0, 0},
      {-1, K::kSeparator, 15, 180, 192, 1, "", 0, 0},
      {1105, K::kLabel, 17, 186, 85, 10, "", 0, 0},
      {1106, K::kLabel, 105, 186, 85, 10, "", 0, 0},
      {1107, K::kLabel, 17, 199, 170, 10, "", 0, 0},
      {1110, K::kLabel, 17, 212, 170, 10, "", 0, 0},
      {1108, K::kLabel, 105, 212, 60, 10, "", kStyleHidden, 0},
      {1032, K::kLabel, 170, 212, 15, 10, "", kStyleHidden, 0},
      {1109, K::kCentredLabel, 212, 11, 15, 14, "In", 0, 0},
      {700, K::kEtchedFrame, 228, 11, 89, 14, "", 0, 0},
      {1104, K::kEtchedFrame, 214, 26, 14, 196, "", 0, 0},
      {1103, K::kEtchedFrame, 228, 26, 89, 196, "", 0, 0},
      {-1, K::kGroupBox, 7, 230, 109, 16, "", 0, 0},
      // The radio buttons stay inside the group frame's lines, which they would paint over.
      {885, K::kAutoRadioButton, 11, 235, 48, 10, "Range", kStyleGroup | kStyleTabStop, 0},
      {884, K::kAutoRadioButton, 61, 235, 52, 10, "Zoom +/-", 0, 0},
      {1139, K::kLabel, 7, 249, 109, 14, "", 0, 0},
      {887, K::kPushButton, 120, 230, 70, 16, "Unit", kStyleTabStop, 0},
      {1033, K::kPushButton, 194, 230, 70, 16, "Reset", kStyleTabStop, 0},
      {882, K::kPushButton, 268, 230, 70, 16, "Calibrate", kStyleTabStop, 0},
      {883, K::kPushButton, 268, 230, 70, 16, "Clean", kStyleHidden | kStyleDisabled, 0},
      {889, K::kPushButton, 120, 248, 70, 16, "Preview", kStyleTabStop, 0},
      {881, K::kPushButton, 194, 248, 70, 16, "Scan", kStyleTabStop, 0},
      {2, K::kPushButton, 268, 248, 70, 16, "Cancel", kStyleTabStop, 0},
  };
  return t;
}

// Template texts double as fallbacks: InfoPage::onActivate() overwrites 1149 only after a
// successful hardware check, and 1145 and 1151 only when the library file yields a version or a
// date.
DialogTemplate info() {
  DialogTemplate t{kTemplateInfo, 346, 272, "MS Sans Serif", 8, "Information", {}};
  // Frame 1124 and picture 1123 need real identifiers because InfoPage::initialise() finds both to
  // centre the picture in the frame's left half. With these numbers x becomes 8 + (330 / 2 - 110)
  // / 2 = 35 and y becomes 8 + (116 - 70) / 2 = 31, in place of the 26, 20 given here.
  t.controls = {
      {1124, K::kEtchedFrame, 8, 8, 330, 116, "", 0, 0},
      {1123, K::kPicture, 26, 20, 110, 70, "", 0, IDB_SCANNER},
      {1105, K::kRightLabel, 150, 2, 98, 10, "Scanner Model: ", kStyleHidden, 0},
      {1030, K::kLabel, 257, 2, 65, 10, "", kStyleHidden, 0},
      {1106, K::kRightLabel, 150, 12, 98, 10, "Version: ", kStyleHidden, 0},
      {1031, K::kLabel, 257, 12, 65, 10, "", kStyleHidden, 0},
      {1049, K::kRightLabel, 150, 22, 98, 10, "Interface Mode: ", 0, 0},
      {1032, K::kLabel, 257, 22, 65, 10, "", 0, 0},
      {1108, K::kRightLabel, 150, 42, 98, 10, "I/O Address: ", 0, 0},
      {1033, K::kLabel, 257, 42, 65, 10, "", 0, 0},
      {1146, K::kRightLabel, 150, 62, 98, 10, "dll config:", 0, 0},
      {1149, K::kLabel, 257, 62, 65, 10, "debug", 0, 0},
      {1147, K::kRightLabel, 150, 82, 98, 10, "dll version:", 0, 0},
      {1145, K::kLabel, 257, 82, 65, 10, "0.0.0.0", 0, 0},
      {1150, K::kRightLabel, 150, 102, 98, 10, "dll date:", 0, 0},
      {1151, K::kLabel, 257, 102, 65, 10, "00-0-0", 0, 0},
      {-1, K::kGrayFrame, 8, 129, 330, 117, "", 0, 0},
      {1135, K::kLabel, 15, 136, 313, 103, "", 0, 0},
  };
  return t;
}

// The size 346 x 262 is repeated as literals in the LanguagePage constructor, which sizes its
// drawing surface from them, so change both together.
DialogTemplate language() {
  DialogTemplate t{kTemplateLanguage, 346, 262, "MS Serif", 8, "Language", {}};
  // Buttons form a three by three grid with steps of 123 units across and 48 down. Row order here
  // carries no meaning for the choice of language: LanguagePage::kButtonIds maps a language index
  // to an identifier. Keep the gaps when moving buttons, since the page draws outlines 4 pixels
  // outside each rectangle.
  t.controls = {
      {-1, K::kEtchedFrame, 7, 7, 330, 146, "", 0, 0},
      {1131, K::kPictureButton, 16, 13, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_ENGLISH},
      {1137, K::kPictureButton, 139, 13, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_SPANISH},
      {1135, K::kPictureButton, 262, 13, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_GERMAN},
      {1138, K::kPictureButton, 16, 61, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_FRENCH},
      {1136, K::kPictureButton, 139, 61, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_ITALIAN},
      {1158, K::kPictureButton, 262, 61, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_DUTCH},
      {1132, K::kPictureButton, 16, 109, 68, 36, "", kStyleTabStop,
       IDB_LANGUAGE_CHINESE_TRADITIONAL},
      {1133, K::kPictureButton, 139, 109, 68, 36, "", kStyleTabStop, IDB_LANGUAGE_JAPANESE},
      {1134, K::kPictureButton, 262, 109, 68, 36, "", kStyleTabStop,
       IDB_LANGUAGE_CHINESE_SIMPLIFIED},
      {-1, K::kPicture, 72, 159, 199, 96, "", 0, IDB_WORLD_MAP},
  };
  return t;
}

DialogTemplate calibration() {
  DialogTemplate t{kTemplateCalibration, 286, 204, "MS Sans Serif", 8, "Calibration Page", {}};
  // Labels 721 to 723 have no template text, so their rectangles, not a caption, set the room for
  // whatever is put in them.
  t.controls = {
      {-1, K::kEtchedFrame, 9, 8, 269, 166, "", 0, 0},
      {720, K::kIcon, 17, 18, 20, 20, "", 0, IDI_CALIBRATION},
      {721, K::kLabel, 52, 19, 219, 45, "", 0, 0},
      {1142, K::kPushButton, 18, 72, 49, 29, "C&alibrate", kStyleTabStop, 0},
      {722, K::kLabel, 82, 72, 188, 32, "", 0, 0},
      {883, K::kPushButton, 18, 110, 50, 29, "Cle&an", kStyleTabStop, 0},
      {723, K::kLabel, 82, 110, 188, 54, "", 0, 0},
      {2, K::kPushButton, 113, 180, 60, 18, "Cancel", kStyleTabStop, 0},
  };
  return t;
}

DialogTemplate progress() {
  DialogTemplate t{kTemplateProgress, 121, 181, "MS Sans Serif", 8, "QuenScan M3", {}};
  // Hidden label 731 lies inside the lower part of frame 1056, which spans y 30 to 149, so it
  // covers part of that area when shown.
  t.controls = {
      {-1, K::kEtchedFrame, 3, 4, 115, 173, "", 0, 0},
      {-1, K::kIcon, 13, 6, 20, 20, "", 0, IDI_PROGRESS},
      {2, K::kPushButton, 49, 9, 58, 16, "Cancel", kStyleTabStop, 0},
      {1056, K::kBlackFrame, 12, 30, 98, 119, "", 0, 0},
      {1006, K::kProgressBar, 11, 155, 99, 14, "", 0, 0},
      {731, K::kLabel, 40, 140, 40, 8, "", kStyleHidden, 0},
  };
  return t;
}

}  // namespace

// Linear search that returns the first match, so -1 yields the first unaddressed control rather
// than null. The pointer refers into the controls vector and stays valid only while that vector is
// unchanged. Callers must check for null.
const ControlTemplate* DialogTemplate::find(int controlId) const {
  for (const ControlTemplate& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

// Builds the whole table on the first call and keeps it in static storage. DialogModel holds a
// pointer to its template for its lifetime, so the returned reference must outlive the dialogs. A
// new dialog needs its builder added to this map.
const DialogTemplate& dialogTemplate(int templateId) {
  static const std::map<int, DialogTemplate> templates = {
      {kTemplateCustomSettings, customSettings()},
      {kTemplateInfo, info()},
      {kTemplateLanguage, language()},
      {kTemplateCalibration, calibration()},
      {kTemplateProgress, progress()},
  };
  // Stands in for unknown ids: its id is 0 and it has no controls, so find() on it returns null.
  static const DialogTemplate empty;
  const auto it = templates.find(templateId);
  // Both arms are const lvalues of the same type, so the result refers to the stored template and
  // not to a temporary copy.
  return it == templates.end() ? empty : it->second;
}

// Returns a fresh list on each call, so callers may change it. The index follows the order of
// LanguagePage::kButtonIds: 0 English, 5 traditional Chinese, 8 Dutch.
std::vector<MenuItem> paperSizeMenu(int languageIndex) {
  std::vector<MenuItem> items = {
      {1196, "Business card (2.2\" x 3.5\")"},
      {1197, "Photo (3.5\"  x 5.0\")"},
      {1198, "Large Photo (4.0\" x 6.0\")"},
      {1199, "Panorama Photo (4.0\" x 8.0\")"},
  };
  // Only texts are replaced, by position; the commands stay the same, so handling a choice does
  // not depend on the language. Entries not overwritten keep the English text.
  if (languageIndex == 5) {
    items[0].text = "名片(2.2 x 3.5 英吋)";
    items[1].text = "相片(3.5 x 5.0 英吋) ";
    items[2].text = "大相片(4.0 x 6.0 英吋)";
  } else if (languageIndex == 8) {
    items[0].text = "Visitekaartje (2.2\" x 3.5\")";
    items[1].text = "Foto (normaal) (3.5\"  x 5.0\")";
    items[2].text = "Foto (groot)4.0\" x 6.0\")";
  } else if (languageIndex == 0) {
    items.push_back({0, ""});  // the English pop-up ends with a separator
  }
  return items;
}

}  // namespace dunmere
