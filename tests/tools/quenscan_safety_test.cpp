// The host tool and the driver trust nothing they find on disk and leave nothing behind: a link
// planted in the temporary folder is never written through, damaged calibration data ends in
// "calibrate again" and never in a page, an interrupted scan leaves the temporary folder as it
// was, and a read-only calibration folder still scans. All through quenscan on the virtual
// scanner, as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names of everything below a folder, for "left as it was".
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    names.insert(fs::relative(it->path(), folder).string());
  }
  return names;
}

struct Options {
  std::map<std::string, std::string> environment;
  uid_t user = 0;  // 0: as the test runs; else that user (when the test runs as root)
  rlim_t fileSizeLimit = RLIM_INFINITY;  // a disk that is full beyond this many bytes a file
};

class QuenscanSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quenscan-safety-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Every folder a run writes to is open to the unprivileged user some tests run as.
    fs::permissions(root_, fs::perms::all);
    for (const char* name : {"tmp", "run", "out"}) {
      fs::create_directories(root_ / name);
      fs::permissions(root_ / name, fs::perms::all);
    }
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
  }
  void TearDown() override {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
  }

  fs::path tmp() const { return root_ / "tmp"; }
  fs::path dataFolder() const { return root_ / "c/windows/twain_32/Ostrel"; }

  // Starts the tool in the scratch folder with its own drive-C root, runtime and temporary
  // folders; stdout and stderr go to log.txt.
  pid_t start(const std::vector<std::string>& arguments, const Options& options = {}) {
    const std::string log = (root_ / "log.txt").string();
    const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::fchmod(logFile, 0666);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(logFile, 1);
      ::dup2(logFile, 2);
      const int nothing = ::open("/dev/null", O_RDONLY);
      ::dup2(nothing, 0);
      if (::chdir(root_.c_str()) != 0) ::_exit(120);
      ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
      ::setenv("QUEN_SYSTEM_ROOT", (root_ / "c").c_str(), 1);
      ::setenv("TMPDIR", tmp().c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      for (const auto& [name, value] : options.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
      if (options.fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const struct rlimit limit { options.fileSizeLimit, options.fileSizeLimit };
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.user != 0 && ::geteuid() == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(options.user) != 0) ::_exit(121);
      }
      std::vector<char*> argv;
      std::string program = QUENSCAN_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copies = arguments;
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(logFile);
    return child;
  }
  static int wait(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int run(const std::vector<std::string>& arguments, const Options& options = {}) {
    return wait(start(arguments, options));
  }
  std::string log() const { return readText(root_ / "log.txt"); }

  void calibrate() { ASSERT_EQ(run({"--virtual", "QuenScan M3", "--calibrate"}), 0) << log(); }
  // A small page of the sample card.
  static std::vector<std::string> scan(const std::string& output, const char* mode = "color",
                                       const char* transfer = "native") {
    return {"--virtual", "QuenScan M3",  "--sheet", "sample-card", "--mode", mode, "--transfer",
            transfer,    "--resolution", "100",     "--frame",     "0",      "0",  "1",
            "1",         "-o",           output};
  }

  fs::path root_;
};

// A temporary folder with a long name: each step that cannot take the name (the data source's
// fixed file-name field, the page file's path, the run's private folder near the path limit)
// stops with a clear error, never with a cut name, and leaves no file anywhere.
TEST_F(QuenscanSafetyTest, ALongTemporaryFolderIsAClearErrorNotACutName) {
  calibrate();
  // A folder whose absolute name is `length` characters long.
  auto longFolder = [this](std::size_t length) {
    std::string folder = (root_ / "long").string();
    while (folder.size() < length) folder += "/" + std::string(200, 'd');
    folder.resize(length);
    if (folder.back() == '/') folder.back() = 'e';
    fs::create_directories(folder);
    return folder;
  };
  const struct {
    std::size_t length;
    const char* transfer;
    int code;
    const char* said;
  } cases[] = {
      {400, "file", 1, "and the data source takes at most 255: set TMPDIR to a folder with a "},
      {400, "native", 0, "written to"},
      {400, "memory", 0, "written to"},
      {4070, "native", 1, "is too long to make the page file there"},
      {4085, "memory", 1, "(its name is too long); set TMPDIR to a folder with a shorter name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters, " + c.transfer + " transfer");
    const std::string folder = longFolder(c.length);
    const fs::path page = root_ / "out" / "page.png";
    EXPECT_EQ(run(scan(page.string(), "color", c.transfer), {{{"TMPDIR", folder}}}), c.code)
        << log();
    EXPECT_NE(log().find(c.said), std::string::npos) << log();
    EXPECT_EQ(fs::exists(page), c.code == 0);
    fs::remove(page);
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "long")) {
      EXPECT_TRUE(entry.is_directory()) << entry.path() << " was left behind";
      EXPECT_EQ(entry.path().filename().string().rfind("quenscan-", 0), std::string::npos)
          << entry.path() << " was left behind";
    }
  }
}

