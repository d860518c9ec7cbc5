// The command line as a user meets it: hints that work when typed, settings kept from the last
// run, the option list in the user's terms, JPEG and PDF read back by other programs, a
// brightness that changes the page, and the batch habits of scanner tools (a numbered start, a
// prompt between cards on a terminal, progress lines for a log).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/quenscan/image.h"

namespace fs = std::filesystem;

namespace {

class QuenscanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quenscan-cli-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string environment() const {
    return "cd '" + root_.string() + "' && DISPLAY= XDG_RUNTIME_DIR='" + root_.string() +
           "' QUEN_SYSTEM_ROOT='" + (root_ / "c").string() + "' ";
  }
  // Runs a shell command line in the scratch folder; its stdout and stderr land in log().
  int shell(const std::string& line) {
    const std::string command =
        environment() + line + " < /dev/null > '" + (root_ / "log.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int run(const std::string& arguments) { return shell("'" QUENSCAN_PATH "' " + arguments); }
  // Another program's output (for the independent readers).
  std::string output(const std::string& line) {
    std::string text;
    FILE* pipe = ::popen((environment() + line + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
    return text;
  }
  std::string log() { return output("cat log.txt"); }
  bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // The tool on a pseudo-terminal (stdin, stdout and stderr), fed `input` line by line each
  // time `cue` appears; returns the exit code and leaves what it showed in `shown`.
  int onTerminal(const std::vector<std::string>& arguments, const std::string& cue,
                 std::vector<std::string> input, std::string& shown) {
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
      ::chdir(root_.c_str());
      ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QUEN_MESSAGEBOX_ANSWER");
      std::vector<char*> argv{const_cast<char*>(QUENSCAN_PATH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUENSCAN_PATH, argv.data());
      ::_exit(127);
    }
    std::size_t cues = 0;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has closed the terminal
      shown.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = 0, seen = 0;
      while ((at = shown.find(cue, at)) != std::string::npos) {
        ++seen;
        at += cue.size();
      }
      while (cues < seen) {
        ++cues;
        const std::string line = input.empty() ? std::string("\x04") : input.front();
        if (!input.empty()) input.erase(input.begin());
        ::write(master, line.data(), line.size());
      }
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The page count poppler reads from a PDF; -1 when it reads none.
  int pagesOf(const std::string& pdf) {
    const std::string info = output("pdfinfo " + pdf);
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }

  double meanLevel(const fs::path& bmp) {
    quenscan::Image image;
    std::string error;
    if (!quenscan::imageFromBmpFile(bmp.string(), image, error)) return -1;
    uint64_t sum = 0;
    for (uint8_t v : image.pixels) sum += v;
    return static_cast<double>(sum) / static_cast<double>(image.pixels.size()) / 255.0;
  }

  fs::path root_;
  const std::string scanner_ = "--virtual 'QuenScan M3' ";
  // The page as the frame gives it, for checks of its size: no card found and cropped on it.
  const std::string page_ = scanner_ + "--no-auto-crop --no-deskew --no-sheet-end ";
};

// Each hint names what went wrong in the user's terms, and the calibration hint works when
// typed as it is shown.
TEST_F(QuenscanCliTest, HintsFitTheSituation) {
  ASSERT_EQ(run(scanner_ + "-o a.png"), 7) << log();
  const std::string hint = log();
  const std::string lead = "and run\n  ";
  const auto at = hint.find(lead);
  ASSERT_NE(at, std::string::npos) << hint;
  const std::string command =
      hint.substr(at + lead.size(), hint.find('\n', at + lead.size()) - at - lead.size());
  EXPECT_TRUE(has(command, "--virtual \"QuenScan M3\"")) << command;
  // The calibration card is not in the feeder: no paper, and no earlier calibration claimed.
  EXPECT_EQ(run(scanner_ + "--calibrate --sheet none"), 4) << log();
  EXPECT_TRUE(has(log(), "no paper")) << log();
  EXPECT_FALSE(has(log(), "earlier calibration")) << log();
  EXPECT_EQ(run(scanner_ + "--calibrate --sheet chart"), 8) << log();
  EXPECT_TRUE(has(log(), "still not calibrated")) << log();
  // The hint, typed as shown (with the tool's path for "quenscan").
  ASSERT_EQ(command.rfind("quenscan ", 0), 0u) << command;
  ASSERT_EQ(shell("'" QUENSCAN_PATH "'" + command.substr(8)), 0) << command << "\n" << log();

  struct Case {
    std::string arguments;
    const char* reason;
  };
  const Case cases[] = {
      {scanner_ + "-l -5 -o a.png", "-l -5"},
      {scanner_ + "-y 300 -o a.png", "out of range"},
      {scanner_ + "--frame -1 0 1 1 -o a.png", "out of range"},
      {scanner_ + "--sheet nosuch/card.bmp -o a.png", "\"nosuch/card.bmp\" is missing"},
      {"--bogus", "quenscan: The following argument was not expected: --bogus"},
      {"--resolution many", "quenscan: Could not convert: --resolution = many"},
      {scanner_ + "--brightness 15 -o a.png", "steps of 10"},
      {scanner_ + "--batch-prompt --batch", "terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), 2) << log();
    EXPECT_TRUE(has(log(), c.reason)) << log();
    EXPECT_FALSE(fs::exists(root_ / "a.png"));
  }
  ASSERT_EQ(run(scanner_ + "-l -5 -o a.png"), 2);
  EXPECT_TRUE(has(log(), "out of range")) << log();

  // An image is not written onto a terminal.
  std::string shown;
  EXPECT_EQ(onTerminal({"--virtual", "QuenScan M3", "-o", "-"}, "\x01", {}, shown), 2) << shown;
  EXPECT_TRUE(has(shown, "terminal")) << shown;
  EXPECT_FALSE(has(shown, "PNG")) << shown;
}

TEST_F(QuenscanCliTest, KeepSettingsKeepsTheLastRun) {
  ASSERT_EQ(run(scanner_ + "--calibrate"), 0) << log();
  ASSERT_EQ(run(page_ + "--mode gray --resolution 150 --frame 0 0 2 1 -o first.bmp"), 0) << log();
  ASSERT_EQ(run(page_ + "--keep-settings -o kept.bmp"), 0) << log();
  quenscan::Image kept;
  std::string error;
  ASSERT_TRUE(quenscan::imageFromBmpFile((root_ / "kept.bmp").string(), kept, error)) << error;
  EXPECT_EQ(kept.samplesPerPixel, 1);
  EXPECT_EQ(kept.bitsPerSample, 8);
  EXPECT_EQ(kept.width, 300u);
  EXPECT_EQ(kept.height, 150u);
  EXPECT_EQ(kept.xDpi, 150u);
  // A setting given now replaces the kept one; the others stay.
  ASSERT_EQ(run(page_ + "--keep-settings --resolution 100 -o mixed.bmp"), 0) << log();
  quenscan::Image mixed;
  ASSERT_TRUE(quenscan::imageFromBmpFile((root_ / "mixed.bmp").string(), mixed, error)) << error;
  EXPECT_EQ(mixed.samplesPerPixel, 1);
  EXPECT_EQ(mixed.width, 200u);
  // Without the switch each run starts from the defaults: colour, 300 dpi, the full area.
  ASSERT_EQ(run(page_ + "--resolution 100 -o fresh.bmp"), 0) << log();
  quenscan::Image fresh;
  ASSERT_TRUE(quenscan::imageFromBmpFile((root_ / "fresh.bmp").string(), fresh, error)) << error;
  EXPECT_EQ(fresh.samplesPerPixel, 3);
  EXPECT_EQ(fresh.width, 416u);
}

TEST_F(QuenscanCliTest, AllOptionsShowsAllowedAndCurrentValuesInUserTerms) {
  ASSERT_EQ(run(scanner_ + "-A --mode gray -x 50"), 0) << log();
  const std::string text = log();
  for (const char* part :
       {"--mode", "lineart|gray|color [gray]", "--resolution", "50..600dpi in steps of 50 [300dpi]",
        "--brightness", "-1000..1000 in steps of 10", "[0]", "--transfer", "[native]",
        "-x              0..105.7mm [50.0mm]", "widest page       4.16 x 10.00 in"}) {
    EXPECT_TRUE(has(text, part)) << part << "\n" << text;
  }
  // The full area as it is scanned: no frame wider than the scanner.
  ASSERT_EQ(run(scanner_ + "--all-options"), 0) << log();
  EXPECT_TRUE(has(log(), "[0.00 0.00 4.16 6.87 in]")) << log();
  EXPECT_FALSE(has(log(), "4.17")) << log();
  EXPECT_FALSE(has(log(), "pixel type")) << log();
}

// The files are read by programs of their own (libmagic's `file` for JPEG, poppler for PDF).
TEST_F(QuenscanCliTest, JpegAndPdfAreReadBackWithTheirSizeAndResolution) {
  if (std::system("command -v pdfinfo >/dev/null && command -v pdfimages >/dev/null && "
                  "command -v file >/dev/null") != 0) {
    GTEST_SKIP() << "poppler-utils or file is not installed";
  }
  ASSERT_EQ(run(scanner_ + "--calibrate"), 0) << log();
  const std::string card = page_ + "--resolution 150 --frame 0 0 3.4 2.1 ";
  ASSERT_EQ(run(card + "--jpeg-quality 75 -o card.jpg"), 0) << log();
  const std::string jpeg = output("file card.jpg");
  EXPECT_TRUE(has(jpeg, "JPEG image data")) << jpeg;
  EXPECT_TRUE(has(jpeg, "density 150x150")) << jpeg;
  EXPECT_TRUE(has(jpeg, "508x315")) << jpeg;  // whole 4-pixel groups
  // A lower quality makes a smaller file.
  ASSERT_EQ(run(card + "--jpeg-quality 20 -o small.jpg"), 0) << log();
  EXPECT_LT(fs::file_size(root_ / "small.jpg"), fs::file_size(root_ / "card.jpg"));

  ASSERT_EQ(run(card + "--mode gray -o card.pdf"), 0) << log();
  EXPECT_EQ(pagesOf("card.pdf"), 1) << output("pdfinfo card.pdf");
  // 3.4 x 2.1 inches are 244.8 x 151.2 points; the image keeps its pixels and 150 ppi.
  EXPECT_TRUE(has(output("pdfinfo card.pdf"), "x 151.2 pts")) << output("pdfinfo card.pdf");
  const std::string images = output("pdfimages -list card.pdf");
  EXPECT_TRUE(has(images, "gray")) << images;
  EXPECT_TRUE(has(images, "  150   150 ")) << images;

  // A batch of three cards: one document, a page each, no numbered files.
  ASSERT_EQ(run(card + "--sheet sample-card,chart,sample-card --batch=cards.pdf"), 0) << log();
  EXPECT_EQ(pagesOf("cards.pdf"), 3) << output("pdfinfo cards.pdf");
  const std::string batchImages = output("pdfimages -list cards.pdf");
  EXPECT_EQ(std::count(batchImages.begin(), batchImages.end(), '\n'), 5) << batchImages;
  // An empty feeder leaves no document behind.
  EXPECT_EQ(run(card + "--sheet none --batch=none.pdf"), 4) << log();
  EXPECT_FALSE(fs::exists(root_ / "none.pdf"));
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// The brightness range moves the page from darker to lighter, step by step.
TEST_F(QuenscanCliTest, BrightnessSpansItsRange) {
  ASSERT_EQ(run(scanner_ + "--calibrate"), 0) << log();
  const std::string card = scanner_ + "--mode gray --resolution 100 --frame 0.2 0.2 3.2 1.9 ";
  std::vector<double> means;
  for (int brightness : {-1000, -500, 0, 500, 1000}) {
    const std::string name = "b" + std::to_string(brightness + 1000) + ".bmp";
    ASSERT_EQ(run(card + "--brightness " + std::to_string(brightness) + " -o " + name), 0) << log();
    means.push_back(meanLevel(root_ / name));
  }
  for (std::size_t i = 1; i < means.size(); ++i) {
    EXPECT_GT(means[i], means[i - 1]) << "step " << i;
  }
  // Both ends move the card's mean level visibly (at least 2 % of full scale).
  EXPECT_GT(means[2] - means[0], 0.02) << means[0] << " " << means[2];
  EXPECT_GT(means[4] - means[2], 0.02) << means[2] << " " << means[4];
}

TEST_F(QuenscanCliTest, BatchStartsWherePromptsBetweenCardsAndReportsProgress) {
  ASSERT_EQ(run(scanner_ + "--calibrate"), 0) << log();
  const std::string small = scanner_ + "--resolution 100 --frame 0 0 1 1 ";
  ASSERT_EQ(run(small + "--sheet chart,chart --batch=page%02d.bmp --batch-start 7 -p"), 0) << log();
  EXPECT_TRUE(fs::exists(root_ / "page07.bmp"));
  EXPECT_TRUE(fs::exists(root_ / "page08.bmp"));
  EXPECT_FALSE(fs::exists(root_ / "page01.bmp"));
  // -p without a terminal: progress lines a log can keep.
  EXPECT_TRUE(has(log(), "quenscan: progress 100%")) << log();

  // On a terminal: after each card the tool waits; Enter scans the next, Ctrl-D ends.
  std::string shown;
  const int rc =
      onTerminal({"--virtual", "QuenScan M3", "--resolution", "100", "--frame", "0", "0", "1", "1",
                  "--sheet", "chart,chart,chart", "--batch=t%d.bmp", "--batch-prompt"},
                 "press Enter", {"\n"}, shown);
  EXPECT_EQ(rc, 0) << shown;
  EXPECT_TRUE(has(shown, "1 card(s) scanned")) << shown;
  EXPECT_TRUE(fs::exists(root_ / "t2.bmp")) << shown;
  EXPECT_FALSE(fs::exists(root_ / "t3.bmp")) << shown;
  EXPECT_TRUE(has(shown, "the batch ends after 2")) << shown;
}

// Without the control panel the driver's boxes are a prompt on the terminal, or, with nobody to
// answer, printed with the Cancel they were given.
TEST_F(QuenscanCliTest, MessageBoxesAreAskedOnATerminalAndCancelledOnlyWithoutOne) {
  ASSERT_EQ(run(scanner_ + "--calibrate"), 0) << log();
  std::string shown;
  const int rc =
      onTerminal({"--virtual", "QuenScan M3", "--show-ui", "--sheet", "none", "-o", "a.png"},
                 "Answer [ok/cancel]", {"cancel\n"}, shown);
  EXPECT_EQ(rc, 5) << shown;
  EXPECT_TRUE(has(shown, "Please insert the item to be scanned")) << shown;
  EXPECT_FALSE(has(shown, "-> cancel")) << shown;
  EXPECT_EQ(run(scanner_ + "--show-ui --sheet none -o a.png"), 5) << log();
  EXPECT_TRUE(has(log(), "[ok/cancel] -> cancel")) << log();
  EXPECT_FALSE(fs::exists(root_ / "a.png"));
}

}  // namespace
