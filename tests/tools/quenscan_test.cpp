// The host tool end to end: it scans the virtual scanner's sample card through the data source
// with each transfer mechanism, and all three deliver the same page. Its bitmap reader refuses
// malformed bitmaps instead of reading past them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quenscan/image.h"
#include "tools/quenscan/image_writer.h"

namespace fs = std::filesystem;

namespace {

class QuenscanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quenscan-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the tool in the scratch folder with its own drive-C root; returns the exit code.
  int run(const std::string& arguments, const std::string& environment = "") {
    // Its own runtime folder too: the source's single-instance mutex lives there, and tests
    // running side by side must not see each other's.
    const std::string command = "cd '" + root_.string() + "' && XDG_RUNTIME_DIR='" +
                                root_.string() + "' QUEN_SYSTEM_ROOT='" + (root_ / "c").string() +
                                "' " + environment + " '" QUENSCAN_PATH "' " + arguments +
                                " < /dev/null > '" + (root_ / "log.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() {
    std::string text;
    std::FILE* file = std::fopen((root_ / "log.txt").c_str(), "r");
    if (!file) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }
  fs::path root_;
};

// Every model of the table, each on a virtual scanner that impersonates it: the data source
// serves the model it is told to, calibrates and scans it.
TEST_F(QuenscanTest, EveryModelScansThroughTheDataSource) {
  const char* const models[] = {
      "Business Card",  "Merrow scanner",        "QuenScan M6", "Vmobile",      "DockPort",
      "QuenScan M1",    "QuenScan M2",           "QuenScan M3", "QuenScan M4",  "QuenScan M5",
      "IDREL-READER 8", "QuenScan M7",           "QuenScan M8", "Sallow sCard", "Tessan T60",
      "ZT Z8",          "Lorimer Business Card", "QuenScan M9", "QuenScan M10"};
  for (const char* model : models) {
    SCOPED_TRACE(model);
    fs::remove_all(root_ / "c");
    const bool alternate = std::string(model) == "ZT Z8";
    if (alternate) {
      // The alternate controller starts from the firmware its vendor driver installs; any
      // image of whole 64-byte blocks serves the virtual one.
      fs::create_directories(root_ / "c/windows/twain_32/zt_z8");
      std::ofstream(root_ / "c/windows/twain_32/zt_z8/orrin.usb", std::ios::binary)
          << std::string(1024, '\x5A');
    }
    const std::string virtualModel = std::string("--virtual '") + model + "' ";
    ASSERT_EQ(run(virtualModel + "--calibrate"), 0) << log();
    const std::string out = (root_ / "page.bmp").string();
    ASSERT_EQ(
        run(virtualModel + "--sheet chart --resolution 150 --frame 0 0 3.5 2.2 -o '" + out + "'"),
        0)
        << log();
    quenscan::Image image;
    std::string error;
    ASSERT_TRUE(quenscan::imageFromBmpFile(out, image, error)) << error;
    // 3.5 x 2.2 inches at 150 dpi, or as much of it as the model's scan area holds.
    EXPECT_GT(image.width, 0);
    EXPECT_LE(image.width, 533);
    // The alternate controller sends whole 64-byte transfers per line; the page is the frame.
    if (alternate) {
      EXPECT_NEAR(image.width, 525, 1);
    }
    EXPECT_NEAR(image.height, 330, 2);
    if (alternate) {
      // Its sensor reads gray only: the page came in gray, and colour asked for is refused.
      EXPECT_EQ(image.samplesPerPixel, 1);
      EXPECT_EQ(run(virtualModel + "--sheet chart --mode color -o '" + out + "'"), 2) << log();
      EXPECT_NE(log().find("does not offer that mode"), std::string::npos) << log();
    }
    // The tool lists the virtual scanner under the model it plays ("Merrow scanner" is another
    // key of the "Business Card" descriptor).
    ASSERT_EQ(run(virtualModel + "--list"), 0) << log();
    const std::string listedAs =
        std::string(model) == "Merrow scanner" ? "Business Card" : std::string(model);
    EXPECT_NE(log().find("device `" + listedAs + "'"), std::string::npos) << log();
  }
}

TEST_F(QuenscanTest, EveryTransferDeliversTheSamePage) {
  const std::string common =
      "--virtual 'QuenScan M3' --sheet sample-card --calibrate-if-needed --mode color "
      "--resolution 150 --frame 0 0 3.5 2.2 ";
  std::vector<quenscan::Image> images;
  for (const char* mechanism : {"native", "file", "memory"}) {
    const std::string out = (root_ / (std::string(mechanism) + ".bmp")).string();
    ASSERT_EQ(run(common + "--transfer " + mechanism + " -o '" + out + "'"), 0) << mechanism << "\n"
                                                                                << log();
    quenscan::Image image;
    std::string error;
    ASSERT_TRUE(quenscan::imageFromBmpFile(out, image, error)) << error;
    images.push_back(std::move(image));
  }
  // The 3.5 x 2 inch card at 150 dpi, found in the 3.5 x 2.2 inch frame.
  EXPECT_NEAR(images[0].width, 525, 8);
  EXPECT_NEAR(images[0].height, 300, 2);
  EXPECT_EQ(images[0].samplesPerPixel, 3);
  for (std::size_t i = 1; i < images.size(); ++i) {
    EXPECT_EQ(images[i].width, images[0].width);
    EXPECT_EQ(images[i].height, images[0].height);
    EXPECT_TRUE(images[i].pixels == images[0].pixels) << "transfer " << i << " differs";
  }
  // The card is mostly light: a page of zeros would mean nothing was scanned.
  uint64_t sum = 0;
  for (uint8_t v : images[0].pixels) sum += v;
  EXPECT_GT(sum / images[0].pixels.size(), 150u);
}

TEST_F(QuenscanTest, ClearExitCodesWhenThingsAreMissing) {
  // No scanner: the virtual scanner is not enabled and no real one is attached.
  EXPECT_EQ(run("-o '" + (root_ / "x.bmp").string() + "'"), 3) << log();
  EXPECT_FALSE(fs::exists(root_ / "x.bmp"));
  // Nothing to do.
  EXPECT_EQ(run(""), 2);
  // No data source where it is looked for.
  EXPECT_EQ(run("--source /nonexistent/Dunmere.ds -o '" + (root_ / "y.bmp").string() + "'"), 6);
}

TEST_F(QuenscanTest, ListShowsWhatTheLibraryFinds) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  const Case cases[] = {
      {"--list", "no scanners found"},
      {"--virtual 'QuenScan M3' -L",
       "device `QuenScan M3' is a Orrin Inc Pemrose M3 sheet-fed scanner "
       "(quen-virtual-scanner:QuenScan M3)\n"},
      {"--list --io-library /nonexistent/Ostrel.dll", "cannot load the I/O library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    run(c.arguments);
    EXPECT_NE(log().find(c.expected), std::string::npos) << log();
  }
}

TEST_F(QuenscanTest, TraceVariableWritesTraceLinesAndPackets) {
  const fs::path trace = root_ / "trace.txt";
  ASSERT_EQ(run("--virtual 'QuenScan M3' --calibrate", "QUEN_TRACE='" + trace.string() + "'"), 0)
      << log();
  std::ifstream file(trace);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string(75, '-') + "\n"), std::string::npos);
  EXPECT_NE(text.find("UsbBulkOut->"), std::string::npos);
  EXPECT_NE(text.find("bulk out len="), std::string::npos);
  EXPECT_NE(text.find("bulk in len="), std::string::npos);

  // Without the variable nothing is written.
  fs::remove(trace);
  ASSERT_EQ(run("--virtual 'QuenScan M3' --calibrate"), 0) << log();
  EXPECT_FALSE(fs::exists(trace));
}

