// Conformance of the SANE backend, checked the way the standard's own checks go: the library is
// loaded by file name and every entry resolved; init and exit run twice; the device list, every
// option descriptor and every settable value (minimum, maximum, one beyond, which is
// constrained) are walked; pages are read with many buffer sizes and settings and compared byte
// for byte with the same page scanned through the TWAIN data source; cancel (also from a signal
// handler), an empty feeder, a batch and calibration end as a frontend expects. Leaks are the
// leak checker's to find in the sanitizer build.
//
// Everything runs on the virtual scanner, in one process and in order: the first check
// calibrates it, and each open loads the I/O library afresh, so each page is the first capture of
// a fresh device, as it is for the data source in a host that scans one page.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sane/sane_api.h"
#include "tools/quenscan/image.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kModelKey = "QuenScan M3";
constexpr const char* kDeviceName = "quenscan-m3";

// A frame around the sample card, in hundredths of an inch, and its resolution. Both edges are
// exact in the host's fixed-point inches too.
constexpr int kFrameRight = 350;
// The edges are 3.5 and 2.25 inches, sums of powers of two, so a binary fraction holds them
// without rounding. At 150 dpi the width comes to 525 pixels.
constexpr int kFrameBottom = 225;
constexpr int kResolution = 150;

// Hundredths of an inch in fixed-point millimetres, the nearest.
SANE_Word millimetres(int hundredths) {
  return static_cast<SANE_Word>(std::lround(hundredths * 25.4 / 100.0 * 65536.0));
}

// What the backend writes to stderr while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { (void)text(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture and gives what was written.
  std::string text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

// Entry points of the backend as function pointers. The types come from the SANE header through
// decltype, so calls are checked against the declared signatures even though the addresses are
// found at run time.
struct Api {
  decltype(&sane_init) init;
  decltype(&sane_exit) exit;
  decltype(&sane_get_devices) getDevices;
  decltype(&sane_open) open;
  decltype(&sane_close) close;
  decltype(&sane_get_option_descriptor) descriptor;
  decltype(&sane_control_option) control;
  decltype(&sane_get_parameters) parameters;
  decltype(&sane_start) start;
  decltype(&sane_read) read;
  decltype(&sane_cancel) cancel;
  decltype(&sane_set_io_mode) setIoMode;
  decltype(&sane_get_select_fd) selectFd;
};

// sane_cancel as a frontend's signal handler calls it.
std::atomic<SANE_Handle> signalledHandle{nullptr};
std::atomic<void (*)(SANE_Handle)> signalledCancel{nullptr};
extern "C" void cancelOnSignal(int) {
  if (auto cancel = signalledCancel.load()) cancel(signalledHandle.load());
}

// Entry names without their prefix, so one list serves both the backend-specific and the plain
// symbols. It is kept by hand: a new member of Api needs its name here and a bind call in
// SetUpTestSuite.
const char* const kEntries[] = {
    "init",           "exit",           "get_devices", "open", "close",  "get_option_descriptor",
    "control_option", "get_parameters", "start",       "read", "cancel", "set_io_mode",
    "get_select_fd"};

class SaneConformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps parallel runs apart. The directory is cleared first in case an earlier
    // process with the same id left calibration behind, which would upset the first check.
    root_ = fs::temp_directory_path() / ("sane-conformance-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "c");
    fs::create_directories(root_ / "conf");
    fs::create_directories(root_ / "run");
    std::ofstream conf(root_ / "conf" / "dunmere.conf");
    // The comment line, the trailing comment and the second model are there to exercise the
    // settings parser. The device list check relies on the second model being configured without
    // being attached.
    conf << "# the library under test\nio-library " OSTREL_PATH "\n"
         << "model QuenScan M3\nmodel QuenScan M4   # not attached\n";
    // Closing flushes the text to the file before the library is loaded.
    conf.close();
    ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
    ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("QUEN_MESSAGEBOX_ANSWER", "cancel", 1);
    ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);
    // RTLD_NOW makes an unresolved dependency fail here rather than at the first call into it.
    // RTLD_LOCAL keeps the backend's sane_ symbols from being used to resolve those of libraries
    // loaded later.
    library_ = ::dlopen(SANE_BACKEND_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    // Deduces the pointer type from the member it fills, so each dlsym result is cast to the
    // matching signature. A missing symbol leaves a null pointer without a message here;
    // EveryEntryPointResolvesAndInitExitRunTwice is what reports it by name.
    auto bind = [](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          ::dlsym(library_, (std::string("sane_dunmere_") + name).c_str()));
    };
    bind(api_.init, "init");
    bind(api_.exit, "exit");
    bind(api_.getDevices, "get_devices");
    bind(api_.open, "open");
    bind(api_.close, "close");
    bind(api_.descriptor, "get_option_descriptor");
    bind(api_.control, "control_option");
    bind(api_.parameters, "get_parameters");
    bind(api_.start, "start");
    bind(api_.read, "read");
    bind(api_.cancel, "cancel");
    bind(api_.setIoMode, "set_io_mode");
    bind(api_.selectFd, "get_select_fd");
  }

  static void TearDownTestSuite() {
    if (library_) ::dlclose(library_);
    library_ = nullptr;
    fs::remove_all(root_);
  }

  void SetUp() override {
    // A fatal assertion in SetUpTestSuite leaves only that function, so the library is checked
    // again before a pointer from it is called.
    ASSERT_NE(library_, nullptr);
    SANE_Int version = 0;
    ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
  }
  // Also runs after a fatal assertion in the test body, so a check may return early with the
  // scanner open. The handle is closed before exit because it has no meaning once the backend's
  // session has ended.
  void TearDown() override {
    if (handle_) api_.close(handle_);
    handle_ = nullptr;
    api_.exit();
  }

  // Opens the scanner with these sheets in the feeder (a comma-separated list is a batch).
  void openWith(const char* sheets) {
    ::setenv("QUEN_VIRTUAL_SHEET", sheets, 1);
    // The old handle must go first, since a second open while one is held gives
    // SANE_STATUS_DEVICE_BUSY. The sheet list is already in the environment by then, where the
    // library loaded by the open can find it.
    if (handle_) api_.close(handle_);
    handle_ = nullptr;
    ASSERT_EQ(api_.open(kDeviceName, &handle_), SANE_STATUS_GOOD);
    ASSERT_NE(handle_, nullptr);
  }

  // Runs the backend at this debug level from here on (the level is read by sane_init).
  void reinitWithDebugLevel(const char* level) {
    if (handle_) api_.close(handle_);
    handle_ = nullptr;
    api_.exit();
    if (level) {
      ::setenv("SANE_DEBUG_DUNMERE", level, 1);
    } else {
      ::unsetenv("SANE_DEBUG_DUNMERE");
    }
    SANE_Int version = 0;
    ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
  }

  SANE_Bool needsCalibration() {
    SANE_Bool needed = -1;
    EXPECT_EQ(api_.control(handle_, optionIndexes().at("needs-calibration"), SANE_ACTION_GET_VALUE,
                           &needed, nullptr),
              SANE_STATUS_GOOD);
    return needed;
  }

  // Maps option names to numbers by walking the descriptors. Option 0 holds the option count,
  // itself included, so the named options run from 1 to count - 1. Options without a name, such as
  // groups, are left out.
  std::map<std::string, SANE_Int> optionIndexes() {
    std::map<std::string, SANE_Int> indexes;
    SANE_Int count = 0;
    EXPECT_EQ(api_.control(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    for (SANE_Int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* d = api_.descriptor(handle_, i);
      if (d && d->name && *d->name) indexes[d->name] = i;
    }
    return indexes;
  }

  SANE_Status setWord(const char* name, SANE_Word value, SANE_Int* info = nullptr) {
    return api_.control(handle_, optionIndexes().at(name), SANE_ACTION_SET_VALUE, &value, info);
  }
  SANE_Status setString(const char* name, const char* value, SANE_Int* info = nullptr) {
    const SANE_Int index = optionIndexes().at(name);
    std::vector<char> buffer(static_cast<std::size_t>(api_.descriptor(handle_, index)->size), 0);
    std::strncpy(buffer.data(), value, buffer.size() - 1);
    return api_.control(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), info);
  }
  void setPage(const char* mode) {
    ASSERT_EQ(setString("mode", mode), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("resolution", kResolution), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("tl-x", 0), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("tl-y", 0), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-x", millimetres(kFrameRight)), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-y", millimetres(kFrameBottom)), SANE_STATUS_GOOD);
    // The frame's page, as the data source gives a host that asks for nothing more.
    for (const char* option : {"sheet-end", "swcrop", "swdeskew"})
      ASSERT_EQ(setWord(option, SANE_FALSE), SANE_STATUS_GOOD);
  }

  // Reads one page with the read sizes taken in turn; the status that ended it is returned in
  // `end`. The page is bounded by the parameters, so a backend that never ends fails here.
  std::vector<uint8_t> readPage(const std::vector<SANE_Int>& sizes, SANE_Status& end,
                                std::size_t stopAfter = SIZE_MAX) {
    SANE_Parameters p{};
    EXPECT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
    const auto expected = static_cast<std::size_t>(p.bytes_per_line) * p.lines;
    std::vector<uint8_t> page;
    // One mebibyte is the largest read size the tests pass. A larger one needs a larger buffer, as
    // the size is handed to the backend unchecked.
    std::vector<SANE_Byte> buffer(1 << 20);
    for (std::size_t call = 0;; ++call) {
      // Sizes rotate by call number: {7, 4099, 1, 333} asks for 7, 4099, 1, 333, then 7 again.
      // Uneven sizes make reads end in the middle of rows and pixels.
      const SANE_Int size = sizes[call % sizes.size()];
      // Starting at -1 shows whether the backend wrote the length, which has to be 0 for any
      // status other than good.
      SANE_Int length = -1;
      end = api_.read(handle_, buffer.data(), size, &length);
      if (end != SANE_STATUS_GOOD) {
        EXPECT_EQ(length, 0);
        break;
      }
      // A blocking read that succeeds brings at least one byte; fewer than asked for is allowed.
      EXPECT_GT(length, 0);
      EXPECT_LE(length, size);
      page.insert(page.end(), buffer.begin(), buffer.begin() + length);
      // Strictly greater, because a page that is exactly full still needs one more read to deliver
      // its closing status.
      if (page.size() > expected) {
        ADD_FAILURE() << "more bytes than the parameters announce";
        break;
      }
      // Leaves `end` at SANE_STATUS_GOOD, which tells a deliberate stop from a finished page. The
      // page may exceed stopAfter by up to one read less a byte; the default is never reached.
      if (page.size() >= stopAfter) break;
    }
    return page;
  }

  // The same page scanned through the data source by the command-line TWAIN host, in SANE's
  // layout: rows top-down, RGB, line art with 1 for black.
  std::vector<uint8_t> dataSourcePage(const char* mode, SANE_Parameters& p) {
    return dataSourcePage(
        "--mode " + std::string(mode) + " --resolution " + std::to_string(kResolution) +
            " --no-auto-crop --no-deskew --no-sheet-end --frame 0 0 " +
            std::to_string(kFrameRight / 100.0) + " " + std::to_string(kFrameBottom / 100.0),
        p);
  }
  // The sample card scanned by the host with these settings.
  std::vector<uint8_t> dataSourcePage(const std::string& settings, SANE_Parameters& p) {
    const fs::path out = root_ / "twain.bmp";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" QUENSCAN_PATH "' --virtual '" +
                                std::string(kModelKey) + "' --sheet sample-card " + settings +
                                " -o '" + out.string() + "' > '" +
                                (root_ / "quenscan.log").string() + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    quenscan::Image image;
    std::string error;
    EXPECT_TRUE(quenscan::imageFromBmpFile(out.string(), image, error)) << error;
    p.pixels_per_line = static_cast<SANE_Int>(image.width);
    p.lines = static_cast<SANE_Int>(image.height);
    p.bytes_per_line = static_cast<SANE_Int>(image.bytesPerRow());
    p.depth = image.bitsPerSample;
    std::vector<uint8_t> page = image.pixels;
    if (image.bitsPerSample == 1) {
      for (uint8_t& byte : page) byte = static_cast<uint8_t>(~byte);
    }
    return page;
  }

  // Static because SetUpTestSuite runs before any fixture object exists and the tests share one
  // load of the library.
  static inline void* library_ = nullptr;
  static inline Api api_{};
  static inline fs::path root_;
  SANE_Handle handle_ = nullptr;
};

