// The Windows device backends under Wine. First with the system's own sti.dll and setupapi.dll
// and no scanner: nothing is listed and nothing fails. Then with a scanner the machine does not
// have: a COM still-image service over the virtual scanner's register controller, handed to
// the still-image backend through its factory, and a stand-in vendor driver behind the
// device-interface backend's system calls. Through them the I/O library must scan the same
// page as through the virtual scanner itself, and a lock timeout, a failed raw read and an
// off-line device must give the transport's documented results.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/scan_params.h"
#include "iolib/altchip/scan_engine_z8.h"
#include "iolib/altchip/sci_commands.h"
#include "iolib/altchip/zt_device_io.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/device_problem.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/transport/replay_backend.h"
#include "iolib/transport/sti_transport.h"
#include "platform/clock.h"
#include "platform/device_interface.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/still_image.h"
#include "platform/win32/device_interface_win32.h"
#include "platform/win32/still_image_win32.h"
#include "platform/win32/wide_text.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"
#include "sim/z8/virtual_z8.h"
#include "sim/z8/z8_backend.h"
#include "tests/platform/win32/sti_double.h"

namespace {

namespace sti = platform::sti;
namespace devif = platform::devif;

constexpr char kModelKey[] = "QuenScan M3";
constexpr char kInterfaceClass[] = "{A7E7BEB7-8099-11D2-BEBB-0080C8938C65}";

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The registry sees only the given backend while the guard lives.
template <typename Registry>
class OnlyBackend {
 public:
  explicit OnlyBackend(typename Registry::Backend& backend) { Registry::override(&backend); }
  ~OnlyBackend() { Registry::override(nullptr); }
  OnlyBackend(const OnlyBackend&) = delete;
  OnlyBackend& operator=(const OnlyBackend&) = delete;
};
struct StillImageRegistry {
  using Backend = sti::Backend;
  static void override(Backend* backend) { sti::overrideBackendsForTesting(backend); }
};
struct DeviceInterfaceRegistry {
  using Backend = devif::Backend;
  static void override(Backend* backend) { devif::overrideBackendsForTesting(backend); }
};

// ---------------------------------------------------------------------------------------------
// The system's services, no scanner attached.

TEST(SystemServicesWithoutAScanner, StillImageServiceAnswersAreHandedOnUnchanged) {
  sti::WindowsStillImageBackend backend;
  std::vector<sti::DeviceEntry> devices{{"stale", "stale", "stale"}};
  const sti::Result listed = backend.listDevices(devices);
  std::unique_ptr<sti::Device> device;
  const sti::Result created =
      backend.openDevice("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", device);
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(device, nullptr);
  if (underWine()) {
    // Wine's sti.dll makes the object but implements neither call.
    EXPECT_EQ(static_cast<uint32_t>(listed), 0x80004001u);
    EXPECT_EQ(static_cast<uint32_t>(created), 0x80004001u);
  } else {
    EXPECT_GE(listed, 0);
    EXPECT_LT(created, 0);
  }
  EXPECT_TRUE(backend.devices().empty());
  EXPECT_EQ(backend.createDevice("anything"), nullptr);
}

TEST(SystemServicesWithoutAScanner, RegistriesListNothingAndTheTransportFindsNoDevice) {
  // The virtual scanner is not enabled, so only the system's backends answer.
  auto stillImage = sti::StillImage::create();
  ASSERT_NE(stillImage, nullptr);
  std::vector<sti::DeviceEntry> devices;
  EXPECT_EQ(stillImage->getDeviceList(devices), sti::kOk);
  EXPECT_TRUE(devices.empty());

  ostrel::StiTransport transport(u"Orrin Inc", u"Pemrose M3");
  EXPECT_FALSE(transport.deviceOpen());
  EXPECT_EQ(transport.IsConnected(), 0);
  uint8_t value = 0x5A;
  EXPECT_EQ(transport.ReadBulk(2, &value, 1, false), 0);
  EXPECT_EQ(value, 0x5A);

  EXPECT_TRUE(devif::interfacePaths(kInterfaceClass).empty());
  devif::WindowsDeviceInterfaceBackend backend;
  EXPECT_TRUE(backend.interfacePaths(kInterfaceClass).empty());
  EXPECT_TRUE(backend.interfacePaths("not a class").empty());
  EXPECT_EQ(backend.openDevice("\\\\?\\usb#vid_3e17&pid_1a80#none#{a7e7beb7}\\PIPE00"), nullptr);
  EXPECT_EQ(backend.openDevice(""), nullptr);
  std::vector<int> indices{42};
  ostrel::zt::DeviceIo io;
  EXPECT_EQ(io.EnumerateDevices(ostrel::zt::kConnectionUsb, indices), 0);
  EXPECT_TRUE(indices.empty());
}

// ---------------------------------------------------------------------------------------------
// The still-image path with the COM double.

class StillImageDouble : public ::testing::Test {
 protected:
  StillImageDouble()
      : service_(kModelKey, sim::kDefaultSeed),
        backend_([this](IStillImageW** object) { return service_.create(object); }),
        only_(backend_) {}
  ~StillImageDouble() override { ostrel::OstrelLibrary::instance().tearDownGraph(); }

  std::unique_ptr<ostrel::StiTransport> transport() {
    const sim::HardwareModel* model = sim::findModel(kModelKey);
    return std::make_unique<ostrel::StiTransport>(toUtf16(model->vendorText),
                                                  toUtf16(model->productText));
  }
  static std::u16string toUtf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
  }

  sti_double::Service service_;
  sti::WindowsStillImageBackend backend_;
  OnlyBackend<StillImageRegistry> only_;
};

