// The per-resolution tables as data: both entries of every class, what a selection resets and
// what it keeps.
#include "iolib/calibration/resolution_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace api_test {
namespace {

using ostrel::LedTimes;
using ostrel::ResolutionTable;
using ostrel::ResolutionTableKind;

// Expected geometry of one resolution. The rows of kCases fill it by position, and six
// neighbouring fields share one type, so a change of field order would swap numbers without a
// compile error.
struct Entry {
  int32_t dpi, start, width, minPeriod, register11, fileNumber;
  const char* section;
};

// One row per table kind. at600 and at300 are what select600 and select300 must leave behind,
// while the LED times are compared once, straight after construction.
struct TableCase {
  const char* label;
  ResolutionTableKind kind;
  Entry at600;
  Entry at300;
  // Only the value 600 makes the test compare with at600; any other value falls through to at300.
  int32_t selectedByConstructor;  // dpi of the entry the constructor selects
  // The six times run red on, red off, green on, green off, blue on, blue off, the order the
  // setter test below pins with 1 to 6.
  LedTimes colour;
  LedTimes gray;
  int32_t fourthOn, fourthOff, grayFourthOn, grayFourthOff;
};

// The "300 dpi" row repeats one entry, because select600 on that kind must still give the 300 dpi
// geometry. Only the A5 row has nonzero fourth times.
const TableCase kCases[] = {
    {"A4",
     ResolutionTableKind::A4,
     {600, 23, 5184, 5300, 13, 6, "Shadding 600"},
     {300, 11, 2592, 4000, 9, 3, "Shadding 300"},
     600,
     {500, 1000, 500, 1000, 500, 1000},
     {510, 800, 810, 1100, 1110, 1600},
     0,
     0,
     0,
     0},
    {"card",
     ResolutionTableKind::Card,
     {600, 22, 1344, 1400, 13, 6, "Shadding 600"},
     {300, 11, 672, 700, 9, 3, "Shadding 300"},
     600,
     {10, 500, 10, 500, 10, 500},
     {10, 500, 10, 500, 10, 500},
     0,
     0,
     0,
     0},
    {"A6",
     ResolutionTableKind::A6,
     {600, 23, 2496, 2600, 13, 6, "Shadding 600"},
     {300, 11, 1248, 2600, 9, 3, "Shadding 300"},
     600,
     {10, 500, 10, 500, 10, 500},
     {10, 300, 310, 600, 610, 900},
     0,
     0,
     0,
     0},
    {"A5",
     ResolutionTableKind::A5,
     {600, 23, 3072, 3200, 13, 6, "Shadding 600"},
     {300, 11, 1536, 1600, 9, 3, "Shadding 300"},
     600,
     {10, 1000, 10, 1000, 10, 1000},
     {10, 300, 310, 600, 610, 900},
     10,
     500,
     10,
     500},
    {"300 dpi",
     ResolutionTableKind::Dpi300,
     {300, 4, 2592, 3200, 9, 3, "Shadding 300"},
     {300, 4, 2592, 3200, 9, 3, "Shadding 300"},
     300,
     {2600, 3000, 2600, 3000, 2600, 3000},
     {2600, 2800, 2804, 3000, 3004, 3190},
     0,
     0,
     0,
     0},
};

// Uses EXPECT throughout, so one run reports each field that differs, and the caller's
// SCOPED_TRACE label tells which kind it was.
void expectEntry(const ResolutionTable& table, const Entry& e) {
  EXPECT_EQ(table.opticalResolution(), e.dpi);
  EXPECT_EQ(table.startPixel(), e.start);
  EXPECT_EQ(table.width(), e.width);
  EXPECT_EQ(table.minLinePeriod(), e.minPeriod);
  EXPECT_EQ(table.register11Value(), e.register11);
  EXPECT_EQ(table.fileNumber(), e.fileNumber);
  EXPECT_STREQ(table.sectionName(), e.section);
  EXPECT_EQ(std::strlen(table.sectionName()), 12u);
}

TEST(ResolutionTableTest, EveryClassHasItsEntriesAndConstructorTimes) {
  for (const TableCase& c : kCases) {
    SCOPED_TRACE(c.label);
    auto table = ostrel::makeResolutionTable(c.kind);
    // A null table ends the whole test here, since the lines below dereference it.
    ASSERT_NE(table, nullptr);
    // Valid geometry from construction on.
    expectEntry(*table, c.selectedByConstructor == 600 ? c.at600 : c.at300);
    EXPECT_EQ(table->register8Value(), 10);
    EXPECT_EQ(table->fixedResolution(), 1200);
    EXPECT_EQ(table->colourLedTimes(), c.colour);
    EXPECT_EQ(table->grayLedTimes(), c.gray);
    EXPECT_EQ(table->fourthOn(), c.fourthOn);
    EXPECT_EQ(table->fourthOff(), c.fourthOff);
    EXPECT_EQ(table->grayFourthOn(), c.grayFourthOn);
    EXPECT_EQ(table->grayFourthOff(), c.grayFourthOff);
    // 300 comes first because most kinds start at 600: for A4 the width goes 5184, 2592, 5184, so
    // both calls have to change something.
    table->select300();
    expectEntry(*table, c.at300);
    table->select600();
    expectEntry(*table, c.at600);
  }
}

// Geometry belongs to the selected entry and is reloaded, whereas LED times belong to the table
// and survive a change of resolution.
TEST(ResolutionTableTest, SelectionRestoresTheGeometryButKeepsCalibratedLedTimes) {
  auto table = ostrel::makeResolutionTable(ResolutionTableKind::A6);
  // What a line-gain step at 600 dpi leaves behind.
  table->setMinLinePeriod(2608);
  table->setColourRedOff(480);
  table->setColourGreenOff(470);
  table->setColourBlueOff(460);
  table->setGrayGreenOff(590);
  table->setFourthOff(444);
  table->setGrayFourthOff(333);
  EXPECT_EQ(table->minLinePeriod(), 2608);
  // Both A6 entries have a minimum period of 2600, so the 2608 set above must be gone after the
  // round trip.
  table->select300();
  table->select600();
  EXPECT_EQ(table->minLinePeriod(), 2600);
  // Only the off times set above differ from the A6 constructor values: colour red went from 500
  // to 480, gray green from 600 to 590.
  EXPECT_EQ(table->colourLedTimes(), (LedTimes{10, 480, 10, 470, 10, 460}));
  EXPECT_EQ(table->grayLedTimes(), (LedTimes{10, 300, 310, 590, 610, 900}));
  EXPECT_EQ(table->fourthOff(), 444);
  EXPECT_EQ(table->grayFourthOff(), 333);
}

// Every value is different, so a setter that writes to a neighbour's field shows up as a wrong
// number at a known position.
TEST(ResolutionTableTest, EveryLedTimeHasItsOwnSetter) {
  auto table = ostrel::makeResolutionTable(ResolutionTableKind::Card);
  table->setColourRedOn(1);
  table->setColourRedOff(2);
  table->setColourGreenOn(3);
  table->setColourGreenOff(4);
  table->setColourBlueOn(5);
  table->setColourBlueOff(6);
  table->setGrayRedOn(11);
  table->setGrayRedOff(12);
  table->setGrayGreenOn(13);
  table->setGrayGreenOff(14);
  table->setGrayBlueOn(15);
  table->setGrayBlueOff(16);
  table->setFourthOn(21);
  table->setGrayFourthOn(22);
  EXPECT_EQ(table->colourLedTimes(), (LedTimes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(table->grayLedTimes(), (LedTimes{11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(table->fourthOn(), 21);
  EXPECT_EQ(table->grayFourthOn(), 22);
}

// Selecting on the base class leaves the resolution at 0 and the name an empty string, not null,
// while register 8 and the fixed resolution already have their common values.
TEST(ResolutionTableTest, TheBaseClassSelectsNothing) {
  ResolutionTable table;
  table.select600();
  table.select300();
  EXPECT_EQ(table.opticalResolution(), 0);
  EXPECT_STREQ(table.sectionName(), "");
  EXPECT_EQ(table.register8Value(), 10);
  EXPECT_EQ(table.fixedResolution(), 1200);
}

}  // namespace
}  // namespace api_test