// Runs first: later checks scan with the calibration it leaves. A frontend that shows no
// backend options calibrates with a scan of the card; the button does it on the same card.
TEST_F(SaneConformance, CalibratesFromTheButtonOrFromAScanOfTheCard) {
  const auto calibrate = [this](SANE_Int* info) {
    return api_.control(handle_, optionIndexes().at("calibrate"), SANE_ACTION_SET_VALUE, nullptr,
                        info);
  };
  {
    // The button, on a scanner with data folders of its own.
    ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c-button").c_str(), 1);
    SANE_Int info = 0;
    openWith("none");
    EXPECT_EQ(calibrate(&info), SANE_STATUS_NO_DOCS);
    openWith("chart");
    EXPECT_EQ(calibrate(&info), SANE_STATUS_NO_DOCS) << "the chart is not the calibration card";
    EXPECT_EQ(needsCalibration(), SANE_TRUE);
    openWith("calibration-card");
    ASSERT_EQ(calibrate(&info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_EQ(needsCalibration(), SANE_FALSE);
    // Once the card has gone, the scanner scans.
    openWith("sample-card");
    EXPECT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
  }

  // A scan: each status is one a frontend shows, and the debug output says what to do.
  reinitWithDebugLevel("1");
  struct Case {
    const char* sheets;
    SANE_Status start;
    SANE_Bool needsAfter;
    const char* said;
  };
  const Case cases[] = {
      {"none", SANE_STATUS_NO_DOCS, SANE_TRUE, "insert the calibration card"},
      {"sample-card", SANE_STATUS_NO_DOCS, SANE_TRUE,
       "did not measure as the calibration card and was ejected: insert the calibration card"},
      {"calibration-card", SANE_STATUS_NO_DOCS, SANE_FALSE,
       "calibrated with the calibration card (ejected); the feeder is now empty: insert the sheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheets);
    openWith(c.sheets);
    ASSERT_EQ(needsCalibration(), SANE_TRUE);
    StderrCapture capture(root_ / "stderr.txt");
    EXPECT_EQ(api_.start(handle_), c.start);
    const std::string said = capture.text();
    EXPECT_EQ(said.rfind("[dunmere] ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(needsCalibration(), c.needsAfter);
  }
  reinitWithDebugLevel(nullptr);

  // The card followed by the sheets to scan: the first scan calibrates and scans the next sheet.
  ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c-batch").c_str(), 1);
  openWith("calibration-card,sample-card");
  setPage("Gray");
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
  SANE_Status end = SANE_STATUS_GOOD;
  EXPECT_EQ(readPage({1 << 16}, end).size(), static_cast<std::size_t>(p.bytes_per_line) * p.lines);
  EXPECT_EQ(end, SANE_STATUS_EOF);
  EXPECT_EQ(needsCalibration(), SANE_FALSE);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
  ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
}

TEST_F(SaneConformance, EveryEntryPointResolvesAndInitExitRunTwice) {
  for (const char* entry : kEntries) {
    // SANE's dll backend looks for names that carry the backend's name, while a program linked
    // straight to the library uses the plain ones. Both sets have to be exported.
    EXPECT_NE(::dlsym(library_, (std::string("sane_dunmere_") + entry).c_str()), nullptr) << entry;
    EXPECT_NE(::dlsym(library_, (std::string("sane_") + entry).c_str()), nullptr) << entry;
  }
  EXPECT_NE(::dlsym(library_, "sane_strstatus"), nullptr);
  // Ends the session SetUp began, so each round below is a full init and exit from a closed state.
  api_.exit();
  for (int round = 0; round < 2; ++round) {
    SANE_Int version = 0;
    ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
    EXPECT_EQ(SANE_VERSION_MINOR(version), 0);
    api_.exit();
  }
  SANE_Int version = 0;
  // TearDown calls exit once more, and this init gives it a session to end.
  ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
}

TEST_F(SaneConformance, DeviceListHoldsWhatTheLibrarySees) {
  const SANE_Device** list = nullptr;
  ASSERT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_NE(list, nullptr);
  // The list ends with a null pointer and carries no count, so each entry is checked before it is
  // read.
  ASSERT_NE(list[0], nullptr);
  EXPECT_STREQ(list[0]->name, kDeviceName);
  EXPECT_STREQ(list[0]->vendor, "Orrin Inc");
  EXPECT_STREQ(list[0]->model, "Pemrose M3");
  EXPECT_STREQ(list[0]->type, "sheetfed scanner");
  EXPECT_EQ(list[1], nullptr) << "the M4 of the settings file is not attached";

  // Without the virtual scanner there is nothing to list, and nothing to open.
  ::unsetenv("QUEN_VIRTUAL_SCANNER");
  // The list is fetched again rather than reused, since SANE keeps a returned list valid only
  // until the next sane_get_devices or sane_exit.
  ASSERT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  EXPECT_EQ(list[0], nullptr);
  SANE_Handle handle = nullptr;
  EXPECT_NE(api_.open(kDeviceName, &handle), SANE_STATUS_GOOD);
  // A failed open must leave the handle null, or a frontend could go on to use or close it.
  EXPECT_EQ(handle, nullptr);
  ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);

  EXPECT_EQ(api_.open("no-such-scanner", &handle), SANE_STATUS_INVAL);
  // The empty name opens the first scanner; the library serves one at a time.
  ASSERT_EQ(api_.open("", &handle_), SANE_STATUS_GOOD);
  // The refused open writes to the local handle, so handle_ still names the open scanner and
  // TearDown closes it. The list fetched next must still show the scanner while it is in use.
  EXPECT_EQ(api_.open(kDeviceName, &handle), SANE_STATUS_DEVICE_BUSY);
  ASSERT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_NE(list[0], nullptr);
  EXPECT_STREQ(list[0]->name, kDeviceName);
}

// Every descriptor follows the standard's rules (scanimage drops an option that breaks them),
// and every settable option takes its minimum and maximum exactly and constrains a value beyond.
TEST_F(SaneConformance, OptionDescriptorsAndValuesFollowTheStandard) {
  openWith("none");
  const SANE_Option_Descriptor* first = api_.descriptor(handle_, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "");
  EXPECT_EQ(first->type, SANE_TYPE_INT);
  EXPECT_EQ(first->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
  EXPECT_EQ(first->cap, SANE_CAP_SOFT_DETECT);
  SANE_Int count = 0;
  ASSERT_EQ(api_.control(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  ASSERT_GT(count, 1);
  EXPECT_EQ(api_.descriptor(handle_, count), nullptr);
  EXPECT_EQ(api_.descriptor(handle_, -1), nullptr);
  EXPECT_EQ(api_.control(handle_, count, SANE_ACTION_GET_VALUE, &count, nullptr),
            SANE_STATUS_INVAL);
  SANE_Int value = 5;
  EXPECT_EQ(api_.control(handle_, 0, SANE_ACTION_SET_VALUE, &value, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(api_.descriptor(handle_, 1)->type, SANE_TYPE_GROUP) << "options start in a group";

  std::map<std::string, const SANE_Option_Descriptor*> byName;
  for (SANE_Int i = 1; i < count; ++i) {
    SCOPED_TRACE("option " + std::to_string(i));
    const SANE_Option_Descriptor* d = api_.descriptor(handle_, i);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->name, nullptr);
    ASSERT_NE(d->title, nullptr);
    ASSERT_NE(d->desc, nullptr);
    SANE_Word scratch[64] = {};
    if (d->type == SANE_TYPE_GROUP) {
      // A group is a title only: no name, value, size, unit, constraint or capability.
      EXPECT_STREQ(d->name, "");
      EXPECT_TRUE(*d->title);
      EXPECT_EQ(d->size, 0);
      EXPECT_EQ(d->unit, SANE_UNIT_NONE);
      EXPECT_EQ(d->cap, 0);
      EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                SANE_STATUS_INVAL);
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, scratch, nullptr),
                SANE_STATUS_INVAL);
      continue;
    }
    EXPECT_TRUE(*d->name) << "only option 0 and groups have no name";
    EXPECT_EQ(byName.count(d->name), 0u) << "names are unique: " << d->name;
    byName[d->name] = d;
    // Well-known names are lower case letters, digits and dashes, starting with a letter.
    EXPECT_TRUE(d->name[0] >= 'a' && d->name[0] <= 'z') << d->name;
    for (const char* c = d->name; *c; ++c) {
      EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-') << d->name;
    }
    // Capabilities: soft select needs soft detect and excludes hard select; every option is
    // active and none is chosen by the backend itself.
    EXPECT_FALSE((d->cap & SANE_CAP_SOFT_SELECT) && (d->cap & SANE_CAP_HARD_SELECT)) << d->name;
    if (d->cap & SANE_CAP_SOFT_SELECT) {
      EXPECT_TRUE(d->cap & SANE_CAP_SOFT_DETECT) << d->name;
    }
    EXPECT_TRUE(d->cap & (SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT)) << d->name;
    EXPECT_FALSE(d->cap & SANE_CAP_INACTIVE) << d->name;
    EXPECT_FALSE(d->cap & SANE_CAP_AUTOMATIC) << d->name;
    EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_INVAL);
    // Types, sizes and units.
    switch (d->type) {
      case SANE_TYPE_BOOL:
        EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
        EXPECT_EQ(d->unit, SANE_UNIT_NONE);
        EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
        break;
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED:
        EXPECT_GT(d->size, 0);
        EXPECT_EQ(d->size % static_cast<SANE_Int>(sizeof(SANE_Word)), 0);
        break;
      case SANE_TYPE_STRING:
        EXPECT_GT(d->size, 0);
        EXPECT_EQ(d->unit, SANE_UNIT_NONE);
        break;
      case SANE_TYPE_BUTTON:
        // A button has no value: it is set with no value and cannot be read.
        EXPECT_EQ(d->unit, SANE_UNIT_NONE);
        EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
        EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                  SANE_STATUS_INVAL);
        break;
      default:
        ADD_FAILURE() << "unknown type " << d->type;
    }
    EXPECT_LE(d->unit, SANE_UNIT_MICROSECOND);
    switch (d->constraint_type) {
      case SANE_CONSTRAINT_NONE:
        break;
      case SANE_CONSTRAINT_RANGE:
        ASSERT_NE(d->constraint.range, nullptr);
        EXPECT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        EXPECT_LE(d->constraint.range->min, d->constraint.range->max);
        EXPECT_GE(d->constraint.range->quant, 0);
        if (d->constraint.range->quant > 0) {
          EXPECT_EQ(
              (d->constraint.range->max - d->constraint.range->min) % d->constraint.range->quant,
              0);
        }
        break;
      case SANE_CONSTRAINT_WORD_LIST:
        ASSERT_NE(d->constraint.word_list, nullptr);
        EXPECT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        EXPECT_GT(d->constraint.word_list[0], 0);
        for (SANE_Word k = 2; k <= d->constraint.word_list[0]; ++k) {
          EXPECT_LT(d->constraint.word_list[k - 1], d->constraint.word_list[k]);
        }
        break;
      case SANE_CONSTRAINT_STRING_LIST:
        ASSERT_NE(d->constraint.string_list, nullptr);
        EXPECT_EQ(d->type, SANE_TYPE_STRING);
        ASSERT_NE(d->constraint.string_list[0], nullptr);
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) {
          EXPECT_LT(static_cast<SANE_Int>(std::strlen(*s)), d->size);
        }
        break;
      default:
        ADD_FAILURE() << "unknown constraint " << d->constraint_type;
    }
    if (d->cap & SANE_CAP_SOFT_DETECT && d->type != SANE_TYPE_BUTTON) {
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                SANE_STATUS_GOOD);
    }
    if (!(d->cap & SANE_CAP_SOFT_SELECT)) {
      SANE_Int info = -1;
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, scratch, &info), SANE_STATUS_INVAL)
          << "read-only " << d->name;
      continue;
    }
    if (d->type == SANE_TYPE_BUTTON) continue;  // the calibrate button has its own check

    // The limits are taken exactly; a value beyond them becomes the limit and says so.
    auto word = [](SANE_Word w) {
      std::vector<char> bytes(sizeof w);
      std::memcpy(bytes.data(), &w, sizeof w);
      return bytes;
    };
    struct Setting {
      std::vector<char> asked, stored;
    };
    std::vector<Setting> exact, beyond;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      const SANE_Range& r = *d->constraint.range;
      exact = {{word(r.min), word(r.min)}, {word(r.max), word(r.max)}};
      beyond = {{word(r.min - 1), word(r.min)}, {word(r.max + 1), word(r.max)}};
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      const SANE_Word* list = d->constraint.word_list;
      exact = {{word(list[1]), word(list[1])}, {word(list[list[0]]), word(list[list[0]])}};
      beyond = {{word(list[1] - 1), word(list[1])}, {word(list[list[0]] + 1), word(list[list[0]])}};
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      const SANE_String_Const* list = d->constraint.string_list;
      std::size_t last = 0;
      while (list[last + 1]) ++last;
      auto text = [d](std::string t) {
        std::vector<char> bytes(static_cast<std::size_t>(d->size), 0);
        std::memcpy(bytes.data(), t.data(), t.size());
        return bytes;
      };
      auto upper = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
      };
      for (const char* entry : {list[0], list[last]}) {
        exact.push_back({text(entry), text(entry)});
        if (upper(entry) != entry) beyond.push_back({text(upper(entry)), text(entry)});
      }
    }
    for (const bool isExact : {true, false}) {
      for (Setting& setting : isExact ? exact : beyond) {
        SANE_Int info = -1;
        setting.asked.resize(std::max(setting.asked.size(), static_cast<std::size_t>(d->size)));
        ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, setting.asked.data(), &info),
                  SANE_STATUS_GOOD)
            << d->name;
        EXPECT_EQ(info & ~(SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
                  0);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, !isExact) << d->name;
        // The value written back and the value read back are the one stored.
        const std::size_t compared = d->type == SANE_TYPE_STRING
                                         ? std::strlen(setting.stored.data()) + 1
                                         : sizeof(SANE_Word);
        EXPECT_EQ(std::memcmp(setting.asked.data(), setting.stored.data(), compared), 0) << d->name;
        ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(std::memcmp(scratch, setting.stored.data(), compared), 0) << d->name;
      }
    }
    // A string none of the list matches is refused and changes nothing.
    if (d->type == SANE_TYPE_STRING) {
      std::vector<char> before(sizeof scratch), after(sizeof scratch);
      ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, before.data(), nullptr),
                SANE_STATUS_GOOD);
      std::vector<char> bogus(static_cast<std::size_t>(d->size), 0);
      bogus[0] = '?';
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, bogus.data(), nullptr),
                SANE_STATUS_INVAL);
      ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, after.data(), nullptr),
                SANE_STATUS_GOOD);
      EXPECT_EQ(after, before) << d->name;
    }
  }

  for (const char* name : {"mode", "resolution", "source", "tl-x", "tl-y", "br-x", "br-y",
                           "brightness", "contrast", "calibrate", "needs-calibration"}) {
    EXPECT_EQ(byName.count(name), 1u) << name;
  }
  EXPECT_EQ(byName["tl-x"]->unit, SANE_UNIT_MM);
  EXPECT_EQ(byName["resolution"]->unit, SANE_UNIT_DPI);
  EXPECT_EQ(byName["resolution"]->constraint_type, SANE_CONSTRAINT_WORD_LIST);
  EXPECT_STREQ(byName["source"]->constraint.string_list[0], "ADF");
  std::vector<std::string> modes;
  for (const SANE_String_Const* s = byName["mode"]->constraint.string_list; *s; ++s) {
    modes.emplace_back(*s);
  }
  EXPECT_EQ(modes, (std::vector<std::string>{"Color", "Gray", "Lineart"}));
  // The data source's scales: the width it reports (4.16 inches), the length it takes (10
  // inches) and TWAIN's brightness.
  EXPECT_EQ(byName["br-x"]->constraint.range->max, millimetres(416));
  EXPECT_EQ(byName["br-y"]->constraint.range->max, millimetres(1000));
  const SANE_Range& brightness = *byName["brightness"]->constraint.range;
  EXPECT_EQ(brightness.min, -1000);
  EXPECT_EQ(brightness.max, 1000);
  EXPECT_EQ(brightness.quant, 10);
}

