// The capability table, cell by cell where cells can differ.
#include <optional>
#include <vector>

#include "datasource/twain/containers.h"
#include "platform/global_memory.h"
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

// Plays the TWAIN host against the data source: encode() builds a container block, control() sends
// it with a capability message, and decode() flattens the answer so it can be compared by value.
// The table test runs many small cases against one open source, while the CapabilitySetTest cases
// follow a set or reset into the scan record and the transfer state reached through app(). The
// scanner's own answers come from the knobs behind io(), which a test changes before the message
// that depends on them. Containers belong to the host on both ways, so the tests free what they
// send and what they get back.
constexpr uint16_t kNoCode = 0xFFFF;  // the stored code must stay as it was

// One flat form for four container layouts, used both for what is sent and for what is expected.
// The container type travels in TW_CAPABILITY, the item type in the first two bytes of the block.
// Items are widened to 32 bits whatever their type, and currentIndex stays 0 except for a decoded
// or expected ENUMERATION.
struct Container {
  uint16_t conType = 0;
  uint16_t itemType = 0;
  std::vector<uint32_t> values;  // ONEVALUE item; ENUMERATION items; RANGE min,max,step,def,cur
  uint32_t currentIndex = 0;
};

// Copies everything out of the block and unlocks it, so the caller can free the container and keep
// the result. List items are read as 16-bit values; an ENUMERATION or ARRAY of wider items would
// need its own branch here.
Container decode(const TW_CAPABILITY& cap) {
  Container c;
  c.conType = cap.ConType;
  const auto* block = static_cast<const uint8_t*>(platform::globalLock(cap.hContainer));
  std::memcpy(&c.itemType, block, 2);
  // The 16-bit item type comes first with no padding after it, which puts the 32-bit fields at
  // offsets such as 2 and 6. They are copied bytewise because a direct 32-bit read there would be
  // misaligned.
  auto at32 = [&](std::size_t offset) {
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
  };
  if (c.conType == TWON_ONEVALUE) {
    c.values.push_back(at32(2));
  } else if (c.conType == TWON_ENUMERATION) {
    // The ENUMERATION header is item type at 0, count at 2, current index at 6 and default index
    // at 10, with items from 14. The default index is skipped, so no test here notices a change in
    // it.
    const uint32_t count = at32(2);
    c.currentIndex = at32(6);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, block + 14 + 2 * i, 2);
      c.values.push_back(v);
    }
  } else if (c.conType == TWON_ARRAY) {
    // An ARRAY has no current or default index, so its items start at 6, right after the count.
    const uint32_t count = at32(2);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, block + 6 + 2 * i, 2);
      c.values.push_back(v);
    }
  } else if (c.conType == TWON_RANGE) {
    // Five 32-bit values at offsets 2, 6, 10, 14 and 18, in the order minimum, maximum, step,
    // default, current.
    for (int i = 0; i < 5; ++i) c.values.push_back(at32(2 + 4 * i));
  }
  platform::globalUnlock(cap.hContainer);
  return c;
}

// A container as a host builds it for MSG_SET.
platform::GlobalHandle encode(const Container& c) {
  // 22 bytes is a full RANGE, 2 for the item type plus five values of 4, and it also has room for
  // a ONEVALUE, which needs 6. An ENUMERATION takes 14 bytes of header and 2 per item, so
  // enum16({0}) makes 16.
  const std::size_t bytes = c.conType == TWON_ENUMERATION ? 14 + 2 * c.values.size() : 22;
  auto handle = platform::globalAlloc(platform::kGlobalZeroInit, bytes);
  auto* block = static_cast<uint8_t*>(platform::globalLock(handle));
  std::memcpy(block, &c.itemType, 2);
  // Only ONEVALUE and ENUMERATION contents are written. A RANGE or ARRAY goes out as zeros behind
  // its item type, which matches the all-zero values the cases give them. The current index is not
  // copied either: a sent ENUMERATION points at item 0, whatever c.currentIndex says.
  if (c.conType == TWON_ONEVALUE) {
    std::memcpy(block + 2, &c.values[0], 4);
  } else if (c.conType == TWON_ENUMERATION) {
    const auto count = static_cast<uint32_t>(c.values.size());
    std::memcpy(block + 2, &count, 4);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const auto v = static_cast<uint16_t>(c.values[i]);
      std::memcpy(block + 14 + 2 * i, &v, 2);
    }
  }
  return handle;
}

