// Conformance of the SANE backend, checked the way the standard's own checks go: the library is
// loaded by file name and every entry resolved; init and exit run twice; the device list, every
// option descriptor and every settable value (minimum, maximum, an invalid one) are walked; pages
// are read with many buffer sizes and compared byte for byte with the same page scanned through
// the TWAIN data source; cancel, an empty feeder and a batch end as a frontend expects. Leaks are
// the leak checker's to find in the sanitizer build.
//
// Everything runs on the virtual scanner, in one process and in order: the first check
// calibrates it, and each open loads the I/O library afresh, so each page is the first capture of
// a fresh device, as it is for the data source in a host that scans one page.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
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

// SANE's fixed-point words carry 16 fraction bits and SANE_FIX truncates. For example 350 becomes
// 88.9 mm, stored as 5826150.
SANE_Word millimetres(int hundredths) { return SANE_FIX(hundredths * 25.4 / 100.0); }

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

// Entry names without their prefix, so one list serves both the backend-specific and the plain
// symbols. It is kept by hand: a new member of Api needs its name here and a bind call in
// SetUpTestSuite.
const char* const kEntries[] = {
    "init",           "exit",           "get_devices", "open", "close",  "get_option_descriptor",
    "control_option", "get_parameters", "start",       "read", "cancel", "set_io_mode",
    "get_select_fd"};