// What frontends' presets ask for becomes the nearest value the scanner has, and says so.
TEST_F(SaneConformance, ValuesAreConstrainedToTheNearest) {
  openWith("none");
  struct Case {
    const char* option;
    SANE_Word asked, stored;
  };
  const Case words[] = {
      {"resolution", 75, 100},  // halfway: the finer one
      {"resolution", 250, 300},
      {"resolution", 1200, 600},
      {"resolution", 49, 50},
      {"resolution", 160, 150},
      {"resolution", 600, 600},
      {"br-x", SANE_FIX(210.0), millimetres(416)},
      {"br-y", SANE_FIX(297.0), millimetres(1000)},
      {"tl-x", SANE_FIX(-5.0), 0},
      {"brightness", 54, 50},
      {"brightness", 149, 150},
      {"brightness", -1001, -1000},
      {"brightness", -246, -250},
      {"contrast", -101, -100},
  };
  for (const Case& c : words) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.asked));
    SANE_Word value = c.asked;
    SANE_Int info = 0;
    ASSERT_EQ(
        api_.control(handle_, optionIndexes().at(c.option), SANE_ACTION_SET_VALUE, &value, &info),
        SANE_STATUS_GOOD);
    EXPECT_EQ(value, c.stored);
    EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.asked != c.stored);
    SANE_Word read = 0;
    ASSERT_EQ(
        api_.control(handle_, optionIndexes().at(c.option), SANE_ACTION_GET_VALUE, &read, nullptr),
        SANE_STATUS_GOOD);
    EXPECT_EQ(read, c.stored);
  }
  for (const char* asked : {"color", "GRAY", "lineArt"}) {
    SCOPED_TRACE(asked);
    char value[32] = {};
    std::strcpy(value, asked);
    SANE_Int info = 0;
    ASSERT_EQ(
        api_.control(handle_, optionIndexes().at("mode"), SANE_ACTION_SET_VALUE, value, &info),
        SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(strcasecmp(value, asked), 0);
    EXPECT_NE(std::strcmp(value, asked), 0) << "the list's spelling is written back";
  }
  char adf[8] = "adf";
  EXPECT_EQ(
      api_.control(handle_, optionIndexes().at("source"), SANE_ACTION_SET_VALUE, adf, nullptr),
      SANE_STATUS_GOOD);
  EXPECT_STREQ(adf, "ADF");
}