TEST_F(QuenscanSafetyTest, FileTransferNeverWritesThroughAPlantedLink) {
  calibrate();
  // The names earlier builds used in every run, and a few more, all linked to a victim.
  const fs::path victim = root_ / "victim.txt";
  writeBytes(victim, "precious");
  for (const char* name : {"quenscan-1804289383.bmp", "quenscan-846930886.bmp",
                           "dunmere-page-0000000000000000-1.bmp"}) {
    fs::create_symlink(victim, tmp() / name);
  }
  const auto before = listing(tmp());
  for (const char* transfer : {"file", "native"}) {
    SCOPED_TRACE(transfer);
    const fs::path page = root_ / "out" / (std::string(transfer) + ".bmp");
    EXPECT_EQ(run(scan(page.string(), "color", transfer)), 0) << log();
    EXPECT_TRUE(fs::exists(page));
    // The page has the permissions of any new file, not those of the private staging file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(page).permissions()) & 0777, 0666 & ~mask);
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_EQ(listing(tmp()), before) << "the run left something in the temporary folder";
  }
}

// Ctrl-C (SIGINT) or SIGTERM while the page is being transferred: the run stops with exit code 5,
// says so, and the temporary folder holds what it held before, not a page file.
TEST_F(QuenscanSafetyTest, InterruptedTransferLeavesTheTemporaryFolderAsItWas) {
  calibrate();
  writeBytes(tmp() / "someone-elses.txt", "keep");
  const auto before = listing(tmp());
  struct Case {
    const char* transfer;
    int signalNumber;
    const char* said;
  };
  for (const Case& c :
       {Case{"native", SIGINT, "interrupted"}, Case{"file", SIGTERM, "terminated"},
        Case{"native", SIGTERM, "terminated"}, Case{"file", SIGINT, "interrupted"}}) {
    SCOPED_TRACE(std::string(c.transfer) + " " + std::to_string(c.signalNumber));
    const fs::path page = root_ / "out" / "page.bmp";
    std::vector<std::string> arguments = scan(page.string(), "color", c.transfer);
    arguments[9] = "300";                 // resolution
    arguments[13] = arguments[14] = "3";  // a 3 x 3 inch frame
    const pid_t child = start(arguments, {{{"QUEN_VIRTUAL_REALTIME", "1"}}});
    // The page file appears in the run's private folder once the page has started.
    bool pageStarted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pageStarted && std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(tmp(), error);
           it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() == ".bmp" &&
            it->file_size(error) > 1000) {
          pageStarted = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(pageStarted) << log();
    ::kill(child, c.signalNumber);
    EXPECT_EQ(wait(child), 5) << log();
    EXPECT_NE(log().find(c.said), std::string::npos) << log();
    EXPECT_NE(log().find("nothing was written"), std::string::npos) << log();
    EXPECT_EQ(listing(tmp()), before);
    EXPECT_FALSE(fs::exists(page));
  }
}

