// Entry point, dispatch tables and the source's state machine.
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

using DispatchTest = TwainHost;

// Reading the status is what clears it: the failed request leaves TWCC_SEQERROR, the first read
// returns it, and the next one finds TWCC_SUCCESS.
TEST_F(DispatchTest, StatusReportsAndClearsTheStoredCode) {
  EXPECT_EQ(conditionCode(), TWCC_SUCCESS);
  TW_CAPABILITY cap{CAP_XFERCOUNT, 0, nullptr};
  // State 0: capability requests are out of sequence.
  EXPECT_EQ(control(DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
  // Both fields start at 7, so the values checked below must have been written by the source and
  // not left over from initialisation.
  TW_STATUS status{7, 7};
  EXPECT_EQ(control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
  EXPECT_EQ(status.Reserved, 0);
  EXPECT_EQ(conditionCode(), TWCC_SUCCESS);
}

// A triplet the source does not speak fails with TWCC_BADPROTOCOL stored, whatever was stored
// before, and keeps its diagnostic text.
TEST_F(DispatchTest, UnknownTripletsStoreBadProtocol) {
  struct Case {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    const char* text;  // nullptr: no text
  };
  constexpr TW_UINT16 kResetAll = 0x0A01;
  const Case cases[] = {
      {3, DAT_STATUS, MSG_GET, "unknown DG_xxx"},
      {DG_CONTROL, DAT_NULL, MSG_GET, nullptr},
      {DG_CONTROL, DAT_CAPABILITY, MSG_ENDXFER, "CONTROL_CAPABILITY_xxxx errror"},
      {DG_CONTROL, DAT_CAPABILITY, kResetAll, "CONTROL_CAPABILITY_xxxx errror"},
      {DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, "CONTROL_IDENTITY_xxxx errror"},
      {DG_CONTROL, DAT_PENDINGXFERS, MSG_SET, "CONTROL_PENDINGXFERS_xxxx errror"},
      {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, "CONTROL_USERINTERFACE_xxxx errror"},
      {DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, nullptr},
      {DG_CONTROL, DAT_STATUS, MSG_SET, "CONTROL_STATUS_xxxx errror"},
      {DG_CONTROL, DAT_PARENT, MSG_GET, "control DAT_xxxx error"},
      {DG_CONTROL, 0x7777, MSG_GET, "control DAT_xxxx error"},
      {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_SET, "IMAGE_IMAGENATIVEXFER_xxx error"},
      {DG_IMAGE, DAT_PALETTE8, MSG_QUERYSUPPORT, "IMAGE_PALETTE8_xxx error"},
      {DG_IMAGE, 0x10B, MSG_GET, "IMAGE DAT_xxxx error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    (void)app().session().fail(TWCC_SEQERROR);
    // Emptied for each case, so a text found below comes from this triplet and the cases with a
    // nullptr text can demand that nothing was traced at all.
    traces_.clear();
    // A real, zeroed buffer is passed so that a null pointer cannot be the reason for the failure;
    // null data has its own test and a different condition code.
    char data[512] = {};
    EXPECT_EQ(call(c.dg, c.dat, c.msg, data), TWRC_FAILURE);
    if (c.text) {
      EXPECT_TRUE(traced(c.text)) << c.text;
    } else {
      EXPECT_TRUE(traces_.empty());
    }
    EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL);
  }
}

TEST_F(DispatchTest, UnsupportedImageTripletsReportBadProtocol) {
  char data[64] = {};
  EXPECT_EQ(image(DAT_CIECOLOR, MSG_GET, data), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL);
  EXPECT_EQ(image(DAT_JPEGCOMPRESSION, MSG_SET, data), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADPROTOCOL);
}

TEST_F(DispatchTest, NullDataWhereAStructureIsNeededIsABadValue) {
  openOrFail();
  const std::pair<TW_UINT16, TW_UINT16> triplets[] = {
      {DAT_STATUS, MSG_GET},        {DAT_CAPABILITY, MSG_GET},         {DAT_PENDINGXFERS, MSG_GET},
      {DAT_SETUPFILEXFER, MSG_SET}, {DAT_USERINTERFACE, MSG_ENABLEDS}, {DAT_XFERGROUP, MSG_GET},
      {DAT_IDENTITY, MSG_GET},
  };
  // Even DAT_STATUS with null data fails and stores its code, so the code is fetched by a second,
  // valid status call. Each pass reads its code and thereby clears it before the next triplet.
  for (const auto& [dat, msg] : triplets) {
    EXPECT_EQ(control(dat, msg, nullptr), TWRC_FAILURE) << dat;
    TW_STATUS status{};
    control(DAT_STATUS, MSG_GET, &status);
    EXPECT_EQ(status.ConditionCode, TWCC_BADVALUE) << dat;
  }
  EXPECT_EQ(image(DAT_IMAGELAYOUT, MSG_SET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  // The list included MSG_ENABLEDS, so this also shows that a request refused for null data does
  // not move the source out of state 4.
  EXPECT_EQ(app().session().state(), 4);
}

TEST_F(DispatchTest, TransferGroupIsImage) {
  openOrFail();
  TW_UINT32 group = 0;
  EXPECT_EQ(control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
}

// After a page the count follows the feeder: pages stay pending while a sheet waits and the
// host's count is not reached, for every host; without a feeder one page ends the batch.
TEST_F(DispatchTest, EndTransferCountFollowsTheFeeder) {
  // A count of -1 means no limit and stays -1 while paper waits. A limit counts down: 3 becomes 2
  // and the source stays in state 6, while 1 becomes 0 and it falls back to state 5, although a
  // sheet is still there.
  struct Case {
    const char* host;
    int feeder, paperOn;
    int16_t hostCount;
    int16_t countAfter;
    uint16_t stateAfter;
  };
  const Case cases[] = {
      {"Other App", 1, 1, -1, -1, 6},  {"Other App", 1, 0, -1, 0, 5},
      {"Other App", 1, 1, 3, 2, 6},    {"Other App", 1, 1, 1, 0, 5},
      {"Other App", 0, 1, -1, 0, 5},   {"PageManager", 0, 1, -1, 0, 5},
      {"PageManager", 1, 0, -1, 0, 5}, {"pagemanager", 1, 1, -1, -1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " feeder " + std::to_string(c.feeder) + " paper " +
                 std::to_string(c.paperOn) + " count " + std::to_string(c.hostCount));
    // A fresh source for each case, so counts and state from the previous host cannot leak in.
    recreateApp();
    setHostName(c.host);
    ASSERT_EQ(open(), TWRC_SUCCESS);
    io().feeder = c.feeder;
    // A sheet is present while the source is enabled, and the case's own value is set only
    // afterwards. The empty feeder is therefore first met when the page ends, not at the start of
    // the batch.
    io().paperOn = 1;
    // -1 is already the count after an open, so only a real limit has to be asked for.
    if (c.hostCount != -1) app().transfers().askForPages(c.hostCount);
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    io().paperOn = c.paperOn;
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(endTransfer(&pending), TWRC_SUCCESS);
    // Count is an unsigned 16-bit field, so -1 arrives as 65535, and the cast turns it back into
    // -1 for the comparison.
    EXPECT_EQ(static_cast<int16_t>(pending.Count), c.countAfter);
    EXPECT_EQ(app().transfers().pending(), c.countAfter);
    EXPECT_EQ(app().session().state(), c.stateAfter);
    control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  }
}

// States are set directly with moveTo, without opening or enabling, so the test covers the
// sequence rules alone. The same call in state 5 passes with a count of 0 and fails with -1.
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
  // Count starts at 5, so the 0 expected below shows that the reset wrote it. The reset also takes
  // the source from state 7 straight to 5 and drops the unlimited count asked for above.
  TW_PENDINGXFERS pending{5, 0};
  EXPECT_EQ(control(DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(+pending.Count, 0);
  EXPECT_EQ(app().session().state(), 5);
  EXPECT_EQ(app().transfers().pending(), 0);
}

TEST_F(DispatchTest, EveryCallNudgesTheHostExceptForTwacker) {
  drainMessages();
  open();
  TW_STATUS status{};
  control(DAT_STATUS, MSG_GET, &status);
  // Two calls were made since the queue was emptied, the open and the status request, and each
  // posted one message.
  auto posted = drainMessages();
  EXPECT_EQ(posted[0x0100u], 2);

  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  // The close was still made under the earlier host name, so its messages are thrown away before
  // counting for the new one.
  drainMessages();
  setHostName("TWACKER_32");
  open();
  control(DAT_STATUS, MSG_GET, &status);
  posted = drainMessages();
  EXPECT_EQ(posted[0x0100u], 0);
}

}  // namespace
}  // namespace dunmere_test