// The loaded library, its entry points and the scratch directory are shared by the whole suite,
// while init, exit and the open handle belong to each test. Google Test builds a new fixture
// object per test, so no handle carries over, but calibration does.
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

  // Looks the index up afresh on each call, so no test depends on option numbers; an unknown name
  // throws from at() and fails the test. The backend may write an adjusted value back, but it
  // lands in this local copy and the caller sees only the info flags.
  SANE_Status setWord(const char* name, SANE_Word value, SANE_Int* info = nullptr) {
    return api_.control(handle_, optionIndexes().at(name), SANE_ACTION_SET_VALUE, &value, info);
  }
  SANE_Status setString(const char* name, const char* value) {
    const SANE_Int index = optionIndexes().at(name);
    // The buffer has the full size the descriptor states, because a backend may read or write that
    // many bytes whatever the length of the text. Zero filling and copying at most size - 1
    // characters keep the terminator.
    std::vector<char> buffer(static_cast<std::size_t>(api_.descriptor(handle_, index)->size), 0);
    std::strncpy(buffer.data(), value, buffer.size() - 1);
    return api_.control(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
  }
  // Sets all the options that shape a page, so the result doesn't depend on the backend's
  // defaults. A fatal assertion here returns only from this helper, and the calling test goes on.
  void setPage(const char* mode) {
    ASSERT_EQ(setString("mode", mode), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("resolution", kResolution), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("tl-x", 0), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("tl-y", 0), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-x", millimetres(kFrameRight)), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-y", millimetres(kFrameBottom)), SANE_STATUS_GOOD);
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
    const fs::path out = root_ / (std::string("twain-") + mode + ".bmp");
    // The host runs as a child process with its leak check off, so leaks there can't fail this
    // comparison. Input comes from /dev/null so it can't wait on a terminal. The frame is passed
    // in inches, here 3.500000 and 2.250000.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" QUENSCAN_PATH "' --virtual '" +
                                std::string(kModelKey) + "' --sheet sample-card --mode " + mode +
                                " --resolution " + std::to_string(kResolution) + " --frame 0 0 " +
                                std::to_string(kFrameRight / 100.0) + " " +
                                std::to_string(kFrameBottom / 100.0) + " -o '" + out.string() +
                                "' > '" + (root_ / "quenscan.log").string() + "' 2>&1 < /dev/null";
    // std::system returns a wait status rather than an exit code, so a child killed by a signal
    // has to be told apart from one that exited with 0.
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
    // The host's one-bit image has 1 for white, so each byte is complemented: 0xF0 becomes 0x0F.
    // Spare bits at the end of a row flip too, and they count in the comparison: 525 pixels take
    // 66 bytes and leave 3 spare bits.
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

// Runs first: later checks scan with the calibration it leaves.
TEST_F(SaneConformance, CalibrateButtonCalibratesWithTheCardInTheFeeder) {
  // With no sheet the button must report the empty feeder. The scanner is then reopened with the
  // card, as the sheet list is set before the open.
  openWith("none");
  const auto options = optionIndexes();
  SANE_Int info = 0;
  EXPECT_EQ(api_.control(handle_, options.at("calibrate"), SANE_ACTION_SET_VALUE, nullptr, &info),
            SANE_STATUS_NO_DOCS);
  openWith("calibration-card");
  SANE_Bool needed = SANE_FALSE;
  ASSERT_EQ(api_.control(handle_, options.at("needs-calibration"), SANE_ACTION_GET_VALUE, &needed,
                         nullptr),
            SANE_STATUS_GOOD);
  EXPECT_EQ(needed, SANE_TRUE);
  // No page without calibration data: it would come out wrong.
  EXPECT_EQ(api_.start(handle_), SANE_STATUS_INVAL);
  // Google Test runs the tests of a suite in the order they are defined. Shuffling them, or
  // filtering this one out, leaves later scans on the virtual scanner with the refusal just
  // checked.
  ASSERT_EQ(api_.control(handle_, options.at("calibrate"), SANE_ACTION_SET_VALUE, nullptr, &info),
            SANE_STATUS_GOOD);
  // Calibrating changes the value of needs-calibration, so a frontend has to be told to read its
  // options again.
  EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
  ASSERT_EQ(api_.control(handle_, options.at("needs-calibration"), SANE_ACTION_GET_VALUE, &needed,
                         nullptr),
            SANE_STATUS_GOOD);
  EXPECT_EQ(needed, SANE_FALSE);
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

// Every descriptor well-formed, and every settable option set to its minimum, its maximum and a
// value outside its constraint.
TEST_F(SaneConformance, OptionDescriptorsAndValuesFollowTheStandard) {
  openWith("none");
  const SANE_Option_Descriptor* first = api_.descriptor(handle_, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type, SANE_TYPE_INT);
  EXPECT_EQ(first->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
  EXPECT_FALSE(first->cap & SANE_CAP_SOFT_SELECT);
  SANE_Int count = 0;
  ASSERT_EQ(api_.control(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  ASSERT_GT(count, 1);
  // Valid numbers run from 0 to count - 1, so count and -1 are the nearest ones outside on either
  // side.
  EXPECT_EQ(api_.descriptor(handle_, count), nullptr);
  EXPECT_EQ(api_.descriptor(handle_, -1), nullptr);
  EXPECT_EQ(api_.control(handle_, count, SANE_ACTION_GET_VALUE, &count, nullptr),
            SANE_STATUS_INVAL);
  SANE_Int value = 5;
  EXPECT_EQ(api_.control(handle_, 0, SANE_ACTION_SET_VALUE, &value, nullptr), SANE_STATUS_INVAL);

  // Holding the pointers is allowed because SANE keeps a descriptor valid until its device is
  // closed, even when options are set in between.
  std::map<std::string, const SANE_Option_Descriptor*> byName;
  for (SANE_Int i = 1; i < count; ++i) {
    SCOPED_TRACE("option " + std::to_string(i));
    const SANE_Option_Descriptor* d = api_.descriptor(handle_, i);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->name, nullptr);
    ASSERT_NE(d->title, nullptr);
    ASSERT_NE(d->desc, nullptr);
    if (d->type == SANE_TYPE_GROUP) {
      EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
      // 64 words are 256 bytes, and no size is passed with the call. An option with a larger value
      // needs a larger buffer here and in the two places below.
      SANE_Word scratch[64] = {};
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                SANE_STATUS_INVAL);
      continue;
    }
    EXPECT_TRUE(*d->name) << "only option 0 and groups have no name";
    byName[d->name] = d;
    // Well-known names are lower case letters, digits and dashes.
    for (const char* c = d->name; *c; ++c) {
      EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-') << d->name;
    }
    // Either soft- or hard-selectable, not both; a settable option can be read back.
    EXPECT_FALSE((d->cap & SANE_CAP_SOFT_SELECT) && (d->cap & SANE_CAP_HARD_SELECT));
    if (d->cap & SANE_CAP_SOFT_SELECT && d->type != SANE_TYPE_BUTTON) {
      EXPECT_TRUE(d->cap & SANE_CAP_SOFT_DETECT) << d->name;
    }
    switch (d->type) {
      case SANE_TYPE_BOOL:
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED:
        EXPECT_GT(d->size, 0);
        // A numeric option may hold an array, so the size is a whole number of words rather than
        // exactly one.
        EXPECT_EQ(d->size % static_cast<SANE_Int>(sizeof(SANE_Word)), 0);
        break;
      case SANE_TYPE_STRING:
        EXPECT_GT(d->size, 0);
        break;
      case SANE_TYPE_BUTTON:
        EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
        break;
      default:
        ADD_FAILURE() << "unknown type " << d->type;
    }
    switch (d->constraint_type) {
      case SANE_CONSTRAINT_NONE:
        break;
      case SANE_CONSTRAINT_RANGE:
        ASSERT_NE(d->constraint.range, nullptr);
        EXPECT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        EXPECT_LE(d->constraint.range->min, d->constraint.range->max);
        // A quant of 0 means that the range has no step.
        EXPECT_GE(d->constraint.range->quant, 0);
        break;
      case SANE_CONSTRAINT_WORD_LIST:
        ASSERT_NE(d->constraint.word_list, nullptr);
        EXPECT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        // Element 0 is the number of values, not a value. In {3, 100, 200, 400} the loop compares
        // 100 with 200 and 200 with 400. The strict order is what lets the code below take the
        // first value as the minimum and the last as the maximum.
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
          // Strictly less, because the size includes the terminating zero: "Lineart" has 7
          // characters and needs a size of at least 8.
          EXPECT_LT(static_cast<SANE_Int>(std::strlen(*s)), d->size);
        }
        break;
      default:
        ADD_FAILURE() << "unknown constraint " << d->constraint_type;
    }
    // A read-only option must refuse a set. If it can be read, the value offered is the one it
    // just returned, so the refusal comes from the missing capability and not from a bad value.
    if (!(d->cap & SANE_CAP_SOFT_SELECT)) {
      SANE_Word scratch[64] = {};
      if (d->cap & SANE_CAP_SOFT_DETECT) {
        EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                  SANE_STATUS_GOOD);
      }
      SANE_Int info = -1;
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, scratch, &info), SANE_STATUS_INVAL)
          << "read-only " << d->name;
      continue;
    }
    if (d->type == SANE_TYPE_BUTTON) continue;  // the calibrate button has its own check
    SANE_Word scratch[64] = {};
    // No settable option here offers an automatic value, so asking for one must be refused.
    EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_INVAL);

    // Minimum, maximum, then one outside: the invalid value is refused and changes nothing.
    std::vector<std::vector<char>> valid, invalid;
    auto word = [](SANE_Word w) {
      std::vector<char> bytes(sizeof w);
      std::memcpy(bytes.data(), &w, sizeof w);
      return bytes;
    };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      valid = {word(d->constraint.range->min), word(d->constraint.range->max)};
      // One raw step outside each limit, which for a fixed-point option is 1/65536 of its unit.
      // The backend must refuse even that and not clamp it.
      invalid = {word(d->constraint.range->min - 1), word(d->constraint.range->max + 1)};
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      const SANE_Word* list = d->constraint.word_list;
      valid = {word(list[1]), word(list[list[0]])};
      invalid = {word(list[1] - 1), word(list[list[0]] + 1)};
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      const SANE_String_Const* list = d->constraint.string_list;
      // The string list ends with a null pointer, so the last choice has to be searched for. With
      // a single choice, last stays 0 and the same text is set twice.
      std::size_t last = 0;
      while (list[last + 1]) ++last;
      for (const char* text : {list[0], list[last]}) {
        std::vector<char> bytes(static_cast<std::size_t>(d->size), 0);
        std::strcpy(bytes.data(), text);
        valid.push_back(bytes);
      }
      std::vector<char> bogus(static_cast<std::size_t>(d->size), 0);
      bogus[0] = '?';
      invalid = {bogus};
    }
    for (auto& bytes : valid) {
      SANE_Int info = -1;
      bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(d->size)));
      // A set may write the value really taken back into the caller's buffer. The copy keeps what
      // was asked for, so the read-back isn't compared with the backend's own answer.
      const std::vector<char> asked = bytes;
      ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, bytes.data(), &info),
                SANE_STATUS_GOOD)
          << d->name;
      // Only the three flags SANE defines may be set. As info starts at -1, with all bits on, a
      // backend that never writes it fails here too.
      EXPECT_EQ(info & ~(SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
                0);
      // The limits themselves are exact.
      EXPECT_FALSE(info & SANE_INFO_INEXACT) << d->name;
      ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, scratch, nullptr),
                SANE_STATUS_GOOD);
      if (d->type == SANE_TYPE_STRING) {
        EXPECT_STREQ(reinterpret_cast<const char*>(scratch), asked.data()) << d->name;
      } else {
        EXPECT_EQ(std::memcmp(scratch, asked.data(), sizeof(SANE_Word)), 0) << d->name;
      }
    }
    // Both snapshots are zero filled and as large as scratch, so bytes past the option's value are
    // equal and comparing the whole vectors is meaningful.
    std::vector<char> before(sizeof scratch);
    ASSERT_EQ(api_.control(handle_, i, SANE_ACTION_GET_VALUE, before.data(), nullptr),
              SANE_STATUS_GOOD);
    for (auto& bytes : invalid) {
      SANE_Int info = -1;
      bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(d->size)));
      EXPECT_EQ(api_.control(handle_, i, SANE_ACTION_SET_VALUE, bytes.data(), &info),
                SANE_STATUS_INVAL)
          << d->name;
      std::vector<char> after(sizeof scratch);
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

  // A frame value between two hundredths of an inch is kept to the nearest and reported inexact.
  SANE_Int info = 0;
  // 10 mm is 39.37 hundredths of an inch. The nearest is 39, or 9.906 mm, and the set writes that
  // back into `between`. The right edge decides the row length, so the parameters have to be read
  // again as well.
  SANE_Word between = SANE_FIX(10.0);
  ASSERT_EQ(
      api_.control(handle_, optionIndexes().at("br-x"), SANE_ACTION_SET_VALUE, &between, &info),
      SANE_STATUS_GOOD);
  EXPECT_TRUE(info & SANE_INFO_INEXACT);
  EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
  EXPECT_EQ(between, millimetres(39));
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

