// Capability negotiation: what each capability answers to MSG_GET, MSG_GETCURRENT,
// MSG_GETDEFAULT, MSG_RESET, MSG_SET and MSG_QUERYSUPPORT, as a table with one row per
// capability. A row names the capability's item type, which every container it writes carries
// and every container a host sets must carry, and the answer to each message; the messages a
// capability supports are the ones whose answer is not a refusal, so MSG_QUERYSUPPORT cannot
// disagree with the answers.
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
constexpr int kLowestResolution = 50;
constexpr int kDefaultResolution = 300;
// CAP_XFERCOUNT: -1 asks for every page; a count asks for at most that many.
constexpr int kAllPages = -1;

// One message on one capability: the row's item type goes into every container written.
struct Negotiation {
  SourceApp& app;
  TW_CAPABILITY& capability;
  TW_UINT16 itemType;
};

using Answer = TW_UINT16 (*)(Negotiation& n);

struct CapabilityRow {
  TW_UINT16 cap;
  TW_UINT16 itemType;
  Answer get;
  Answer getCurrent;  // nullptr: as MSG_GET
  Answer getDefault;  // nullptr: as MSG_GET
  Answer reset;       // on success the new current value is answered as MSG_GETCURRENT does
  Answer set;
  // Looked at for SET only. A row that sets it to false keeps its refusals out of the trace;
  // failures of the other messages are traced regardless.
  bool setFailureTraced = true;
};

TW_UINT16 stored(Negotiation& n, bool allocated) {
  return allocated ? TWRC_SUCCESS : n.app.session().fail(TWCC_LOWMEMORY);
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

TW_UINT16 one(Negotiation& n, int value) {
  return stored(n, putOneValue(n.app.host().memory(), n.capability, n.itemType, item16(value)));
}
TW_UINT16 oneFix32(Negotiation& n, double value) {
  return stored(n, putOneValue(n.app.host().memory(), n.capability, n.itemType, fix32Item(value)));
}
TW_UINT16 enumeration(Negotiation& n, const std::vector<uint16_t>& items, int current,
                      int defaultValue);

// A SET that had to store something else than the host asked for says so: the host then reads
// the value back instead of assuming its own.
TW_UINT16 setResult(bool storedAsAsked) { return storedAsAsked ? TWRC_SUCCESS : TWRC_CHECKSTATUS; }

// Index of a value among an enumeration's items (0 when it is not among them).
uint32_t indexOf(const std::vector<uint16_t>& items, int value) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == static_cast<uint16_t>(value)) return static_cast<uint32_t>(i);
  }
  return 0;
}

TW_UINT16 enumeration(Negotiation& n, const std::vector<uint16_t>& items, int current,
                      int defaultValue) {
  return stored(n, putEnumeration(n.app.host().memory(), n.capability, n.itemType, items,
                                  indexOf(items, current), indexOf(items, defaultValue)));
}

// The answers that refuse a message: the capability does not support it. Named so that
// MSG_QUERYSUPPORT can leave them out.
TW_UINT16 badCap(Negotiation& n) { return n.app.session().fail(TWCC_BADCAP); }
TW_UINT16 refuseSilently(Negotiation&) { return kFailSilently; }
TW_UINT16 nothing(Negotiation&) { return TWRC_SUCCESS; }

// The host's container, checked against the row's item type.
ReceivedContainer received(Negotiation& n) {
  return readContainer(n.app.host().memory(), n.capability, n.itemType);
}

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
TW_UINT16 setFixedValue(Negotiation& n) {
  const ReceivedContainer r = received(n);
  if (r.conType != TWON_ONEVALUE) return kFailSilently;
  if (!r.value || low16Of(*r.value) != kAccepted) return n.app.session().fail(TWCC_BADVALUE);
  return TWRC_SUCCESS;
}

template <int kValue>
TW_UINT16 getConstant(Negotiation& n) {
  return one(n, kValue);
}

TW_UINT16 feederLoaded(Negotiation& n) {
  return feeder(n.app) ? one(n, n.app.driver().io().isPaperOn()) : badCap(n);
}