// Edges given the wrong way round are the same area.
TEST_F(SaneConformance, InvertedFrameScansTheSameArea) {
  std::vector<uint8_t> pages[2];
  SANE_Parameters parameters[2] = {};
  for (int inverted = 0; inverted < 2; ++inverted) {
    openWith("sample-card");
    setPage("Gray");
    if (inverted) {
      ASSERT_EQ(setWord("tl-x", millimetres(kFrameRight)), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("br-x", 0), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("tl-y", millimetres(kFrameBottom)), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("br-y", 0), SANE_STATUS_GOOD);
    }
    ASSERT_EQ(api_.parameters(handle_, &parameters[inverted]), SANE_STATUS_GOOD);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    pages[inverted] = readPage({1 << 16}, end);
    EXPECT_EQ(end, SANE_STATUS_EOF);
  }
  EXPECT_EQ(parameters[1].pixels_per_line, parameters[0].pixels_per_line);
  EXPECT_EQ(parameters[1].lines, parameters[0].lines);
  EXPECT_GT(parameters[0].lines, 0);
  EXPECT_TRUE(pages[1] == pages[0]);
}

TEST_F(SaneConformance, IoModeIsBlockingOnlyAndThereIsNoSelectDescriptor) {
  openWith("none");
  // SANE_FALSE asks for blocking reads, which every backend must accept. A frontend refused the
  // other mode or the descriptor falls back to plain blocking reads.
  EXPECT_EQ(api_.setIoMode(handle_, SANE_FALSE), SANE_STATUS_GOOD);
  EXPECT_EQ(api_.setIoMode(handle_, SANE_TRUE), SANE_STATUS_UNSUPPORTED);
  SANE_Int fd = -1;
  EXPECT_EQ(api_.selectFd(handle_, &fd), SANE_STATUS_UNSUPPORTED);
}