// The item field of a ONEVALUE is 32 bits wide even for a 16-bit type, so a caller can put bits
// above the low 16 to see whether the source ignores them, as the indicators test does with
// 0x10000.
Container one16(uint32_t v) { return {TWON_ONEVALUE, TWTY_UINT16, {v}}; }
Container oneBool(uint32_t v) { return {TWON_ONEVALUE, TWTY_BOOL, {v}}; }
Container oneFix(double v) { return {TWON_ONEVALUE, TWTY_FIX32, {dunmere::fix32Item(v)}}; }
// current counts only in an expected answer, where it is compared with the decoded index; encode()
// does not send it.
Container enum16(std::vector<uint32_t> v, uint32_t current = 0) {
  return {TWON_ENUMERATION, TWTY_UINT16, std::move(v), current};
}
Container range() { return {TWON_RANGE, TWTY_FIX32, {0, 0, 0, 0, 0}}; }

// The table fills these fields by position, so a new field belongs at the end, or the rows that
// spell out their values shift. A row that stops early expects success, an untouched condition
// code and no container to compare.
struct Case {
  const char* name;
  uint16_t cap;
  uint16_t msg;
  int16_t mode = 4;
  int colour = 1;
  int feeder = 0;
  std::optional<Container> sent;  // for MSG_SET
  uint16_t rc = TWRC_SUCCESS;
  uint16_t code = kNoCode;
  std::optional<Container> answer;  // for the get messages
};

// The scan mode the control panel or the profile would have left.
void setScanMode(dunmere::SourceApp& app, int16_t mode) {
  // Starts from a copy of the current record, so values that earlier cases stored, such as the
  // resolution, stay as they are and only the mode changes.
  quen::ScanParams params = app.scan().params();
  params.scanMode = mode;
  app.scan().replace(params);
}

class CapabilityTest : public TwainHost {};