TEST_F(StillImageDouble, ListsAndOpensThroughTheComInterfaces) {
  service_.listStaleEntryFirst();
  std::vector<sti::DeviceEntry> devices;
  ASSERT_EQ(backend_.listDevices(devices), S_OK);
  ASSERT_EQ(devices.size(), 2u);
  const sim::HardwareModel* model = sim::findModel(kModelKey);
  EXPECT_EQ(devices[1].vendorDescription, model->vendorText);
  EXPECT_EQ(devices[1].deviceDescription, model->productText);
  EXPECT_EQ(devices[1].internalName, platform::win32::fromWide(sti_double::Service::kInternalName));
  EXPECT_EQ(devices[1].portName, platform::win32::fromWide(sti_double::Service::kPortName));
  // The service's own failure code comes back as it is.
  std::unique_ptr<sti::Device> device;
  EXPECT_EQ(backend_.openDevice(devices[0].internalName, device), STIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(device, nullptr);

  {
    // The transport passes over the entry that will not open and takes the next one.
    auto transport = this->transport();
    EXPECT_TRUE(transport->deviceOpen());
    EXPECT_EQ(transport->IsConnected(), 1);
    EXPECT_EQ(service_.record().createdName, sti_double::Service::kInternalName);
    EXPECT_TRUE(service_.record().createMode & STI_DEVICE_CREATE_DATA);
    uint8_t status = 0;
    EXPECT_EQ(transport->ReadBulk(2, &status, 1, false), 1);
    EXPECT_EQ(service_.controller().protocolErrors(), 0u);
  }
  // Every reference the backend took on the service's objects was released.
  EXPECT_EQ(service_.liveObjects(), 0);
  EXPECT_EQ(service_.record().unlocksWithoutLock, 0);
}

// A trace's header takes what the service tells of the device: its texts and its port. The
// service has no USB descriptors to give.
TEST_F(StillImageDouble, ARecordingsHeaderNamesThePortAndHasNoDescriptors) {
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() /
      ("quen-sti-" + std::to_string(GetCurrentProcessId()) + ".rec");
  platform::setEnvironmentVariable("QUEN_RECORD", trace.string());
  {
    auto transport = this->transport();
    EXPECT_EQ(transport->IsConnected(), 1);
  }
  platform::unsetEnvironmentVariable("QUEN_RECORD");
  std::ifstream file(trace, std::ios::binary);
  std::string header;
  std::getline(file, header);
  const sim::HardwareModel* model = sim::findModel(kModelKey);
  EXPECT_NE(header.find(std::string("\"vendor\":\"") + model->vendorText + "\",\"product\":\"" +
                        model->productText + "\""),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("\"port\":\"\\\\\\\\.\\\\Usbscan0\",\"device_descriptor\":\"\","
                        "\"config_descriptor\":\"\"}"),
            std::string::npos)
      << header;
}

TEST_F(StillImageDouble, FailuresGiveTheTransportsResults) {
  auto transport = this->transport();
  ASSERT_EQ(transport->IsConnected(), 1);
  sti_double::Record& record = service_.record();
  sti_double::Script& script = service_.script();

  // A lock that keeps timing out through every attempt: nothing is sent, the write reports
  // its failure, and neither are the pipes reset (they are the other holder's to use) nor is a
  // lock the transport did not get released.
  const int writesBefore = record.writes;
  script.lockTimeouts = ostrel::StiTransport::kLockAttempts;
  EXPECT_EQ(transport->WriteRegister(7, 0x20), 0);
  EXPECT_EQ(record.writes, writesBefore);
  EXPECT_EQ(record.resetCalls, 0);
  EXPECT_EQ(record.unlocksWithoutLock, 0);

  // A failed raw read: the rest of the read is skipped, the pipes are reset, and the read
  // reports the failure rather than handing over a partial block.
  std::vector<uint8_t> block(70000, 0xEE);
  script.failedReads = 1;
  const int readsBefore = record.reads;
  EXPECT_EQ(transport->ReadBulk(0, block.data(), static_cast<uint32_t>(block.size()), false), 0);
  EXPECT_EQ(record.reads, readsBefore + 1);
  EXPECT_EQ(record.resetCalls, 1);

  // Still connected after both: only the status decides that.
  EXPECT_EQ(transport->IsConnected(), 1);
  script.offline = true;
  EXPECT_EQ(transport->IsConnected(), 0);
  script.offline = false;
  EXPECT_EQ(transport->IsConnected(), 0);
  EXPECT_EQ(record.unlocksWithoutLock, 0);
}

// A read the driver never answers, in virtual time so that the bound costs no real time. The
// read ends within its bound with "no answer in time"; the caller's block is untouched even
// though the driver writes junk into its request when it ends at last; and the next operation
// works. A driver whose reset does not end the request keeps the device from starting another
// (its late bytes would be taken for the next reply) until the request has ended.
TEST_F(StillImageDouble, AReadNeverAnsweredEndsInItsBoundAndNothingIsWrittenLate) {
  struct Case {
    const char* name;
    bool resetIgnoresHeld;
  };
  for (const Case& c :
       {Case{"the reset ends the request", false}, Case{"the request ends only later", true}}) {
    SCOPED_TRACE(c.name);
    auto transport = this->transport();
    ASSERT_EQ(transport->IsConnected(), 1);
    sti_double::Record& record = service_.record();
    sti_double::Script& script = service_.script();
    script.heldReads = 1;
    script.resetIgnoresHeld = c.resetIgnoresHeld;
    const int endedBefore = record.endedHeldReads;

    platform::setVirtualClock(true);
    std::vector<uint8_t> block(4096, 0xEE);
    transport->clearFault();
    const uint64_t start = platform::monotonicMilliseconds();
    EXPECT_EQ(transport->ReadBulk(ostrel::StiTransport::kImagePortRegister, block.data(),
                                  static_cast<uint32_t>(block.size()), false),
              0);
    const uint64_t took = platform::monotonicMilliseconds() - start;
    EXPECT_GE(took, sti::kDefaultTransferTimeoutMs);
    // The bound, the wait for the reset's confirmation and the transport's own reset.
    EXPECT_LE(took, sti::kDefaultTransferTimeoutMs + 3 * sti::kCancelConfirmTimeoutMs + 100);
    EXPECT_EQ(transport->fault(), ostrel::TransportFault::TimedOut);
    EXPECT_NE(ostrel::describeDeviceProblem(transport.get(), nullptr)
                  .message.find("did not answer in time"),
              std::string::npos);

    if (c.resetIgnoresHeld) {
      // Nothing more is sent while the request is out; the operation fails within a bound.
      ASSERT_TRUE(service_.readHeld());
      const int writesBefore = record.writes;
      transport->clearFault();
      uint8_t status = 0;
      EXPECT_EQ(transport->ReadBulk(2, &status, 1, false), 0);
      EXPECT_EQ(record.writes, writesBefore);
      EXPECT_EQ(transport->fault(), ostrel::TransportFault::TimedOut);
      service_.endHeldRead();
    }
    platform::setVirtualClock(false);
    EXPECT_EQ(record.endedHeldReads, endedBefore + 1);
    EXPECT_FALSE(service_.readHeld());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0xEE; }));

    // The device answers again.
    transport->clearFault();
    uint8_t status = 0;
    EXPECT_EQ(transport->ReadBulk(2, &status, 1, false), 1);
    EXPECT_EQ(transport->fault(), ostrel::TransportFault::None);
    script.resetIgnoresHeld = false;
  }
  EXPECT_EQ(service_.record().unlocksWithoutLock, 0);
}

// One page through the exports: the blocks as delivered, one after the other.
std::vector<uint8_t> scanChart(int mode, int resolution) {
  quen::ScanParams record;
  record.scanMode = static_cast<int16_t>(mode);
  record.resolution = static_cast<int16_t>(resolution);
  record.gamma = 10;
  record.highlight = 255;
  record.left = 20;
  record.top = 30;
  record.right = 220;
  record.bottom = 130;
  std::vector<uint8_t> page;
  EXPECT_EQ(IO_StartScan(), 1);
  uint32_t width = 0, height = 0;
  EXPECT_EQ(IO_GetPageDimension(&record, &width, &height), 1);
  EXPECT_EQ(IO_StartScanPage(&record, &width, &height), 1);
  const uint32_t lineBytes = mode == 4 ? 3 * width : (mode == 2 || mode == 3) ? width / 8 : width;
  constexpr uint32_t kLinesPerBlock = 64;
  std::vector<uint8_t> block(size_t(kLinesPerBlock) * lineBytes);
  for (uint32_t done = 0; done < height;) {
    const uint32_t n = std::min(kLinesPerBlock, height - done);
    EXPECT_EQ(IO_GetImageBlock(block.data(), n, &record, width, height), int32_t(n));
    page.insert(page.end(), block.begin(), block.begin() + std::ptrdiff_t(n) * lineBytes);
    done += n;
  }
  IO_EndScanPage();
  IO_EndScan();
  return page;
}

struct Pages {
  std::vector<uint8_t> colour, gray, lineArt;
};