// The backend's page equals the data source's byte for byte, whatever the read sizes.
TEST_F(SaneConformance, PagesEqualTheDataSourcesForEveryModeAndReadSize) {
  // The backend and the command-line host spell the modes differently, so each case names both.
  struct Case {
    const char* saneMode;
    const char* hostMode;
    std::vector<SANE_Int> sizes;  // taken in turn; 0 stands for one row
  };
  const Case cases[] = {
      {"Color", "color", {1}},
      {"Gray", "gray", {7, 4099, 1, 333}},
      {"Lineart", "lineart", {0}},
      {"Color", "color", {1 << 20}},
      {"Color", "color", {0, 3, 1 << 20, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.saneMode) + " read size " + std::to_string(c.sizes[0]));
    openWith("sample-card");
    setPage(c.saneMode);
    SANE_Parameters before{};
    ASSERT_EQ(api_.parameters(handle_, &before), SANE_STATUS_GOOD);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters during{};
    ASSERT_EQ(api_.parameters(handle_, &during), SANE_STATUS_GOOD);
    // SANE lets the parameters before start be an estimate, but here they must already be exact.
    // The structure is six four-byte fields without padding, so comparing raw bytes is the same as
    // comparing fields.
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0) << "parameters changed by start";
    // Colour too arrives as one interleaved frame, not as three separate passes.
    EXPECT_EQ(during.last_frame, SANE_TRUE);
    std::vector<SANE_Int> sizes = c.sizes;
    for (SANE_Int& size : sizes) {
      // The row length depends on the mode and is known only now, so the 0 placeholders are
      // replaced in a copy of the case's list.
      if (size == 0) size = during.bytes_per_line;
    }
    SANE_Status end = SANE_STATUS_GOOD;
    const std::vector<uint8_t> page = readPage(sizes, end);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    EXPECT_EQ(page.size(), static_cast<std::size_t>(during.bytes_per_line) * during.lines);
    SANE_Int length = -1;
    SANE_Byte byte = 0;
    // The end of a page has to be stable: another read repeats the status and delivers nothing.
    EXPECT_EQ(api_.read(handle_, &byte, 1, &length), SANE_STATUS_EOF);
    EXPECT_EQ(length, 0);
    // SANE asks for a cancel after a page that ended normally too. Clearing handle_ after the
    // close keeps openWith and TearDown from closing it a second time.
    api_.cancel(handle_);
    api_.close(handle_);
    handle_ = nullptr;

    SANE_Parameters reference{};
    const std::vector<uint8_t> expected = dataSourcePage(c.hostMode, reference);
    EXPECT_EQ(during.pixels_per_line, reference.pixels_per_line);
    EXPECT_EQ(during.lines, reference.lines);
    EXPECT_EQ(during.bytes_per_line, reference.bytes_per_line);
    EXPECT_EQ(during.depth, reference.depth);
    EXPECT_EQ(during.format, std::string(c.saneMode) == "Color" ? SANE_FRAME_RGB : SANE_FRAME_GRAY);
    // Fatal, because the search below is bounded by page.size() alone and indexes both vectors.
    ASSERT_EQ(page.size(), expected.size());
    // Reports the offset of the first mismatch, which points to a row and column; a failed
    // comparison of the vectors would print their contents instead.
    std::size_t firstDifference = 0;
    while (firstDifference < page.size() && page[firstDifference] == expected[firstDifference]) {
      ++firstDifference;
    }
    EXPECT_EQ(firstDifference, page.size()) << "first difference at byte " << firstDifference;
  }
}

// The backend's page equals the data source's for the same resolution, area and brightness: one
// brightness scale, one rounding of the area, and the full width is the physical width.
TEST_F(SaneConformance, PagesEqualTheDataSourcesForEveryResolutionAreaAndBrightness) {
  struct Case {
    const char* mode;
    int resolution;
    bool customArea;
    int brightness;
  };
  const Case cases[] = {
      {"color", 150, false, 0},    {"color", 300, false, 0},     {"color", 600, false, 0},
      {"color", 150, true, 0},     {"color", 300, true, 0},      {"color", 600, true, 0},
      {"color", 150, true, -1000}, {"color", 150, true, 1000},   {"gray", 300, true, -1000},
      {"gray", 300, true, 300},    {"gray", 300, true, 1000},    {"lineart", 300, true, -500},
      {"lineart", 300, true, 500}, {"lineart", 300, true, 1000}, {"lineart", 600, true, -1000},
  };
  for (const Case& c : cases) {
    std::string settings = "--mode " + std::string(c.mode) + " --resolution " +
                           std::to_string(c.resolution) + " --brightness " +
                           std::to_string(c.brightness) +
                           " --no-auto-crop --no-deskew --no-sheet-end";
    if (c.customArea) settings += " -l 10 -t 20 -x 50 -y 30";
    SCOPED_TRACE(settings);
    openWith("sample-card");
    // The frame's page, as the data source gives it to a host that asks for nothing more.
    for (const char* option : {"sheet-end", "swcrop", "swdeskew"})
      ASSERT_EQ(setWord(option, SANE_FALSE), SANE_STATUS_GOOD);
    std::string saneMode = c.mode;
    ASSERT_EQ(setString("mode", saneMode.c_str()), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("resolution", c.resolution), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("brightness", c.brightness), SANE_STATUS_GOOD);
    if (c.customArea) {
      ASSERT_EQ(setWord("tl-x", SANE_FIX(10)), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("tl-y", SANE_FIX(20)), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("br-x", SANE_FIX(10) + SANE_FIX(50)), SANE_STATUS_GOOD);
      ASSERT_EQ(setWord("br-y", SANE_FIX(20) + SANE_FIX(30)), SANE_STATUS_GOOD);
    }
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    const std::vector<uint8_t> page = readPage({1 << 20}, end);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    api_.close(handle_);
    handle_ = nullptr;
    if (!c.customArea) {
      EXPECT_EQ(p.pixels_per_line, 416 * c.resolution / 100);
    }

    SANE_Parameters reference{};
    const std::vector<uint8_t> expected = dataSourcePage(settings, reference);
    EXPECT_EQ(p.pixels_per_line, reference.pixels_per_line);
    EXPECT_EQ(p.lines, reference.lines);
    ASSERT_EQ(page.size(), expected.size());
    std::size_t firstDifference = 0;
    while (firstDifference < page.size() && page[firstDifference] == expected[firstDifference]) {
      ++firstDifference;
    }
    EXPECT_EQ(firstDifference, page.size()) << "first difference at byte " << firstDifference;
  }
}

