// Whole TWAIN sessions through DS_Entry for the native, file and memory transfers, with the
// states and return codes of every step, the strip rules of the memory transfer and the hosts
// that get special treatment.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "datasource/scan/bitmap_routines.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "tests/datasource/twain/twain_host.h"

namespace dunmere_test {
namespace {

// The default frame at 300 dpi in colour.
constexpr int32_t kWidth = 1251;
constexpr int32_t kHeight = 2061;
constexpr uint32_t kRowBytes = 3756;

// The page as the host should see it from a memory transfer: top-down rows, red first.
std::vector<uint8_t> expectedTopDownRgb(int32_t height = kHeight) {
  std::vector<uint8_t> image(static_cast<std::size_t>(height) * kRowBytes);
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = &image[static_cast<std::size_t>(r) * kRowBytes];
    for (uint32_t b = 0; b < kRowBytes; ++b) row[b] = standin::pixelByte(r, b);
    dunmere::swapRedBlue(row, 1, kRowBytes);
  }
  return image;
}

// A device-independent bitmap (info header first) turned into top-down RGB rows.
std::vector<uint8_t> topDownRgbOfDib(const uint8_t* dib, std::size_t headerBytes, int32_t height) {
  std::vector<uint8_t> image(static_cast<std::size_t>(height) * kRowBytes);
  for (int32_t r = 0; r < height; ++r) {
    std::memcpy(&image[static_cast<std::size_t>(r) * kRowBytes],
                dib + headerBytes + static_cast<std::size_t>(height - 1 - r) * kRowBytes,
                kRowBytes);
    dunmere::swapRedBlue(&image[static_cast<std::size_t>(r) * kRowBytes], 1, kRowBytes);
  }
  return image;
}

// A folder nobody may write in, root included (who passes over the mode bits, but not over an
// immutable folder); false when this file system cannot make one.
bool lockFolder(const std::string& folder, bool locked) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), locked ? 0555 : 0755) == 0;
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(descriptor);
  return done;
}