// Calibrates with the white card, then scans the chart in colour, gray and line art; the
// insertSheet callable puts a sheet in the feeder of whichever device is in use.
template <typename InsertSheet>
Pages calibrateAndScan(InsertSheet insertSheet) {
  Pages pages;
  EXPECT_EQ(IO_HasScanner(kModelKey), 1);
  if (!ostrel::OstrelLibrary::instance().graph().model) return pages;
  // Both runs start uncalibrated.
  const std::string dataFolder = ostrel::OstrelLibrary::instance().graph().model->dataFolder();
  std::error_code error;
  std::filesystem::remove_all(dataFolder, error);
  std::filesystem::create_directories(dataFolder);
  insertSheet(sim::Sheet::calibrationCard());
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
  insertSheet(sim::Sheet::colourChart());
  pages.colour = scanChart(4, 150);
  insertSheet(sim::Sheet::colourChart());
  pages.gray = scanChart(1, 150);
  insertSheet(sim::Sheet::colourChart());
  pages.lineArt = scanChart(3, 300);
  ostrel::OstrelLibrary::instance().tearDownGraph();
  std::filesystem::remove_all(dataFolder, error);
  return pages;
}

TEST(StillImagePages, ThroughTheWindowsBackendEqualTheVirtualScannersPages) {
  // The reference: the virtual scanner as its own backend, the path every build shares.
  auto& scanner = sim::VirtualScanner::instance();
  ASSERT_TRUE(scanner.enable(kModelKey, sim::kDefaultSeed));
  const Pages reference = calibrateAndScan([&](sim::Sheet sheet) {
    scanner.removeSheet();
    scanner.insertSheet(std::move(sheet));
  });
  scanner.disable();

  sti_double::Service service(kModelKey, sim::kDefaultSeed);
  sti::WindowsStillImageBackend backend(
      [&service](IStillImageW** object) { return service.create(object); });
  Pages pages;
  {
    OnlyBackend<StillImageRegistry> only(backend);
    pages = calibrateAndScan([&](sim::Sheet sheet) {
      service.controller().removeSheets();
      service.controller().insertSheet(std::make_shared<const sim::Sheet>(std::move(sheet)));
    });
  }
  EXPECT_EQ(service.controller().protocolErrors(), 0u);
  ASSERT_FALSE(reference.colour.empty());
  EXPECT_TRUE(pages.colour == reference.colour);
  EXPECT_TRUE(pages.gray == reference.gray);
  EXPECT_TRUE(pages.lineArt == reference.lineArt);
  EXPECT_EQ(service.liveObjects(), 0);
}

// ---------------------------------------------------------------------------------------------
// What the user is told through the still-image path, from the exports down to the COM double.

std::string problemText(int32_t& code) {
  char text[1024] = {};
  code = IO_GetDeviceProblem(text, sizeof text);
  return text;
}

std::string internalName(const wchar_t* name) { return platform::win32::fromWide(name); }

