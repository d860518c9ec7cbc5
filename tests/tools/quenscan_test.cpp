// The host tool end to end: it scans the virtual scanner's sample card through the data source
// with each transfer mechanism, and all three deliver the same page. Its bitmap reader refuses
// malformed bitmaps instead of reading past them.
#include <gtest/gtest.h>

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
    root_ = fs::temp_directory_path() / ("quenscan-test-" + std::to_string(::getpid()) + "-" +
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
                                "' " + environment + " '" QUENSCAN_PATH "' " + arguments + " > '" +
                                (root_ / "log.txt").string() + "' 2>&1";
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

TEST_F(QuenscanTest, EveryTransferDeliversTheSamePage) {
  const std::string common =
      "--virtual 'QuenScan M3' --sheet sample-card --calibrate-if-needed --mode color "
      "--resolution 150 --frame 0 0 3.5 2.2 ";
  std::vector<quenscan::Image> images;
  for (const char* mechanism : {"native", "file", "memory"}) {
    const std::string out = (root_ / (std::string(mechanism) + ".bmp")).string();
    ASSERT_EQ(run(common + "--transfer " + mechanism + " -o '" + out + "'"), 0)
        << mechanism << "\n" << log();
    quenscan::Image image;
    std::string error;
    ASSERT_TRUE(quenscan::imageFromBmpFile(out, image, error)) << error;
    images.push_back(std::move(image));
  }
  // 3.5 x 2.2 inches at 150 dpi.
  EXPECT_NEAR(images[0].width, 525, 8);
  EXPECT_NEAR(images[0].height, 330, 2);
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
      {"--virtual 'QuenScan M3' --list",
       "Orrin Inc | Pemrose M3 | quen-virtual-scanner:QuenScan M3\n"},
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

TEST(QuenscanImage, MalformedBitmapsAreRefused) {
  std::vector<uint8_t> dib(40, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 100);   // width
  put32(8, 100);   // height, but no pixel data follows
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
  ASSERT_TRUE(quenscan::writeImage(image, path.string(), quenscan::ImageFormat::Bmp, error)) << error;
  quenscan::Image back;
  ASSERT_TRUE(quenscan::imageFromBmpFile(path.string(), back, error)) << error;
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_EQ(back.xDpi, 300u);
  fs::remove(path);
}

}  // namespace
