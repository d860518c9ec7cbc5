// The resolution-table classes as data: their two entries and their constructor LED times.
#include "iolib/calibration/resolution_table.h"

#include <cstring>

namespace ostrel {
namespace {

// Supplies sensor geometry from constant entries and keeps the LED times beside it. A derived
// constructor stores its LED times, then selects a starting entry, and selectEntry copies that
// entry into the base-class members the getters read. Setters write the same members, so the next
// selection overwrites a changed line period, while LED times have no counterpart in an entry.
// makeResolutionTable picks the class for a scanner kind.
constexpr const char kSection600[] = "Shadding 600";
constexpr const char kSection300[] = "Shadding 300";
// selectEntry copies exactly kSectionNameSize bytes, so a shorter name would be read past its end
// and a longer one would lose its terminator. Twelve characters plus the NUL make 13.
static_assert(sizeof(kSection600) == ResolutionTable::kSectionNameSize);
static_assert(sizeof(kSection300) == ResolutionTable::kSectionNameSize);

//                                     dpi  start width  min period  reg 11 file  section
constexpr ResolutionEntry kA4At600{600, 23, 5184, 5300, 13, 6, kSection600};
// Start and width are half the 600-dpi values, rounded down (23 to 11, 5184 to 2592), but the line
// period is not: 5300 becomes 4000, not 2650. Set it separately for each entry.
constexpr ResolutionEntry kA4At300{300, 11, 2592, 4000, 9, 3, kSection300};
constexpr ResolutionEntry kCardAt600{600, 22, 1344, 1400, 13, 6, kSection600};
constexpr ResolutionEntry kCardAt300{300, 11, 672, 700, 9, 3, kSection300};
constexpr ResolutionEntry kA6At600{600, 23, 2496, 2600, 13, 6, kSection600};
// The width halves from 2496 to 1248 while the line period stays at 2600, so halving the
// resolution does not shorten the line here.
constexpr ResolutionEntry kA6At300{300, 11, 1248, 2600, 9, 3, kSection300};
constexpr ResolutionEntry kA5At600{600, 23, 3072, 3200, 13, 6, kSection600};
constexpr ResolutionEntry kA5At300{300, 11, 1536, 1600, 9, 3, kSection300};
constexpr ResolutionEntry kDpi300{300, 4, 2592, 3200, 9, 3, kSection300};

}  // namespace

// A plain base object keeps the header's defaults: zero geometry, zero LED times and an empty
// section name.
ResolutionTable::ResolutionTable() = default;
ResolutionTable::~ResolutionTable() = default;

int32_t ResolutionTable::opticalResolution() const { return opticalResolution_; }
int32_t ResolutionTable::register8Value() const { return register8_; }
int32_t ResolutionTable::startPixel() const { return startPixel_; }
int32_t ResolutionTable::minLinePeriod() const { return minLinePeriod_; }
// Lasts until the next selectEntry, which restores the entry's period; set it after choosing the
// resolution.
void ResolutionTable::setMinLinePeriod(int32_t clocks) { minLinePeriod_ = clocks; }
int32_t ResolutionTable::width() const { return width_; }

int32_t ResolutionTable::grayRedOn() const { return gray_.redOn; }
int32_t ResolutionTable::grayRedOff() const { return gray_.redOff; }
int32_t ResolutionTable::grayGreenOn() const { return gray_.greenOn; }
int32_t ResolutionTable::grayGreenOff() const { return gray_.greenOff; }
int32_t ResolutionTable::grayBlueOn() const { return gray_.blueOn; }
int32_t ResolutionTable::grayBlueOff() const { return gray_.blueOff; }
// The fourth source is stored outside LedTimes, so grayLedTimes() and LedTimes comparisons do not
// cover it.
int32_t ResolutionTable::grayFourthOn() const { return grayFourthOn_; }
int32_t ResolutionTable::grayFourthOff() const { return grayFourthOff_; }
void ResolutionTable::setGrayRedOn(int32_t clocks) { gray_.redOn = clocks; }
void ResolutionTable::setGrayRedOff(int32_t clocks) { gray_.redOff = clocks; }
void ResolutionTable::setGrayGreenOn(int32_t clocks) { gray_.greenOn = clocks; }
void ResolutionTable::setGrayGreenOff(int32_t clocks) { gray_.greenOff = clocks; }
void ResolutionTable::setGrayBlueOn(int32_t clocks) { gray_.blueOn = clocks; }
void ResolutionTable::setGrayBlueOff(int32_t clocks) { gray_.blueOff = clocks; }
void ResolutionTable::setGrayFourthOn(int32_t clocks) { grayFourthOn_ = clocks; }
void ResolutionTable::setGrayFourthOff(int32_t clocks) { grayFourthOff_ = clocks; }

int32_t ResolutionTable::colourRedOn() const { return colour_.redOn; }
int32_t ResolutionTable::colourRedOff() const { return colour_.redOff; }
int32_t ResolutionTable::colourGreenOn() const { return colour_.greenOn; }
int32_t ResolutionTable::colourGreenOff() const { return colour_.greenOff; }
int32_t ResolutionTable::colourBlueOn() const { return colour_.blueOn; }
int32_t ResolutionTable::colourBlueOff() const { return colour_.blueOff; }
int32_t ResolutionTable::fourthOn() const { return fourthOn_; }
int32_t ResolutionTable::fourthOff() const { return fourthOff_; }
void ResolutionTable::setColourRedOn(int32_t clocks) { colour_.redOn = clocks; }
void ResolutionTable::setColourRedOff(int32_t clocks) { colour_.redOff = clocks; }
void ResolutionTable::setColourGreenOn(int32_t clocks) { colour_.greenOn = clocks; }
void ResolutionTable::setColourGreenOff(int32_t clocks) { colour_.greenOff = clocks; }
void ResolutionTable::setColourBlueOn(int32_t clocks) { colour_.blueOn = clocks; }
void ResolutionTable::setColourBlueOff(int32_t clocks) { colour_.blueOff = clocks; }
void ResolutionTable::setFourthOn(int32_t clocks) { fourthOn_ = clocks; }
void ResolutionTable::setFourthOff(int32_t clocks) { fourthOff_ = clocks; }

int32_t ResolutionTable::register11Value() const { return register11_; }
int32_t ResolutionTable::fileNumber() const { return fileNumber_; }
int32_t ResolutionTable::fixedResolution() const { return fixedResolution_; }
// Points into this object's own buffer: the text changes with the next selection, and the pointer
// must not outlive the table.
const char* ResolutionTable::sectionName() const { return sectionName_; }
// The base has no entries of its own, so selecting on it changes nothing; the derived classes
// override both.
void ResolutionTable::select600() {}
void ResolutionTable::select300() {}

// Returned by value, so a later setter call does not alter a copy already taken.
LedTimes ResolutionTable::colourLedTimes() const { return colour_; }
LedTimes ResolutionTable::grayLedTimes() const { return gray_; }

// register8_ and fixedResolution_ are not part of an entry and keep their values through a
// selection.
void ResolutionTable::selectEntry(const ResolutionEntry& entry) {
  opticalResolution_ = entry.opticalResolution;
  startPixel_ = entry.startPixel;
  width_ = entry.width;
  minLinePeriod_ = entry.minLinePeriod;
  register11_ = entry.register11;
  fileNumber_ = entry.fileNumber;
  std::memcpy(sectionName_, entry.sectionName, kSectionNameSize);
}

A4ResolutionTable::A4ResolutionTable() {
  // Values run on, off for red, green, then blue. The three colour windows are equal, while the
  // gray ones below follow one another with gaps of 10 clocks: 510-800, 810-1100, 1110-1600.
  colour_ = {500, 1000, 500, 1000, 500, 1000};
  gray_ = {510, 800, 810, 1100, 1110, 1600};
  // Virtual dispatch inside a constructor does not reach a further derived class; the qualified
  // name makes the chosen version explicit.
  A4ResolutionTable::select600();
}
void A4ResolutionTable::select600() { selectEntry(kA4At600); }
void A4ResolutionTable::select300() { selectEntry(kA4At300); }

CardResolutionTable::CardResolutionTable() {
  colour_ = {10, 500, 10, 500, 10, 500};
  // Gray uses the same window for all three colours here, unlike the staggered A4 times. It ends
  // at 500, within the shorter card period of 700.
  gray_ = {10, 500, 10, 500, 10, 500};
  CardResolutionTable::select600();
}
void CardResolutionTable::select600() { selectEntry(kCardAt600); }
void CardResolutionTable::select300() { selectEntry(kCardAt300); }

A6ResolutionTable::A6ResolutionTable() {
  colour_ = {10, 500, 10, 500, 10, 500};
  gray_ = {10, 300, 310, 600, 610, 900};
  A6ResolutionTable::select600();
}
void A6ResolutionTable::select600() { selectEntry(kA6At600); }
void A6ResolutionTable::select300() { selectEntry(kA6At300); }

A5ResolutionTable::A5ResolutionTable() {
  colour_ = {10, 1000, 10, 1000, 10, 1000};
  gray_ = {10, 300, 310, 600, 610, 900};
  // This constructor alone gives the fourth source nonzero times; in the other tables they stay 0
  // until a setter is called.
  fourthOn_ = 10;
  fourthOff_ = 500;
  grayFourthOn_ = 10;
  grayFourthOff_ = 500;
  A5ResolutionTable::select600();
}
void A5ResolutionTable::select600() { selectEntry(kA5At600); }
void A5ResolutionTable::select300() { selectEntry(kA5At300); }

Dpi300ResolutionTable::Dpi300ResolutionTable() {
  colour_ = {2600, 3000, 2600, 3000, 2600, 3000};
  // The last window ends at 3190, 10 clocks before the entry's line period of 3200, so lengthening
  // it or shortening the period needs care.
  gray_ = {2600, 2800, 2804, 3000, 3004, 3190};
  Dpi300ResolutionTable::select300();
}
// After this call opticalResolution() still returns 300, so read the resolution back instead of
// assuming 600.
void Dpi300ResolutionTable::select600() { selectEntry(kDpi300); }
void Dpi300ResolutionTable::select300() { selectEntry(kDpi300); }

std::unique_ptr<ResolutionTable> makeResolutionTable(ResolutionTableKind kind) {
  switch (kind) {
    case ResolutionTableKind::A4:
      return std::make_unique<A4ResolutionTable>();
    case ResolutionTableKind::Card:
      return std::make_unique<CardResolutionTable>();
    case ResolutionTableKind::A6:
      return std::make_unique<A6ResolutionTable>();
    case ResolutionTableKind::A5:
      return std::make_unique<A5ResolutionTable>();
    case ResolutionTableKind::Dpi300:
      return std::make_unique<Dpi300ResolutionTable>();
  }
  // Reached when kind matches none of the cases, so the caller has to handle a null result.
  return nullptr;
}

}  // namespace ostrel