// Cancel mid-page stops and ejects the sheet; the next sheet scans in full on the same handle.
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

// What the I/O library reports reaches the frontend as the matching status, and the scanner
// stays usable afterwards. A stand-in library plays the failures.
TEST_F(SaneConformance, FailuresOfTheIoLibraryReachTheFrontendAsTheirStatus) {
  const fs::path conf = root_ / "scripted";
  fs::create_directories(conf);
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the backend is started again.
  std::ofstream(conf / "dunmere.conf") << "io-library " SCRIPTED_IO_PATH "\nmodel QuenScan M3\n";
  api_.exit();
  ::setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  SANE_Int version = 0;
  ASSERT_EQ(api_.init(&version, nullptr), SANE_STATUS_GOOD);
  // What start must return and what must end the page. When start is expected to fail, no page is
  // read and the last member goes unused.
  struct Case {
    const char* fault;
    SANE_Status start;
    SANE_Status end;
  };
  const Case cases[] = {
      {"", SANE_STATUS_GOOD, SANE_STATUS_EOF},
      {"busy", SANE_STATUS_DEVICE_BUSY, SANE_STATUS_GOOD},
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
    // At 600 dpi the frame is 2100 by 1350 pixels. At one byte per pixel that is 2,835,000 bytes,
    // more than two full reads of one mebibyte, so faults can strike after data has already been
    // delivered.
    ASSERT_EQ(setWord("resolution", 600), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-x", millimetres(kFrameRight)), SANE_STATUS_GOOD);
    ASSERT_EQ(setWord("br-y", millimetres(kFrameBottom)), SANE_STATUS_GOOD);
    SANE_Parameters announced{};
    ASSERT_EQ(api_.parameters(handle_, &announced), SANE_STATUS_GOOD);
    ASSERT_EQ(api_.start(handle_), c.start);
    if (c.start == SANE_STATUS_GOOD) {
      SANE_Status end = SANE_STATUS_GOOD;
      const std::vector<uint8_t> page = readPage({1 << 20}, end);
      EXPECT_EQ(end, c.end);
      SANE_Parameters after{};
      // Read again after the end, since a page that stopped early corrects its line count only
      // then.
      ASSERT_EQ(api_.parameters(handle_, &after), SANE_STATUS_GOOD);
      if (end == SANE_STATUS_EOF) {
        // Every byte announced arrives; a page that ended early says so in its parameters.
        EXPECT_EQ(page.size(), static_cast<std::size_t>(after.bytes_per_line) * after.lines);
        // Compares two truth values, so it checks both directions: the short page must lose lines,
        // and a page without a fault must not.
        EXPECT_EQ(after.lines < announced.lines, std::string(c.fault) == "short");
        // Rows arrive top-down: the stand-in numbers them.
        for (SANE_Int row = 0; row < 8 && row < after.lines; ++row) {
          // Gray has one byte per pixel, so the first byte of row 3 must be 3. Rows delivered
          // bottom-up or shifted would break this.
          EXPECT_EQ(page[static_cast<std::size_t>(row) * after.bytes_per_line], row);
        }
      }
    }
    // Cancel is called even when start failed, so each case returns to the idle state before the
    // next start.
    api_.cancel(handle_);
    // The same handle scans again once the fault is gone.
    ::setenv("SCRIPTED_IO_FAULT", "", 1);
    ASSERT_EQ(api_.start(handle_), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    // Measured against the size announced before the fault, so a line count cut by the short page
    // must not carry over into the next one.
    EXPECT_EQ(readPage({1 << 20}, end).size(),
              static_cast<std::size_t>(announced.bytes_per_line) * announced.lines);
    EXPECT_EQ(end, SANE_STATUS_EOF);
  }
  ::unsetenv("SCRIPTED_IO_FAULT");
  ::setenv("SANE_CONFIG_DIR", (root_ / "conf").c_str(), 1);
}

}  // namespace