// A device the service will not give this user, or gives to another program first, is told as
// such, naming the device, and not as a scanner that is missing; nothing reaches the device.
TEST_F(StillImageDouble, ARefusedOrHeldDeviceIsToldAsSuch) {
  struct Case {
    const char* name;
    HRESULT createResult;  // CreateDevice's answer
    HRESULT lockAnswer;    // every LockDevice's answer while another client has the device
    int32_t problem;
    const char* told;
  };
  const Case cases[] = {
      {"the service denies access", E_ACCESSDENIED, S_OK, OSTREL_PROBLEM_ACCESS_DENIED,
       "no permission to use the scanner"},
      {"another program has it open for data", STIERR_SHARING_VIOLATION, S_OK, OSTREL_PROBLEM_BUSY,
       "is busy"},
      {"another program holds its lock (time-out)", S_OK, sti_double::kLockTimedOut,
       OSTREL_PROBLEM_BUSY, "is busy"},
      {"another program holds its lock (device locked)", S_OK, STIERR_DEVICE_LOCKED,
       OSTREL_PROBLEM_BUSY, "is busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    service_.script().createResults = {c.createResult};
    service_.script().lockedElsewhere = c.lockAnswer;
    const int writesBefore = service_.record().writes;
    EXPECT_EQ(IO_HasScanner(kModelKey), 0);
    int32_t code = 0;
    const std::string told = problemText(code);
    EXPECT_EQ(code, c.problem) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_NE(told.find(internalName(sti_double::Service::kInternalName)), std::string::npos)
        << told;
    EXPECT_EQ(told.find("switched on"), std::string::npos) << told;
    EXPECT_EQ(service_.record().writes, writesBefore);
  }
  EXPECT_EQ(service_.record().unlocksWithoutLock, 0);

  // Taken by another program after it was opened: the calibration is refused as busy before it
  // sends anything, and works once the other program is done.
  ostrel::OstrelLibrary::instance().tearDownGraph();
  service_.script() = {};
  service_.controller().insertSheet(
      std::make_shared<const sim::Sheet>(sim::Sheet::calibrationCard()));
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  const std::string dataFolder = ostrel::OstrelLibrary::instance().graph().model->dataFolder();
  std::error_code error;
  std::filesystem::remove_all(dataFolder, error);
  std::filesystem::create_directories(dataFolder);
  service_.script().lockedElsewhere = sti_double::kLockTimedOut;
  const int writesBefore = service_.record().writes;
  EXPECT_EQ(IO_CalibrateScanner(0), -2);
  EXPECT_EQ(service_.record().writes, writesBefore);
  int32_t code = 0;
  EXPECT_NE(problemText(code).find("is busy"), std::string::npos);
  EXPECT_EQ(code, OSTREL_PROBLEM_BUSY);
  service_.script().lockedElsewhere = S_OK;
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(service_.controller().protocolErrors(), 0u);
  ostrel::OstrelLibrary::instance().tearDownGraph();
  std::filesystem::remove_all(dataFolder, error);
}

// Two scanners of one model: each is listed under its own name, the name chooses the one that
// is driven, and a failure names the device it concerns.
TEST_F(StillImageDouble, TwoScannersOfOneModelAreChosenByTheirNames) {
  service_.addSecondDevice();
  const std::string first = internalName(sti_double::Service::kInternalName);
  const std::string second = internalName(sti_double::Service::kSecondName);
  std::vector<char> list(size_t(IO_ListDevices(nullptr, 0)));
  ASSERT_FALSE(list.empty());
  IO_ListDevices(list.data(), static_cast<int32_t>(list.size()));
  for (const std::string& name : {first, second}) {
    EXPECT_NE(std::string(list.data()).find("\t" + name + "\t" + kModelKey), std::string::npos)
        << list.data();
  }

  const std::string secondKey = std::string(kModelKey) + "@" + second;
  service_.controller(1).insertSheet(
      std::make_shared<const sim::Sheet>(sim::Sheet::calibrationCard()));
  ASSERT_EQ(IO_HasScanner(secondKey.c_str()), 1);
  const std::string dataFolder = ostrel::OstrelLibrary::instance().graph().model->dataFolder();
  std::error_code error;
  std::filesystem::remove_all(dataFolder, error);
  std::filesystem::create_directories(dataFolder);
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(service_.record().transfersTo[0], 0);
  EXPECT_GT(service_.record().transfersTo[1], 0);
  ostrel::OstrelLibrary::instance().tearDownGraph();

  // The first refuses: without a name the other one of the model is taken; named, the refusal
  // is told with the name.
  service_.script().createResults = {E_ACCESSDENIED, S_OK};
  EXPECT_EQ(IO_HasScanner(kModelKey), 1);
  EXPECT_EQ(service_.record().createdName, sti_double::Service::kSecondName);
  ostrel::OstrelLibrary::instance().tearDownGraph();
  service_.script().createResults = {S_OK, E_ACCESSDENIED};
  EXPECT_EQ(IO_HasScanner(secondKey.c_str()), 0);
  int32_t code = 0;
  const std::string told = problemText(code);
  EXPECT_EQ(code, OSTREL_PROBLEM_ACCESS_DENIED);
  EXPECT_NE(told.find(second), std::string::npos) << told;
  EXPECT_EQ(told.find(first), std::string::npos) << told;
  ostrel::OstrelLibrary::instance().tearDownGraph();
  std::filesystem::remove_all(dataFolder, error);
}

// One page of the chart through the exports, which may fail: the page, and the problem told.
struct PageRun {
  bool whole = false;
  std::vector<uint8_t> page;
  int32_t problem = 0;
  std::string told;
};

// A run of a fault table: with no expected `failure` the page is whole and equals the first
// such page (`reference`); otherwise it failed with `problem`, saying `failure` and naming
// `device`, and never with the misleading `notSaid`.
void expectPageOrTheFault(const PageRun& run, const char* failure, int32_t problem,
                          const std::string& device, const char* notSaid,
                          std::vector<uint8_t>& reference) {
  if (!failure) {
    EXPECT_TRUE(run.whole) << run.told;
    if (reference.empty()) reference = run.page;
    EXPECT_FALSE(run.page.empty());
    EXPECT_TRUE(run.page == reference);
  } else {
    EXPECT_FALSE(run.whole);
    EXPECT_EQ(run.problem, problem) << run.told;
    EXPECT_NE(run.told.find(failure), std::string::npos) << run.told;
    EXPECT_NE(run.told.find(device), std::string::npos) << run.told;
    EXPECT_EQ(run.told.find(notSaid), std::string::npos) << run.told;
  }
}

PageRun scanChartMayFail() {
  quen::ScanParams record;
  record.scanMode = 1;
  record.resolution = 150;
  record.gamma = 10;
  record.highlight = 255;
  record.left = 20;
  record.top = 30;
  record.right = 220;
  record.bottom = 130;
  PageRun run;
  uint32_t width = 0, height = 0;
  bool ok = IO_HasScanner(kModelKey) == 1 && IO_StartScan() == 1 &&
            IO_GetPageDimension(&record, &width, &height) == 1 &&
            IO_StartScanPage(&record, &width, &height) == 1;
  constexpr uint32_t kLinesPerBlock = 16;
  std::vector<uint8_t> block(size_t(kLinesPerBlock) * width);
  for (uint32_t done = 0; ok && done < height;) {
    const uint32_t n = std::min(kLinesPerBlock, height - done);
    ok = IO_GetImageBlock(block.data(), n, &record, width, height) == int32_t(n);
    if (ok)
      run.page.insert(run.page.end(), block.begin(), block.begin() + std::ptrdiff_t(n) * width);
    done += n;
  }
  if (!ok) run.told = problemText(run.problem);
  IO_EndScanPage();
  IO_EndScan();
  ostrel::OstrelLibrary::instance().tearDownGraph();
  run.whole = ok;
  return run;
}

// One transient fault in a page, each on a fresh device: a status or register read that fails
// short or late is asked again and the page comes out as without the fault; an image read that
// comes late but within its bound is waited for; a failed read (the service's answer for a
// stalled pipe) and a short image read end the page, saying what happened and naming the
// device. Image data is never read twice.
TEST(StillImageTransientFaults, AreRetriedWhereTheProtocolAllowsOrNamed) {
  using Kind = sti_double::ReadFault::Kind;
  struct Case {
    const char* what;
    sti_double::ReadFault fault;
    const char* failure;  // nullptr: the page as without the fault
    int32_t problem = OSTREL_PROBLEM_TRANSFER;
  };
  const Case cases[] = {
      {"none", {}, nullptr},
      {"a status read fails", {Kind::Fail, false, 2, 0}, "stalled"},
      {"the driver ends a status read after its own time-out",
       {Kind::Fail, false, 2, 0, HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT)},
       nullptr},
      {"the driver ends an image read after its own time-out",
       {Kind::Fail, true, 2, 0, HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT)},
       "did not answer in time"},
      {"the device is unplugged in the page",
       {Kind::Fail, true, 2, 0, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)},
       "went away",
       OSTREL_PROBLEM_GONE},
      {"a status read comes back short", {Kind::Short, false, 2, 0}, nullptr},
      {"a status read gets no answer in time", {Kind::Late, false, 2, 3500}, nullptr},
      {"the first block comes 3.5 s late", {Kind::Late, true, 0, 3500}, nullptr},
      {"a block comes late within its bound", {Kind::Late, true, 3, 1500}, nullptr},
      {"an image read fails", {Kind::Fail, true, 2, 0}, "stalled"},
      {"an image read comes back short", {Kind::Short, true, 2, 0}, "short reply"},
  };
  // Calibrated once; every device after it finds the files and starts from power-on.
  std::string dataFolder;
  {
    sti_double::Service service(kModelKey, sim::kDefaultSeed);
    sti::WindowsStillImageBackend backend(
        [&service](IStillImageW** object) { return service.create(object); });
    OnlyBackend<StillImageRegistry> only(backend);
    service.controller().insertSheet(
        std::make_shared<const sim::Sheet>(sim::Sheet::calibrationCard()));
    ASSERT_EQ(IO_HasScanner(kModelKey), 1);
    dataFolder = ostrel::OstrelLibrary::instance().graph().model->dataFolder();
    std::error_code error;
    std::filesystem::remove_all(dataFolder, error);
    std::filesystem::create_directories(dataFolder);
    ASSERT_EQ(IO_CalibrateScanner(0), 1);
    ostrel::OstrelLibrary::instance().tearDownGraph();
  }
  std::vector<uint8_t> reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sti_double::Service service(kModelKey, sim::kDefaultSeed);
    sti::WindowsStillImageBackend backend(
        [&service](IStillImageW** object) { return service.create(object); });
    OnlyBackend<StillImageRegistry> only(backend);
    service.controller().insertSheet(std::make_shared<const sim::Sheet>(sim::Sheet::colourChart()));
    service.script().readFault = c.fault;
    const PageRun run = scanChartMayFail();
    EXPECT_EQ(service.record().faultsServed, c.fault.kind == Kind::None ? 0 : 1);
    expectPageOrTheFault(run, c.failure, c.problem,
                         internalName(sti_double::Service::kInternalName), "not powered on",
                         reference);
    EXPECT_EQ(service.record().unlocksWithoutLock, 0);
  }
  std::error_code error;
  if (!dataFolder.empty()) std::filesystem::remove_all(dataFolder, error);
}

// ---------------------------------------------------------------------------------------------
// The device-interface path with a stand-in driver: the system calls of the backend answer
// from the virtual ZT Z8's driver stand-in, as the kernel would from the vendor driver.

class StandInDriver {
 public:
  // Interface 0 cannot be queried; interface 1 is the scanner, under a path of its own. A
  // second scanner, when listed, is interface 2; both answer from the one virtual device, so
  // which was driven shows in the calls each path's handles carried.
  static inline const std::wstring kPath =
      L"\\\\?\\usb#vid_3e17&pid_1a80#standin#{a7e7beb7-8099-11d2-bebb-0080c8938c65}";
  static inline const std::wstring kSecondPath =
      L"\\\\?\\usb#vid_3e17&pid_1a80#standin2#{a7e7beb7-8099-11d2-bebb-0080c8938c65}";

