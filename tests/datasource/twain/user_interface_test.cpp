// Enabling and disabling the source and the events it claims from the host's message loop.
#include <utility>
#include <vector>

#include "datasource/twain/dunmere_export.h"
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

using UserInterfaceTest = TwainHost;

// A source manager's entry as a manager hands it over: it records the notices.
std::vector<std::pair<TW_UINT32, TW_UINT16>> managerNotices;
TW_UINT16 TWAIN_CALL recordingManagerEntry(TW_IDENTITY* origin, TW_IDENTITY*, TW_UINT32,
                                           TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  // Notices arrive as DAT_NULL. Any other triplet is refused and leaves no record, so the size of
  // the list counts notices alone; a null origin is recorded as id 0, which cannot pass for the 77
  // that open() uses.
  if (dat != DAT_NULL) return TWRC_FAILURE;
  managerNotices.emplace_back(origin ? origin->Id : 0, msg);
  return TWRC_SUCCESS;
}

TEST_F(UserInterfaceTest, EnableNeedsAWayToTheHost) {
  // No source manager in this process, and a host window that is no window: the notice could
  // reach nobody, so the enable fails before the scanner is started.
  const auto noWindow = reinterpret_cast<platform::WindowHandle>(0x10);
  openOrFail();
  // Messages and traces left by the open are dropped here, so what is counted below comes from the
  // enable alone.
  drainMessages();
  traces_.clear();
  EXPECT_EQ(enable(false, noWindow), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BUMMER);
  EXPECT_EQ(app().session().state(), 4);
  EXPECT_EQ(io().startScanCalls, 0);
  ASSERT_EQ(traces_.size(), 1u);
  EXPECT_NE(traces_[0].find("no source manager entry"), std::string::npos);
  auto posted = drainMessages();
  EXPECT_EQ(posted[MSG_XFERREADY] + posted[MSG_CLOSEDSREQ], 0);

  // A manager that hands over its entry is a way, whatever the window.
  managerNotices.clear();
  TW_ENTRYPOINT entryPoint{};
  entryPoint.Size = sizeof entryPoint;
  entryPoint.DSM_Entry = reinterpret_cast<TW_MEMREF>(&recordingManagerEntry);
  ASSERT_EQ(control(DAT_ENTRYPOINT, MSG_SET, &entryPoint), TWRC_SUCCESS);
  // The refused enable left the session in state 4, so it can be tried again without a new open.
  // The window is the same bad one; only the registered entry differs.
  EXPECT_EQ(enable(false, noWindow), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 6);
  ASSERT_EQ(managerNotices.size(), 1u);
  // 77 is the Id that open() put into the source identity, so the notice has to name the source as
  // its origin.
  EXPECT_EQ(managerNotices[0], std::make_pair(TW_UINT32{77}, MSG_XFERREADY));
  EXPECT_EQ(drainMessages()[MSG_XFERREADY], 0);
}

// Each row is a whole session: open, enable, disable, close. The enable returns success even when
// the scan cannot start; the host learns of that from MSG_CLOSEDSREQ and state 5, and the user
// from a warning box.
TEST_F(UserInterfaceTest, StartScanAnswersDecideBetweenReadyAndCloseRequest) {
  struct Case {
    int startScan;
    int pageDimension;
    uint16_t state;
    int ready, closeRequest;
    const char* message;  // nullptr: no box
  };
  // Ready needs both answers to be 1. A start of -1 alone selects the port text; 0, -2 and a good
  // start with page dimension 0 share the scanner text.
  const Case cases[] = {
      {1, 1, 6, 1, 0, nullptr},
      {-1, 1, 5, 0, 1, "Scanning is aborted due to I/O port busy!"},
      {0, 1, 5, 0, 1, "Scanning is aborted due to scanner either"},
      {-2, 1, 5, 0, 1, "Scanning is aborted due to scanner either"},
      {1, 0, 5, 0, 1, "Scanning is aborted due to scanner either"},
  };
  for (const Case& c : cases) {
    // Gives each row its own number: 11, -9, 1, -19 and 10.
    SCOPED_TRACE(c.startScan * 10 + c.pageDimension);
    openOrFail();
    io().startScan = c.startScan;
    io().pageDimension = c.pageDimension;
    boxes_.boxes.clear();
    drainMessages();
    EXPECT_EQ(enable(), TWRC_SUCCESS);
    EXPECT_EQ(app().session().state(), c.state);
    auto posted = drainMessages();
    EXPECT_EQ(posted[MSG_XFERREADY], c.ready);
    EXPECT_EQ(posted[MSG_CLOSEDSREQ], c.closeRequest);
    if (c.message) {
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the rest of the text is left open.
      EXPECT_EQ(boxes_.boxes[0].text.rfind(c.message, 0), 0u);
      EXPECT_EQ(boxes_.boxes[0].icon, platform::MessageBoxIcon::Warning);
    } else {
      EXPECT_TRUE(boxes_.boxes.empty());
    }
    // Disable is refused in state 6, so the ready row steps back to 5 by hand instead of running a
    // transfer.
    if (app().session().state() == 6) app().session().moveTo(5);
    EXPECT_EQ(disable(), TWRC_SUCCESS);
    control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  }
}

