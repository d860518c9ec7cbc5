// Entry point, dispatch tables and the source's state machine.
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

using DispatchTest = TwainHost;

// Follows one code through its life: none at first, stored by a refused request, handed out by the
// status request and gone afterwards.
TEST_F(DispatchTest, StatusReportsAndClearsTheStoredCode) {
  EXPECT_EQ(conditionCode(), TWCC_SUCCESS);
  TW_CAPABILITY cap{CAP_XFERCOUNT, 0, nullptr};
  // State 0: capability requests are out of sequence.
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
  // Filled with 7 so that the checks show both fields being written, including the reserved one.
  TW_STATUS status{7, 7};
  EXPECT_EQ(control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
  EXPECT_EQ(status.Reserved, 0);
  EXPECT_EQ(conditionCode(), TWCC_SUCCESS);
}

// A triplet that the tables do not know fails with at most a trace. The sequence error stored
// first must survive every row, so a host still sees the earlier reason.
TEST_F(DispatchTest, UnknownTripletsFailWithoutTouchingTheStoredCode) {
  TW_CAPABILITY cap{CAP_XFERCOUNT, 0, nullptr};
  control(DAT_CAPABILITY, MSG_GET, &cap);  // stores TWCC_SEQERROR
  struct Case {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    const char* text;  // nullptr: no text
  };
  // Group 3 has both the control and the image bit set and matches neither. The spelling of each
  // text, "errror" included, is part of what is expected.
  const Case cases[] = {
      {3, DAT_STATUS, MSG_GET, "unknown DG_xxx"},
      {DG_CONTROL, DAT_NULL, MSG_GET, nullptr},
      {DG_CONTROL, DAT_CAPABILITY, MSG_ENDXFER, "CONTROL_CAPABILITY_xxxx errror"},
      {DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, "CONTROL_IDENTITY_xxxx errror"},
      {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, "CONTROL_USERINTERFACE_xxxx errror"},
      {DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, nullptr},
      {DG_CONTROL, DAT_STATUS, MSG_SET, "CONTROL_STATUS_xxxx errror"},
      {DG_CONTROL, DAT_PARENT, MSG_GET, "control DAT_xxxx error"},
      {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_SET, "IMAGE_IMAGENATIVEXFER_xxx error"},
      {DG_IMAGE, DAT_PALETTE8, MSG_QUERYSUPPORT, "IMAGE_PALETTE8_xxx error"},
      {DG_IMAGE, 0x10B, MSG_GET, "IMAGE DAT_xxxx error"},
  };
  for (const Case& c : cases) {
    traces_.clear();
    // Zeroed and roomy, so a row does not fail merely for a null pointer.
    char data[512] = {};
    EXPECT_EQ(call(c.dg, c.dat, c.msg, data), TWRC_FAILURE) << c.dat;
    if (c.text) {
      EXPECT_TRUE(traced(c.text)) << c.text;
    } else {
      EXPECT_TRUE(traces_.empty()) << c.dat;
    }
  }
  // Also shows that a status triplet with a wrong message does not clear the code, as a proper
  // MSG_GET would.
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
}

// The source is not open here, and a MSG_GET of a capability would be a sequence error.
TEST_F(DispatchTest, QuerySupportSucceedsInAnyStateAndWritesNothing) {
  // Marker values, with a handle that points to nothing usable: the call has to leave both fields
  // as they are.
  TW_CAPABILITY cap{ICAP_PIXELTYPE, 0x1234, reinterpret_cast<void*>(0x5678)};
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_QUERYSUPPORT, &cap), TWRC_SUCCESS);
  EXPECT_EQ(+cap.ConType, 0x1234);
  EXPECT_EQ(+cap.hContainer, reinterpret_cast<void*>(0x5678));
}

// Unlike the unknown triplets above, these are recognised and store a reason for the refusal.
TEST_F(DispatchTest, UnsupportedImageTripletsReportBadProtocol) {
  char data[64] = {};
  EXPECT_EQ(image(DAT_CIECOLOR, MSG_GET, data), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL);
  EXPECT_EQ(image(DAT_JPEGCOMPRESSION, MSG_SET, data), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL);
}