int32_t read32(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

class SessionTest : public TwainHost {
 protected:
  // The source's page files go to a temporary folder of the test's own, where what a page
  // leaves behind can be seen.
  void SetUp() override {
    TwainHost::SetUp();
    std::filesystem::create_directories(folder_ / "tmp");
    temporary_ =
        std::make_unique<platform_test::ScopedEnvironment>("TMPDIR", (folder_ / "tmp").c_str());
  }
  void TearDown() override {
    TwainHost::TearDown();
    temporary_.reset();
  }
  bool temporaryFolderEmpty() const { return std::filesystem::is_empty(folder_ / "tmp"); }

  // Open and enable without a user interface, checking each step.
  void openAndEnable() {
    openOrFail();
    drainMessages();
    TW_USERINTERFACE ui{0, 0, hostWindow_};
    ASSERT_EQ(control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(+ui.ModalUI, 1);
    ASSERT_EQ(app().session().state(), 6);
    auto posted = drainMessages();
    EXPECT_EQ(posted[MSG_XFERREADY], 1);
    EXPECT_EQ(posted[MSG_CLOSEDSREQ], 0);

    TW_IMAGEINFO info{};
    ASSERT_EQ(image(DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(+info.ImageWidth, kWidth);
    EXPECT_EQ(+info.ImageLength, kHeight);
    EXPECT_EQ(+info.BitsPerPixel, 24);
    EXPECT_EQ(+info.SamplesPerPixel, 3);
    EXPECT_EQ(+info.PixelType, TWPT_RGB);
    EXPECT_EQ(+info.XResolution.Whole, 300);
  }

  void endAndClose() {
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    EXPECT_EQ(app().session().state(), 5);
    ASSERT_EQ(disable(), TWRC_SUCCESS);
    EXPECT_EQ(app().session().state(), 4);
    EXPECT_EQ(io().endScanCalls, 1);
    ASSERT_EQ(control(DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(app().session().state(), 3);
  }

  struct Strip {
    uint16_t rc;
    TW_IMAGEMEMXFER transfer;
  };
  // Memory transfers until the page ends; the strips land in `image` at their YOffset.
  std::vector<Strip> memoryPage(uint32_t bufferBytes, std::vector<uint8_t>& image,
                                int maxCalls = 200) {
    std::vector<Strip> strips;
    std::vector<uint8_t> buffer(bufferBytes);
    image.assign(static_cast<std::size_t>(kHeight) * kRowBytes, 0xEE);
    for (int i = 0; i < maxCalls; ++i) {
      TW_IMAGEMEMXFER transfer{};
      transfer.Memory.Flags = 0x1 | 0x8;  // application owns, pointer
      transfer.Memory.Length = bufferBytes;
      transfer.Memory.TheMem = buffer.data();
      const uint16_t rc = image_(transfer);
      strips.push_back({rc, transfer});
      if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
        const std::size_t at = static_cast<std::size_t>(transfer.YOffset) * kRowBytes;
        const std::size_t bytes = std::min<std::size_t>(transfer.BytesWritten, image.size() - at);
        std::memcpy(&image[at], buffer.data(), bytes);
      }
      if (rc != TWRC_SUCCESS) break;
    }
    return strips;
  }
  uint16_t image_(TW_IMAGEMEMXFER& transfer) { return image(DAT_IMAGEMEMXFER, MSG_GET, &transfer); }

  std::unique_ptr<platform_test::ScopedEnvironment> temporary_;
};

TEST_F(SessionTest, NativeTransfer) {
  openAndEnable();
  TW_EVENT event{};
  platform::Message ready{nullptr, MSG_XFERREADY, 0, 0};
  event.pEvent = &ready;
  EXPECT_EQ(control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(+event.TWMessage, MSG_XFERREADY);

  TW_HANDLE handle = nullptr;
  ASSERT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  EXPECT_EQ(app().session().state(), 7);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(temporaryFolderEmpty());
  const auto* dib = static_cast<const uint8_t*>(platform::globalLock(handle));
  EXPECT_EQ(read32(dib), 40);
  EXPECT_EQ(read32(dib + 4), kWidth);
  EXPECT_EQ(read32(dib + 8), kHeight);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(platform::globalSize(handle), 40 + static_cast<std::size_t>(kRowBytes) * kHeight);
  EXPECT_TRUE(topDownRgbOfDib(dib, 40, kHeight) == expectedTopDownRgb());
  platform::globalUnlock(handle);
  std::free(handle);  // the host frees the image with the C allocator
  EXPECT_EQ(io().feedPageCalls, 1);
  EXPECT_EQ(io().endScanPageCalls, 1);
  // Progress on: the page came in about thirty blocks, never whole.
  EXPECT_EQ(dialogs_.lastProgressSetup().rowsPerBlock, 68);
  EXPECT_EQ(io().blockCalls, 31);
  endAndClose();
}

// Two hosts scanning from one folder at once: each native page has a file of its own, so
// neither overwrites nor deletes the other's page, and a busy or unwritable current folder
// does not matter.
TEST_F(SessionTest, NativePagesOfHostsInOneFolderStayApart) {
  const std::string other = "another host's page, half written";
  ASSERT_TRUE(platform::writeFileAtomically("twain$74.bmp", other.data(), other.size()));
  openAndEnable();
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(topDownRgbOfDib(static_cast<const uint8_t*>(handle), 40, kHeight) ==
              expectedTopDownRgb());
  std::free(handle);
  std::string still;
  ASSERT_TRUE(platform::readWholeFile("twain$74.bmp", still));
  EXPECT_EQ(still, other);
  EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(SessionTest, FileTransfer) {
  openOrFail();
  TW_SETUPFILEXFER setup{};
  std::strcpy(setup.FileName, "page.bmp");
  setup.Format = 0;  // TIFF
  EXPECT_EQ(control(DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  setup.Format = TWFF_BMP;
  ASSERT_EQ(control(DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  TW_SETUPFILEXFER got{};
  control(DAT_SETUPFILEXFER, MSG_GET, &got);
  EXPECT_STREQ(got.FileName, "page.bmp");
  control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);

  openAndEnable();
  EXPECT_EQ(image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  EXPECT_EQ(app().session().state(), 7);
  std::string file;
  ASSERT_TRUE(platform::readWholeFile("page.bmp", file));
  ASSERT_EQ(file.size(), 54 + static_cast<std::size_t>(kRowBytes) * kHeight);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_TRUE(topDownRgbOfDib(reinterpret_cast<const uint8_t*>(file.data()) + 14, 40, kHeight) ==
              expectedTopDownRgb());
  endAndClose();
}

TEST_F(SessionTest, MemoryTransferInStrips) {
  openAndEnable();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(+setup.MinBufSize, 64000u);
  EXPECT_EQ(+setup.MaxBufSize, 2000000u);
  EXPECT_EQ(+setup.Preferred, 7741116u * 5 / 100);

  std::vector<uint8_t> page;
  drainMessages();
  const auto strips = memoryPage(256000, page);
  ASSERT_EQ(strips.size(), 31u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(+strips[i].rc, TWRC_SUCCESS) << i;
    EXPECT_EQ(+strips[i].transfer.Rows, 68u) << i;
    EXPECT_EQ(+strips[i].transfer.YOffset, 68u * i) << i;
  }
  EXPECT_EQ(+strips[30].rc, TWRC_XFERDONE);
  EXPECT_EQ(+strips[30].transfer.Rows, 21u);
  EXPECT_EQ(+strips[30].transfer.BytesPerRow, kRowBytes);
  EXPECT_EQ(+strips[30].transfer.Columns, static_cast<uint32_t>(kWidth));
  EXPECT_EQ(+strips[30].transfer.BytesWritten, 21u * kRowBytes);
  EXPECT_EQ(app().session().state(), 6);  // the memory transfer leaves the state alone
  EXPECT_TRUE(page == expectedTopDownRgb());
  EXPECT_EQ(drainMessages()[0x0100], 31 + 1);  // one nudge per call, one after the page
  endAndClose();
}

TEST_F(SessionTest, AllThreeMechanismsDeliverTheSameImage) {
  openAndEnable();
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  const auto native = topDownRgbOfDib(static_cast<uint8_t*>(handle), 40, kHeight);
  std::free(handle);
  app().session().moveTo(6);
  ASSERT_EQ(image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  std::string file;
  ASSERT_TRUE(platform::readWholeFile("TWAIN.BMP", file));
  const auto fromFile =
      topDownRgbOfDib(reinterpret_cast<const uint8_t*>(file.data()) + 14, 40, kHeight);
  app().session().moveTo(6);
  std::vector<uint8_t> memory;
  memoryPage(500000, memory);
  EXPECT_TRUE(native == fromFile);
  EXPECT_TRUE(native == memory);
}

TEST_F(SessionTest, StripThatWouldDivideTheHeightIsOneRowShorter) {
  openAndEnable();
  std::vector<uint8_t> page;
  const auto strips = memoryPage(kHeight * kRowBytes, page);
  ASSERT_EQ(strips.size(), 2u);
  EXPECT_EQ(+strips[0].transfer.Rows, 2060u);
  EXPECT_EQ(+strips[1].rc, TWRC_XFERDONE);
  EXPECT_EQ(+strips[1].transfer.Rows, 1u);
}

TEST_F(SessionTest, BuffersSmallerThanTheFirstGetOnlyTheRowsTheyHold) {
  openAndEnable();
  // The page starts with room for 68 rows a strip; after that the host alternates buffers of
  // 10 rows with full ones. Each buffer sits before a guard the source must leave alone.
  constexpr uint32_t kSmallRows = 10;
  constexpr uint8_t kGuard = 0x5A;
  std::vector<uint8_t> page(static_cast<std::size_t>(kHeight) * kRowBytes, 0xEE);
  TW_UINT16 rc = TWRC_SUCCESS;
  for (int call = 0; call < 200 && rc == TWRC_SUCCESS; ++call) {
    const uint32_t length = call % 2 == 0 ? 256000 : kSmallRows * kRowBytes;
    std::vector<uint8_t> buffer(length + 64, kGuard);
    TW_IMAGEMEMXFER transfer{};
    transfer.Memory = {0x1 | 0x8, length, buffer.data()};
    rc = image_(transfer);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << call;
    EXPECT_LE(+transfer.BytesWritten, length) << call;
    if (call % 2 == 1) {
      EXPECT_LE(+transfer.Rows, kSmallRows) << call;
    }
    EXPECT_EQ(std::count(buffer.begin() + length, buffer.end(), kGuard), 64) << call;
    std::memcpy(&page[static_cast<std::size_t>(transfer.YOffset) * kRowBytes], buffer.data(),
                transfer.BytesWritten);
  }
  EXPECT_EQ(rc, TWRC_XFERDONE);
  EXPECT_TRUE(page == expectedTopDownRgb());
}

TEST_F(SessionTest, PageEndingAtAStripStartGivesOneZeroRow) {
  io().pageEndsAfterRows = 68;
  openAndEnable();
  std::vector<uint8_t> buffer(256000, 0xAA);
  TW_IMAGEMEMXFER transfer{};
  transfer.Memory = {0x9, 256000, buffer.data()};
  EXPECT_EQ(image(DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_SUCCESS);
  EXPECT_EQ(image(DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE);
  EXPECT_EQ(+transfer.Rows, 1u);
  EXPECT_EQ(+transfer.YOffset, 68u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + kRowBytes, 0), kRowBytes);
  EXPECT_EQ(io().endScanPageCalls, 1);
}

TEST_F(SessionTest, PhotoEditorAlwaysGetsFullStrips) {
  setHostName("Microsoft Photo Editor");
  io().pageEndsAfterRows = 100;
  openAndEnable();
  std::vector<uint8_t> page;
  const auto strips = memoryPage(256000, page);
  ASSERT_EQ(strips.size(), 31u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(+strips[i].transfer.Rows, 68u) << i;
  EXPECT_EQ(+strips[30].rc, TWRC_XFERDONE);
  EXPECT_EQ(+strips[30].transfer.Rows, 21u);
  // Rows past the page end are zero.
  EXPECT_EQ(page[static_cast<std::size_t>(120) * kRowBytes + 5], 0);
}

// Without a feeder the one page ends the batch for PageManager too, so it stops by itself.
TEST_F(SessionTest, PageManagerWithoutAFeederStopsAfterThePage) {
  setHostName("PageManager");
  openAndEnable();
  EXPECT_EQ(app().transfers().pending(), -1);
  std::vector<uint8_t> page;
  auto strips = memoryPage(2000000, page);
  EXPECT_EQ(strips.back().rc, TWRC_XFERDONE);
  EXPECT_EQ(page, expectedTopDownRgb());
  TW_PENDINGXFERS pending{};
  EXPECT_EQ(endTransfer(&pending), TWRC_SUCCESS);
  EXPECT_EQ(+pending.Count, 0);
  EXPECT_EQ(app().session().state(), 5);
  EXPECT_EQ(disable(), TWRC_SUCCESS);
}

// A page file that cannot be written is told by what stopped it, in the user's words, not as
// a full disk; no page file is left behind.
TEST_F(SessionTest, PageFileFailuresSayWhatStoppedThem) {
  const std::string locked = folder_ / "locked";
  const std::string temporary = folder_ / "tmp";
  std::filesystem::create_directories(locked);
  struct Case {
    const char* name;
    bool native;
    std::string file;     // the host's file for the file transfer
    std::string lockIt;   // the folder made unwritable for the case
    std::string message;  // what the user reads
  };
  const Case cases[] = {
      {"file transfer into a folder without write permission", false, locked + "/page.bmp", locked,
       "Scanning is aborted: there is no permission to write in the folder " + locked +
           ". Choose another folder, or ask for write access to it."},
      {"native transfer with an unwritable temporary folder", true, "", temporary,
       "Scanning is aborted: there is no permission to write in the folder " + temporary +
           ". Choose another folder, or ask for write access to it."},
      {"file transfer into a folder that is not there", false, locked + "-gone/page.bmp", "",
       "Scanning is aborted: the folder " + locked + "-gone does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.lockIt.empty() && !lockFolder(c.lockIt, true)) {
      ADD_FAILURE() << "cannot make " << c.lockIt << " unwritable here";
      continue;
    }
    if (!c.native) {
      openOrFail();
      TW_SETUPFILEXFER setup{};
      std::strncpy(setup.FileName, c.file.c_str(), sizeof setup.FileName - 1);
      setup.Format = TWFF_BMP;
      ASSERT_EQ(control(DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
      control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    }
    openAndEnable();
    boxes_.boxes.clear();
    TW_HANDLE handle = nullptr;
    EXPECT_EQ(c.native ? image(DAT_IMAGENATIVEXFER, MSG_GET, &handle)
                       : image(DAT_IMAGEFILEXFER, MSG_GET, nullptr),
              TWRC_FAILURE);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes.back().text, c.message);
    if (!c.lockIt.empty()) {
      EXPECT_TRUE(lockFolder(c.lockIt, false));
    }
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    EXPECT_TRUE(temporaryFolderEmpty());
    TW_PENDINGXFERS pending{};
    endTransfer(&pending);
    disable();
    control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  }
}

TEST_F(SessionTest, TwainTestGetsNoNudgeAfterATransfer) {
  setHostName("TwainTest");
  openAndEnable();
  TW_HANDLE handle = nullptr;
  drainMessages();
  ASSERT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  std::free(handle);
  EXPECT_EQ(drainMessages()[0x0100], 1);  // only the one of the call itself
}

TEST_F(SessionTest, FailuresAndCancels) {
  openAndEnable();
  // A failing block read (a scanner that stopped answering): native fails, and the user reads
  // why in the scan error message.
  io().failBlock = 2;
  TW_HANDLE handle = nullptr;
  EXPECT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
  EXPECT_EQ(app().session().state(), 7);
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text,
            "Scanning is aborted due to scanner either not powered on or not connected to the PC "
            "properly.\n\nPlease check the hardware and try again.");
  EXPECT_TRUE(temporaryFolderEmpty());

  // A device fault leaves no file; a host of protocol 1.8 or later reads the standard's code for
  // it, an older one that the operation failed.
  const struct {
    TW_UINT16 major, minor;
    int blockAnswer;
    TW_UINT16 code;
  } faults[] = {{1, 7, 0, TWCC_OPERATIONERROR},  {1, 8, 0, twain::TWCC_CHECKDEVICEONLINE},
                {1, 5, -6, TWCC_OPERATIONERROR}, {2, 4, -6, twain::TWCC_PAPERJAM},
                {1, 0, -4, TWCC_OPERATIONERROR}, {1, 9, -4, twain::TWCC_PAPERDOUBLEFEED},
                {2, 0, -3, TWCC_OPERATIONERROR}};
  for (const auto& fault : faults) {
    SCOPED_TRACE("protocol " + std::to_string(fault.major) + "." + std::to_string(fault.minor) +
                 ", block answer " + std::to_string(fault.blockAnswer));
    appIdentity_.ProtocolMajor = fault.major;
    appIdentity_.ProtocolMinor = fault.minor;
    app().host().rememberHost(&appIdentity_);
    app().session().moveTo(6);
    io().failBlock = io().blockCalls + 1;
    io().failBlockAnswer = fault.blockAnswer;
    EXPECT_EQ(image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(conditionCode(), fault.code);
    EXPECT_FALSE(platform::fileExists("TWAIN.BMP"));
  }
  io().failBlockAnswer = 0;

  // Cancel in the progress display.
  app().session().moveTo(6);
  io().failBlock = 0;
  dialogs_.cancelProgressAtUpdate(3);
  EXPECT_EQ(image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_CANCEL);
  dialogs_.cancelProgressAtUpdate(2);
  std::vector<uint8_t> page;
  auto strips = memoryPage(256000, page);
  ASSERT_EQ(strips.size(), 2u);
  EXPECT_EQ(+strips[1].rc, TWRC_CANCEL);
  EXPECT_EQ(app().transfers().pending(), 0);

  // The insert-paper prompt cancelled: no page is started.
  io().paperOn = 0;
  boxes_.answers = {platform::MessageBoxAnswer::Cancel};
  const int started = io().startScanPageCalls;
  strips = memoryPage(256000, page);
  EXPECT_EQ(+strips[0].rc, TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_OPERATIONERROR);
  EXPECT_EQ(io().startScanPageCalls, started);
  EXPECT_EQ(boxes_.boxes.back().text, "Please insert the item to be scanned into the scanner now.");

  // A buffer smaller than one row is refused instead of overrun.
  io().paperOn = 1;
  strips = memoryPage(100, page);
  EXPECT_EQ(+strips[0].rc, TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
}

TEST_F(SessionTest, CalibrationRunsBeforeTheScanWhenNeeded) {
  io().calibrationNeeded = 1;
  openAndEnable();
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  std::free(handle);
  EXPECT_EQ(io().calibrateCalls, 1);
  // A calibration the user cancels stops the transfer before the page starts.
  io().calibrationNeeded = 1;
  dialogs_.scriptCalibration(dunmere::HeadlessDialogs::CalibrationAction::Cancel);
  app().session().moveTo(6);
  const int started = io().startScanPageCalls;
  EXPECT_EQ(image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
  EXPECT_EQ(conditionCode(), TWCC_OPERATIONERROR);
  EXPECT_EQ(io().startScanPageCalls, started);
}

TEST_F(SessionTest, LayoutLimitsAndTheBufferSizeOfASmallImage) {
  openOrFail();
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(image(DAT_IMAGELAYOUT, MSG_GETDEFAULT, &layout), TWRC_SUCCESS);
  EXPECT_EQ(+layout.Frame.Right.Whole, 4);
  // 4.17 comes back a hair below 4.17 in FIX32 and is cut to 416, the widest a host may set.
  EXPECT_EQ(image(DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().right, 416);
  // An edge beyond the limit changes nothing.
  layout.Frame.Right = {4, 0x3000};  // 4.1875
  layout.Frame.Left = {0, 0};
  EXPECT_EQ(image(DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_CHECKSTATUS);
  EXPECT_EQ(conditionCode(), TWCC_BADVALUE);
  EXPECT_EQ(app().scan().params().right, 416);

  layout.Frame.Left = {3, 0};
  layout.Frame.Right = {1, 0};
  EXPECT_EQ(image(DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().left, 300);
  EXPECT_EQ(app().scan().params().right, 100);

  // A line-art business card at 300 dpi.
  quen::ScanParams card{};
  card.scanMode = 2;
  card.resolution = 300;
  card.right = 350;
  card.bottom = 220;
  app().scan().replace(card);
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(+setup.Preferred, 74000u);

  ASSERT_EQ(image(DAT_IMAGELAYOUT, MSG_RESET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(app().scan().params().right, 417);
  EXPECT_EQ(app().scan().params().bottom, 687);
  ASSERT_EQ(image(DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(+layout.PageNumber, 1u);
  EXPECT_NEAR(layout.Frame.Bottom.Whole + layout.Frame.Bottom.Frac / 65536.0, 6.87, 1e-4);
}

}  // namespace
}  // namespace dunmere_test