  // One transient fault, served once: to the `skip`+1-th matching call (a send or reply control
  // of `command`, -1 for any, or a data read). Fail fails with `error`; Short answers half the
  // bytes; Late answers after `lateMs` of the platform clock.
  struct Fault {
    enum class Kind { None, Fail, Short, Late } kind = Kind::None;
    enum class Call { Send, Reply, Read } call = Call::Read;
    int command = -1;
    int skip = 0;
    DWORD error = ERROR_GEN_FAILURE;
    uint32_t lateMs = 0;
  };

  devif::WindowsDeviceCalls calls() {
    devif::WindowsDeviceCalls calls;
    calls.interfacePaths = [this](const std::wstring& classGuid) {
      seenClass = classGuid;
      std::vector<std::wstring> paths{L"", kPath};
      if (twoScanners) paths.push_back(kSecondPath);
      return paths;
    };
    calls.open = [this](const std::wstring& path) -> void* {
      ++opens;
      std::wstring base;
      for (const std::wstring& listed : {kPath, kSecondPath}) {
        if (path.compare(0, listed.size(), listed) == 0 && (listed == kPath || twoScanners)) {
          base = listed;
        }
      }
      const auto refused = refuseAt.find(base);
      const DWORD refusal = refused != refuseAt.end() ? refused->second : refuseWith;
      if (refusal != ERROR_SUCCESS) {
        ++failedOpens;
        SetLastError(refusal);
        return INVALID_HANDLE_VALUE;
      }
      std::unique_ptr<devif::DeviceFile> file;
      if (!base.empty() && sim::z8::backend()) {
        file = sim::z8::backend()->openDevice(sim::z8::kInterfacePath +
                                              platform::win32::fromWide(path.substr(base.size())));
      }
      if (!file) {
        ++failedOpens;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      if (path.size() > base.size()) ++pipeOpens[base];
      void* handle = reinterpret_cast<void*>(nextHandle_ += 4);
      files_[handle] = Open{std::move(file), base};
      return handle;
    };
    calls.ioControl = [this](void* handle, uint32_t code, const void* in, uint32_t inLength,
                             void* out, uint32_t outLength, uint32_t& returned) {
      auto file = files_.find(handle);
      if (file == files_.end()) return false;
      ++controls[file->second.base];
      const bool send = code == ostrel::zt::kIoctlSendCommand;
      if (send && in && inLength > 0) lastCommand_ = static_cast<const uint8_t*>(in)[0];
      const Fault::Call call = send ? Fault::Call::Send : Fault::Call::Reply;
      const bool faulted = serveFault(call, lastCommand_);
      if (faulted && fault.kind == Fault::Kind::Fail) {
        SetLastError(fault.error);
        return false;
      }
      // A transfer the device refuses fails as the kernel fails it: ERROR_GEN_FAILURE.
      const bool ok =
          failedWith(file->second.file->ioControl(code, in, inLength, out, outLength, returned));
      if (ok && faulted && fault.kind == Fault::Kind::Short) returned /= 2;
      return ok;
    };
    calls.read = [this](void* handle, void* buffer, uint32_t length, uint32_t& got) {
      auto file = files_.find(handle);
      if (file == files_.end()) return false;
      ++reads;
      const bool faulted = serveFault(Fault::Call::Read, -1);
      if (faulted && fault.kind == Fault::Kind::Fail) {
        SetLastError(fault.error);
        return false;
      }
      const bool ok = failedWith(file->second.file->read(
          buffer, faulted && fault.kind == Fault::Kind::Short ? length / 2 : length, got));
      return ok;
    };
    calls.close = [this](void* handle) {
      ++closes;
      return files_.erase(handle) == 1;
    };
    return calls;
  }

  [[nodiscard]] size_t openHandles() const { return files_.size(); }
  static bool failedWith(bool ok) {
    if (!ok) SetLastError(ERROR_GEN_FAILURE);
    return ok;
  }

  std::wstring seenClass;
  bool twoScanners = false;
  // The system's answer to every open while set: another program holds the device
  // (ERROR_SHARING_VIOLATION), or this user may not open it (ERROR_ACCESS_DENIED); by path,
  // for that device alone.
  DWORD refuseWith = ERROR_SUCCESS;
  std::map<std::wstring, DWORD> refuseAt;
  int opens = 0;
  int closes = 0;
  int failedOpens = 0;
  int reads = 0;
  std::map<std::wstring, int> pipeOpens;  // by interface path
  std::map<std::wstring, int> controls;   // carried by the pipes of each interface path
  Fault fault;
  int faultsServed = 0;
  // The call right after the fault was the same call again (the same command, or a read).
  bool repeatedAfterFault = false;
  // Matching calls seen so far, for choosing a fault's `skip` from a run without one.
  std::map<std::pair<int, int>, int> seen;

 private:
  struct Open {
    std::unique_ptr<devif::DeviceFile> file;
    std::wstring base;
  };
  bool serveFault(Fault::Call call, int command) {
    const bool next = justFaulted_;
    justFaulted_ = false;
    if (next && call == faultedCall_ && command == faultedCommand_) repeatedAfterFault = true;
    const int count = seen[{static_cast<int>(call), command}]++;
    if (fault.kind == Fault::Kind::None || faultsServed > 0 || call != fault.call) return false;
    if (call != Fault::Call::Read && fault.command != -1 && command != fault.command) return false;
    if (count < fault.skip) return false;
    ++faultsServed;
    if (fault.kind == Fault::Kind::Late) platform::sleepMilliseconds(fault.lateMs);
    justFaulted_ = true;
    // A repeat of the exchange starts again at its command.
    faultedCall_ = call == Fault::Call::Reply ? Fault::Call::Send : call;
    faultedCommand_ = command;
    return true;
  }
  std::map<void*, Open> files_;
  uintptr_t nextHandle_ = 0x1000;
  int lastCommand_ = -1;
  bool justFaulted_ = false;
  Fault::Call faultedCall_ = Fault::Call::Read;
  int faultedCommand_ = -1;
};

class DeviceInterfaceStandIn : public ::testing::Test {
 protected:
  DeviceInterfaceStandIn() : backend_(driver_.calls()), only_(backend_) {
    sim::z8::VirtualZ8::instance().enable(7);
  }
  ~DeviceInterfaceStandIn() override {
    ostrel::OstrelLibrary::instance().tearDownGraph();
    sim::z8::VirtualZ8::instance().disable();
  }

  StandInDriver driver_;
  devif::WindowsDeviceInterfaceBackend backend_;
  OnlyBackend<DeviceInterfaceRegistry> only_;
};

TEST_F(DeviceInterfaceStandIn, EnumeratesOpensThePipeAndCarriesTheControls) {
  namespace zt = ostrel::zt;
  zt::DeviceIo io;
  std::vector<int> indices;
  ASSERT_EQ(io.EnumerateDevices(zt::kConnectionUsb, indices), 1);
  EXPECT_EQ(indices, std::vector<int>{1});
  EXPECT_EQ(driver_.seenClass, platform::win32::toWide(kInterfaceClass));
  EXPECT_EQ(io.storedDevicePath(1), platform::win32::fromWide(StandInDriver::kPath));
  // Enumeration opens the interface and closes it again.
  EXPECT_EQ(driver_.openHandles(), 0u);

  const zt::DeviceHandle handle = io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, 1, 0);
  ASSERT_NE(handle, zt::kInvalidHandle);
  EXPECT_EQ(driver_.openHandles(), 1u);
  std::vector<uint8_t> firmware(1024, 0x3C);
  uint32_t transferred = 0;
  EXPECT_EQ(io.transferFirmware(handle, zt::kConnectionUsb, firmware.data(),
                                static_cast<uint32_t>(firmware.size()), transferred),
            1);
  EXPECT_EQ(sim::z8::VirtualZ8::instance().controller().firmwareLog().size(), 1u);
  EXPECT_EQ(io.CloseDevice(handle, zt::kConnectionUsb), 1);
  EXPECT_EQ(driver_.openHandles(), 0u);
  EXPECT_EQ(driver_.opens, driver_.closes);
}