// Ctrl-C or SIGTERM at any moment of a calibration (which writes its files step by step) leaves
// the calibration data all old or all new, never a mix.
TEST_F(QuenscanSafetyTest, InterruptedCalibrationLeavesTheOldSetOrTheNewOne) {
  const auto files = [this] {
    std::map<std::string, std::string> set;
    for (const auto& entry : fs::directory_iterator(dataFolder()))
      set[entry.path().filename().string()] = readText(entry.path());
    return set;
  };
  const auto put = [this](const std::map<std::string, std::string>& set) {
    for (const auto& entry : fs::directory_iterator(dataFolder())) fs::remove(entry.path());
    for (const auto& [name, contents] : set) writeBytes(dataFolder() / name, contents);
  };
  const std::vector<std::string> calibration = {"--virtual", "QuenScan M3", "--calibrate"};
  calibrate();
  const auto old = files();
  // The new set: another sensor noise gives other tables.
  const Options seeded{{{"QUEN_VIRTUAL_SEED", "99"}}};
  ASSERT_EQ(run(calibration, seeded), 0) << log();
  const auto fresh = files();
  ASSERT_NE(fresh, old);
  Options realTime = seeded;
  realTime.environment["QUEN_VIRTUAL_REALTIME"] = "1";
  put(old);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run(calibration, realTime), 0) << log();
  const auto length = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(files(), fresh) << "a real-time calibration that differs from the same one at once";
  int olds = 0, news = 0;
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE("signal at " + std::to_string(step) + "/5 of the calibration");
    put(old);
    const pid_t child = start(calibration, realTime);
    std::this_thread::sleep_for(length * step / 5);
    ::kill(child, step % 2 ? SIGINT : SIGTERM);
    EXPECT_EQ(wait(child), 5) << log();
    EXPECT_NE(log().find("left whole"), std::string::npos) << log();
    const auto after = files();
    EXPECT_TRUE(after == old || after == fresh) << "a mix of old and new calibration files";
    olds += after == old;
    news += after == fresh;
  }
  std::printf("interrupted calibrations: %d left the old set, %d the new one\n", olds, news);
}

// Every kind of damage to the settings file and to each shading file that a page uses: the
// scan stops with exit code 7 and the words "calibrate again", and no page is written. The same
// data undamaged scans.
TEST_F(QuenscanSafetyTest, DamagedCalibrationDataEndsInCalibrateAgainNeverInAPage) {
  calibrate();
  std::map<std::string, std::string> pristine;
  for (const auto& entry : fs::directory_iterator(dataFolder())) {
    pristine[entry.path().filename().string()] = readText(entry.path());
  }
  ASSERT_EQ(pristine.size(), 5u);
  std::mt19937 random(7);
  const auto randomBytes = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  const auto replaceValues = [](std::string text, const std::string& value) {
    // Every calibration result of the section gets the value.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      const auto equals = line.find('=');
      if (equals != std::string::npos && line.rfind("Line Gain MAX", 0) != 0) {
        line = line.substr(0, equals + 1) + value;
      }
      out += line + "\n";
      at = end + 1;
    }
    return out;
  };
  using Damage = std::function<void(const fs::path&, const std::string&)>;
  const std::vector<std::pair<const char*, Damage>> kinds = {
      {"truncated",
       [](const fs::path& p, const std::string& o) { writeBytes(p, o.substr(0, o.size() / 2)); }},
      {"empty", [](const fs::path& p, const std::string&) { writeBytes(p, ""); }},
      {"oversized",
       [](const fs::path& p, const std::string& o) {
         // A shading file longer than its table; a settings file of megabytes, which this
         // library never writes.
         writeBytes(p,
                    p.extension() == ".ini" ? o + std::string(2 << 20, ';') : o + o.substr(0, 64));
       }},
      {"random",
       [&](const fs::path& p, const std::string& o) { writeBytes(p, randomBytes(o.size())); }},
      {"zeros",
       [](const fs::path& p, const std::string& o) { writeBytes(p, std::string(o.size(), '\0')); }},
      {"missing", [](const fs::path& p, const std::string&) { fs::remove(p); }},
      {"folder",
       [](const fs::path& p, const std::string&) {
         fs::remove(p);
         fs::create_directory(p);
       }},
      {"huge",
       [&](const fs::path& p, const std::string& o) {
         if (p.extension() == ".ini") return writeBytes(p, replaceValues(o, "2147483647"));
         // A shading file of 2 GiB (sparse): refused by its size, never read.
         writeBytes(p, o);
         fs::resize_file(p, uintmax_t{1} << 31);
       }},
      {"negative",
       [&](const fs::path& p, const std::string& o) {
         if (p.extension() == ".ini") return writeBytes(p, replaceValues(o, "-5"));
         // Dark levels and gains turned into their two's complement.
         std::string bytes = o;
         for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
           const auto v =
               static_cast<uint16_t>(-((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])));
           bytes[i] = static_cast<char>(v >> 8);
           bytes[i + 1] = static_cast<char>(v & 0xFF);
         }
         writeBytes(p, bytes);
       }},
      {"text",
       [&](const fs::path& p, const std::string& o) {
         if (p.extension() == ".ini") return writeBytes(p, replaceValues(o, "bright"));
         std::string text;
         while (text.size() < o.size()) text += "Line Offset R=8\r\n";
         writeBytes(p, text.substr(0, o.size()));
       }},
  };
  struct Target {
    const char* file;
    const char* mode;  // the scan that uses the file
  };
  const Target targets[] = {{"quenusb.ini", "color"}, {"quenusb.ini", "gray"},
                            {"PixOff6.dat", "color"}, {"PixGan6.dat", "color"},
                            {"PixOffG6.dat", "gray"}, {"PixGanG6.dat", "gray"}};
  int cases = 0;
  int refused = 0;
  for (const Target& target : targets) {
    for (const auto& [kind, damage] : kinds) {
      SCOPED_TRACE(std::string(target.file) + " " + kind + " (" + target.mode + ")");
      for (const auto& [name, bytes] : pristine) {
        std::error_code error;
        fs::remove_all(dataFolder() / name, error);
        writeBytes(dataFolder() / name, bytes);
      }
      damage(dataFolder() / target.file, pristine[target.file]);
      const fs::path page = root_ / "out" / "page.bmp";
      const int code = run(scan(page.string(), target.mode));
      ++cases;
      EXPECT_EQ(code, 7) << log();
      EXPECT_NE(log().find("alibrate again"), std::string::npos) << log();
      EXPECT_FALSE(fs::exists(page)) << "a page from damaged calibration data";
      if (code == 7 && !fs::exists(page)) ++refused;
      fs::remove(page);
    }
  }
  EXPECT_EQ(refused, cases);
  std::cout << "[ damage table ] " << cases << " cases, " << refused
            << " refused with \"calibrate again\", " << cases - refused << " pages\n";
  // The undamaged data scans in both modes.
  for (const auto& [name, bytes] : pristine) {
    std::error_code error;
    fs::remove_all(dataFolder() / name, error);
    writeBytes(dataFolder() / name, bytes);
  }
  for (const char* mode : {"color", "gray"}) {
    EXPECT_EQ(run(scan((root_ / "out" / "page.bmp").string(), mode)), 0) << mode << log();
  }
}

