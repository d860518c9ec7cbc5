// The models the virtual scanner can be: one row per physical device.
#include "sim/model_catalog.h"

#include <array>

#include "common/text_compare.h"

namespace sim {
namespace {

// Holds the fixed table of devices the simulation can stand in for and looks rows up by name.
// allModels hands out a view of the whole table, while findModel scans it from the top and returns
// a pointer into it. The table is constant and has static storage, so callers may keep such
// pointers and never free them.
constexpr uint16_t kVendor = 0x3E17;
constexpr const char* kBaseVendorText = "Orrin Inc";
constexpr const char* kBaseProductText = "Pemrose M10";

// DockPort registers a localized device description (two localized characters and "Port");
// the virtual one carries the text of every language but Japanese and Traditional Chinese.
constexpr const char* kDockPortProductText = "BCPort";

// The rows are positional and follow the field order of HardwareModel, so two swapped numbers
// still compile. The size is written out: a 19th row does not compile, while a removed row leaves
// an entry with null texts that allModels still hands out. USB ids do not identify a row, since
// QuenScan M1 and M2 share 0x1A10; nor do the texts, since ZT Z8 and QuenScan M10 list the same
// two.
constexpr std::array<HardwareModel, 18> kModels = {{
    {"Business Card", "Merrow scanner", kVendor, 0x1A70, kBaseVendorText, "QM11", 0, 600, 350,
     SensorClass::Card, false, false},
    {"QuenScan M6", nullptr, kVendor, 0x1A32, kBaseVendorText, "Pemrose M6", 0, 600, 700,
     SensorClass::Card, false, false},
    {"Vmobile", nullptr, kVendor, 0x1A60, "Varga", "Vmobile", 0, 300, 700, SensorClass::Dpi300,
     false, false},
    {"DockPort", nullptr, kVendor, 0x1A70, "Hallow", kDockPortProductText, 0, 618, 350,
     SensorClass::Card, false, false},
    {"QuenScan M1", nullptr, kVendor, 0x1A10, kBaseVendorText, "Pemrose M1", 0, 738, 700,
     SensorClass::A4, false, false},
    {"QuenScan M2", nullptr, kVendor, 0x1A10, kBaseVendorText, "Pemrose M2", 0, 738, 700,
     SensorClass::A4, false, false},
    {"QuenScan M3", nullptr, kVendor, 0x1A20, kBaseVendorText, "Pemrose M3", 0, 738, 600,
     SensorClass::A6, false, false},
    {"QuenScan M4", nullptr, kVendor, 0x1A22, kBaseVendorText, "Pemrose M4", 0, 738, 600,
     SensorClass::A6, false, false},
    {"QuenScan M5", nullptr, kVendor, 0x1A23, kBaseVendorText, "Pemrose M5", 0, 738, 600,
     SensorClass::A6, false, false},
    {"IDREL-READER 8", nullptr, kVendor, 0x1A24, "Idrel Solutions", "IDREL-READER 8", 0, 738, 600,
     SensorClass::A6, false, false},
    {"QuenScan M7", nullptr, kVendor, 0x1A41, kBaseVendorText, "Pemrose M7", 0, 270, 450,
     SensorClass::A5, true, false},
    {"QuenScan M8", nullptr, kVendor, 0x1A42, kBaseVendorText, "Pemrose M8", 0, 270, 450,
     SensorClass::A5, true, false},
    {"Sallow sCard", nullptr, kVendor, 0x1A74, "Sallow Inc", "sCard", 0, 600, 350,
     SensorClass::Card, false, false},
    {"Tessan T60", nullptr, 0x3E29, 0x1A80, "Tessan Systems Corporation", "TessanCard 60", 0, 600,
     350, SensorClass::Card, false, false},
    {"ZT Z8", nullptr, kVendor, 0x1A80, kBaseVendorText, kBaseProductText, 0, 600, 350,
     SensorClass::Card, false, true},
    {"Lorimer Business Card", nullptr, kVendor, 0x1A72, "Lorimer Systems Corp.",
     "Lorimer Business Card", 0, 600, 350, SensorClass::Card, false, false},
    {"QuenScan M9", nullptr, kVendor, 0x1A53, kBaseVendorText, "Pemrose M9 433", 0, 300, 700,
     SensorClass::Dpi300, false, false},
    {"QuenScan M10", nullptr, kVendor, 0x1A60, kBaseVendorText, kBaseProductText, 0, 300, 700,
     SensorClass::Dpi300, false, false},
}};

// An absent alias is a null pointer and matches nothing; the null test has to come before the
// comparison.
bool sameKey(const char* a, const std::string& b) { return a && quen::equalsIgnoringCase(a, b); }

}  // namespace

std::span<const HardwareModel> allModels() { return kModels; }

// The first matching row wins, so a new key or alias must not repeat an earlier one. "merrow
// SCANNER" gives the Business Card row through its alias.
const HardwareModel* findModel(const std::string& key) {
  for (const HardwareModel& model : kModels) {
    if (sameKey(model.key, key) || sameKey(model.alias, key)) return &model;
  }
  return nullptr;
}

}  // namespace sim