TEST_F(DeviceInterfaceStandIn, APipeThatWillNotOpenLeavesNoHandleBehind) {
  namespace zt = ostrel::zt;
  zt::DeviceIo io;
  // Every attempt finds the interface but not its pipe.
  sim::z8::VirtualZ8::instance().transferFaults().failPipeOpens = zt::kOpenAttempts;
  EXPECT_EQ(io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, 1, 0), zt::kInvalidHandle);
  EXPECT_EQ(driver_.failedOpens, zt::kOpenAttempts);
  EXPECT_EQ(driver_.opens - driver_.failedOpens, driver_.closes);
  EXPECT_EQ(driver_.openHandles(), 0u);
}

void installFirmware();

// A device the driver will not open for this user, or that another program holds, is told as
// such with its path, and not as a scanner that is missing; once free it opens as usual.
TEST_F(DeviceInterfaceStandIn, ARefusedOrHeldDeviceIsToldAsSuch) {
  installFirmware();
  struct Case {
    const char* name;
    DWORD error;
    int32_t problem;
    const char* told;
  };
  for (const Case& c :
       {Case{"access denied", ERROR_ACCESS_DENIED, OSTREL_PROBLEM_ACCESS_DENIED,
             "no permission to use the scanner"},
        Case{"held by another program", ERROR_SHARING_VIOLATION, OSTREL_PROBLEM_BUSY, "is busy"}}) {
    SCOPED_TRACE(c.name);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    driver_.refuseWith = c.error;
    EXPECT_EQ(IO_HasScanner(sim::z8::kModelName), 0);
    int32_t code = 0;
    const std::string told = problemText(code);
    EXPECT_EQ(code, c.problem) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_NE(told.find(platform::win32::fromWide(StandInDriver::kPath)), std::string::npos)
        << told;
    EXPECT_EQ(told.find("switched on"), std::string::npos) << told;
    EXPECT_TRUE(sim::z8::VirtualZ8::instance().controller().firmwareLog().empty());
  }
  driver_.refuseWith = ERROR_SUCCESS;
  EXPECT_EQ(IO_HasScanner(sim::z8::kModelName), 1);
  int32_t code = -1;
  (void)problemText(code);
  EXPECT_EQ(code, OSTREL_PROBLEM_NONE);
  EXPECT_EQ(sim::z8::VirtualZ8::instance().controller().firmwareLog().size(), 1u);
}

