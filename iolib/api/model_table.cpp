// The model table: every model key the library serves, in match order. A new model is one row.
#include <array>

#include "common/text_compare.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "platform/system_info.h"

namespace ostrel {
namespace {

using R = ResolutionTableKind;
using C = CalibrationVariant;
using F = ControllerFamily;

// Only the "Tessan T60" row uses this id. Its product id 0x1A80 is also that of the "ZT Z8" row,
// so the product id alone cannot tell the two apart; the vendor id has to go with it.
constexpr uint16_t kTessanVendorId = 0x3E29;

// clang-format off
constexpr std::array<ModelRow, 19> kModelRows{{
  // key                     product  vendor            rot timing fast  cal cap    vendor text                       product text               by lang folder           table     engine                 controller
  {"Business Card",          0x1A70, kDefaultVendorId,  1, 600, 350,  2,    0, nullptr,                          u"QM11",                   false, "QM11",          R::Card,   C::Gray,               F::Register},
  {"Merrow scanner",         0x1A70, kDefaultVendorId,  1, 600, 350,  2,    0, nullptr,                          u"QM11",                   false, "QM11",          R::Card,   C::Gray,               F::Register},
  {"QuenScan M6",            0x1A32, kDefaultVendorId,  1, 600, 700,  2,    0, nullptr,                          u"Pemrose M6",             false, "QM6",           R::Card,   C::Gray,               F::Register},
  {"Vmobile",                0x1A60, kDefaultVendorId,  0, 300, 700,  1,    0, u"Varga",                         u"Vmobile",                false, "VargaVmobile",  R::Dpi300, C::Colour,             F::Register},
  {"DockPort",               0x1A70, kDefaultVendorId,  1, 618, 350,  2, 3000, u"Hallow",                        nullptr,                   true,  "dockport",      R::Card,   C::Gray,               F::Register},
  {"QuenScan M1",            0x1A10, kDefaultVendorId,  0, 738, 700,  2,    0, nullptr,                          u"Pemrose M1",             false, "QM1",           R::A4,     C::ColourPositioning,  F::Register},
  {"QuenScan M2",            0x1A10, kDefaultVendorId,  0, 738, 700,  2,    0, nullptr,                          u"Pemrose M2",             false, "QM2",           R::A4,     C::ColourPositioning,  F::Register},
  {"QuenScan M3",            0x1A20, kDefaultVendorId,  0, 738, 600,  2,    0, nullptr,                          u"Pemrose M3",             false, "Ostrel",        R::A6,     C::Colour,             F::Register},
  {"QuenScan M4",            0x1A22, kDefaultVendorId,  0, 738, 600,  2,    0, nullptr,                          u"Pemrose M4",             false, "QM4",           R::A6,     C::GrayPositioning,    F::Register},
  {"QuenScan M5",            0x1A23, kDefaultVendorId,  0, 738, 600,  2,    0, nullptr,                          u"Pemrose M5",             false, "QM5",           R::A6,     C::Colour,             F::Register},
  {"IDREL-READER 8",         0x1A24, kDefaultVendorId,  0, 738, 600,  2,    0, u"Idrel Solutions",               u"IDREL-READER 8",         false, "IDREL8",        R::A6,     C::ColourPositioning,  F::Register},
  {"QuenScan M7",            0x1A41, kDefaultVendorId,  1, 270, 450,  2,    0, nullptr,                          u"Pemrose M7",             false, "QM7",           R::A5,     C::FourChannel,        F::Register},
  {"QuenScan M8",            0x1A42, kDefaultVendorId,  1, 270, 450,  2,    0, nullptr,                          u"Pemrose M8",             false, "QM8",           R::A5,     C::FourChannel,        F::Register},
  {"Sallow sCard",           0x1A74, kDefaultVendorId,  1, 600, 350,  2,    0, u"Sallow Inc",                    u"sCard",                  false, "sCard",         R::Card,   C::Gray,               F::Register},
  {"Tessan T60",             0x1A80, kTessanVendorId,   1, 600, 350,  2, 2500, u"Tessan Systems Corporation",    u"TessanCard 60",          false, "T60",           R::Card,   C::Gray,               F::Register},
  // The alternate controller never sets a calibration resolution mode; the 600-dpi-only mode
  // keeps the card table on the entry its constructor selects.
  {"ZT Z8",                  0x1A80, kDefaultVendorId,  1, 600, 350,  2,    0, nullptr,                          nullptr,                   false, "ZTZ8",          R::Card,   C::Delegating,         F::Alternate},
  {"Lorimer Business Card",  0x1A72, kDefaultVendorId,  1, 600, 350,  2,    0, u"Lorimer Systems Corp.",         u"Lorimer Business Card",  false, "Lorimer",       R::Card,   C::Gray,               F::Register},
  {"QuenScan M9",            0x1A53, kDefaultVendorId,  0, 300, 700,  1,    0, nullptr,                          u"Pemrose M9 433",         false, "QM9",           R::Dpi300, C::Colour,             F::Register},
  {"QuenScan M10",           0x1A60, kDefaultVendorId,  0, 300, 700,  1,    0, nullptr,                          nullptr,                   false, "QuenUsb",       R::Dpi300, C::Colour,             F::Register},
}};
// clang-format on

constexpr uint16_t kLanguageJapanese = 0x0411;
// The whole language id is compared, not just its primary language part: 0x0404 matches, while
// 0x0804 and 0x0C04, other Chinese ids, fall to the default text.
constexpr uint16_t kLanguageChineseTraditional = 0x0404;

}  // namespace

// The span views the constant array itself, so no row is copied and the rows keep the order in
// which findModelRow tries them.
std::span<const ModelRow> modelTable() { return kModelRows; }

// Depends on the row's resolution table kind alone. Widths and length are in hundredths of an
// inch: the length 1000 is ten inches, so an A4 row's 850 is 8.5 inches and an A5 row's 583 is
// 5.83.
ModelArea modelArea(const ModelRow& row) {
  // Sensor widths: A4, A5 and A6 sensors, card sensors as A6. The length is what the feed
  // allows in one page, ten inches.
  constexpr int kA4Width = 850, kA5Width = 583, kA6Width = 416, kLength = 1000;
  switch (row.resolutionTable) {
    case ResolutionTableKind::A4:
      return {600, kA4Width, kLength};
    case ResolutionTableKind::A5:
      return {600, kA5Width, kLength};
    // The leading value drops to 300 here, but the width stays that of the A6 sensor: "Vmobile"
    // gives {300, 416, 1000}.
    case ResolutionTableKind::Dpi300:
      return {300, kA6Width, kLength};
    // Card and A6 rows share the return below the switch. Both are listed instead of a default
    // label, so a compiler that checks enum switches can report a kind added later.
    case ResolutionTableKind::Card:
    case ResolutionTableKind::A6:
      break;
  }
  return {600, kA6Width, kLength};
}

// Linear search in table order; the first row whose key matches wins. The caller cuts off any
// "@DEVICE" part first: "QuenScan M3@usb:001:004" arrives here as "QuenScan M3".
const ModelRow* findModelRow(std::string_view key) {
  // Iterates by reference because the address of the row is returned; a copy would be gone when
  // the function ends.
  for (const ModelRow& row : kModelRows) {
    if (quen::equalsIgnoringCase(key, row.key)) return &row;
  }
  // On null, openOrBuild returns 0 before it creates a model, so a later call can still build a
  // graph with another key.
  return nullptr;
}

// Reached from modelProductText for rows flagged as named by language, which is the "DockPort" row
// alone.
std::u16string dockPortProductText(uint16_t languageId) {
  // Two localized characters ("business card") and the same four letters in every language.
  switch (languageId) {
    case kLanguageJapanese:
      return u"\u540D\u523APort";  // 名刺
    case kLanguageChineseTraditional:
      return u"\u540D\u7247Port";  // 名片
    // Every other id ends here, for example 0x0409 (US English).
    default:
      return u"BCPort";
  }
}

std::u16string modelVendorText(const ModelRow& row) {
  // Null in the row means the default text, as for "QuenScan M3". The test must come before the
  // conversion, since a string cannot be built from a null pointer.
  return row.vendorText ? row.vendorText : kDefaultVendorText;
}

std::u16string modelProductText(const ModelRow& row) {
  // Tested before the row's own text: "DockPort" has a null product text and would otherwise get
  // the default. The system language is asked for on each call.
  if (row.productTextByLanguage) return dockPortProductText(platform::systemDefaultLanguageId());
  // "ZT Z8" and "QuenScan M10" have no product text of their own and take the default.
  return row.productText ? row.productText : kDefaultProductText;
}

}  // namespace ostrel