// The rows run in order against one open source. Mode, colour and feeder are set anew for each
// row, but other values that a successful MSG_SET stores carry over, so a new set row can change
// what a later get row sees.
TEST_F(CapabilityTest, Table) {
  // The count is typed INT16, yet decode() reads the whole 32-bit item, so -1 has to arrive
  // sign-extended as 0xFFFFFFFF and not as 0x0000FFFF.
  const uint32_t minusOne = 0xFFFFFFFF;
  // An expected enumeration index is a position, not a value: xfermech lists {2, 0, 1}, so index 1
  // means item 0, TWSX_NATIVE. Refusals come in two forms, and a row must say which: compression 1
  // stores TWCC_BADVALUE, while compression sent as an enumeration fails and leaves the code
  // alone. The item type can matter as well: a bit depth RANGE gives TWCC_BADCAP with 16-bit items
  // and TWCC_BADVALUE with FIX32 items.
  const Case cases[] = {
      {"xfercount get",
       CAP_XFERCOUNT,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       {{TWON_ONEVALUE, TWTY_INT16, {minusOne}}}},
      {"xfercount default is all pages",
       CAP_XFERCOUNT,
       MSG_GETDEFAULT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       {{TWON_ONEVALUE, TWTY_INT16, {minusOne}}}},
      {"xfercount set enum", CAP_XFERCOUNT, MSG_SET, 4, 1, 0, enum16({1}), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"compression get",
       ICAP_COMPRESSION,
       MSG_GETCURRENT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(0)},
      {"compression set 0", ICAP_COMPRESSION, MSG_SET, 4, 1, 0, one16(0)},
      {"compression set 1", ICAP_COMPRESSION, MSG_SET, 4, 1, 0, one16(1), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"compression set enum", ICAP_COMPRESSION, MSG_SET, 4, 1, 0, enum16({0}), TWRC_FAILURE,
       kNoCode},
      {"pixeltype get colour",
       ICAP_PIXELTYPE,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       enum16({0, 1, 2}, 2)},
      {"pixeltype get gray only",
       ICAP_PIXELTYPE,
       MSG_GET,
       1,
       0,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       enum16({0, 1}, 1)},
      {"pixeltype get mode 64",
       ICAP_PIXELTYPE,
       MSG_GET,
       64,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       enum16({0, 1, 2}, 1)},
      {"pixeltype get halftone",
       ICAP_PIXELTYPE,
       MSG_GET,
       3,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       enum16({0, 1, 2}, 0)},
      {"pixeltype current colour",
       ICAP_PIXELTYPE,
       MSG_GETCURRENT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWPT_RGB)},
      {"pixeltype current mode 64",
       ICAP_PIXELTYPE,
       MSG_GETCURRENT,
       64,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWPT_GRAY)},
      {"pixeltype current halftone",
       ICAP_PIXELTYPE,
       MSG_GETCURRENT,
       3,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWPT_BW)},
      {"pixeltype default",
       ICAP_PIXELTYPE,
       MSG_GETDEFAULT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWPT_BW)},
      {"pixeltype set range", ICAP_PIXELTYPE, MSG_SET, 4, 1, 0, range(), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"units get", ICAP_UNITS, MSG_GET, 4, 1, 0, {}, TWRC_SUCCESS, kNoCode, one16(TWUN_INCHES)},
      {"units set enum", ICAP_UNITS, MSG_SET, 4, 1, 0, enum16({0}), TWRC_FAILURE, kNoCode},
      {"xfermech get",
       ICAP_XFERMECH,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       enum16({2, 0, 1}, 1)},
      {"xfermech current",
       ICAP_XFERMECH,
       MSG_GETCURRENT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWSX_NATIVE)},
      {"xfermech set enum", ICAP_XFERMECH, MSG_SET, 4, 1, 0, enum16({0})},
      {"xfermech set range", ICAP_XFERMECH, MSG_SET, 4, 1, 0, range(), TWRC_FAILURE, TWCC_BADVALUE},
      {"feederenabled get",
       CAP_FEEDERENABLED,
       MSG_GET,
       4,
       1,
       1,
       {},
       TWRC_SUCCESS,
       kNoCode,
       {{TWON_ONEVALUE, TWTY_BOOL, {1}}}},
      {"feederenabled set same", CAP_FEEDERENABLED, MSG_SET, 4, 1, 1, oneBool(1)},
      {"feederenabled set other", CAP_FEEDERENABLED, MSG_SET, 4, 1, 1, oneBool(0), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"feederloaded get",
       CAP_FEEDERLOADED,
       MSG_GET,
       4,
       1,
       1,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneBool(1)},
      {"feederloaded no feeder",
       CAP_FEEDERLOADED,
       MSG_GETCURRENT,
       4,
       1,
       0,
       {},
       TWRC_FAILURE,
       TWCC_BADCAP},
      {"feederloaded reset", CAP_FEEDERLOADED, MSG_RESET, 4, 1, 1, {}, TWRC_FAILURE, TWCC_BADCAP},
      {"supportedcaps set", CAP_SUPPORTEDCAPS, MSG_SET, 4, 1, 0, one16(0), TWRC_FAILURE,
       TWCC_BADCAP},
      {"autofeed get",
       CAP_AUTOFEED,
       MSG_GETDEFAULT,
       4,
       1,
       1,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneBool(1)},
      {"autofeed no feeder", CAP_AUTOFEED, MSG_GET, 4, 1, 0, {}, TWRC_FAILURE, TWCC_BADCAP},
      {"autofeed set enum", CAP_AUTOFEED, MSG_SET, 4, 1, 1, enum16({1}), TWRC_FAILURE, kNoCode},
      {"indicators get", CAP_INDICATORS, MSG_GET, 4, 1, 0, {}, TWRC_SUCCESS, kNoCode, oneBool(1)},
      {"indicators set enum", CAP_INDICATORS, MSG_SET, 4, 1, 0, enum16({0}), TWRC_FAILURE, kNoCode},
      {"uicontrollable get",
       CAP_UICONTROLLABLE,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneBool(1)},
      {"uicontrollable reset",
       CAP_UICONTROLLABLE,
       MSG_RESET,
       4,
       1,
       0,
       {},
       TWRC_FAILURE,
       TWCC_BADCAP},
      {"deviceonline get",
       CAP_DEVICEONLINE,
       MSG_GETCURRENT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneBool(1)},
      {"brightness get", ICAP_BRIGHTNESS, MSG_GET, 4, 1, 0, {}, TWRC_FAILURE, TWCC_BADCAP},
      {"brightness set 16-bit enum", ICAP_BRIGHTNESS, MSG_SET, 4, 1, 0, enum16({0}), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"brightness set range", ICAP_BRIGHTNESS, MSG_SET, 4, 1, 0, range(), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"fileformat get",
       ICAP_IMAGEFILEFORMAT,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWFF_BMP)},
      {"fileformat set tiff", ICAP_IMAGEFILEFORMAT, MSG_SET, 4, 1, 0, one16(0), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"physicalwidth",
       ICAP_PHYSICALWIDTH,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneFix(4.16)},
      {"physicalheight",
       ICAP_PHYSICALHEIGHT,
       MSG_GETDEFAULT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneFix(10.0)},
      {"physicalheight set", ICAP_PHYSICALHEIGHT, MSG_SET, 4, 1, 0, oneFix(1), TWRC_FAILURE,
       TWCC_BADCAP},
      {"xresolution get",
       ICAP_XRESOLUTION,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       {{TWON_RANGE,
         TWTY_FIX32,
         {dunmere::fix32Item(50), dunmere::fix32Item(600), dunmere::fix32Item(50),
          dunmere::fix32Item(300), dunmere::fix32Item(300)}}}},
      {"yresolution default",
       ICAP_YRESOLUTION,
       MSG_GETDEFAULT,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       oneFix(300)},
      {"xresolution set range", ICAP_XRESOLUTION, MSG_SET, 4, 1, 0, range()},
      {"xresolution set array", ICAP_XRESOLUTION, MSG_SET, 4, 1, 0,
       Container{TWON_ARRAY, TWTY_FIX32, {0}}, TWRC_FAILURE, TWCC_BADVALUE},
      {"bitorder get",
       ICAP_BITORDER,
       MSG_GET,
       4,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(TWBO_MSBFIRST)},
      {"bitorder set 0", ICAP_BITORDER, MSG_SET, 4, 1, 0, one16(0), TWRC_FAILURE, TWCC_BADVALUE},
      {"pixelflavor set", ICAP_PIXELFLAVOR, MSG_SET, 4, 1, 0, one16(0), TWRC_FAILURE, kNoCode},
      {"planarchunky set 1", ICAP_PLANARCHUNKY, MSG_SET, 4, 1, 0, one16(1), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"bitdepth colour", ICAP_BITDEPTH, MSG_GET, 4, 1, 0, {}, TWRC_SUCCESS, kNoCode, one16(24)},
      {"bitdepth mode 64",
       ICAP_BITDEPTH,
       MSG_GETDEFAULT,
       64,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(8)},
      {"bitdepth line art",
       ICAP_BITDEPTH,
       MSG_GETCURRENT,
       2,
       1,
       0,
       {},
       TWRC_SUCCESS,
       kNoCode,
       one16(1)},
      {"bitdepth set gray 8", ICAP_BITDEPTH, MSG_SET, 1, 1, 0, one16(8)},
      {"bitdepth set colour 8", ICAP_BITDEPTH, MSG_SET, 4, 1, 0, one16(8), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"bitdepth set enum", ICAP_BITDEPTH, MSG_SET, 4, 1, 0, enum16({8})},
      {"bitdepth set range", ICAP_BITDEPTH, MSG_SET, 4, 1, 0,
       Container{TWON_RANGE, TWTY_UINT16, {0, 0, 0, 0, 0}}, TWRC_FAILURE, TWCC_BADCAP},
      {"bitdepth set fix32 range", ICAP_BITDEPTH, MSG_SET, 4, 1, 0, range(), TWRC_FAILURE,
       TWCC_BADVALUE},
      {"unknown cap", 0x1114, MSG_GET, 4, 1, 0, {}, TWRC_FAILURE, TWCC_BADCAP},
  };
  openOrFail();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scanner's answers and the scan mode are in place before the message is sent, because the
    // answer is built from both: mode 1 without colour lists pixel types {0, 1} with index 1, and
    // mode 4 with colour lists {0, 1, 2} with index 2.
    io().colour = c.colour;
    io().feeder = c.feeder;
    setScanMode(app(), c.mode);
    // A known code is stored first, so "unchanged" can be told apart.
    (void)app().session().fail(99);
    // A get message starts with no container type and no handle, so whatever is decoded below was
    // filled in by the source.
    TW_CAPABILITY cap{c.cap, 0, nullptr};
    platform::GlobalHandle sent = nullptr;
    if (c.sent) {
      sent = encode(*c.sent);
      cap.ConType = c.sent->conType;
      cap.hContainer = sent;
    }
    EXPECT_EQ(control(DAT_CAPABILITY, c.msg, &cap), c.rc);
    // kNoCode turns into the 99 planted above. Successful rows use it too, so a success that
    // overwrote the stored code would fail here.
    EXPECT_EQ(conditionCode(), c.code == kNoCode ? 99 : c.code);
    if (c.answer) {
      // The unary plus makes a plain copy of the handle. The assertion takes its arguments by
      // reference, and a reference should not bind to a field of a packed TWAIN struct.
      ASSERT_NE(+cap.hContainer, nullptr);
      const Container got = decode(cap);
      EXPECT_EQ(got.conType, c.answer->conType);
      EXPECT_EQ(got.itemType, c.answer->itemType);
      EXPECT_EQ(got.values, c.answer->values);
      EXPECT_EQ(got.currentIndex, c.answer->currentIndex);
      platform::globalFree(cap.hContainer);
    } else if (c.msg == MSG_SET) {
      EXPECT_EQ(+cap.hContainer, sent) << "MSG_SET writes no container back";
    }
    platform::globalFree(sent);
  }
}