// The real system calls: the device is opened for one client only, and a read the other end
// never answers ends within its bound instead of blocking for ever. A file stands for the
// device node, a pipe whose server never writes for a driver that does not answer.
TEST(WindowsDeviceCalls, OpenIsExclusiveAndAnUnansweredReadEndsInItsBound) {
  const devif::WindowsDeviceCalls calls = devif::WindowsDeviceCalls::system();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "quen-devif-exclusive.bin";
  std::ofstream(file) << "device";
  void* first = calls.open(file.wstring());
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(calls.open(file.wstring()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  {
    // The backend tells the other client's hold from a device that is not there.
    devif::WindowsDeviceInterfaceBackend backend(calls);
    EXPECT_EQ(backend.openDevice(platform::win32::fromWide(file.wstring())), nullptr);
    EXPECT_EQ(devif::openFailureOf(backend.lastOpenError()), devif::OpenFailure::InUse);
    EXPECT_EQ(backend.openDevice(platform::win32::fromWide(file.wstring()) + ".none"), nullptr);
    EXPECT_EQ(devif::openFailureOf(backend.lastOpenError()), devif::OpenFailure::NotOpened);
  }
  EXPECT_TRUE(calls.close(first));
  void* again = calls.open(file.wstring());
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  if (again != INVALID_HANDLE_VALUE) calls.close(again);
  std::filesystem::remove(file);

  const std::wstring pipe = L"\\\\.\\pipe\\quen-devif-silent";
  HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  void* client = calls.open(pipe);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  uint8_t reply[64];
  uint32_t got = 99;
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(calls.read(client, reply, sizeof reply, got));
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_EQ(got, 0u);
  EXPECT_GE(elapsed + 50, devif::kDeviceIoTimeoutMs);
  EXPECT_LT(elapsed, devif::kDeviceIoTimeoutMs + 3000);
  calls.close(client);
  CloseHandle(server);
}

void installFirmware() {
  const std::string folder = platform::windowsDirectory() + "\\twain_32\\zt_z8";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "\\orrin.usb", std::ios::binary);
  for (int i = 0; i < 1000; ++i) out.put(static_cast<char>(i * 7 + 3));
}

// One run on the ZT Z8, which may fail: the page, and the problem told.
// Loads the firmware, calibrates (the card stays in: this scanner has no paper sensor) and
// scans a white page with a black strip, on a freshly powered device without calibration files,
// through the device the key names.
PageRun z8PageMayFail(const std::string& key) {
  auto& z8 = sim::z8::VirtualZ8::instance();
  z8.enable(7);
  std::error_code error;
  std::filesystem::remove(ostrel::ScanEngineZ8::darkFilePath(), error);
  std::filesystem::remove(ostrel::ScanEngineZ8::whiteFilePath(), error);
  installFirmware();
  PageRun run;
  bool ok = IO_HasScanner(key.c_str()) == 1;
  if (ok) {
    std::filesystem::create_directories(platform::windowsDirectory() + "\\twain_32\\ZTZ8");
    ok = ostrel::SettingsFile::forModel(ostrel::OstrelLibrary::instance().graph().model)
             .writeInt(ostrel::kSectionTest, ostrel::kKeyCalib, 1) &&
         IO_CalibrateScanner(0) == 1;
  }
  z8.setTarget([](uint32_t x, uint32_t) { return x < 110 ? 0.03 : 0.92; });
  quen::ScanParams params;
  params.scanMode = 1;
  params.resolution = 300;
  params.right = 150;
  params.bottom = 30;
  uint32_t width = 0, height = 0;
  ok = ok && IO_StartScan() == 1 && IO_GetPageDimension(&params, &width, &height) == 1 &&
       IO_StartScanPage(&params, &width, &height) == 1;
  if (ok) {
    run.page.assign(size_t(width) * height, 0xCD);
    ok = IO_GetImageBlock(run.page.data(), height, &params, width, height) == int32_t(height);
  }
  if (!ok) {
    run.told = problemText(run.problem);
    run.page.clear();
  }
  IO_EndScanPage();
  IO_EndScan();
  ostrel::OstrelLibrary::instance().tearDownGraph();
  run.whole = ok;
  return run;
}

// The same run, which must succeed. `onVirtualDevice` false: the device is a replayed trace,
// the virtual one sees nothing.
std::vector<uint8_t> z8CalibratedPage(bool onVirtualDevice = true) {
  const PageRun run = z8PageMayFail(sim::z8::kModelName);
  EXPECT_TRUE(run.whole) << run.told;
  if (onVirtualDevice) {
    const auto& log = sim::z8::VirtualZ8::instance().controller().firmwareLog();
    if (log.empty()) return {};
    EXPECT_EQ(log.at(0).image.size(), 1024u);
  }
  return run.page;
}

TEST(DeviceInterfacePages, ThroughTheWindowsBackendEqualTheVirtualDriversPage) {
  // The reference: the virtual scanner's own driver stand-in as the backend.
  const std::vector<uint8_t> reference = z8CalibratedPage();
  sim::z8::VirtualZ8::instance().disable();

  StandInDriver driver;
  devif::WindowsDeviceInterfaceBackend backend(driver.calls());
  std::vector<uint8_t> page;
  {
    OnlyBackend<DeviceInterfaceRegistry> only(backend);
    page = z8CalibratedPage();
  }
  sim::z8::VirtualZ8::instance().disable();
  ASSERT_FALSE(reference.empty());
  // Not a blank page: the strip and the white both came through the calibration.
  EXPECT_NE(std::count(reference.begin(), reference.end(), reference.front()),
            std::ptrdiff_t(reference.size()));
  EXPECT_TRUE(page == reference);
  // Every handle the library opened was closed again when the graph went.
  EXPECT_EQ(driver.openHandles(), 0u);
  EXPECT_EQ(driver.opens - driver.closes, driver.failedOpens);
}

// A page and two failures recorded on the device-interface path: the pipe that does not open
// at the first attempt and a command the device refuses carry the system's own error; the
// trace then replays, with no device, to the same page and the same failures.
TEST(DeviceInterfaceRecording, APageAndFailedCallsAreRecordedAndReplayed) {
  namespace zt = ostrel::zt;
  const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                      ("quen-z8-" + std::to_string(GetCurrentProcessId()) + ".rec");
  // A run of the device's calls after the page: the first pipe open fails, the second
  // opens; then one command is refused.
  const auto failingCalls = [] {
    zt::DeviceIo io;
    const zt::DeviceHandle handle = io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, 1, 0);
    EXPECT_NE(handle, zt::kInvalidHandle);
    uint8_t command[zt::kPacketSize] = {0x21};
    uint8_t reply[zt::kPacketSize] = {};
    uint32_t received = 7;
    EXPECT_EQ(io.sendTransaction(zt::kConnectionUsb, handle, command, 4, reply, 8, received), 0);
    EXPECT_EQ(received, 0u);
    io.CloseDevice(handle, zt::kConnectionUsb);
  };

  std::vector<uint8_t> recorded;
  {
    StandInDriver driver;
    devif::WindowsDeviceInterfaceBackend backend(driver.calls());
    OnlyBackend<DeviceInterfaceRegistry> only(backend);
    platform::setEnvironmentVariable("QUEN_RECORD", trace.string());
    recorded = z8CalibratedPage();
    sim::z8::VirtualZ8::instance().transferFaults().failPipeOpens = 1;
    sim::z8::VirtualZ8::instance().transferFaults().failCommandTransfers = 1;
    failingCalls();
    platform::unsetEnvironmentVariable("QUEN_RECORD");
    EXPECT_EQ(driver.openHandles(), 0u);
  }
  sim::z8::VirtualZ8::instance().disable();
  ASSERT_FALSE(recorded.empty());

  std::ifstream file(trace, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string header = text.substr(0, text.find('\n'));
  EXPECT_NE(header.find(std::string("\"model\":\"") + sim::z8::kModelName + "\""),
            std::string::npos)
      << header;
  const std::string pipe = platform::win32::fromWide(StandInDriver::kPath) + "\\PIPE00";
  std::string escapedPipe;
  for (const char c : pipe) escapedPipe += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& line : {
           // the enumeration with the interface that could not be queried
           std::string("\"ev\":\"if_enum\",\"class\":\"") + kInterfaceClass + "\",\"count\":2",
           "\"ev\":\"if_open\",\"path\":\"" + escapedPipe + "\",\"ok\":0,\"syserr\":2}",
           std::string("\"ev\":\"ioctl\",\"code\":\"228040\",\"inlen\":64,\"in\":\"2101"),
           std::string("\"ok\":0,\"syserr\":31}"),
           std::string("\"ev\":\"pipe_in\",\"len\":"),
           std::string("\"ev\":\"if_close\""),
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  ostrel::recording::ReplayBackend replay(trace.string());
  ASSERT_EQ(replay.loadError(), "");
  std::vector<uint8_t> replayed;
  {
    OnlyBackend<DeviceInterfaceRegistry> only(*replay.interfaceBackend());
    replayed = z8CalibratedPage(false);
    failingCalls();
  }
  sim::z8::VirtualZ8::instance().disable();
  EXPECT_EQ(replay.divergence(), "");
  EXPECT_EQ(replay.played(), replay.eventCount());
  EXPECT_TRUE(replayed == recorded);

  // A command where the recording has the firmware: the replay names the control that differs
  // and answers nothing more.
  const std::filesystem::path copy = trace.string() + ".copy";
  std::filesystem::copy_file(trace, copy, std::filesystem::copy_options::overwrite_existing);
  ostrel::recording::ReplayBackend other(copy.string());
  {
    OnlyBackend<DeviceInterfaceRegistry> only(*other.interfaceBackend());
    zt::DeviceIo io;
    std::vector<int> indices;
    EXPECT_EQ(io.EnumerateDevices(zt::kConnectionUsb, indices), 1);
    const zt::DeviceHandle handle = io.OpenDevice(zt::kConnectionUsb, zt::kPortBase, 1, 0);
    ASSERT_NE(handle, zt::kInvalidHandle);
    uint8_t command[zt::kPacketSize] = {0x21};
    uint32_t received = 0;
    EXPECT_EQ(io.sendTransaction(zt::kConnectionUsb, handle, command, 4, nullptr, 0, received), 0);
    EXPECT_EQ(io.sendTransaction(zt::kConnectionUsb, handle, command, 4, nullptr, 0, received), 0);
  }
  EXPECT_NE(other.divergence().find(" differs: expected ioctl "), std::string::npos)
      << other.divergence();
  EXPECT_NE(other.divergence().find(", got ioctl 228040 with 64 bytes 2101"), std::string::npos)
      << other.divergence();
  std::error_code error;
  std::filesystem::remove(copy, error);
  // The trace stays open for the process: its recorder carries on across loads of the library.
  std::filesystem::remove(trace, error);
}

// Two scanners of the driver: each is listed under its interface path; the one the key names is
// the only one opened and driven, the page as from a lone scanner; unnamed, the first that opens
// is taken; a refusal or a device that is not there is told with the name asked for.
TEST(DeviceInterfaceTwoScanners, TheNamedOneIsDrivenAndAFailureNamesIt) {
  const std::vector<uint8_t> reference = z8CalibratedPage();
  sim::z8::VirtualZ8::instance().disable();
  ASSERT_FALSE(reference.empty());
  const std::wstring firstPath = StandInDriver::kPath;
  const std::wstring secondPath = StandInDriver::kSecondPath;
  const std::string first = platform::win32::fromWide(firstPath);
  const std::string second = platform::win32::fromWide(secondPath);
  const std::string model = sim::z8::kModelName;
  {
    StandInDriver driver;
    driver.twoScanners = true;
    devif::WindowsDeviceInterfaceBackend backend(driver.calls());
    OnlyBackend<DeviceInterfaceRegistry> only(backend);
    sim::z8::VirtualZ8::instance().enable(7);
    std::vector<char> list(size_t(IO_ListDevices(nullptr, 0)));
    ASSERT_FALSE(list.empty());
    IO_ListDevices(list.data(), static_cast<int32_t>(list.size()));
    for (const std::string& name : {first, second}) {
      EXPECT_NE(std::string(list.data()).find("\t" + name + "\t" + model + "\n"), std::string::npos)
          << list.data();
    }

    const PageRun run = z8PageMayFail(model + "@" + second);
    EXPECT_TRUE(run.whole) << run.told;
    EXPECT_TRUE(run.page == reference);
    EXPECT_EQ(driver.pipeOpens[firstPath], 0);
    EXPECT_EQ(driver.controls[firstPath], 0);
    EXPECT_GT(driver.controls[secondPath], 0);
    EXPECT_EQ(driver.openHandles(), 0u);
  }

  struct Case {
    const char* what;
    std::wstring refusedPath;
    DWORD error;
    std::string key;
    std::wstring driven;  // empty: none opens
    int32_t problem;
    std::string told;
    std::string notTold;
  };
  std::wstring upperSecond = secondPath;
  CharUpperW(upperSecond.data());
  const std::string nowhere = "\\\\?\\usb#vid_3e17&pid_1a80#gone#{a7e7beb7}";
  const Case cases[] = {
      {"unnamed: the first", L"", ERROR_SUCCESS, model, firstPath, OSTREL_PROBLEM_NONE, "", ""},
      {"named, in another case", L"", ERROR_SUCCESS,
       model + "@" + platform::win32::fromWide(upperSecond), secondPath, OSTREL_PROBLEM_NONE, "",
       ""},
      {"unnamed, the first held: the second", firstPath, ERROR_SHARING_VIOLATION, model, secondPath,
       OSTREL_PROBLEM_NONE, "", ""},
      {"the named one held", secondPath, ERROR_SHARING_VIOLATION, model + "@" + second, L"",
       OSTREL_PROBLEM_BUSY, "(" + second + ") is busy", first},
      {"the named one refused", secondPath, ERROR_ACCESS_DENIED, model + "@" + second, L"",
       OSTREL_PROBLEM_ACCESS_DENIED, "no permission to use the scanner", first},
      {"the named one not there", L"", ERROR_SUCCESS, model + "@" + nowhere, L"",
       OSTREL_PROBLEM_NOT_FOUND, "(" + nowhere + ") connected", first},
  };
  installFirmware();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInDriver driver;
    driver.twoScanners = true;
    if (!c.refusedPath.empty()) driver.refuseAt[c.refusedPath] = c.error;
    devif::WindowsDeviceInterfaceBackend backend(driver.calls());
    OnlyBackend<DeviceInterfaceRegistry> only(backend);
    sim::z8::VirtualZ8::instance().enable(7);
    EXPECT_EQ(IO_HasScanner(c.key.c_str()), c.driven.empty() ? 0 : 1);
    int32_t code = -1;
    const std::string told = problemText(code);
    EXPECT_EQ(code, c.problem) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    if (!c.notTold.empty()) {
      EXPECT_EQ(told.find(c.notTold), std::string::npos) << told;
    }
    // Only the driven one's pipe was opened, and it alone is open.
    for (const std::wstring& path : {firstPath, secondPath}) {
      EXPECT_EQ(driver.pipeOpens[path], path == c.driven ? 1 : 0);
    }
    EXPECT_EQ(driver.openHandles(), c.driven.empty() ? 0u : 1u);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    EXPECT_EQ(driver.openHandles(), 0u);
  }
  sim::z8::VirtualZ8::instance().disable();
}

// One transient fault in a page on the device-interface path, each on a fresh device: a status
// query that stalls, gets no reply in time or a short one is asked once more and the page comes
// out as without the fault; a reply or an image read that comes late within its bound is
// waited for; a command that acts on the device and an image read are never repeated, and
// their failure ends the page saying what happened and naming the device.
TEST(DeviceInterfaceTransientFaults, AreAskedAgainWhereTheProtocolAllowsOrNamed) {
  using Fault = StandInDriver::Fault;
  using Kind = Fault::Kind;
  using Call = Fault::Call;
  namespace zt = ostrel::zt;
  struct Case {
    const char* what;
    Fault fault;
    const char* failure;  // nullptr: the page as without the fault
    int32_t problem = OSTREL_PROBLEM_TRANSFER;
  };
  const int ready = zt::kCmdReadyQuery;
  const Case cases[] = {
      {"none", {}, nullptr},
      {"a ready query stalls", {Kind::Fail, Call::Send, ready}, nullptr},
      {"a ready query's reply gets no answer in time",
       {Kind::Fail, Call::Reply, ready, 0, ERROR_TIMEOUT},
       nullptr},
      {"a ready query's reply comes back short", {Kind::Short, Call::Reply, ready}, nullptr},
      {"a ready query's reply comes 3.5 s late",
       {Kind::Late, Call::Reply, ready, 0, 0, 3500},
       nullptr},
      {"the image read comes 3.5 s late", {Kind::Late, Call::Read, -1, 0, 0, 3500}, nullptr},
      {"the scan window is refused", {Kind::Fail, Call::Send, zt::kCmdSetScanWindow}, "stalled"},
      {"the scan start's reply gets no answer in time",
       {Kind::Fail, Call::Reply, zt::kCmdSetStartScan, 0, ERROR_TIMEOUT},
       "did not answer in time"},
      {"the scan start's reply comes back short",
       {Kind::Short, Call::Reply, zt::kCmdSetStartScan},
       "short reply"},
      {"the image read stalls", {Kind::Fail, Call::Read}, "stalled"},
      {"the image read comes back short", {Kind::Short, Call::Read}, "short reply"},
      {"the image read gets no answer in time",
       {Kind::Fail, Call::Read, -1, 0, ERROR_TIMEOUT},
       "did not answer in time"},
      {"the device is unplugged in the page",
       {Kind::Fail, Call::Read, -1, 0, ERROR_DEVICE_NOT_CONNECTED},
       "went away",
       OSTREL_PROBLEM_GONE},
  };
  platform::setVirtualClock(true);
  installFirmware();
  const std::string device = platform::win32::fromWide(StandInDriver::kPath);
  std::vector<uint8_t> reference;
  std::map<std::pair<int, int>, int> cleanRun;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInDriver driver;
    // The fault meets the last such call of a run without faults: the page's.
    Fault fault = c.fault;
    if (fault.kind != Kind::None) {
      const int calls =
          cleanRun[{static_cast<int>(fault.call), fault.call == Call::Read ? -1 : fault.command}];
      ASSERT_GT(calls, 0);
      fault.skip = calls - 1;
    }
    driver.fault = fault;
    devif::WindowsDeviceInterfaceBackend backend(driver.calls());
    OnlyBackend<DeviceInterfaceRegistry> only(backend);
    const PageRun run = z8PageMayFail(sim::z8::kModelName);
    if (fault.kind == Kind::None) cleanRun = driver.seen;
    EXPECT_EQ(driver.faultsServed, fault.kind == Kind::None ? 0 : 1);
    expectPageOrTheFault(run, c.failure, c.problem, device, "switched on", reference);
    // Asked again: only a query that failed; an image read or another command never.
    const bool query = fault.call != Call::Read && fault.command == ready;
    if (fault.kind == Kind::Fail || fault.kind == Kind::Short) {
      EXPECT_EQ(driver.repeatedAfterFault, query);
    }
    EXPECT_EQ(driver.openHandles(), 0u);
  }
  platform::setVirtualClock(false);
  sim::z8::VirtualZ8::instance().disable();
}

}  // namespace
