// Capability negotiation: what each capability answers to MSG_GET, MSG_GETCURRENT,
// MSG_GETDEFAULT, MSG_RESET and MSG_SET, as a table with one row per capability.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "datasource/twain/containers.h"
#include "datasource/twain/debug_trace.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/source_app.h"

namespace dunmere {
namespace {

using namespace twain;

// Failing without storing a condition code.
constexpr TW_UINT16 kFailSilently = TWRC_FAILURE;
// The resolution a SET can store at most, whatever the scanner offers beyond it.
constexpr int kHighestSettableResolution = 600;
// Used both as the bottom of the advertised resolution range and as the lower bound handed to
// chooseResolution(), so the two cannot drift apart.
constexpr int kLowestResolution = 50;

using Answer = TW_UINT16 (*)(SourceApp& app, TW_CAPABILITY& capability);

// One capability and its answer to each message. getCurrent and getDefault may be null, in which
// case get answers for them; get, reset and set are called without a test and must be filled in.
// Use badCap for a message the capability refuses and nothing for one that succeeds without
// effect.
struct CapabilityRow {
  TW_UINT16 cap;
  Answer get;
  Answer getCurrent;
  Answer getDefault;
  Answer reset;
  Answer set;
  // Looked at for SET only. A row that sets it to false keeps its refusals out of the trace;
  // failures of the other messages are traced regardless.
  bool setFailureTraced = true;
};

// Turns the result of a container-building call into a return code, so that a GET whose container
// could not be allocated reports low memory to the host.
TW_UINT16 stored(SourceApp& app, bool allocated) {
  return allocated ? TWRC_SUCCESS : app.session().fail(TWCC_LOWMEMORY);
}

// 16-bit items are sign-extended into the 32-bit Item.
uint32_t item16(int value) {
  // The middle cast cuts to 16 bits and the outer ones widen with the sign: -1 and 65535 both
  // become 0xFFFFFFFF, and 40000 becomes 0xFFFF9C40.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
}
// The counterpart of item16(): the upper half of a received item is ignored, so it does not matter
// whether the host extended the sign or left zeros there.
uint16_t low16Of(uint32_t item) { return static_cast<uint16_t>(item & 0xFFFF); }

// Like its BOOL and FIX32 siblings, fills the container with a single value; the sibling must
// match the capability's item type, since the host decodes the item by the type stored with it.
TW_UINT16 oneUint16(SourceApp& app, TW_CAPABILITY& c, int value) {
  return stored(app, putOneValue(c, TWTY_UINT16, item16(value)));
}
TW_UINT16 oneBool(SourceApp& app, TW_CAPABILITY& c, int value) {
  return stored(app, putOneValue(c, TWTY_BOOL, item16(value)));
}
TW_UINT16 oneFix32(SourceApp& app, TW_CAPABILITY& c, double value) {
  return stored(app, putOneValue(c, TWTY_FIX32, fix32Item(value)));
}

// A SET that had to store something else than the host asked for says so: the host then reads
// the value back instead of assuming its own.
TW_UINT16 setResult(bool storedAsAsked) { return storedAsAsked ? TWRC_SUCCESS : TWRC_CHECKSTATUS; }

// Index of the current value among an enumeration's items (0 when it is not among them).
uint32_t indexOf(const std::vector<uint16_t>& items, int current) {
  // Both sides are compared as 16-bit values. Index 0 is also the answer for a value that is
  // absent, so a caller cannot tell that case from a match on the first item.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == static_cast<uint16_t>(current)) return static_cast<uint32_t>(i);
  }
  return 0;
}

// Fills the slot of a message that a known capability does not support; the host gets the same
// condition code as for an unknown capability.
TW_UINT16 badCap(SourceApp& app, TW_CAPABILITY&) { return app.session().fail(TWCC_BADCAP); }
TW_UINT16 nothing(SourceApp&, TW_CAPABILITY&) { return TWRC_SUCCESS; }

// Asks the library on each call, so the feeder rows follow the library now attached. When
// IO_IsCapableOf is missing, isCapableOf() answers yes for the sheet feeder.
int feeder(SourceApp& app) { return app.driver().io().isCapableOf(kCapabilitySheetFeeder); }

// The highest resolution a SET stores: the scanner's highest, but never above the source's own
// limit, so that the advertised range holds only values a SET keeps.
int highestResolution(SourceApp& app) {
  // A scanner that reports 1200 is advertised up to 600; one that reports 200 stays at 200.
  return std::min<int>(app.driver().io().resolutionInfo().highest, kHighestSettableResolution);
}

// The library goes along because whether colour can be chosen depends on the scanner. The type
// that results may differ from the one asked for, so a SET reads pixelType() back afterwards.
void setPixelType(SourceApp& app, int pixelType) {
  app.scan().choosePixelType(pixelType, app.driver().io());
}

// Whole part of a FIX32 item, cut to 16 bits.
int16_t whole16(uint32_t item) {
  // Truncates toward zero, so 300.75 gives 300 and -0.5 gives 0. Callers that need to notice a
  // dropped fraction compare the stored value with the full item.
  return static_cast<int16_t>(static_cast<int32_t>(std::trunc(itemAsFix32(item))));
}

// SET of a capability that accepts one fixed ONEVALUE: another value fails with a bad value,
// another container fails without a code.
template <int kAccepted>
TW_UINT16 setFixedValue(SourceApp& app, TW_CAPABILITY& c) {
  const ReceivedContainer received = readContainer(c);
  if (received.conType != TWON_ONEVALUE) return kFailSilently;
  // Only the low half is compared. Success stores nothing, since the one accepted value is also
  // the constant that the row's GET answers; that is why these rows can use nothing for RESET.
  if (!received.oneValueItem || low16Of(*received.oneValueItem) != kAccepted) {
    return app.session().fail(TWCC_BADVALUE);
  }
  return TWRC_SUCCESS;
}

// The value is a template argument so that each instance is a plain function that fits the Answer
// pointer, which leaves no room for a further parameter.
template <int kValue>
TW_UINT16 getConstant(SourceApp& app, TW_CAPABILITY& c) {
  return oneUint16(app, c, kValue);
}

// The rows, in the order the capabilities are numbered.
const std::array kCapabilityTable = {
    CapabilityRow{
        CAP_XFERCOUNT,
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().count()); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().count()); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().count()); },
        [](SourceApp& a, TW_CAPABILITY&) -> TW_UINT16 {
          a.transfers().resetCount();
          return TWRC_SUCCESS;
        },
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          if (!r.oneValueItem) return a.session().fail(TWCC_BADVALUE);
          // The cast restores the sign: an item of 0xFFFF or 0xFFFFFFFF arrives as -1, which in
          // TWAIN asks for as many pages as there are.
          a.transfers().askForPages(static_cast<int16_t>(low16Of(*r.oneValueItem)));
          return TWRC_SUCCESS;
        }},
    CapabilityRow{ICAP_COMPRESSION, getConstant<TWCP_NONE>, getConstant<TWCP_NONE>,
                  getConstant<TWCP_NONE>, nothing, setFixedValue<TWCP_NONE>},
    CapabilityRow{
        ICAP_PIXELTYPE,
        [](SourceApp& a, TW_CAPABILITY& c) {
          // RGB is offered only when the library confirms colour, so a gray scanner's list has two
          // items. The current type is passed as an index into this list, not as its value.
          std::vector<uint16_t> types{TWPT_BW, TWPT_GRAY};
          if (a.driver().io().isCapableOf(kCapabilityColour)) types.push_back(TWPT_RGB);
          return stored(
              a, putEnumeration(c, TWTY_UINT16, types, indexOf(types, a.scan().pixelType())));
        },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.scan().pixelType()); },
        getConstant<TWPT_BW>,
        [](SourceApp& a, TW_CAPABILITY&) -> TW_UINT16 {
          setPixelType(a, TWPT_BW);
          return TWRC_SUCCESS;
        },
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          uint16_t asked = 0;
          if (r.oneValueItem) {
            asked = low16Of(*r.oneValueItem);
            setPixelType(a, asked);
          } else if (r.firstEnumerationItem) {
            // Of an enumeration only the first item counts as the request; the rest of the list is
            // not looked at.
            asked = *r.firstEnumerationItem;
            setPixelType(a, asked & 0xFF);
          } else {
            return a.session().fail(TWCC_BADVALUE);
          }
          // Colour on a gray scanner, or a type the source does not know, ends as another.
          return setResult(a.scan().pixelType() == asked);
        }},
    CapabilityRow{ICAP_UNITS, getConstant<TWUN_INCHES>, getConstant<TWUN_INCHES>,
                  getConstant<TWUN_INCHES>, nothing, setFixedValue<TWUN_INCHES>},
    CapabilityRow{
        ICAP_XFERMECH,
        [](SourceApp& a, TW_CAPABILITY& c) {
          // The same list supplies the items and the index of the current mechanism, so the index
          // always refers to the list the host receives.
          const std::vector<uint16_t>& offered = TransferSetup::offeredMechanisms();
          return stored(a, putEnumeration(c, TWTY_UINT16, offered,
                                          indexOf(offered, a.transfers().mechanism())));
        },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().mechanism()); },
        getConstant<TWSX_MEMORY>,
        [](SourceApp& a, TW_CAPABILITY&) -> TW_UINT16 {
          a.transfers().resetMechanism();
          return TWRC_SUCCESS;
        },
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          if (r.oneValueItem) {
            // chooseMechanism() decides whether the mechanism is acceptable; a refusal becomes a
            // bad value for the host.
            return a.transfers().chooseMechanism(low16Of(*r.oneValueItem))
                       ? TWRC_SUCCESS
                       : a.session().fail(TWCC_BADVALUE);
          }
          return r.conType == TWON_ENUMERATION ? TWRC_SUCCESS : a.session().fail(TWCC_BADVALUE);
        }},
    CapabilityRow{
        CAP_FEEDERENABLED, [](SourceApp& a, TW_CAPABILITY& c) { return oneBool(a, c, feeder(a)); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneBool(a, c, feeder(a)); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneBool(a, c, feeder(a)); }, nothing,
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          // The feeder cannot be switched. A SET succeeds only when it names the state the library
          // reports, and then changes nothing, which is why RESET has nothing to undo.
          if (r.oneValueItem && low16Of(*r.oneValueItem) == static_cast<uint16_t>(feeder(a))) {
            return TWRC_SUCCESS;
          }
          return a.session().fail(TWCC_BADVALUE);
        }},
    CapabilityRow{CAP_FEEDERLOADED,
                  [](SourceApp& a, TW_CAPABILITY& c) {
                    // The paper state is asked of the library for each request, so the answer can
                    // change between two calls. Without a feeder the capability counts as
                    // unsupported instead of answering FALSE.
                    return feeder(a) ? oneBool(a, c, a.driver().io().isPaperOn())
                                     : a.session().fail(TWCC_BADCAP);
                  },
                  [](SourceApp& a, TW_CAPABILITY& c) {
                    return feeder(a) ? oneBool(a, c, a.driver().io().isPaperOn())
                                     : a.session().fail(TWCC_BADCAP);
                  },
                  [](SourceApp& a, TW_CAPABILITY& c) {
                    return feeder(a) ? oneBool(a, c, a.driver().io().isPaperOn())
                                     : a.session().fail(TWCC_BADCAP);
                  },
                  badCap, badCap},
    CapabilityRow{CAP_SUPPORTEDCAPS,
                  [](SourceApp& a, TW_CAPABILITY& c) {
                    // This list is written out by hand and not derived from the table, so a new
                    // row must be added here too before hosts learn of it. ICAP_YRESOLUTION is
                    // listed although it has no row, because rowOf() sends it to the X row.
                    return stored(
                        a, putEnumeration(
                               c, TWTY_UINT16,
                               {CAP_XFERCOUNT,      ICAP_IMAGEFILEFORMAT, ICAP_XFERMECH,
                                ICAP_PLANARCHUNKY,  ICAP_PIXELFLAVOR,     ICAP_PIXELTYPE,
                                ICAP_BITDEPTH,      ICAP_COMPRESSION,     ICAP_UNITS,
                                ICAP_XRESOLUTION,   ICAP_YRESOLUTION,     CAP_UICONTROLLABLE,
                                CAP_INDICATORS,     ICAP_BITORDER,        ICAP_PHYSICALHEIGHT,
                                ICAP_PHYSICALWIDTH, CAP_FEEDERENABLED,    CAP_AUTOFEED,
                                CAP_FEEDERLOADED,   CAP_DEVICEONLINE}));
                  },
                  nullptr, nullptr, badCap, badCap},
    CapabilityRow{CAP_AUTOFEED,
                  [](SourceApp& a, TW_CAPABILITY& c) {
                    // Asked once and kept, so that the test and the value put into the container
                    // come from the same answer.
                    const int f = feeder(a);
                    return f ? oneBool(a, c, f) : a.session().fail(TWCC_BADCAP);
                  },
                  nullptr, nullptr, nothing,
                  [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
                    const ReceivedContainer r = readContainer(c);
                    if (r.conType != TWON_ONEVALUE) return kFailSilently;
                    // Pages are fed as the feeder has them; asking otherwise changes nothing.
                    const bool asked = r.oneValueItem && low16Of(*r.oneValueItem) != 0;
                    // Compares the request as yes or no with the presence of a feeder. Asking for
                    // FALSE on a scanner with a feeder gives TWRC_CHECKSTATUS, and asking for TRUE
                    // gives success.
                    return setResult(asked == (feeder(a) != 0));
                  }},
    CapabilityRow{
        CAP_INDICATORS,
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().indicators()); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.transfers().indicators()); },
        getConstant<1>,
        [](SourceApp& a, TW_CAPABILITY&) -> TW_UINT16 {
          a.transfers().resetIndicators();
          return TWRC_SUCCESS;
        },
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          // Another container fails without a condition code, and the indicator setting stays as
          // it was.
          if (!r.oneValueItem) return kFailSilently;
          a.transfers().setIndicators(low16Of(*r.oneValueItem));
          return TWRC_SUCCESS;
        }},
    CapabilityRow{CAP_UICONTROLLABLE, getConstant<1>, getConstant<1>, getConstant<1>, badCap,
                  badCap},
    CapabilityRow{CAP_DEVICEONLINE, [](SourceApp& a, TW_CAPABILITY& c) { return oneBool(a, c, 1); },
                  nullptr, nullptr, badCap, badCap},
    CapabilityRow{
        ICAP_BRIGHTNESS, badCap, badCap, badCap, badCap,
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          if (r.oneValueItem) {
            a.scan().chooseBrightness(whole16(*r.oneValueItem));
            // Success requires the stored whole number times 100 to equal the full item. A stored
            // 5 matches a request of 500.0, while 550.0 matches no whole number and therefore
            // always yields TWRC_CHECKSTATUS.
            return setResult(a.scan().params().brightness * 100.0 == itemAsFix32(*r.oneValueItem));
          }
          return r.conType == TWON_ENUMERATION ? TWRC_SUCCESS : a.session().fail(TWCC_BADVALUE);
        }},
    CapabilityRow{ICAP_IMAGEFILEFORMAT, getConstant<TWFF_BMP>, getConstant<TWFF_BMP>,
                  getConstant<TWFF_BMP>, nothing, setFixedValue<TWFF_BMP>},
    CapabilityRow{ICAP_PHYSICALWIDTH,
                  [](SourceApp& a, TW_CAPABILITY& c) { return oneFix32(a, c, 4.16); }, nullptr,
                  nullptr, badCap, badCap},
    CapabilityRow{ICAP_PHYSICALHEIGHT,
                  [](SourceApp& a, TW_CAPABILITY& c) { return oneFix32(a, c, 10.0); }, nullptr,
                  nullptr, badCap, badCap},
    CapabilityRow{
        ICAP_XRESOLUTION,
        [](SourceApp& a, TW_CAPABILITY& c) {
          // The values go in as minimum, maximum, step, default and current. The maximum comes
          // from highestResolution(), the same limit the SET below uses, so the range does not
          // promise a value that the SET would cut.
          return stored(
              a, putRange(c, TWTY_FIX32,
                          RangeValues{fix32Item(kLowestResolution), fix32Item(highestResolution(a)),
                                      fix32Item(50), fix32Item(300),
                                      fix32Item(a.scan().params().resolution)}));
        },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneFix32(a, c, a.scan().params().resolution); },
        [](SourceApp& a, TW_CAPABILITY& c) { return oneFix32(a, c, 300); }, nothing,
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          const ReceivedContainer r = readContainer(c);
          if (r.oneValueItem) {
            // Only the whole part is passed on, together with the bounds the GET advertises.
            a.scan().chooseResolution(whole16(*r.oneValueItem), kLowestResolution,
                                      highestResolution(a));
            // Compared with the uncut item, so a lost fraction counts as a change: 300.5 is passed
            // on as 300, and since a whole number can never equal 300.5 the host gets
            // TWRC_CHECKSTATUS.
            return setResult(a.scan().params().resolution == itemAsFix32(*r.oneValueItem));
          }
          return r.conType == TWON_ENUMERATION || r.conType == TWON_RANGE
                     ? TWRC_SUCCESS
                     : a.session().fail(TWCC_BADVALUE);
        }},
    CapabilityRow{ICAP_BITORDER, getConstant<TWBO_MSBFIRST>, getConstant<TWBO_MSBFIRST>,
                  getConstant<TWBO_MSBFIRST>, nothing, setFixedValue<TWBO_MSBFIRST>},
    CapabilityRow{ICAP_PIXELFLAVOR, getConstant<TWPF_CHOCOLATE>, getConstant<TWPF_CHOCOLATE>,
                  getConstant<TWPF_CHOCOLATE>, nothing,
                  [](SourceApp&, TW_CAPABILITY&) { return kFailSilently; }, false},
    CapabilityRow{ICAP_PLANARCHUNKY, getConstant<TWPC_CHUNKY>, getConstant<TWPC_CHUNKY>,
                  getConstant<TWPC_CHUNKY>, nothing, setFixedValue<TWPC_CHUNKY>},
    CapabilityRow{
        ICAP_BITDEPTH,
        [](SourceApp& a, TW_CAPABILITY& c) { return oneUint16(a, c, a.scan().bitDepth()); },
        nullptr, nullptr, nothing,
        [](SourceApp& a, TW_CAPABILITY& c) -> TW_UINT16 {
          // The depth is derived from the pixel type and has no storage of its own. A host that
          // wants another depth has to set ICAP_PIXELTYPE first; asking for the present depth
          // succeeds without effect.
          const ReceivedContainer r = readContainer(c);
          if (r.oneValueItem) {
            // The depth follows the pixel type; only the one it has can be set.
            return low16Of(*r.oneValueItem) == a.scan().bitDepth()
                       ? TWRC_SUCCESS
                       : a.session().fail(TWCC_BADVALUE);
          }
          return r.conType == TWON_ENUMERATION ? TWRC_SUCCESS : a.session().fail(TWCC_BADCAP);
        }},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a capability