// The capabilities the source lists in CAP_SUPPORTEDCAPS, in the order it lists them. Hosts
// look a capability up here before they negotiate it, so the card capabilities come last:
// hosts that only know the first twenty read the same list as before.
const std::vector<uint16_t>& listedCapabilities() {
  static const std::vector<uint16_t> listed{CAP_XFERCOUNT,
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
  return listed;
}

// The rows, in the order the capabilities are numbered.
const std::array kCapabilityTable = {
    CapabilityRow{CAP_XFERCOUNT, TWTY_INT16,
                  [](Negotiation& n) { return one(n, n.app.transfers().count()); }, nullptr,
                  getConstant<kAllPages>,
                  [](Negotiation& n) -> TW_UINT16 {
                    n.app.transfers().resetCount();
                    return TWRC_SUCCESS;
                  },
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (r.refused || r.conType != TWON_ONEVALUE || !r.value) {
                      return n.app.session().fail(TWCC_BADVALUE);
                    }
                    // A count of no pages, or below "all", would start a session that delivers
                    // nothing.
                    const auto count = static_cast<int16_t>(low16Of(*r.value));
                    if (count == 0 || count < kAllPages) return n.app.session().fail(TWCC_BADVALUE);
                    n.app.transfers().askForPages(count);
                    return TWRC_SUCCESS;
                  }},
    CapabilityRow{ICAP_COMPRESSION, TWTY_UINT16, getConstant<TWCP_NONE>, nullptr, nullptr, nothing,
                  setFixedValue<TWCP_NONE>},
    CapabilityRow{ICAP_PIXELTYPE, TWTY_UINT16,
                  [](Negotiation& n) {
                    std::vector<uint16_t> types{TWPT_BW, TWPT_GRAY};
                    if (n.app.driver().io().isCapableOf(kCapabilityColour))
                      types.push_back(TWPT_RGB);
                    return enumeration(n, types, n.app.scan().pixelType(), TWPT_BW);
                  },
                  [](Negotiation& n) { return one(n, n.app.scan().pixelType()); },
                  getConstant<TWPT_BW>,
                  [](Negotiation& n) -> TW_UINT16 {
                    setPixelType(n.app, TWPT_BW);
                    return TWRC_SUCCESS;
                  },
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (r.refused || !r.value) return n.app.session().fail(TWCC_BADVALUE);
                    const uint16_t asked = low16Of(*r.value);
                    // Of a listed type only the low byte is taken.
                    setPixelType(n.app, r.conType == TWON_ENUMERATION ? asked & 0xFF : asked);
                    // Colour on a gray scanner, or a type the source does not know, ends as
                    // another.
                    return setResult(n.app.scan().pixelType() == asked);
                  }},
    CapabilityRow{ICAP_UNITS, TWTY_UINT16, getConstant<TWUN_INCHES>, nullptr, nullptr, nothing,
                  setFixedValue<TWUN_INCHES>},
    CapabilityRow{ICAP_XFERMECH, TWTY_UINT16,
                  [](Negotiation& n) {
                    return enumeration(n, TransferSetup::offeredMechanisms(),
                                       n.app.transfers().mechanism(),
                                       TransferSetup::kDefaultMechanism);
                  },
                  [](Negotiation& n) { return one(n, n.app.transfers().mechanism()); },
                  getConstant<TransferSetup::kDefaultMechanism>,
                  [](Negotiation& n) -> TW_UINT16 {
                    n.app.transfers().resetMechanism();
                    return TWRC_SUCCESS;
                  },
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (!r.refused && r.value &&
                        (r.conType == TWON_ONEVALUE || r.conType == TWON_ENUMERATION)) {
                      return n.app.transfers().chooseMechanism(low16Of(*r.value))
                                 ? TWRC_SUCCESS
                                 : n.app.session().fail(TWCC_BADVALUE);
                    }
                    return n.app.session().fail(TWCC_BADVALUE);
                  }},
    CapabilityRow{CAP_FEEDERENABLED, TWTY_BOOL,
                  [](Negotiation& n) { return one(n, feeder(n.app)); }, nullptr, nullptr, nothing,
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (!r.refused && r.conType == TWON_ONEVALUE && r.value &&
                        low16Of(*r.value) == static_cast<uint16_t>(feeder(n.app))) {
                      return TWRC_SUCCESS;
                    }
                    return n.app.session().fail(TWCC_BADVALUE);
                  }},
    CapabilityRow{CAP_FEEDERLOADED, TWTY_BOOL, feederLoaded, nullptr, nullptr, badCap, badCap},
    CapabilityRow{CAP_SUPPORTEDCAPS, TWTY_UINT16,
                  [](Negotiation& n) {
                    return stored(n, putArray(n.app.host().memory(), n.capability, n.itemType,
                                              listedCapabilities()));
                  },
                  nullptr, nullptr, badCap, badCap},
    CapabilityRow{CAP_AUTOFEED, TWTY_BOOL,
                  [](Negotiation& n) {
                    const int f = feeder(n.app);
                    return f ? one(n, f) : badCap(n);
                  },
                  nullptr, nullptr, nothing,
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (r.refused) return n.app.session().fail(TWCC_BADVALUE);
                    if (r.conType != TWON_ONEVALUE) return kFailSilently;
                    // Pages are fed as the feeder has them; asking otherwise changes nothing.
                    const bool asked = r.value && low16Of(*r.value) != 0;
                    return setResult(asked == (feeder(n.app) != 0));
                  }},
    CapabilityRow{CAP_INDICATORS, TWTY_BOOL,
                  [](Negotiation& n) { return one(n, n.app.transfers().indicators()); }, nullptr,
                  getConstant<1>,
                  [](Negotiation& n) -> TW_UINT16 {
                    n.app.transfers().resetIndicators();
                    return TWRC_SUCCESS;
                  },
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (r.refused) return n.app.session().fail(TWCC_BADVALUE);
                    if (r.conType != TWON_ONEVALUE || !r.value) return kFailSilently;
                    n.app.transfers().setIndicators(low16Of(*r.value));
                    return TWRC_SUCCESS;
                  }},
    CapabilityRow{CAP_UICONTROLLABLE, TWTY_BOOL, getConstant<1>, nullptr, nullptr, badCap, badCap},
    CapabilityRow{CAP_DEVICEONLINE, TWTY_BOOL, getConstant<1>, nullptr, nullptr, badCap, badCap},
    CapabilityRow{ICAP_BRIGHTNESS, TWTY_FIX32, badCap, badCap, badCap, badCap,
                  [](Negotiation& n) -> TW_UINT16 {
                    const ReceivedContainer r = received(n);
                    if (r.refused) return n.app.session().fail(TWCC_BADVALUE);
                    if (r.conType == TWON_ONEVALUE && r.value) {
                      n.app.scan().chooseBrightness(whole16(*r.value));
                      return setResult(n.app.scan().params().brightness *
                                           double(ScanSettings::kTwainPerStep) ==
                                       itemAsFix32(*r.value));
                    }
                    return r.conType == TWON_ENUMERATION ? TWRC_SUCCESS
                                                         : n.app.session().fail(TWCC_BADVALUE);
                  }},
    CapabilityRow{ICAP_IMAGEFILEFORMAT, TWTY_UINT16, getConstant<TWFF_BMP>, nullptr, nullptr,
                  nothing, setFixedValue<TWFF_BMP>},
    CapabilityRow{ICAP_PHYSICALWIDTH, TWTY_FIX32, [](Negotiation& n) { return oneFix32(n, 4.16); },
                  nullptr, nullptr, badCap, badCap},
    CapabilityRow{ICAP_PHYSICALHEIGHT, TWTY_FIX32, [](Negotiation& n) { return oneFix32(n, 10.0); },
                  nullptr, nullptr, badCap, badCap},
    CapabilityRow{
        ICAP_XRESOLUTION, TWTY_FIX32,
        [](Negotiation& n) {
          return stored(n, putRange(n.app.host().memory(), n.capability, n.itemType,
                                    RangeValues{fix32Item(kLowestResolution),
                                                fix32Item(highestResolution(n.app)), fix32Item(50),
                                                fix32Item(kDefaultResolution),
                                                fix32Item(n.app.scan().params().resolution)}));
        },
        [](Negotiation& n) { return oneFix32(n, n.app.scan().params().resolution); },
        [](Negotiation& n) { return oneFix32(n, kDefaultResolution); },
        [](Negotiation& n) -> TW_UINT16 {
          n.app.scan().chooseResolution(kDefaultResolution, kLowestResolution,
                                        highestResolution(n.app));
          return TWRC_SUCCESS;
        },
        [](Negotiation& n) -> TW_UINT16 {
          const ReceivedContainer r = received(n);
          if (r.refused) return n.app.session().fail(TWCC_BADVALUE);
          if ((r.conType == TWON_ONEVALUE || r.conType == TWON_ENUMERATION) && r.value) {
            n.app.scan().chooseResolution(whole16(*r.value), kLowestResolution,
                                          highestResolution(n.app));
            return setResult(n.app.scan().params().resolution == itemAsFix32(*r.value));
          }
          return r.conType == TWON_RANGE ? TWRC_SUCCESS : n.app.session().fail(TWCC_BADVALUE);
        }},
    CapabilityRow{ICAP_BITORDER, TWTY_UINT16, getConstant<TWBO_MSBFIRST>, nullptr, nullptr, nothing,
                  setFixedValue<TWBO_MSBFIRST>},
    CapabilityRow{ICAP_PIXELFLAVOR, TWTY_UINT16, getConstant<TWPF_CHOCOLATE>, nullptr, nullptr,
                  nothing, refuseSilently, false},
    CapabilityRow{ICAP_PLANARCHUNKY, TWTY_UINT16, getConstant<TWPC_CHUNKY>, nullptr, nullptr,
                  nothing, setFixedValue<TWPC_CHUNKY>},
    CapabilityRow{
        ICAP_BITDEPTH, TWTY_UINT16, [](Negotiation& n) { return one(n, n.app.scan().bitDepth()); },
        nullptr, nullptr, nothing,
        [](Negotiation& n) -> TW_UINT16 {
          const ReceivedContainer r = received(n);
          if (r.refused) return n.app.session().fail(TWCC_BADVALUE);
          if (r.conType == TWON_ONEVALUE && r.value) {
            // The depth follows the pixel type; only the one it has can be set.
            return low16Of(*r.value) == n.app.scan().bitDepth()
                       ? TWRC_SUCCESS
                       : n.app.session().fail(TWCC_BADVALUE);
          }
          return r.conType == TWON_ENUMERATION ? TWRC_SUCCESS : n.app.session().fail(TWCC_BADCAP);
        }},
};