// A scanner calibrated on the card, for the tests that scan.
class CalibratedQuenscanTest : public QuenscanTest {
 protected:
  void SetUp() override {
    QuenscanTest::SetUp();
    ASSERT_EQ(run("--virtual 'QuenScan M3' --calibrate"), 0) << log();
  }
  std::vector<uint8_t> bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static constexpr const char* kScan = "--virtual 'QuenScan M3' --resolution 100 --frame 0 0 1 1 ";
};

TEST_F(QuenscanTest, FirstScanOnAFreshRootSaysHowToCalibrateAndScansNothing) {
  EXPECT_EQ(run("--virtual 'QuenScan M3' --sheet chart -o page.png"), 7) << log();
  EXPECT_NE(log().find("quenscan --virtual \"QuenScan M3\" --calibrate"), std::string::npos)
      << log();
  EXPECT_FALSE(fs::exists(root_ / "page.png"));
  // Nothing was measured on the chart: no data folder holds shading files.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_NE(entry.path().extension(), ".dat") << entry.path();
  }
  // Without a terminal, --calibrate-if-needed cannot ask for a real scanner's card, but the
  // virtual scanner takes its own.
  EXPECT_EQ(run("--virtual 'QuenScan M3' --sheet chart --calibrate-if-needed --resolution 100 "
                "-o page.png"),
            0)
      << log();
  EXPECT_TRUE(fs::exists(root_ / "page.png"));
}