// without a row. The Y resolution is mapped to the X row before the search, so setting either one
// changes both.
const CapabilityRow* rowOf(TW_UINT16 cap) {
  // One resolution serves both directions.
  if (cap == ICAP_YRESOLUTION) cap = ICAP_XRESOLUTION;
  // The first match wins, so a second row for the same capability would never be reached.
  for (const CapabilityRow& row : kCapabilityTable) {
    if (row.cap == cap) return &row;
  }
  return nullptr;
}

// The text each message leaves for the diagnostic hook when it fails.
const char* failureFormat(TW_UINT16 msg) {
  // Each text must keep exactly one %d, because handleCapability() passes the capability number as
  // the only argument.
  switch (msg) {
    case MSG_GET:
      return "Get Bad cap code is %d";
    case MSG_GETCURRENT:
      return "GetCurrent Cap fail %d";
    case MSG_GETDEFAULT:
      return "GetDefault Cap fail %d";
    case MSG_RESET:
      return "ResetSet Cap fail %d";
    default:
      return "Set Cap fail %d";
  }
}

}  // namespace

// Finds the capability's row, picks the answer for the message and runs it on the host's structure
// in place. The data pointer is dereferenced at once, so it must point to a TW_CAPABILITY.
TW_UINT16 handleCapability(SourceApp& app, TW_UINT16 msg, void* data) {
  auto& capability = *static_cast<TW_CAPABILITY*>(data);
  const CapabilityRow* row = rowOf(capability.Cap);
  TW_UINT16 result = TWRC_FAILURE;
  bool traced = true;
  if (!row) {
    result = app.session().fail(TWCC_BADCAP);
  } else {
    // Rows whose current and default answers equal their MSG_GET answer leave them empty.
    Answer answer = nullptr;
    // Any message other than the four named here runs the row's SET answer, so the caller must
    // pass only messages meant for this table.
    switch (msg) {
      case MSG_GET:
        answer = row->get;
        break;
      case MSG_GETCURRENT:
        // A null entry falls back to get, so CAP_DEVICEONLINE answers all three questions with one
        // function.
        answer = row->getCurrent ? row->getCurrent : row->get;
        break;
      case MSG_GETDEFAULT:
        answer = row->getDefault ? row->getDefault : row->get;
        break;
      case MSG_RESET:
        answer = row->reset;
        break;
      default:
        answer = row->set;
        traced = row->setFailureTraced;
        break;
    }
    result = answer(app, capability);
  }
  // TWRC_CHECKSTATUS is not a failure and leaves no trace. An unknown capability is traced
  // whatever the message, since traced is still true on that path.
  if (result == TWRC_FAILURE && traced) {
    char text[48];
    // The longest text is 20 characters plus at most five digits for a 16-bit capability, 26 bytes
    // with the terminator, which fits the 48; snprintf would cut a longer one.
    std::snprintf(text, sizeof text, failureFormat(msg), capability.Cap);
    DebugTrace(text);
  }
  return result;
}

}  // namespace dunmere