// Opens the source anew for each test, after the base SetUp has run, so a test starts from the
// defaults and not from what another one set. set() and reset() return only the return code; the
// stored effect is read from app() and a refusal's reason from conditionCode().
class CapabilitySetTest : public TwainHost {
 protected:
  void SetUp() override {
    TwainHost::SetUp();
    openOrFail();
  }
  // The container type is passed beside the block, as decode() expects it on the way back. The
  // block is freed as soon as the call returns, so the source has to take what it needs during the
  // call.
  uint16_t set(uint16_t capability, const Container& c) {
    platform::GlobalHandle handle = encode(c);
    TW_CAPABILITY cap{capability, c.conType, handle};
    const uint16_t rc = control(DAT_CAPABILITY, MSG_SET, &cap);
    platform::globalFree(handle);
    return rc;
  }
  // The new current value comes back in a container, which the host frees.
  uint16_t reset(uint16_t capability) {
    TW_CAPABILITY cap{capability, 0, nullptr};
    const uint16_t rc = control(DAT_CAPABILITY, MSG_RESET, &cap);
    platform::globalFree(cap.hContainer);
    return rc;
  }

  // Reads the RANGE of ICAP_XRESOLUTION: min, max, step, default, current.
  std::vector<uint32_t> resolutionRange() {
    TW_CAPABILITY cap{ICAP_XRESOLUTION, 0, nullptr};
    EXPECT_EQ(control(DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
    const Container got = decode(cap);
    platform::globalFree(cap.hContainer);
    return got.values;
  }
};

// An inexact request is still stored, and TWRC_CHECKSTATUS tells the host to read the value back.
// 75.5 is cut to 75, 1200 comes down to the scanner's 600, and 49.9 and -20 come up to 50. Only
// values stored exactly as sent return TWRC_SUCCESS.
TEST_F(CapabilitySetTest, ResolutionIsCutToAWholeNumberAndLimitedWithCheckStatus) {
  const struct {
    double sent;
    int stored;
    uint16_t rc;
  } cases[] = {{1200.0, 600, TWRC_CHECKSTATUS}, {49.9, 50, TWRC_CHECKSTATUS},
               {75.5, 75, TWRC_CHECKSTATUS},    {-20.0, 50, TWRC_CHECKSTATUS},
               {600.0, 600, TWRC_SUCCESS},      {75.0, 75, TWRC_SUCCESS}};
  for (const auto& c : cases) {
    EXPECT_EQ(set(ICAP_XRESOLUTION, oneFix(c.sent)), c.rc) << c.sent;
    EXPECT_EQ(app().scan().params().resolution, c.stored) << c.sent;
  }
  // The cases set only the X resolution, yet Y now reads 75, because both capabilities share one
  // field of the record. The 75 is what the last case stored, so reordering the cases changes this
  // check.
  TW_CAPABILITY cap{ICAP_YRESOLUTION, 0, nullptr};
  ASSERT_EQ(control(DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
  EXPECT_EQ(decode(cap).values[0], dunmere::fix32Item(75));
  platform::globalFree(cap.hContainer);
}

TEST_F(CapabilitySetTest, ResolutionRangeEndsAtTheHighestValueASetStores) {
  // A scanner that offers more than the source stores, and one that offers less.
  for (const int highest : {9600, 300}) {
    SCOPED_TRACE(highest);
    // The knob changes while the source is open, so the range has to follow the scanner's present
    // answer and not one remembered from opening.
    io().highestResolution = highest;
    // For 9600 the limit is 600 and for 300 it is 300. The advertised maximum must equal what a
    // set stores: the limit itself succeeds, and 50 above it (650 or 350) is stored as the limit
    // with TWRC_CHECKSTATUS.
    const int limit = std::min(highest, 600);
    const std::vector<uint32_t> range = resolutionRange();
    ASSERT_EQ(range.size(), 5u);
    EXPECT_EQ(range[1], dunmere::fix32Item(limit));
    EXPECT_EQ(set(ICAP_XRESOLUTION, oneFix(limit)), TWRC_SUCCESS);
    EXPECT_EQ(set(ICAP_XRESOLUTION, oneFix(limit + 50)), TWRC_CHECKSTATUS);
    EXPECT_EQ(app().scan().params().resolution, limit);
  }
}

// TWAIN's -1000..1000 spans the record's -100..100.
TEST_F(CapabilitySetTest, BrightnessIsTenthsOfTheValue) {
  // 255 becomes 25 and -155 becomes -15: the division cuts toward zero, so the negative value does
  // not go to -16. The lost remainder is what raises TWRC_CHECKSTATUS; -300 and 1000 divide evenly
  // and succeed.
  EXPECT_EQ(set(ICAP_BRIGHTNESS, oneFix(255.0)), TWRC_CHECKSTATUS);
  EXPECT_EQ(app().scan().params().brightness, 25);
  EXPECT_EQ(set(ICAP_BRIGHTNESS, oneFix(-155.0)), TWRC_CHECKSTATUS);
  EXPECT_EQ(app().scan().params().brightness, -15);
  EXPECT_EQ(set(ICAP_BRIGHTNESS, oneFix(-300.0)), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().brightness, -30);
  EXPECT_EQ(set(ICAP_BRIGHTNESS, oneFix(1000.0)), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().brightness, 100);
}

TEST_F(CapabilitySetTest, AutoFeedOtherThanTheFeederIsReportedChanged) {
  io().feeder = 1;
  EXPECT_EQ(set(CAP_AUTOFEED, oneBool(1)), TWRC_SUCCESS);
  EXPECT_EQ(set(CAP_AUTOFEED, oneBool(0)), TWRC_CHECKSTATUS);
  // Without a feeder, a get of this capability fails with TWCC_BADCAP in the table, but a set is
  // still answered: asking for TRUE reports a changed value instead of a failure.
  io().feeder = 0;
  EXPECT_EQ(set(CAP_AUTOFEED, oneBool(1)), TWRC_CHECKSTATUS);
}

// The card capabilities: BOOL ONEVALUEs, FALSE until the host asks; each sets its part of
// the record the I/O library and the transfers read.
TEST_F(CapabilitySetTest, CardCapabilitiesAreOffUntilAskedAndSetTheirPartOfTheRecord) {
  // The first two capabilities share trimEdge, with 1 for one and 2 for the other, so the field
  // can hold only one of them at a time. The MSG_RESET that ends each round puts it back to 0,
  // which the next round's first check relies on.
  const struct {
    uint16_t cap;
    int16_t trimEdge, deskew;
  } cases[] = {{ICAP_UNDEFINEDIMAGESIZE, 1, 0},
               {ICAP_AUTOMATICBORDERDETECTION, 2, 0},
               {ICAP_AUTOMATICDESKEW, 0, 1}};
  // Also used with MSG_RESET, where it changes the record as well as reading the value the source
  // answers with. The at(0) makes an answer without items throw instead of reading an empty
  // vector.
  const auto value = [&](uint16_t capability, uint16_t msg) {
    TW_CAPABILITY cap{capability, 0, nullptr};
    EXPECT_EQ(control(DAT_CAPABILITY, msg, &cap), TWRC_SUCCESS);
    const Container got = decode(cap);
    platform::globalFree(cap.hContainer);
    EXPECT_EQ(got.conType, TWON_ONEVALUE);
    EXPECT_EQ(got.itemType, TWTY_BOOL);
    return got.values.at(0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    EXPECT_EQ(value(c.cap, MSG_GET), 0u);
    EXPECT_EQ(set(c.cap, oneBool(1)), TWRC_SUCCESS);
    EXPECT_EQ(value(c.cap, MSG_GETCURRENT), 1u);
    // The default stays 0 while the current value is 1, so the two have to be answered from
    // different places.
    EXPECT_EQ(value(c.cap, MSG_GETDEFAULT), 0u);
    EXPECT_EQ(app().scan().params().trimEdge, c.trimEdge);
    EXPECT_EQ(app().scan().params().deskew, c.deskew);
    EXPECT_EQ(set(c.cap, enum16({1})), TWRC_FAILURE);
    EXPECT_EQ(value(c.cap, MSG_RESET), 0u);
    EXPECT_EQ(app().scan().params().trimEdge, 0);
    EXPECT_EQ(app().scan().params().deskew, 0);
  }
}

TEST_F(CapabilitySetTest, PixelTypeFollowsTheScannerAndBitDepthFollowsThePixelType) {
  EXPECT_EQ(set(ICAP_PIXELTYPE, one16(TWPT_RGB)), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().scanMode, 4);
  EXPECT_EQ(set(ICAP_PIXELTYPE, one16(7)), TWRC_CHECKSTATUS);  // an unknown type is colour
  EXPECT_EQ(app().scan().params().scanMode, 4);
  // The sent list points at item 0, so TWPT_GRAY is taken and the 2 behind it is ignored.
  EXPECT_EQ(set(ICAP_PIXELTYPE, enum16({TWPT_GRAY, 2})), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().scanMode, 1);
  // The low byte of 0x0100 is 0, which selects black and white and stores mode 2. The result
  // differs from the item as sent, hence TWRC_CHECKSTATUS.
  EXPECT_EQ(set(ICAP_PIXELTYPE, enum16({0x0100, 2})), TWRC_CHECKSTATUS);  // low byte of item 0
  EXPECT_EQ(app().scan().params().scanMode, 2);
  // With a gray-only scanner a colour request is stored as gray, mode 1, and reported as changed.
  // A bit depth of 24 is then refused, since it is checked against the pixel type now in the
  // record.
  io().colour = 0;
  EXPECT_EQ(set(ICAP_PIXELTYPE, one16(TWPT_RGB)), TWRC_CHECKSTATUS);
  EXPECT_EQ(app().scan().params().scanMode, 1);
  EXPECT_EQ(set(ICAP_BITDEPTH, one16(24)), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  // Reset goes to black and white, mode 2, the same type the table expects from MSG_GETDEFAULT,
  // and not back to the colour mode the source opened with.
  EXPECT_EQ(reset(ICAP_PIXELTYPE), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().scanMode, 2);
}

TEST_F(CapabilitySetTest, TransferValuesAndTheirResets) {
  EXPECT_EQ(set(CAP_XFERCOUNT, one16(1)), TWRC_SUCCESS);
  TW_PENDINGXFERS pending{};
  control(DAT_PENDINGXFERS, MSG_GET, &pending);
  EXPECT_EQ(+pending.Count, 1);
  EXPECT_EQ(reset(CAP_XFERCOUNT), TWRC_SUCCESS);
  // Reset brings the count back to -1, meaning all pages, but the number pending stays at 1; the
  // two are kept apart.
  EXPECT_EQ(app().transfers().count(), -1);
  EXPECT_EQ(app().transfers().pending(), 1);

  // Only an offered mechanism becomes current, and the enumeration points at it.
  EXPECT_EQ(set(ICAP_XFERMECH, one16(7)), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  EXPECT_EQ(app().transfers().mechanism(), TWSX_NATIVE);
  // The expected index is the place of the mechanism in the offered list {2, 0, 1}: memory (2) at
  // 0, native (0) at 1 and file (1) at 2. Checking the item at that index as well catches a list
  // whose order changed.
  for (const auto& [mechanism, index] :
       {std::pair{TWSX_NATIVE, 1u}, {TWSX_FILE, 2u}, {TWSX_MEMORY, 0u}}) {
    EXPECT_EQ(set(ICAP_XFERMECH, one16(mechanism)), TWRC_SUCCESS);
    TW_CAPABILITY cap{ICAP_XFERMECH, 0, nullptr};
    ASSERT_EQ(control(DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
    const Container got = decode(cap);
    platform::globalFree(cap.hContainer);
    EXPECT_EQ(got.currentIndex, index) << mechanism;
    EXPECT_EQ(got.values[index], static_cast<uint32_t>(mechanism));
  }
  EXPECT_EQ(set(ICAP_XFERMECH, one16(TWSX_FILE)), TWRC_SUCCESS);
  EXPECT_EQ(reset(ICAP_XFERMECH), TWRC_SUCCESS);
  EXPECT_EQ(app().transfers().mechanism(), TWSX_NATIVE);

  EXPECT_EQ(set(CAP_INDICATORS, one16(0x10000)), TWRC_SUCCESS);  // low 16 bits only
  EXPECT_EQ(app().transfers().indicators(), 0);
  EXPECT_EQ(reset(CAP_INDICATORS), TWRC_SUCCESS);
  EXPECT_EQ(app().transfers().indicators(), 1);
}

TEST_F(CapabilitySetTest, SetOnlyInStateFourAndFailuresAreTraced) {
  // Sets the session state directly, without enabling the source. The same kind of set succeeds in
  // state 4, so the state alone causes TWCC_SEQERROR. The move back to 4 is needed for the sets
  // that follow.
  app().session().moveTo(5);
  EXPECT_EQ(set(ICAP_XRESOLUTION, oneFix(100)), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
  app().session().moveTo(4);
  traces_.clear();
  EXPECT_EQ(set(ICAP_UNITS, enum16({0})), TWRC_FAILURE);
  // Traces print the capability code in decimal: 258 is 0x0102, ICAP_UNITS, and 4353 below is
  // 0x1101, ICAP_BRIGHTNESS. The list is cleared before each set so that an older line cannot
  // satisfy the check.
  EXPECT_TRUE(traced("Set Cap fail 258"));
  traces_.clear();
  EXPECT_EQ(set(ICAP_PIXELFLAVOR, one16(0)), TWRC_FAILURE);
  // This refusal is a silent one: it returns TWRC_FAILURE like the units case but must leave no
  // trace line.
  EXPECT_TRUE(traces_.empty());
  TW_CAPABILITY cap{ICAP_BRIGHTNESS, 0, nullptr};
  control(DAT_CAPABILITY, MSG_GET, &cap);
  EXPECT_TRUE(traced("Get Bad cap code is 4353"));
  // A ONEVALUE without a container is refused, not read.
  TW_CAPABILITY empty{ICAP_XRESOLUTION, TWON_ONEVALUE, nullptr};
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_SET, &empty), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
}

// A list that claims more items than its block holds is refused without reading past the
// block (the size of a block from this allocator is known).
TEST_F(CapabilitySetTest, ListLongerThanItsBlockIsRefused) {
  // 16 bytes hold the 14-byte header and exactly one 16-bit item. The claimed 100 items would need
  // 214 bytes, and the claimed current item 50 would start at byte 114, far past the end.
  auto handle = platform::globalAlloc(platform::kGlobalZeroInit, 16);
  auto* block = static_cast<uint8_t*>(platform::globalLock(handle));
  const uint16_t itemType = TWTY_UINT16;
  const uint32_t count = 100, current = 50;
  std::memcpy(block, &itemType, 2);
  std::memcpy(block + 2, &count, 4);
  std::memcpy(block + 6, &current, 4);
  platform::globalUnlock(handle);
  // Mode 1 differs from the mode 2 that the block's zero item would select, so the check after the
  // refusal can tell that nothing was stored.
  setScanMode(app(), 1);
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ENUMERATION, handle};
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  EXPECT_EQ(app().scan().params().scanMode, 1);
  // The same block holds a one-item list.
  const uint32_t one = 1, first = 0;
  block = static_cast<uint8_t*>(platform::globalLock(handle));
  std::memcpy(block + 2, &one, 4);
  std::memcpy(block + 6, &first, 4);
  platform::globalUnlock(handle);
  // With count 1 and index 0 the list ends exactly at byte 16, so the size check must allow a
  // block that is just full. The zero item is TWPT_BW, which stores mode 2. The refused call left
  // the handle with the host, which is why it can be sent again and freed here.
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().scanMode, 2);
  platform::globalFree(handle);
}

TEST_F(CapabilitySetTest, SupportedCapsListsEveryCapabilityInOrder) {
  TW_CAPABILITY cap{CAP_SUPPORTEDCAPS, 0, nullptr};
  ASSERT_EQ(control(DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
  const Container got = decode(cap);
  EXPECT_EQ(got.conType, TWON_ARRAY);
  EXPECT_EQ(got.itemType, TWTY_UINT16);
  platform::globalFree(cap.hContainer);
  // The comparison covers order as well as content, so a capability added to the source has to be
  // entered here at the place where the source lists it.
  const std::vector<uint32_t> expected = {CAP_XFERCOUNT,
                                          ICAP_IMAGEFILEFORMAT,
                                          ICAP_XFERMECH,
                                          ICAP_PLANARCHUNKY,
                                          ICAP_PIXELFLAVOR,
                                          ICAP_PIXELTYPE,
                                          ICAP_BITDEPTH,
                                          ICAP_COMPRESSION,
                                          ICAP_UNITS,
                                          ICAP_XRESOLUTION,
                                          ICAP_YRESOLUTION,
                                          CAP_UICONTROLLABLE,
                                          CAP_INDICATORS,
                                          ICAP_BITORDER,
                                          ICAP_PHYSICALHEIGHT,
                                          ICAP_PHYSICALWIDTH,
                                          CAP_FEEDERENABLED,
                                          CAP_AUTOFEED,
                                          CAP_FEEDERLOADED,
                                          CAP_DEVICEONLINE,
                                          ICAP_UNDEFINEDIMAGESIZE,
                                          ICAP_AUTOMATICBORDERDETECTION,
                                          ICAP_AUTOMATICDESKEW};
  EXPECT_EQ(got.values, expected);
}

}  // namespace
}  // namespace dunmere_test
