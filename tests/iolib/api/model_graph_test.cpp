// Model keys to device graphs: every row of the model table builds its descriptor and
// components, letter case does not matter, unknown keys build nothing, and a second
// IO_HasScanner only re-opens the scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "iolib/altchip/scan_engine_z8.h"
#include "iolib/altchip/zt_transport.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/api/scanner_model.h"
#include "iolib/calibration/colour_engine.h"
#include "iolib/calibration/colour_positioning_engine.h"
#include "iolib/calibration/delegating_engine.h"
#include "iolib/calibration/four_channel_engine.h"
#include "iolib/calibration/gray_engine.h"
#include "iolib/calibration/gray_positioning_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/scan_engine_9831.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/sti_transport.h"
#include "tests/iolib/api/library_fixture.h"

namespace api_test {
namespace {

// The graph of the loaded library, which IO_HasScanner builds.
ostrel::DeviceGraph& loadedGraph() { return ostrel::OstrelLibrary::instance().graph(); }

// Null gives false, since dynamic_cast of a null pointer yields null, so a component that was
// never built fails the check instead of crashing it. A class derived from T also passes; engineIs
// below is the stricter test.
template <typename T, typename P>
bool is(P* pointer) {
  return dynamic_cast<T*>(pointer) != nullptr;
}

using ostrel::CalibrationVariant;
using ostrel::ControllerFamily;
using ostrel::ModelRow;
using ostrel::ResolutionTableKind;

// Picks the class that a row's table kind stands for and asks whether the graph's object is one. A
// null table answers false for each kind, through is().
bool tableIs(ResolutionTableKind table, ostrel::ResolutionTable* p) {
  switch (table) {
    case ResolutionTableKind::A4:
      return is<ostrel::A4ResolutionTable>(p);
    case ResolutionTableKind::Card:
      return is<ostrel::CardResolutionTable>(p);
    case ResolutionTableKind::A6:
      return is<ostrel::A6ResolutionTable>(p);
    case ResolutionTableKind::A5:
      return is<ostrel::A5ResolutionTable>(p);
    case ResolutionTableKind::Dpi300:
      return is<ostrel::Dpi300ResolutionTable>(p);
  }
  // Reached only by a value with no case above. Without a default label, a compiler that warns
  // about unhandled enumerators can point here when a kind is added.
  return false;
}

// Exact classes: a variant derived from another must not pass for it.
bool engineIs(CalibrationVariant engine, ostrel::CalibrationEngine* p) {
  // typeid of a dereferenced null pointer throws std::bad_typeid, so a missing engine has to be
  // turned into a plain false before the next line.
  if (!p) return false;
  const std::type_info& type = typeid(*p);
  switch (engine) {
    case CalibrationVariant::Colour:
      return type == typeid(ostrel::ColourEngine);
    case CalibrationVariant::ColourPositioning:
      return type == typeid(ostrel::ColourPositioningEngine);
    case CalibrationVariant::GrayPositioning:
      return type == typeid(ostrel::GrayPositioningEngine);
    case CalibrationVariant::Gray:
      return type == typeid(ostrel::GrayEngine);
    case CalibrationVariant::FourChannel:
      return type == typeid(ostrel::FourChannelEngine);
    case CalibrationVariant::Delegating:
      return type == typeid(ostrel::DelegatingEngine);
  }
  return false;
}

// Works on a copy, so the key in the model table is left alone: with toupper, "QuenScan M3" gives
// "QUENSCAN M3". The characters pass through unsigned char because toupper and tolower are
// undefined for negative values other than EOF.
std::string withCase(const char* key, int (*convert)(int)) {
  std::string text(key);
  std::transform(text.begin(), text.end(), text.begin(),
                 [convert](unsigned char c) { return static_cast<char>(convert(c)); });
  return text;
}

class ModelGraphTest : public LibraryTest {};

// A few rows pinned as the hardware has them; the graph test below iterates the real table.
TEST_F(ModelGraphTest, PinnedRowsOfTheModelTable) {
  const auto table = ostrel::modelTable();
  // A row added or removed fails here, so the count has to be changed together with the table.
  EXPECT_EQ(table.size(), 19u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      // Lookups ignore letter case, so two keys that differ only in case would collide. Each pair
      // is compared once: 19 rows give 171 comparisons.
      EXPECT_NE(withCase(table[i].key, ::tolower), withCase(table[j].key, ::tolower))
          << "a key that no lookup can reach: " << table[j].key;
    }
  }
  // Expected values are written out here rather than read from the table. The graph test compares
  // a model with its own row and would still pass if a number in that row were changed by mistake.
  struct Pin {
    const char* key;
    uint16_t productId;
    uint16_t vendorId;
    int32_t timing;
    int32_t linePeriodCap;
    std::u16string vendorText;
    std::u16string productText;
    const char* folder;
    ResolutionTableKind table;
    CalibrationVariant engine;
    ControllerFamily controller;
  };
  // The pins include ids and texts that are not unique: Tessan T60 and ZT Z8 share product id
  // 0x1A80 under different vendors, and ZT Z8 and QuenScan M10 share both vendor and product text.
  // Neither a product id nor a text alone tells which model is meant.
  const Pin pins[] = {
      {"QuenScan M3", 0x1A20, 0x3E17, 738, 0, u"Orrin Inc", u"Pemrose M3", "Ostrel",
       ResolutionTableKind::A6, CalibrationVariant::Colour, ControllerFamily::Register},
      {"Tessan T60", 0x1A80, 0x3E29, 600, 2500, u"Tessan Systems Corporation", u"TessanCard 60",
       "T60", ResolutionTableKind::Card, CalibrationVariant::Gray, ControllerFamily::Register},
      {"QuenScan M7", 0x1A41, 0x3E17, 270, 0, u"Orrin Inc", u"Pemrose M7", "QM7",
       ResolutionTableKind::A5, CalibrationVariant::FourChannel, ControllerFamily::Register},
      {"ZT Z8", 0x1A80, 0x3E17, 600, 0, u"Orrin Inc", u"Pemrose M10", "ZTZ8",
       ResolutionTableKind::Card, CalibrationVariant::Delegating, ControllerFamily::Alternate},
      {"QuenScan M10", 0x1A60, 0x3E17, 300, 0, u"Orrin Inc", u"Pemrose M10", "QuenUsb",
       ResolutionTableKind::Dpi300, CalibrationVariant::Colour, ControllerFamily::Register},
  };
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.key);
    const ModelRow* row = ostrel::findModelRow(pin.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->productId, pin.productId);
    EXPECT_EQ(row->vendorId, pin.vendorId);
    EXPECT_EQ(row->timingFactor, pin.timing);
    EXPECT_EQ(row->linePeriodCap, pin.linePeriodCap);
    // The texts come from functions rather than row fields because they can depend on the system
    // language, as for DockPort below; the fixture fixes that language to 0x0409.
    EXPECT_EQ(ostrel::modelVendorText(*row), pin.vendorText);
    EXPECT_EQ(ostrel::modelProductText(*row), pin.productText);
    EXPECT_STREQ(row->folder, pin.folder);
    EXPECT_EQ(row->resolutionTable, pin.table);
    EXPECT_EQ(row->calibrationEngine, pin.engine);
    EXPECT_EQ(row->controller, pin.controller);
  }
}