TEST_F(DispatchTest, NullDataWhereAStructureIsNeededIsABadValue) {
  // Opened first so that the null pointer, and not the state, is what the source objects to.
  openOrFail();
  const std::pair<TW_UINT16, TW_UINT16> triplets[] = {
      {DAT_STATUS, MSG_GET},        {DAT_CAPABILITY, MSG_GET},         {DAT_PENDINGXFERS, MSG_GET},
      {DAT_SETUPFILEXFER, MSG_SET}, {DAT_USERINTERFACE, MSG_ENABLEDS}, {DAT_XFERGROUP, MSG_GET},
      {DAT_IDENTITY, MSG_GET},
  };
  for (const auto& [dat, msg] : triplets) {
    EXPECT_EQ(control(dat, msg, nullptr), TWRC_FAILURE) << dat;
    TW_STATUS status{};
    control(DAT_STATUS, MSG_GET, &status);
    EXPECT_EQ(status.ConditionCode, TWCC_BADVALUE) << dat;
  }
  EXPECT_EQ(image(DAT_IMAGELAYOUT, MSG_SET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  // The refused MSG_ENABLEDS must not have advanced the state to 5.
  EXPECT_EQ(app().session().state(), 4);
}

TEST_F(DispatchTest, TransferGroupIsImage) {
  openOrFail();
  TW_UINT32 group = 0;
  EXPECT_EQ(control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
}

// Starts with -1 pages pending in state 6. For the first two names, which differ only in case, the
// count stays -1 and the state 6; for another host the count drops to 0 and the state returns to
// 5.
TEST_F(DispatchTest, EndTransferKeepsTheCountOnlyForPageManager) {
  struct Case {
    const char* host;
    int16_t countAfter;
    uint16_t stateAfter;
  };
  for (const Case c :
       {Case{"PageManager", -1, 6}, Case{"pagemanager", -1, 6}, Case{"Other App", 0, 5}}) {
    // A new source for each name, so that neither the remembered host nor the state carries over.
    recreateApp();
    // Has to come before rememberHost, which is handed the identity holding the name.
    setHostName(c.host);
    app().host().rememberHost(&appIdentity_);
    app().session().moveTo(6);
    app().transfers().askForPages(-1);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(endTransfer(&pending), TWRC_SUCCESS) << c.host;
    // The count field is unsigned, so -1 arrives as 0xFFFF and needs the cast to compare.
    EXPECT_EQ(static_cast<int16_t>(pending.Count), c.countAfter) << c.host;
    EXPECT_EQ(app().transfers().pending(), c.countAfter) << c.host;
    EXPECT_EQ(app().session().state(), c.stateAfter) << c.host;
  }
}

// Ending a transfer needs state 6 only while pages are pending. MSG_RESET is accepted in state 7,
// drops the pages and goes back to state 5.
TEST_F(DispatchTest, EndTransferAndResetStateRules) {
  // With a count of 0, state 5 is enough.
  app().session().moveTo(5);
  app().transfers().cancelPages();
  EXPECT_EQ(endTransfer(), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 5);
  // With pages pending, state 6 is required.
  app().transfers().askForPages(-1);
  EXPECT_EQ(endTransfer(), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
  app().session().moveTo(7);
  // Starts at 5 so that the 0 read afterwards must have been written by the reset.
  TW_PENDINGXFERS pending{5, 0};
  EXPECT_EQ(control(DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(+pending.Count, 0);
  EXPECT_EQ(app().session().state(), 5);
  EXPECT_EQ(app().transfers().pending(), 0);
}

TEST_F(DispatchTest, EveryCallNudgesTheHostExceptForTwacker) {
  // Clears what the fixture may have posted, so that the count of 2 covers just open() and the
  // status request.
  drainMessages();
  open();
  TW_STATUS status{};
  control(DAT_STATUS, MSG_GET, &status);
  auto posted = drainMessages();
  EXPECT_EQ(posted[0x0100u], 2);

  // Closes the source so that the next open() sees the new host name; the messages of the close
  // are then drained to keep them out of the final count.
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  drainMessages();
  setHostName("TWACKER_32");
  open();
  control(DAT_STATUS, MSG_GET, &status);
  posted = drainMessages();
  EXPECT_EQ(posted[0x0100u], 0);
}

}  // namespace
}  // namespace dunmere_test