// Card handling beyond the frame's page, held in the record's trim-edge and deskew fields:
// each a BOOL ONEVALUE, FALSE unless the host asks.
template <TW_UINT16 kCap>
bool cardFlag(const quen::ScanParams& p) {
  if constexpr (kCap == ICAP_AUTOMATICDESKEW) return p.deskew == 1;
  return (p.trimEdge &
          (kCap == ICAP_UNDEFINEDIMAGESIZE ? quen::kTrimEdgeSheetEnd : quen::kTrimEdgeCrop)) != 0;
}
template <TW_UINT16 kCap>
void setCardFlag(ScanSettings& scan, bool on) {
  if constexpr (kCap == ICAP_AUTOMATICDESKEW) {
    scan.chooseDeskew(on);
  } else {
    scan.chooseTrimEdge(
        kCap == ICAP_UNDEFINEDIMAGESIZE ? quen::kTrimEdgeSheetEnd : quen::kTrimEdgeCrop, on);
  }
}
template <TW_UINT16 kCap>
CapabilityRow cardRow() {
  return CapabilityRow{kCap,
                       TWTY_BOOL,
                       [](Negotiation& n) { return one(n, cardFlag<kCap>(n.app.scan().params())); },
                       nullptr,
                       getConstant<0>,
                       [](Negotiation& n) -> TW_UINT16 {
                         setCardFlag<kCap>(n.app.scan(), false);
                         return TWRC_SUCCESS;
                       },
                       [](Negotiation& n) -> TW_UINT16 {
                         const ReceivedContainer r = received(n);
                         if (r.refused || r.conType != TWON_ONEVALUE || !r.value) {
                           return n.app.session().fail(TWCC_BADVALUE);
                         }
                         setCardFlag<kCap>(n.app.scan(), low16Of(*r.value) != 0);
                         return TWRC_SUCCESS;
                       }};
}
const std::array kCardTable = {cardRow<ICAP_UNDEFINEDIMAGESIZE>(),
                               cardRow<ICAP_AUTOMATICBORDERDETECTION>(),
                               cardRow<ICAP_AUTOMATICDESKEW>()};