// Runs 19 rows in three spellings, 57 graphs in all. The expectations come from the row itself, so
// this shows that lookup and construction carry a row through to the components, not that its
// numbers are right.
TEST_F(ModelGraphTest, EveryKeyInAnyLetterCaseBuildsItsModelsGraph) {
  for (const ModelRow& row : ostrel::modelTable()) {
    const bool alternate = row.controller == ControllerFamily::Alternate;
    for (const std::string& key :
         {std::string(row.key), withCase(row.key, ::toupper), withCase(row.key, ::tolower)}) {
      SCOPED_TRACE(key);
      // While a graph exists, IO_HasScanner ignores its key and only re-opens, so without this
      // teardown each later pass would examine the first row's model. It comes before disable()
      // because teardown still writes to the scanner.
      ostrel::OstrelLibrary::instance().tearDownGraph();
      scanner().disable();
      // The virtual scanner stands in for the register-programmed models only.
      if (!alternate) {
        ASSERT_TRUE(scanner().enable(row.key));
      }

      // An alternate model answers 0 because nothing is enabled for it, yet its graph is built all
      // the same, which is what the checks below look at.
      EXPECT_EQ(IO_HasScanner(key.c_str()), alternate ? 0 : 1);

      const ostrel::DeviceGraph& g = loadedGraph();
      ASSERT_NE(g.model, nullptr);
      const ostrel::ScannerModel& model = *g.model;
      EXPECT_EQ(model.productId(), row.productId);
      EXPECT_EQ(model.vendorId(), row.vendorId);
      EXPECT_EQ(model.rotateFlag(), row.rotateFlag);
      // Polarity, and the maximum line period below, are compared with constants because they are
      // expected to be the same for each model in the table.
      EXPECT_EQ(model.paperSensorPolarity(), 0);
      EXPECT_EQ(model.timingFactor(), row.timingFactor);
      EXPECT_EQ(model.fastStepSize(), row.fastStepSize);
      EXPECT_EQ(model.maxLinePeriod(), 10000);
      EXPECT_EQ(model.linePeriodCap(), row.linePeriodCap);
      EXPECT_EQ(model.calibrationResolutionMode(), row.calibrationMode);
      EXPECT_EQ(model.vendorText(), ostrel::modelVendorText(row));
      EXPECT_EQ(model.productText(), ostrel::modelProductText(row));
      // The folder lies in the fixture's scratch tree and ends in a slash, so a file name can be
      // appended directly. For QuenScan M3 it is the root followed by "/windows/twain_32/Ostrel/".
      EXPECT_EQ(model.dataFolder(), windowsDirectory() + "/twain_32/" + row.folder + "/");

      EXPECT_TRUE(tableIs(row.resolutionTable, g.resolutionTable));
      EXPECT_TRUE(engineIs(row.calibrationEngine, g.calibrationEngine));
      EXPECT_NE(g.scanParamStore, nullptr);
      if (alternate) {
        EXPECT_TRUE(is<ostrel::ZtTransport>(g.transport));
        EXPECT_TRUE(is<ostrel::ScanEngineZ8>(g.scanEngine));
        // The alternate transport marks the device handle invalid before it looks for the
        // device; with no device present it stays so.
        EXPECT_EQ(ostrel::OstrelLibrary::instance().scanState().deviceHandleMarker,
                  ostrel::kInvalidDeviceHandle);
      } else {
        EXPECT_TRUE(is<ostrel::StiTransport>(g.transport));
        // The scan engine came after the transport and the resolution table: its reset
        // sequence reached the scanner, and the scan resolution is the table's.
        const auto log = scanner().packetLog();
        // Finds the first incrementing write that starts at register 8. The log is kept in a local
        // variable so that begin() and end() belong to the same container.
        const auto run = std::find_if(log.begin(), log.end(), [](const sim::PacketLogEntry& e) {
          return e.kind == sim::PacketLogEntry::Kind::Write && e.reg == 8 && e.increment;
        });
        // Stops here if no such write was logged, because the next line dereferences the iterator.
        ASSERT_NE(run, log.end());
        EXPECT_EQ(run->values.front(), 10);  // the table's register 8 value
        EXPECT_EQ(ostrel::OstrelLibrary::instance().scanState().scanResolution,
                  row.resolutionTable == ResolutionTableKind::Dpi300 ? 300 : 600);
        // A plain cast instead of is(), because the engine's own accessors are needed: the row's
        // timing factor and fast step size must reach the scan engine as well as the model.
        const auto* engine = dynamic_cast<ostrel::ScanEngine9831*>(g.scanEngine);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->timingFactor(), row.timingFactor);
        EXPECT_EQ(engine->fastStepSize(), row.fastStepSize);
      }
      EXPECT_NE(g.device, nullptr);
      EXPECT_EQ(g.traceSink, nullptr);
      EXPECT_EQ(ostrel::OstrelLibrary::instance().scanState().upscaleFactor, 1);
    }
  }
}