// The calibration data is there and readable but not writable: scans go on, and a calibration
// that cannot store its results says it is a permission matter, not a full disk.
TEST_F(QuenscanSafetyTest, ReadOnlyCalibrationFolderScansAndSaysWhyItCannotCalibrate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  calibrate();
  const auto calibrationBefore = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dataFolder()))
      files[entry.path().filename().string()] = readText(entry.path());
    return files;
  }();
  // Readable by everyone, writable by nobody but root; the tool runs as another user.
  for (const auto& entry : fs::directory_iterator(dataFolder())) {
    fs::permissions(entry.path(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(dataFolder(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  for (fs::path up = dataFolder().parent_path(); up != root_; up = up.parent_path()) {
    fs::permissions(up, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                            fs::perms::group_read | fs::perms::group_exec);
  }
  const Options asUser{{}, kNobody};
  for (const char* mode : {"color", "gray"}) {
    const fs::path page = root_ / "out" / (std::string(mode) + ".bmp");
    EXPECT_EQ(run(scan(page.string(), mode), asUser), 0) << mode << "\n" << log();
    EXPECT_TRUE(fs::exists(page)) << mode;
  }
  EXPECT_EQ(run({"--virtual", "QuenScan M3", "--calibrate"}, asUser), 8) << log();
  EXPECT_NE(log().find("permission denied"), std::string::npos) << log();
  EXPECT_EQ(log().find("disk"), std::string::npos) << log();
  std::map<std::string, std::string> calibrationAfter;
  for (const auto& entry : fs::directory_iterator(dataFolder()))
    calibrationAfter[entry.path().filename().string()] = readText(entry.path());
  EXPECT_EQ(calibrationAfter, calibrationBefore);

  // A full disk is told as such (the settings file fits, the first shading table does not).
  std::error_code error;
  fs::permissions(dataFolder(), fs::perms::owner_all, error);
  Options fullDisk;
  fullDisk.fileSizeLimit = 4096;
  EXPECT_EQ(run({"--virtual", "QuenScan M3", "--calibrate"}, fullDisk), 8) << log();
  EXPECT_NE(log().find("the disk is full"), std::string::npos) << log();
  EXPECT_EQ(log().find("permission"), std::string::npos) << log();
}

}  // namespace