TEST_F(UserInterfaceTest, PanelCancelStillStartsTheScannerButShowsNothing) {
  openOrFail();
  dialogs_.scriptControlPanel(dunmere::kPanelCancelled);
  drainMessages();
  EXPECT_EQ(enable(true), TWRC_SUCCESS);
  // Cancelling does not skip the start call; what marks it is state 5 with one close request and
  // no warning box.
  EXPECT_EQ(io().startScanCalls, 1);
  EXPECT_EQ(app().session().state(), 5);
  EXPECT_EQ(drainMessages()[MSG_CLOSEDSREQ], 1);
  EXPECT_TRUE(boxes_.boxes.empty());
  // The panel's Scan goes on to a transfer.
  ASSERT_EQ(disable(), TWRC_SUCCESS);
  // The disable took the session back to state 4, the only one enable accepts, so the second panel
  // runs in the same open session.
  dialogs_.scriptControlPanel(dunmere::kPanelScan);
  EXPECT_EQ(enable(true), TWRC_SUCCESS);
  EXPECT_EQ(app().session().state(), 6);
}

TEST_F(UserInterfaceTest, PendingCountFollowsTheFeederAndPageManager) {
  // A count of -1 is TWAIN's way of saying that more images may follow, number unknown. The feeder
  // brings it for any host name, while PAGEMANAGER gets it even with the feeder at 0.
  const std::tuple<const char*, int, int16_t> cases[] = {
      {"Any Host", 0, 1}, {"Any Host", 1, -1}, {"PAGEMANAGER", 0, -1}};
  for (const auto& [host, feeder, pending] : cases) {
    setHostName(host);
    io().feeder = feeder;
    openOrFail();
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    EXPECT_EQ(app().transfers().pending(), pending) << host << feeder;
    EXPECT_EQ(app().transfers().count(), pending);
    // Steps out of state 6 without a transfer, since disable would fail there and the next row
    // could not start from a closed source.
    app().session().moveTo(5);
    disable();
    control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  }
}

TEST_F(UserInterfaceTest, LineArtHostWindowForcesLineArt) {
  openOrFail();
  // No pixel type is set in this test: the class name of the parent window is enough to switch the
  // scan to one bit per pixel.
  auto window = platform::createWindow("serverw32class", nullptr);
  ASSERT_EQ(enable(false, window), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().scanMode, 2);
  TW_IMAGEINFO info{};
  image(DAT_IMAGEINFO, MSG_GET, &info);
  // The unary plus hands EXPECT_EQ a promoted copy instead of a reference to the struct's field.
  EXPECT_EQ(+info.BitsPerPixel, 1);
  EXPECT_EQ(+info.PixelType, TWPT_BW);
  // Notices go to the host window.
  platform::Message message;
  // drainMessages() keeps only counts by number, so the queue is read by hand here to see which
  // window each notice was posted to.
  bool sawReady = false;
  while (platform::peekMessage(message, true)) {
    if (message.message == MSG_XFERREADY) sawReady = message.window == window;
  }
  EXPECT_TRUE(sawReady);
  platform::destroyWindow(window);
}

TEST_F(UserInterfaceTest, DisableAndEventsTestTheState) {
  openOrFail();
  TW_EVENT event{};
  platform::Message keyUp{nullptr, 0x0101, 0, 0};
  event.pEvent = &keyUp;
  // The source must be enabled before it takes events: in state 4 this is a sequence error, and
  // the same event is claimed further down in state 6.
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);

  ASSERT_EQ(enable(), TWRC_SUCCESS);
  ASSERT_EQ(app().session().state(), 6);
  // Disable in state 6 fails, but the scanner was told to end its scan first.
  EXPECT_EQ(disable(), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
  EXPECT_EQ(io().endScanCalls, 1);

  // The refused disable left the session in a state that takes events. They are told apart by
  // message number: 0x0101 becomes MSG_XFERREADY, 0x0102 becomes MSG_CLOSEDSREQ, and 0x0200 is
  // left to the host.
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(+event.TWMessage, MSG_XFERREADY);
  platform::Message close{nullptr, 0x0102, 0, 0};
  event.pEvent = &close;
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(+event.TWMessage, MSG_CLOSEDSREQ);
  platform::Message other{nullptr, 0x0200, 0, 0};
  event.pEvent = &other;
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  // The struct is reused and still held MSG_CLOSEDSREQ from the call before, so the source must
  // clear the field itself for an event it does not claim.
  EXPECT_EQ(+event.TWMessage, MSG_NULL);
  // A missing event is answered as not the source's, not as a failure.
  event.pEvent = nullptr;
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);

  EXPECT_EQ(enable(), TWRC_FAILURE);  // only from state 4
  EXPECT_EQ(conditionCode(), TWCC_SEQERROR);
}

}  // namespace
}  // namespace dunmere_test