// No scanner is enabled, so the result of IO_HasScanner is ignored; the model is built either way
// and its text can be read.
TEST_F(ModelGraphTest, TheDockingModelsProductTextFollowsTheSystemLanguage) {
  struct Case {
    const char* languageId;
    std::u16string text;
  };
  // The first two are the Windows language ids of Japanese and Traditional Chinese, each with its
  // own text. German, 0x0407, shows that a language without a text of its own gets the same one as
  // English.
  const Case cases[] = {
      {"0x0411", u"\u540D\u523APort"},
      {"0x0404", u"\u540D\u7247Port"},
      {"0x0409", u"BCPort"},
      {"0x0407", u"BCPort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languageId);
    // Needed for each language: with the previous graph still standing, the next call would
    // re-open it and keep its model.
    ostrel::OstrelLibrary::instance().tearDownGraph();
    language_.set(c.languageId);
    IO_HasScanner("DockPort");
    ASSERT_NE(loadedGraph().model, nullptr);
    EXPECT_EQ(loadedGraph().model->productText(), c.text);
    // Two localized characters and the same four letters.
    EXPECT_EQ(c.text.size(), 6u);
    // Checks the expected literals themselves. Each escaped character is one UTF-16 unit, so
    // dropping two units leaves "Port" in the localized texts just as it does in "BCPort".
    EXPECT_EQ(c.text.substr(2), u"Port");
  }
}

TEST_F(ModelGraphTest, UnknownKeysBuildNothingAndAKnownKeyStillBuildsLater) {
  // A scanner is present, so the zeros below come from the key and not from an absent device.
  ASSERT_TRUE(scanner().enable("QuenScan M3"));
  // Near misses of real keys: a bare prefix, a trailing or leading space, a longer number. Only
  // letter case is forgiven; keys are neither trimmed nor matched by prefix. There is no teardown
  // between them, so a graph built by one would make the next fail too.
  for (const char* key :
       {"", "QuenScan", "QuenScan M3 ", " QuenScan M3", "QuenScan M11", "Unknown"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(IO_HasScanner(key), 0);
    const ostrel::DeviceGraph& g = loadedGraph();
    EXPECT_EQ(g.model, nullptr);
    EXPECT_EQ(g.resolutionTable, nullptr);
    EXPECT_EQ(g.calibrationEngine, nullptr);
    EXPECT_EQ(g.transport, nullptr);
    EXPECT_EQ(g.scanParamStore, nullptr);
    EXPECT_EQ(g.scanEngine, nullptr);
    EXPECT_EQ(g.device, nullptr);
  }
  EXPECT_EQ(IO_HasScanner(nullptr), 0);
  EXPECT_EQ(loadedGraph().model, nullptr);
  // Rejected keys must not touch the device at all, not even to search it.
  EXPECT_TRUE(scanner().packetLog().empty());
  EXPECT_EQ(IO_HasScanner("QuenScan M3"), 1);
  EXPECT_NE(loadedGraph().device, nullptr);
}

TEST_F(ModelGraphTest, ASecondCallOnlyReopensTheScannerOfTheFirstGraph) {
  ASSERT_TRUE(scanner().enable("QuenScan M3"));
  ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
  // A copy, not a reference: loadedGraph() returns the live graph, which would follow any
  // replacement and make the comparisons below compare it with itself. The folder is copied as a
  // string for the same reason.
  const ostrel::DeviceGraph first = loadedGraph();
  const std::string folder = first.model->dataFolder();

  // A different known key, an unknown key and no key at all: same objects, same model.
  for (const char* key : {"Tessan T60", "Unknown", static_cast<const char*>(nullptr)}) {
    // Even a null key answers 1 here, while it answers 0 when no graph exists: once there is a
    // graph, the result tells only whether its scanner was found.
    EXPECT_EQ(IO_HasScanner(key), 1);
    const ostrel::DeviceGraph& now = loadedGraph();
    EXPECT_EQ(now.model, first.model);
    EXPECT_EQ(now.transport, first.transport);
    EXPECT_EQ(now.scanEngine, first.scanEngine);
    EXPECT_EQ(now.device, first.device);
    EXPECT_EQ(now.model->dataFolder(), folder);
    EXPECT_EQ(now.model->productId(), 0x1A20);
  }
  // The call without a key obeys the same rule: the graph stays that of the M3, 0x1A20, and does
  // not become the M9, 0x1A53.
  EXPECT_EQ(IO_M9Scanner(), 1);
  EXPECT_EQ(loadedGraph().model->productId(), 0x1A20);

  // The re-open repeats the search: with the scanner gone it answers 0, and the graph stays.
  scanner().disable();
  EXPECT_EQ(IO_HasScanner("QuenScan M3"), 0);
  EXPECT_EQ(loadedGraph().device, first.device);
}

TEST_F(ModelGraphTest, AnAbsentScannerGetsAGraphThatConnectsOncePluggedIn) {
  // The answer 0 alone does not tell an unknown key from an absent scanner; the graph does, as
  // only the latter leaves one behind.
  EXPECT_EQ(IO_HasScanner("QuenScan M3"), 0);
  ASSERT_NE(loadedGraph().device, nullptr);
  ASSERT_NE(loadedGraph().transport, nullptr);
  // Plugged in later: the search finds it and the same graph connects, so a host need not be
  // restarted after the scanner is plugged in.
  ASSERT_TRUE(scanner().enable("QuenScan M3"));
  EXPECT_EQ(IO_HasScanner("QuenScan M3"), 1);
  EXPECT_EQ(loadedGraph().transport->IsConnected(), 1);
}

TEST_F(ModelGraphTest, M9ScannerSelectsTheM9Model) {
  ASSERT_TRUE(scanner().enable("QuenScan M9"));
  EXPECT_EQ(IO_M9Scanner(), 1);
  ASSERT_NE(loadedGraph().model, nullptr);
  EXPECT_EQ(loadedGraph().model->productId(), 0x1A53);
}

TEST_F(ModelGraphTest, VendorAndProductIds) {
  struct Case {
    const char* key;
    uint32_t vendor;
    uint32_t product;
  };
  for (const Case& c : {Case{"QuenScan M3", 0x3E17, 0x1A20}, Case{"Tessan T60", 0x3E29, 0x1A80}}) {
    SCOPED_TRACE(c.key);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    // The ids come from the model, so no scanner has to be enabled and the answer is not checked.
    IO_HasScanner(c.key);
    uint32_t vendor = 0, product = 0;
    // On success the call returns the vendor id itself, not 1: for QuenScan M3 that is 0x3E17, or
    // 15895. Both variables start at 0, so the ids must really have been written.
    EXPECT_EQ(IO_GetVidPid(&vendor, &product), static_cast<int32_t>(c.vendor));
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
  }
}

TEST_F(ModelGraphTest, TeardownDeletesTheGraphAndALaterKeyBuildsAFreshOne) {
  IO_HasScanner("QuenScan M3");
  ostrel::OstrelLibrary::instance().tearDownGraph();
  const ostrel::DeviceGraph& g = loadedGraph();
  EXPECT_EQ(g.model, nullptr);
  EXPECT_EQ(g.transport, nullptr);
  EXPECT_EQ(g.device, nullptr);
  IO_HasScanner("Tessan T60");
  ASSERT_NE(loadedGraph().model, nullptr);
  // The vendor differs from the M3's 0x3E17, so a model left over from the first graph would show.
  EXPECT_EQ(loadedGraph().model->vendorId(), 0x3E29);
}

TEST_F(ModelGraphTest, TeardownParksTheScannerBeforeTheTransportCloses) {
  ASSERT_TRUE(scanner().enable("QuenScan M3"));
  ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
  // Drops the packets of opening and resetting, so that what follows is the teardown's alone.
  scanner().clearPacketLog();
  ostrel::OstrelLibrary::instance().tearDownGraph();
  // Facade (output ports, park), then the scan engine (refresh and stop), all while the
  // transport is still open.
  std::vector<std::pair<int, int>> writes;
  for (const auto& entry : scanner().packetLog()) {
    // The teardown is expected to write single registers and read nothing back; the size check
    // also guards the access to values[0] below.
    ASSERT_EQ(entry.kind, sim::PacketLogEntry::Kind::Write);
    ASSERT_EQ(entry.values.size(), 1u);
    writes.emplace_back(entry.reg, entry.values[0]);
  }
  // Compared as a whole, so a missing, extra or swapped write fails. All seven must arrive, which
  // they can only do while the transport is still open.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{
                        {90, 150}, {91, 9}, {7, 0x20}, {7, 0}, {7, 0x10}, {7, 0x20}, {7, 0}}));
}

// The device layer's backends are created after the library's static objects; a graph still
// alive at exit must be torn down while they exist (the facade talks to the scanner then).
TEST_F(ModelGraphTest, AGraphAliveAtExitIsTornDownWhileTheDeviceLayerExists) {
  // This style runs the test binary afresh for the child process, so its static objects are
  // created and destroyed in their normal order, unaffected by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs the exit handlers and static destructors, which is where the teardown under
  // test happens; a crash there ends the child by a signal and not with code 0. A failed setup
  // leaves through _Exit with 3, which skips all that and cannot be taken for success. The empty
  // pattern accepts any error output.
  EXPECT_EXIT(
      {
        if (!scanner().enable("QuenScan M3") || IO_HasScanner("QuenScan M3") != 1) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace api_test