TEST_F(CalibratedQuenscanTest, EachFailureHasItsOwnExitCodeAndReason) {
  struct Case {
    std::string arguments;
    int code;
    const char* reason;
  };
  const std::string scan = kScan;
  const Case cases[] = {
      {"--bogus", 2, "--bogus"},
      {"--resolution many -o a.png", 2, "many"},
      {"--virtual 'QuenScan M3' --mode sepia -o a.png", 2, "sepia"},
      {"--virtual 'QuenScan M33' -o a.png", 2, "\"QuenScan M3\""},
      {scan + "--sheet nosuch -o a.png", 2, "unknown sheet \"nosuch\""},
      {"--virtual 'QuenScan M3' --frame 2 1 1 2 -o a.png", 2, "reversed"},
      {"--virtual 'QuenScan M3' --resolution 1200 --frame 0 0 1 1 -o a.png", 2,
       "cannot scan at 1200 dpi"},
      {scan + "-o a.gif", 2, "a.gif"},
      {scan + "-o a.png --format bmp", 2, "contradicts"},
      {scan + "--batch-count 2 -o a.png", 2, "--batch"},
      {"-o a.png", 3, "no scanner found"},
      {scan + "--sheet none -o a.png", 4, "feeder is empty"},
      {"--source /nonexistent/Dunmere.ds -o a.png", 6, "data source"},
      {"--virtual 'QuenScan M3' --sheet chart --calibrate", 8, "calibration card"},
      {scan + "-o missing/a.png", 9, "missing does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), c.code) << log();
    EXPECT_NE(log().find(c.reason), std::string::npos) << log();
    EXPECT_EQ(log().find("native transfer failed"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(root_ / "a.png"));
  }
  // The refused calibration left the card's: the next scan works.
  EXPECT_EQ(run(scan + "-o a.png"), 0) << log();
}

TEST_F(CalibratedQuenscanTest, FileNameDecidesTheFormatAndDashWritesToStandardOutput) {
  struct Case {
    const char* name;
    std::vector<uint8_t> magic;
  };
  const Case cases[] = {{"page.PNG", {0x89, 'P', 'N', 'G'}},
                        {"page.tif", {'I', 'I', 42, 0}},
                        {"page.tiff", {'I', 'I', 42, 0}},
                        {"page.bmp", {'B', 'M'}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(std::string(kScan) + "-o " + c.name), 0) << log();
    const std::vector<uint8_t> file = bytes(root_ / c.name);
    ASSERT_GE(file.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), file.begin()));
  }
  // Standard output: the same page as the file, and only the page (messages go to stderr).
  const std::string command = "cd '" + root_.string() + "' && XDG_RUNTIME_DIR='" + root_.string() +
                              "' QUEN_SYSTEM_ROOT='" + (root_ / "c").string() +
                              "' '" QUENSCAN_PATH "' " + kScan +
                              "--format bmp -o - < /dev/null > stdout.bmp 2> log.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << log();
  quenscan::Image fromStdout, fromFile;
  std::string error;
  ASSERT_TRUE(quenscan::imageFromBmpFile((root_ / "stdout.bmp").string(), fromStdout, error))
      << error;
  ASSERT_TRUE(quenscan::imageFromBmpFile((root_ / "page.bmp").string(), fromFile, error)) << error;
  EXPECT_TRUE(fromStdout.pixels == fromFile.pixels);
  // No temporary file is left beside the pages.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
  }
}

