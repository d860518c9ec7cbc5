// The control and image dispatch tables as data, and the state test every row applies.
#include "datasource/twain/dispatch.h"

#include <array>

#include "datasource/twain/debug_trace.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/host_binding.h"
#include "datasource/twain/source_app.h"

namespace dunmere {
namespace {

using namespace twain;

// Routes each triplet through a table for its data group and turns the outcome into a TWAIN return
// code. dispatchTriplet does the host bookkeeping, picks the control or image tables and calls
// dispatchGroup, which takes the first row that matches, tests the session state, then the data
// pointer, and only then calls the handler. A triplet without a row falls through to the rejection
// table, which supplies a trace text. The tables are constant; the state they are tested against
// lives in the session and transfer objects of SourceApp.
enum class StateTest { None, AtLeast, Exactly, EndTransfer };

struct Route {
  TW_UINT16 dat;
  std::array<TW_UINT16, 4> messages;  // MSG_NULL pads; a row with no message matches any
  StateTest test;
  TW_UINT16 state;
  TripletHandler handler;  // nullptr: not a triplet a host sends to a source
  bool needsData;
};

// A message a known DAT does not take. Like an unknown DAT or group, it fails with
// TWCC_BADPROTOCOL stored: a host that reads the status after a failure learns that the source
// does not speak this triplet, not the code of some earlier failure.
struct Rejection {
  TW_UINT16 dat;
  const char* text;  // nullptr: fails without text
};

constexpr std::array<TW_UINT16, 4> kGetFamily = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT,
                                                 MSG_RESET};
// MSG_GETCURRENT is absent here, unlike in kGetFamily, so for rows using this set it ends in the
// rejection table.
constexpr std::array<TW_UINT16, 4> kGetSetFamily = {MSG_GET, MSG_GETDEFAULT, MSG_SET, MSG_RESET};
constexpr std::array<TW_UINT16, 4> kGetOnly = {MSG_GET, 0, 0, 0};

const std::array kControlRoutes = {
    Route{DAT_NULL, {}, StateTest::None, 0, nullptr, false},
    Route{DAT_CAPABILITY, kGetFamily, StateTest::AtLeast, 4, handleCapability, true},
    Route{DAT_CAPABILITY, {MSG_SET}, StateTest::Exactly, 4, handleCapability, true},
    Route{DAT_CAPABILITY, {MSG_QUERYSUPPORT}, StateTest::None, 0, handleCapability, true},
    Route{DAT_EVENT, {MSG_PROCESSEVENT}, StateTest::AtLeast, 5, handleEvent, true},
    Route{DAT_IDENTITY, {MSG_GET}, StateTest::None, 0, handleIdentity, true},
    Route{DAT_IDENTITY, {MSG_OPENDS}, StateTest::None, 0, handleIdentity, true},
    Route{DAT_IDENTITY, {MSG_CLOSEDS}, StateTest::None, 0, handleIdentity, false},
    Route{DAT_PENDINGXFERS, kGetOnly, StateTest::AtLeast, 4, handlePendingTransfers, true},
    Route{DAT_PENDINGXFERS,
          {MSG_ENDXFER, MSG_RESET},
          StateTest::EndTransfer,
          0,
          handlePendingTransfers,
          true},
    Route{DAT_SETUPMEMXFER, kGetOnly, StateTest::AtLeast, 4, handleSetupMemoryTransfer, true},
    Route{DAT_SETUPFILEXFER, kGetSetFamily, StateTest::AtLeast, 4, handleSetupFileTransfer, true},
    Route{DAT_STATUS, kGetOnly, StateTest::None, 0, handleStatus, true},
    Route{DAT_USERINTERFACE, {MSG_ENABLEDS}, StateTest::Exactly, 4, handleEnable, true},
    Route{DAT_USERINTERFACE, {MSG_DISABLEDS}, StateTest::None, 0, handleDisable, false},
    Route{DAT_XFERGROUP, kGetOnly, StateTest::AtLeast, 4, handleTransferGroup, true},
    Route{DAT_ENTRYPOINT, {MSG_SET}, StateTest::None, 0, handleEntryPoint, true},
};

// DAT_ENTRYPOINT has no entry, so any message but MSG_SET gets the group's general text. DAT_NULL
// needs none, because its route matches every message.
const std::array kControlRejections = {
    Rejection{DAT_CAPABILITY, "CONTROL_CAPABILITY_xxxx errror"},
    Rejection{DAT_EVENT, "CONTROL_EVENT_xxxx errror"},
    Rejection{DAT_IDENTITY, "CONTROL_IDENTITY_xxxx errror"},
    Rejection{DAT_PENDINGXFERS, "CONTROL_PENDINGXFERS_xxxx errror"},
    Rejection{DAT_SETUPMEMXFER, nullptr},
    Rejection{DAT_SETUPFILEXFER, "CONTROL_SETUPFILEXFER_xxxx errror"},
    Rejection{DAT_STATUS, "CONTROL_STATUS_xxxx errror"},
    Rejection{DAT_USERINTERFACE, "CONTROL_USERINTERFACE_xxxx errror"},
    Rejection{DAT_XFERGROUP, "CONTROL_XFERGROUP_xxxx errror"},
};

// The unsupported types demand neither a state nor data, so their listed messages reach
// handleUnsupportedImage and report TWCC_BADPROTOCOL at any time, not a sequence or value error.
const std::array kImageRoutes = {
    Route{DAT_IMAGEINFO, kGetOnly, StateTest::AtLeast, 5, handleImageInfo, true},
    Route{DAT_IMAGELAYOUT, kGetSetFamily, StateTest::AtLeast, 4, handleImageLayout, true},
    Route{DAT_IMAGEMEMXFER, kGetOnly, StateTest::AtLeast, 5, handleMemoryTransfer, true},
    Route{DAT_IMAGENATIVEXFER, kGetOnly, StateTest::Exactly, 6, handleNativeTransfer, true},
    Route{DAT_IMAGEFILEXFER, kGetOnly, StateTest::Exactly, 6, handleFileTransfer, false},
    Route{DAT_CIECOLOR, kGetOnly, StateTest::None, 0, handleUnsupportedImage, false},
    Route{
        DAT_GRAYRESPONSE, {MSG_SET, MSG_RESET}, StateTest::None, 0, handleUnsupportedImage, false},
    Route{DAT_RGBRESPONSE, {MSG_SET, MSG_RESET}, StateTest::None, 0, handleUnsupportedImage, false},
    Route{DAT_JPEGCOMPRESSION, kGetSetFamily, StateTest::None, 0, handleUnsupportedImage, false},
    Route{DAT_PALETTE8, kGetSetFamily, StateTest::None, 0, handleUnsupportedImage, false},
};

const std::array kImageRejections = {
    Rejection{DAT_IMAGEINFO, "IMAGE_IMAGEINFO_xxx error"},
    Rejection{DAT_IMAGELAYOUT, "IMAGE_IMAGELAYOUT_xxx error"},
    Rejection{DAT_IMAGEMEMXFER, "IMAGE_IMAGEMEMXFER_xxx error"},
    Rejection{DAT_IMAGENATIVEXFER, "IMAGE_IMAGENATIVEXFER_xxx error"},
    Rejection{DAT_IMAGEFILEXFER, "IMAGE_IMAGEFILEXFER_xxx error"},
    Rejection{DAT_CIECOLOR, "IMAGE_CIECOLOR_xxx error"},
    Rejection{DAT_GRAYRESPONSE, "IMAGE_GRAYRESPONSE_xxx error"},
    Rejection{DAT_RGBRESPONSE, "IMAGE_RGBRESPONSE_xxx error"},
    Rejection{DAT_JPEGCOMPRESSION, "IMAGE_JPEGCOMPRESSION_xxx error"},
    Rejection{DAT_PALETTE8, "IMAGE_PALETTE8_xxx error"},
};

bool matches(const Route& route, TW_UINT16 dat, TW_UINT16 msg) {
  if (route.dat != dat) return false;
  // An empty first slot makes the row a wildcard, so real messages must start at slot 0.
  if (route.messages[0] == MSG_NULL) return true;
  for (TW_UINT16 candidate : route.messages) {
    // Padding is skipped so that an incoming MSG_NULL does not match the unused slots of a row
    // such as kGetOnly.
    if (candidate != MSG_NULL && candidate == msg) return true;
  }
  return false;
}

bool statePasses(const SourceApp& app, const Route& route) {
  switch (route.test) {
    case StateTest::None:
      return true;
    case StateTest::AtLeast:
      return app.session().isAtLeast(route.state);
    case StateTest::Exactly:
      return app.session().isAt(route.state);
    // The required state is not fixed in the table: it is asked of the transfers at the time of
    // the call, and handlePendingTransfers later moves the session to the state obtained from the
    // same method.
    case StateTest::EndTransfer:
      return app.session().isAtLeast(app.transfers().stateAfterTransfer());
  }
  return false;
}

TW_UINT16 reject(SourceApp& app, const char* text) {
  if (text) DebugTrace(text);
  return app.session().fail(TWCC_BADPROTOCOL);
}

template <std::size_t Routes, std::size_t Rejections>
TW_UINT16 dispatchGroup(SourceApp& app, TW_UINT16 dat, TW_UINT16 msg, void* data,
                        const std::array<Route, Routes>& routes,
                        const std::array<Rejection, Rejections>& rejections,
                        const char* unknownDatText) {
  for (const Route& route : routes) {
    if (!matches(route, dat, msg)) continue;
    if (!statePasses(app, route)) return app.session().fail(TWCC_SEQERROR);
    if (!route.handler) return app.session().fail(TWCC_BADPROTOCOL);
    // A host that passes no structure where one is needed gets an error, not a crash.
    if (route.needsData && !data) return app.session().fail(TWCC_BADVALUE);
    return route.handler(app, msg, data);
  }
  for (const Rejection& rejection : rejections) {
    if (rejection.dat == dat) return reject(app, rejection.text);
  }
  return reject(app, unknownDatText);
}

}  // namespace

TW_UINT16 dispatchTriplet(SourceApp& app, const TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                          TW_UINT16 msg, void* data) {
  if (msg == MSG_OPENDS) app.host().rememberHost(origin);
  if (!app.host().is("Twacker_32")) app.host().postNudge();
  switch (dg) {
    case DG_CONTROL:
      return dispatchGroup(app, dat, msg, data, kControlRoutes, kControlRejections,
                           "control DAT_xxxx error");
    case DG_IMAGE:
      return dispatchGroup(app, dat, msg, data, kImageRoutes, kImageRejections,
                           "IMAGE DAT_xxxx error");
    default:
      return reject(app, "unknown DG_xxx");
  }
}

}  // namespace dunmere