// Cancel mid-page stops the page; the next start ejects that sheet and scans the next in full.
TEST_F(SaneConformance, CancelMidPageThenScanAgain) {
  openWith("sample-card,chart");
  setPage("Gray");
  SANE_Parameters p{};
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
  SANE_Status end = SANE_STATUS_GOOD;
  const std::size_t half = static_cast<std::size_t>(p.bytes_per_line) * p.lines / 2;
  // The stop comes at the first read that reaches half the page, so the size may be up to 4095
  // bytes over. The good status shows that the page is still in progress when it is cancelled.
  EXPECT_GE(readPage({4096}, end, half).size(), half);
  EXPECT_EQ(end, SANE_STATUS_GOOD);
  // Options are fixed while a page is read.
  EXPECT_EQ(setString("mode", "Color"), SANE_STATUS_DEVICE_BUSY);
  api_.cancel(handle_);
  SANE_Int length = -1;
  SANE_Byte byte = 0;
  EXPECT_EQ(api_.read(handle_, &byte, 1, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);

  // This start takes the second sheet, as the cancel ejected the first. The options haven't
  // changed, so the parameters read for the first page give the size of this one as well.
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  const std::vector<uint8_t> page = readPage({65536}, end);
  EXPECT_EQ(end, SANE_STATUS_EOF);
  EXPECT_EQ(page.size(), static_cast<std::size_t>(p.bytes_per_line) * p.lines);
  api_.cancel(handle_);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
}

// A frontend cancels from its signal handler, which may interrupt the backend anywhere, inside
// the I/O library too: the cancel only notes the request, the read in progress ends the page.
TEST_F(SaneConformance, CancelFromASignalHandlerEndsThePageWhereverItInterrupts) {
  openWith("sample-card,chart");
  // Frame-sized pages, so that the next sheet's page has the size of this one.
  for (const char* option : {"sheet-end", "swcrop", "swdeskew"})
    ASSERT_EQ(setWord(option, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_EQ(setString("mode", "Color"), SANE_STATUS_GOOD);
  ASSERT_EQ(setWord("resolution", 600), SANE_STATUS_GOOD);
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
  const auto pageBytes = static_cast<std::size_t>(p.bytes_per_line) * p.lines;

  signalledHandle = handle_;
  signalledCancel = api_.cancel;
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = cancelOnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  // A signal every 200 microseconds from the first read on.
  itimerval every{{0, 200}, {0, 200}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  std::vector<SANE_Byte> buffer(32768);
  std::size_t bytes = 0;
  SANE_Status status = SANE_STATUS_GOOD;
  while (status == SANE_STATUS_GOOD && bytes <= pageBytes) {
    SANE_Int length = 0;
    status = api_.read(handle_, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
    bytes += static_cast<std::size_t>(length);
  }
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  signalledCancel = nullptr;
  EXPECT_EQ(status, SANE_STATUS_CANCELLED);
  EXPECT_LT(bytes, pageBytes);
  SANE_Int length = -1;
  EXPECT_EQ(api_.read(handle_, buffer.data(), 1, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);

  // The next sheet scans in full, then the feeder is empty.
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  SANE_Status end = SANE_STATUS_GOOD;
  EXPECT_EQ(readPage({1 << 20}, end).size(), pageBytes);
  EXPECT_EQ(end, SANE_STATUS_EOF);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
}

// The I/O library's message boxes (here the alternate controller's, while the device list is
// made) never reach a person: they are lines of the debug output, and only when it is asked for.
// The backend tells its own library so and leaves the frontend's environment as it was, whatever
// the frontend has there.
TEST_F(SaneConformance, TheLibrarysMessageBoxesAreDebugLinesOnly) {
  const fs::path conf = root_ / "zt";
  fs::create_directories(conf);
  std::ofstream(conf / "dunmere.conf") << "io-library " OSTREL_PATH "\nmodel ZT Z8\n";
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  ::setenv("QUEN_VIRTUAL_SCANNER", "ZT Z8", 1);
  ::unsetenv("QUEN_MESSAGEBOX_ANSWER");
  auto boxVariable = [] {
    const char* value = std::getenv("QUEN_MESSAGEBOX_LOG");
    return value ? std::string(value) : std::string("(unset)");
  };
  for (const char* frontends : {static_cast<const char*>(nullptr), "frontend: "}) {
    if (frontends) {
      ::setenv("QUEN_MESSAGEBOX_LOG", frontends, 1);
    } else {
      ::unsetenv("QUEN_MESSAGEBOX_LOG");
    }
    const std::string before = boxVariable();
    for (const char* level : {static_cast<const char*>(nullptr), "1"}) {
      SCOPED_TRACE(before + ", debug level " + (level ? level : "none"));
      reinitWithDebugLevel(level);
      EXPECT_EQ(boxVariable(), before) << "after sane_init";
      StderrCapture capture(root_ / "stderr.txt");
      const SANE_Device** list = nullptr;
      EXPECT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
      const std::string said = capture.text();
      if (!level) {
        EXPECT_EQ(said, "");
      } else {
        EXPECT_NE(said.find("[dunmere] message box: "), std::string::npos) << said;
        EXPECT_NE(said.find("ProcessDownloadFirmware"), std::string::npos) << said;
        EXPECT_EQ(said.find("frontend: "), std::string::npos) << said;
      }
    }
    // A scanner that opens: its library is loaded anew, and told the same.
    ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);
    ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
    reinitWithDebugLevel("1");
    SANE_Handle handle = nullptr;
    EXPECT_EQ(api_.open(kDeviceName, &handle), SANE_STATUS_GOOD);
    EXPECT_EQ(boxVariable(), before) << "after sane_open";
    if (handle) api_.close(handle);
    reinitWithDebugLevel(nullptr);
    api_.exit();
    EXPECT_EQ(boxVariable(), before) << "after sane_exit";
    ::setenv("QUEN_VIRTUAL_SCANNER", "ZT Z8", 1);
    ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  }
  ::unsetenv("QUEN_MESSAGEBOX_LOG");
  ::setenv("QUEN_MESSAGEBOX_ANSWER", "cancel", 1);
  ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
  SANE_Int version = 0;
  ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
}

// The alternate controller through the backend: calibrated by the button (no jam: it has no
// paper sensor to wait on), then a page in each mode it offers. Its sensor reads gray only, so
// colour is not among them.
TEST_F(SaneConformance, TheAlternateControllerCalibratesAndScansItsModes) {
  const fs::path conf = root_ / "zt-scan";
  fs::create_directories(conf);
  std::ofstream(conf / "dunmere.conf") << "io-library " OSTREL_PATH "\nmodel ZT Z8\n";
  const fs::path system = root_ / "c-zt";
  fs::create_directories(system / "windows/twain_32/zt_z8");
  std::ofstream(system / "windows/twain_32/zt_z8/orrin.usb", std::ios::binary)
      << std::string(1024, '\x5A');
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  ::setenv("QUEN_SYSTEM_ROOT", system.c_str(), 1);
  ::setenv("QUEN_VIRTUAL_SCANNER", "ZT Z8", 1);
  ::setenv("QUEN_VIRTUAL_SHEET", "sample-card", 1);
  reinitWithDebugLevel(nullptr);
  ASSERT_EQ(api_.open("zt-z8", &handle_), SANE_STATUS_GOOD);
  EXPECT_TRUE(needsCalibration());
  EXPECT_EQ(api_.control(handle_, optionIndexes().at("calibrate"), SANE_ACTION_SET_VALUE, nullptr,
                         nullptr),
            SANE_STATUS_GOOD);
  EXPECT_FALSE(needsCalibration());
  const SANE_Option_Descriptor* mode = api_.descriptor(handle_, optionIndexes().at("mode"));
  ASSERT_NE(mode, nullptr);
  std::vector<std::string> modes;
  for (const SANE_String_Const* m = mode->constraint.string_list; *m; ++m) modes.emplace_back(*m);
  EXPECT_EQ(modes, (std::vector<std::string>{"Gray", "Lineart"}));
  // A frontend's colour preset is constrained to the nearest mode, not refused.
  SANE_Int info = 0;
  EXPECT_EQ(setString("mode", "Color", &info), SANE_STATUS_GOOD);
  EXPECT_TRUE(info & SANE_INFO_INEXACT);
  std::vector<char> current(static_cast<std::size_t>(mode->size), 0);
  EXPECT_EQ(api_.control(handle_, optionIndexes().at("mode"), SANE_ACTION_GET_VALUE, current.data(),
                         nullptr),
            SANE_STATUS_GOOD);
  EXPECT_STREQ(current.data(), "Gray");
  for (const char* scanMode : {"Gray", "Lineart"}) {
    SCOPED_TRACE(scanMode);
    setPage(scanMode);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
    // 3.5 inches at 150 dpi, although lines come as whole 64-byte transfers (576 pixels): the
    // library's page, the frame in whole 4 pixels (gray) or 32 (line art).
    EXPECT_EQ(p.pixels_per_line, std::string(scanMode) == "Gray" ? 524 : 512);
    EXPECT_NEAR(p.lines, kFrameBottom * kResolution / 100, 2);
    SANE_Status end = SANE_STATUS_GOOD;
    const std::vector<uint8_t> page = readPage({1 << 16}, end);
    EXPECT_EQ(end, SANE_STATUS_EOF);
    EXPECT_EQ(page.size(), static_cast<std::size_t>(p.bytes_per_line) * p.lines);
    // The sample card is mostly light, and the page is no uniform fill.
    if (std::string(scanMode) == "Gray") {
      uint64_t sum = 0;
      for (uint8_t v : page) sum += v;
      EXPECT_GT(sum / page.size(), 120u);
      EXPECT_NE(*std::min_element(page.begin(), page.end()),
                *std::max_element(page.begin(), page.end()));
    }
  }
  api_.close(handle_);
  handle_ = nullptr;
  ::setenv("QUEN_VIRTUAL_SCANNER", kModelKey, 1);
  ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
  reinitWithDebugLevel(nullptr);
}

TEST_F(SaneConformance, EmptyFeederGivesNoDocsAndTheDeviceStaysUsable) {
  openWith("none");
  setPage("Color");
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
  SANE_Parameters p{};
  // Parameters come from the options, so they stay available though no page was started. A
  // frontend may ask for them at any time.
  EXPECT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
  EXPECT_GT(p.lines, 0);
  SANE_Int length = -1;
  SANE_Byte byte = 0;
  EXPECT_NE(api_.read(handle_, &byte, 1, &length), SANE_STATUS_GOOD);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
  // A frame with no area cannot be scanned.
  ASSERT_EQ(setWord("br-x", 0), SANE_STATUS_GOOD);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_INVAL);
}

// A batch of three sheets: three whole pages, then the feeder is empty.
TEST_F(SaneConformance, ThreeSheetBatchEndsWithNoDocs) {
  openWith("sample-card,chart,sample-card");
  setPage("Color");
  std::vector<std::vector<uint8_t>> pages;
  SANE_Status status = SANE_STATUS_GOOD;
  // The limit stops a feeder that never runs empty: after four pages the next start still
  // succeeds, the loop ends, and the good status fails the check below. There is no cancel between
  // pages, because it would end the batch.
  while ((status = api_.start(handle_)) == SANE_STATUS_GOOD && pages.size() < 4) {
    SANE_Parameters p{};
    ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    pages.push_back(readPage({1 << 20}, end));
    EXPECT_EQ(end, SANE_STATUS_EOF);
    EXPECT_EQ(pages.back().size(), static_cast<std::size_t>(p.bytes_per_line) * p.lines);
  }
  api_.cancel(handle_);
  EXPECT_EQ(status, SANE_STATUS_NO_DOCS);
  // Fatal, as the comparisons below index three pages.
  ASSERT_EQ(pages.size(), 3u);
  // The chart is not the card: each start took the next sheet.
  EXPECT_NE(pages[0], pages[1]);
  EXPECT_NE(pages[1], pages[2]);
}

// A frontend closes after a cancel (scanimage does on Ctrl-C): the cancelled page's sheet, left
// in the paper path for the next start, must go out then, or the next session would start its
// page on a sheet that is half through.
TEST_F(SaneConformance, CloseAfterACancelEjectsTheSheet) {
  const fs::path conf = root_ / "scripted";
  fs::create_directories(conf);
  std::ofstream(conf / "dunmere.conf") << "io-library " SCRIPTED_IO_PATH "\nmodel QuenScan M3\n";
  // Held open here, so that its count outlives the backend's unloading it at close.
  void* scripted = ::dlopen(SCRIPTED_IO_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(scripted, nullptr) << ::dlerror();
  const auto feeds = reinterpret_cast<int32_t (*)()>(::dlsym(scripted, "Scripted_FeedCount"));
  ASSERT_NE(feeds, nullptr);
  api_.exit();
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  SANE_Int version = 0;
  ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
  openWith("none");
  ASSERT_EQ(setWord("resolution", 600), SANE_STATUS_GOOD);
  // A streamed page: a cropped one is read whole at the start and its sheet ejected then.
  for (const char* option : {"sheet-end", "swcrop", "swdeskew"})
    ASSERT_EQ(setWord(option, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> buffer(4096);
  SANE_Int length = 0;
  ASSERT_EQ(api_.read(handle_, buffer.data(), 4096, &length), SANE_STATUS_GOOD);
  api_.cancel(handle_);
  EXPECT_EQ(api_.read(handle_, buffer.data(), 4096, &length), SANE_STATUS_CANCELLED);
  const int32_t before = feeds();
  api_.close(handle_);
  handle_ = nullptr;
  EXPECT_EQ(feeds(), before + 1) << "the sheet of the cancelled page stayed in the paper path";
  ::dlclose(scripted);
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
}

// What the I/O library reports reaches the frontend as the matching status, and the scanner
// stays usable afterwards. A stand-in library plays the failures.
TEST_F(SaneConformance, FailuresOfTheIoLibraryReachTheFrontendAsTheirStatus) {
  const fs::path conf = root_ / "scripted";
  fs::create_directories(conf);
  std::ofstream(conf / "dunmere.conf") << "io-library " SCRIPTED_IO_PATH "\nmodel QuenScan M3\n";
  api_.exit();
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  SANE_Int version = 0;
  ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
  struct Case {
    const char* fault;
    SANE_Status start;
    SANE_Status end;
  };
  const Case cases[] = {
      {"", SANE_STATUS_GOOD, SANE_STATUS_EOF},
      {"busy", SANE_STATUS_DEVICE_BUSY, SANE_STATUS_GOOD},
      {"pagebusy", SANE_STATUS_DEVICE_BUSY, SANE_STATUS_GOOD},
      {"nomem", SANE_STATUS_NO_MEM, SANE_STATUS_GOOD},
      {"io", SANE_STATUS_GOOD, SANE_STATUS_IO_ERROR},
      {"short", SANE_STATUS_GOOD, SANE_STATUS_EOF},
      {"jam", SANE_STATUS_GOOD, SANE_STATUS_JAMMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("fault '") + c.fault + "'");
    ::setenv("SCRIPTED_IO_FAULT", c.fault, 1);
    openWith("none");
    ASSERT_EQ(setString("mode", "Gray"), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("resolution", 600), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-x", millimetres(kFrameRight)), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-y", millimetres(kFrameBottom)), SANE_STATUS_GOOD);
    for (const char* option : {"sheet-end", "swcrop", "swdeskew"})
      ASSERT_EQ(setWord(option, SANE_FALSE), SANE_STATUS_GOOD);
    SANE_Parameters announced{};
    ASSERT_EQ(api_.parameters(handle_, &announced), SANE_STATUS_GOOD);
    ASSERT_EQ(api_.start(handle_), c.start);
    if (c.start == SANE_STATUS_GOOD) {
      SANE_Status end = SANE_STATUS_GOOD;
      const std::vector<uint8_t> page = readPage({1 << 20}, end);
      EXPECT_EQ(end, c.end);
      SANE_Parameters after{};
      ASSERT_EQ(api_.parameters(handle_, &after), SANE_STATUS_GOOD);
      if (end == SANE_STATUS_EOF) {
        // Every byte announced arrives; a page that ended early says so in its parameters.
        EXPECT_EQ(page.size(), static_cast<std::size_t>(after.bytes_per_line) * after.lines);
        EXPECT_EQ(after.lines < announced.lines, std::string(c.fault) == "short");
        // Rows arrive top-down: the stand-in numbers them.
        for (SANE_Int row = 0; row < 8 && row < after.lines; ++row) {
          EXPECT_EQ(page[static_cast<std::size_t>(row) * after.bytes_per_line], row);
        }
      }
    }
    api_.cancel(handle_);
    // The same handle scans again once the fault is gone.
    ::setenv("SCRIPTED_IO_FAULT", "", 1);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    EXPECT_EQ(readPage({1 << 20}, end).size(),
              static_cast<std::size_t>(announced.bytes_per_line) * announced.lines);
    EXPECT_EQ(end, SANE_STATUS_EOF);
  }
  ::unsetenv("SCRIPTED_IO_FAULT");
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);

  // A scanner this user may not open, or one another program holds, is listed, and opening it
  // says which.
  if (handle_) api_.close(handle_);
  handle_ = nullptr;
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  for (const auto& [problem, status] : {std::pair{"denied", SANE_STATUS_ACCESS_DENIED},
                                        std::pair{"held", SANE_STATUS_DEVICE_BUSY}}) {
    SCOPED_TRACE(problem);
    ::setenv("SCRIPTED_IO_FAULT", problem, 1);
    const SANE_Device** list = nullptr;
    ASSERT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[1], nullptr);
    SANE_Handle handle = nullptr;
    EXPECT_EQ(api_.open(list[0]->name, &handle), status);
    EXPECT_EQ(handle, nullptr);
  }

  // Two scanners of the model: the second goes by the model's name and its own.
  ::setenv("SCRIPTED_IO_FAULT", "two", 1);
  const SANE_Device** list = nullptr;
  ASSERT_EQ(api_.getDevices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  std::vector<std::string> names;
  for (int i = 0; list[i]; ++i) names.emplace_back(list[i]->name);
  EXPECT_EQ(names, (std::vector<std::string>{"quenscan-m3", "quenscan-m3@usb:001:002"}));
  SANE_Handle second = nullptr;
  EXPECT_EQ(api_.open("quenscan-m3@usb:001:002", &second), SANE_STATUS_GOOD);
  if (second) api_.close(second);
  SANE_Handle absent = nullptr;
  EXPECT_EQ(api_.open("quenscan-m3@usb:009:009", &absent), SANE_STATUS_IO_ERROR);
  ::unsetenv("SCRIPTED_IO_FAULT");
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
}

// A frontend that asks for the scanner's whole length gets the card: the page ends with the
// sheet (its length unknown until then, lines -1) and, with the software crop and deskew that
// are on by default, the card alone, turned straight, its size known once the scan started.
TEST_F(SaneConformance, TheWholeLengthGivesTheCard) {
  const auto whole = [&] {
    ASSERT_EQ(setWord("br-x", millimetres(416)), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-y", millimetres(687)), SANE_STATUS_GOOD);
  };
  struct Case {
    bool crop;
    SANE_Int lines, width;  // at 150 dpi
  };
  const Case cases[] = {{true, 300, 525}, {false, 319, 624}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop ? "cropped" : "ended with the sheet");
    openWith("sample-card@0.3:2.0");
    for (const char* option : {"swcrop", "swdeskew"}) {
      SANE_Word flag = 0;
      ASSERT_EQ(
          api_.control(handle_, optionIndexes().at(option), SANE_ACTION_GET_VALUE, &flag, nullptr),
          SANE_STATUS_GOOD);
      EXPECT_EQ(flag, SANE_TRUE) << option << " is on by default";
      ASSERT_EQ(setWord(option, c.crop ? SANE_TRUE : SANE_FALSE), SANE_STATUS_GOOD);
    }
    ASSERT_EQ(setString("mode", "Gray"), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("resolution", 150), SANE_STATUS_GOOD);
    whole();
    SANE_Parameters before{};
    ASSERT_EQ(api_.parameters(handle_, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.lines, -1);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters during{};
    ASSERT_EQ(api_.parameters(handle_, &during), SANE_STATUS_GOOD);
    if (c.crop) {
      EXPECT_NEAR(during.lines, c.lines, 1);
      EXPECT_NEAR(during.pixels_per_line, c.width, 1);
    } else {
      EXPECT_EQ(during.lines, -1);
      EXPECT_EQ(during.pixels_per_line, c.width);
    }
    SANE_Status end = SANE_STATUS_GOOD;
    std::vector<uint8_t> page;
    std::vector<SANE_Byte> chunk(1 << 16);
    for (int guard = 0; guard < 10000; ++guard) {
      SANE_Int length = 0;
      end = api_.read(handle_, chunk.data(), SANE_Int(chunk.size()), &length);
      if (end != SANE_STATUS_GOOD) break;
      page.insert(page.end(), chunk.begin(), chunk.begin() + length);
    }
    EXPECT_EQ(end, SANE_STATUS_EOF);
    SANE_Parameters after{};
    ASSERT_EQ(api_.parameters(handle_, &after), SANE_STATUS_GOOD);
    EXPECT_NEAR(after.lines, c.lines, 2);
    EXPECT_EQ(page.size(), std::size_t(after.bytes_per_line) * std::size_t(after.lines));
    api_.cancel(handle_);
    api_.close(handle_);
    handle_ = nullptr;
  }
}

// A finished page is read whole in sane_start and its sheet ejected then: a cancel while its
// rows are handed over leaves the next sheet in the feeder, not carried out with it.
TEST_F(SaneConformance, CancellingAFinishedPageKeepsTheNextSheet) {
  openWith("sample-card,chart");
  ASSERT_EQ(setString("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(setWord("resolution", 150), SANE_STATUS_GOOD);
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> chunk(1024);
  SANE_Int length = 0;
  ASSERT_EQ(api_.read(handle_, chunk.data(), SANE_Int(chunk.size()), &length), SANE_STATUS_GOOD);
  api_.cancel(handle_);
  EXPECT_EQ(api_.read(handle_, chunk.data(), 1, &length), SANE_STATUS_CANCELLED);
  // The chart comes next, cropped to its own size.
  ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  ASSERT_EQ(api_.parameters(handle_, &p), SANE_STATUS_GOOD);
  EXPECT_GT(p.lines, 0);
  SANE_Status end = SANE_STATUS_GOOD;
  EXPECT_EQ(readPage({1 << 20}, end).size(), std::size_t(p.bytes_per_line) * std::size_t(p.lines));
  EXPECT_EQ(end, SANE_STATUS_EOF);
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_NO_DOCS);
  api_.cancel(handle_);
  api_.close(handle_);
  handle_ = nullptr;
}

}  // namespace