TEST_F(CalibratedQuenscanTest, BatchScansStackedSheetsUntilTheFeederIsEmpty) {
  ASSERT_EQ(run(std::string(kScan) + "--sheet sample-card,chart,sample-card --batch=page%02d.bmp"),
            0)
      << log();
  EXPECT_NE(log().find("feeder is empty after 3"), std::string::npos) << log();
  quenscan::Image pages[3];
  for (int i = 0; i < 3; ++i) {
    std::string error;
    ASSERT_TRUE(quenscan::imageFromBmpFile(
        (root_ / ("page0" + std::to_string(i + 1) + ".bmp")).string(), pages[i], error))
        << error;
  }
  // The same card twice (up to the sensor's noise), the chart between.
  const auto difference = [](const quenscan::Image& a, const quenscan::Image& b) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
      sum += static_cast<uint64_t>(std::abs(a.pixels[i] - b.pixels[i]));
    }
    return sum / std::max<std::size_t>(a.pixels.size(), 1);
  };
  EXPECT_LT(difference(pages[0], pages[2]) * 4, difference(pages[0], pages[1]));
  EXPECT_FALSE(fs::exists(root_ / "page04.bmp"));

  // --batch-count stops early; an empty feeder before the first sheet is "no paper".
  ASSERT_EQ(run(std::string(kScan) + "--sheet chart,chart,chart --batch=two%d.bmp --batch-count 2"),
            0)
      << log();
  EXPECT_TRUE(fs::exists(root_ / "two2.bmp"));
  EXPECT_FALSE(fs::exists(root_ / "two3.bmp"));
  EXPECT_EQ(run(std::string(kScan) + "--sheet none --batch=none%d.bmp"), 4) << log();
}

// The native transfer delivers the page in one piece: on a terminal the tool still shows that
// it is working, and ends at 100 %.
TEST_F(CalibratedQuenscanTest, NativeTransferShowsProgressOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string out = (root_ / "page.bmp").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::dup2(slave, 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    ::execl(QUENSCAN_PATH, QUENSCAN_PATH, "--virtual", "QuenScan M3", "--resolution", "100",
            "--transfer", "native", "-o", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("\r["), std::string::npos) << text;
  EXPECT_NE(text.find("100%"), std::string::npos) << text;
}

TEST(QuenscanImage, MalformedBitmapsAreRefused) {
  std::vector<uint8_t> dib(40, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 100);  // width
  put32(8, 100);  // height, but no pixel data follows
  dib[12] = 1;
  dib[14] = 24;
  quenscan::Image image;
  std::string error;
  EXPECT_FALSE(quenscan::imageFromDib(dib.data(), dib.size(), image, error));
  EXPECT_FALSE(error.empty());
  dib[14] = 16;  // unsupported depth
  EXPECT_FALSE(quenscan::imageFromDib(dib.data(), dib.size(), image, error));
}

TEST(QuenscanImage, BmpRoundTripKeepsRowsAndChannelOrder) {
  quenscan::Image image;
  image.width = 3;
  image.height = 2;
  image.samplesPerPixel = 3;
  image.xDpi = image.yDpi = 300;
  image.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const fs::path path = fs::temp_directory_path() / "quenscan-roundtrip.bmp";
  std::string error;
  ASSERT_TRUE(quenscan::writeImage(image, path.string(), quenscan::ImageFormat::Bmp, error))
      << error;
  quenscan::Image back;
  ASSERT_TRUE(quenscan::imageFromBmpFile(path.string(), back, error)) << error;
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_EQ(back.xDpi, 300u);
  fs::remove(path);
}

}  // namespace
