// Record and replay end to end: a calibration and a scan recorded over the virtual scanner
// (QUEN_RECORD) play back through the replay backend (QUEN_REPLAY) with no scanner present, to
// the same calibration files and the same page; a run that asks the device for something else
// stops at the first packet that differs and names it; a damaged trace is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RecordReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("record-replay-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The tool with its own drive C (`drive`) and runtime folder; the log is kept for messages.
  int run(const std::string& drive, const std::string& environment, const std::string& arguments) {
    const std::string command = "cd '" + root_.string() + "' && env -u QUEN_VIRTUAL_SCANNER " +
                                "-u QUEN_VIRTUAL_CONFIG -u QUEN_RECORD -u QUEN_REPLAY " +
                                "XDG_RUNTIME_DIR='" + root_.string() + "' QUEN_SYSTEM_ROOT='" +
                                (root_ / drive).string() + "' " + environment + " '" +
                                QUENSCAN_PATH "' -d 'QuenScan M3' " + arguments +
                                " < /dev/null > '" + (root_ / "log.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() { return readFile(root_ / "log.txt"); }
  std::string recordOn(const std::string& sheet, const std::string& trace) {
    return "QUEN_VIRTUAL_SCANNER='QuenScan M3' QUEN_VIRTUAL_SHEET=" + sheet + " QUEN_RECORD='" +
           (root_ / trace).string() + "'";
  }
  std::string replayOf(const std::string& trace) {
    return "QUEN_REPLAY='" + (root_ / trace).string() + "'";
  }
  fs::path calibrationFolder(const std::string& drive) {
    return root_ / drive / "windows" / "twain_32" / "Ostrel";
  }
  fs::path root_;
};

constexpr char kScan[] = "--resolution 150 --frame 0 0 3.5 2.2 -o ";

TEST_F(RecordReplayTest, ACalibrationAndAScanReplayToTheSameFilesAndPage) {
  ASSERT_EQ(run("recorded", recordOn("calibration-card", "calibration.rec"), "--calibrate"), 0)
      << log();
  ASSERT_EQ(run("recorded", recordOn("chart", "scan.rec"), kScan + std::string("recorded.bmp")), 0)
      << log();

  ASSERT_EQ(run("replayed", replayOf("calibration.rec"), "--calibrate"), 0) << log();
  EXPECT_EQ(log().find("Ostrel replay"), std::string::npos) << log();
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(calibrationFolder("recorded"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const fs::path replayed = calibrationFolder("replayed") / entry.path().filename();
    ASSERT_TRUE(fs::exists(replayed));
    EXPECT_EQ(readFile(entry.path()), readFile(replayed));
    ++files;
  }
  EXPECT_GE(files, 2u);  // the shading tables and the results file at least

  ASSERT_EQ(run("replayed", replayOf("scan.rec"), kScan + std::string("replayed.bmp")), 0) << log();
  EXPECT_EQ(log().find("Ostrel replay"), std::string::npos) << log();
  const std::string page = readFile(root_ / "recorded.bmp");
  ASSERT_GT(page.size(), 1000u);
  EXPECT_EQ(page, readFile(root_ / "replayed.bmp"));

  // The header names the library, the model and the device; every packet line carries its
  // requested and actual length, payload, result and system error.
  const std::string trace = readFile(root_ / "scan.rec");
  EXPECT_EQ(trace.rfind("{\"quen_record\":1,\"library\":", 0), 0u);
  EXPECT_NE(trace.find("\"model\":\"QuenScan M3\",\"vid\":\"3e17\",\"pid\":\"1a20\""),
            std::string::npos);
  EXPECT_NE(trace.find("\"ev\":\"in\",\"len\":"), std::string::npos);
  EXPECT_NE(trace.find(",\"actual\":"), std::string::npos);
  EXPECT_NE(trace.find(",\"result\":0,\"syserr\":0}"), std::string::npos);

  // Another resolution sends other settings: the replay stops at the first differing packet,
  // names it, and no page is written.
  ASSERT_NE(
      run("replayed", replayOf("scan.rec"), "--resolution 300 --frame 0 0 3.5 2.2 -o changed.bmp"),
      0);
  const std::string message = log();
  const size_t named = message.find("Ostrel replay of ");
  ASSERT_NE(named, std::string::npos) << message;
  EXPECT_NE(message.find(" differs: expected out ", named), std::string::npos) << message;
  EXPECT_NE(message.find(", got out ", named), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(root_ / "changed.bmp"));
}

// A trace that is not one lists no scanner and says why; nothing crashes or is made up.
TEST_F(RecordReplayTest, ADamagedTraceIsRefusedWithItsLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* said;
  };
  const Case cases[] = {
      {"not a trace", "hello\n", "line 1: no '{'"},
      {"other format", "{\"quen_record\":2}\n", "not a recording of format 1"},
      {"bad payload",
       "{\"quen_record\":1,\"vendor\":\"Orrin Inc\",\"product\":\"Pemrose M3\",\"device\":\"d\"}\n"
       "{\"n\":1,\"ev\":\"out\",\"len\":2,\"data\":\"0g\"}\n",
       "line 2: the payload is not hexadecimal"},
      {"cut line", "{\"quen_record\":1}\n{\"n\":1,\"ev\":\"in\",\"len\":4,\"actual\":", "line 2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root_ / "bad.rec", std::ios::binary) << c.text;
    EXPECT_NE(run("replayed", replayOf("bad.rec"), "--calibrate"), 0);
    EXPECT_NE(
        log().find(std::string("cannot replay ") + (root_ / "bad.rec").string() + ": " + c.said),
        std::string::npos)
        << log();
  }
}

}  // namespace