const CapabilityRow* rowOf(TW_UINT16 cap) {
  // One resolution serves both directions.
  if (cap == ICAP_YRESOLUTION) cap = ICAP_XRESOLUTION;
  for (const CapabilityRow& row : kCapabilityTable) {
    if (row.cap == cap) return &row;
  }
  for (const CapabilityRow& row : kCardTable) {
    if (row.cap == cap) return &row;
  }
  return nullptr;
}

Answer currentAnswer(const CapabilityRow& row) { return row.getCurrent ? row.getCurrent : row.get; }
Answer defaultAnswer(const CapabilityRow& row) { return row.getDefault ? row.getDefault : row.get; }

bool supports(Answer answer) { return answer != badCap && answer != refuseSilently; }

// The TWQC_ flags of the messages a row answers.
TW_INT32 supportedMessages(const CapabilityRow& row) {
  TW_INT32 flags = 0;
  if (supports(row.get)) flags |= TWQC_GET;
  if (supports(currentAnswer(row))) flags |= TWQC_GETCURRENT;
  if (supports(defaultAnswer(row))) flags |= TWQC_GETDEFAULT;
  if (supports(row.set)) flags |= TWQC_SET;
  if (supports(row.reset)) flags |= TWQC_RESET;
  return flags;
}

// A capability the source does not have: hosts that know the code for it get that, older ones
// the code older sources gave.
TW_UINT16 unsupported(SourceApp& app) {
  return app.session().fail(app.host().knowsDeviceConditions() ? TWCC_CAPUNSUPPORTED : TWCC_BADCAP);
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

TW_UINT16 handleCapability(SourceApp& app, TW_UINT16 msg, void* data) {
  auto& capability = *static_cast<TW_CAPABILITY*>(data);
  const CapabilityRow* row = rowOf(capability.Cap);
  TW_UINT16 result = TWRC_FAILURE;
  // A host asks support of capabilities it does not expect to find: no diagnostic for that.
  bool traced = msg != MSG_QUERYSUPPORT;
  if (!row) {
    result = msg == MSG_QUERYSUPPORT ? unsupported(app) : app.session().fail(TWCC_BADCAP);
  } else {
    Negotiation n{app, capability, row->itemType};
    switch (msg) {
      case MSG_QUERYSUPPORT:
        result = stored(n, putOneValue(app.host().memory(), capability, TWTY_INT32,
                                       static_cast<uint32_t>(supportedMessages(*row))));
        break;
      case MSG_GET:
        result = row->get(n);
        break;
      case MSG_GETCURRENT:
        result = currentAnswer(*row)(n);
        break;
      case MSG_GETDEFAULT:
        result = defaultAnswer(*row)(n);
        break;
      case MSG_RESET:
        result = row->reset(n);
        if (result == TWRC_SUCCESS) result = currentAnswer(*row)(n);
        break;
      default:
        result = row->set(n);
        traced = row->setFailureTraced;
        break;
    }
  }
  if (result == TWRC_FAILURE && traced) {
    char text[48];
    std::snprintf(text, sizeof text, failureFormat(msg), capability.Cap);
    DebugTrace(text);
  }
  return result;
}

}  // namespace dunmere
