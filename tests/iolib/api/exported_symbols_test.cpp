// The built shared library exports exactly the flat interface and the three placeholders, and
// carries no simulator code: the virtual scanner is a module of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace api_test {
namespace {

const std::set<std::string> kExports = {
    "IO_HasScanner",
    "IO_M9Scanner",
    "IO_HardwareCheck",
    "IO_GetVidPid",
    "IO_ListDevices",
    "IO_ListModels",
    "IO_GetDeviceProblem",
    "IO_SetMessageBoxLog",
    "IO_IsCapableOf",
    "IO_IsADFAttached",
    "IO_IsTransA5Attached",
    "IO_IsTransA4Attached",
    "IO_IsSlideAttached",
    "IO_GetPaperNames",
    "IO_GetFilterNames",
    "IO_GetPreviewResolution",
    "IO_ResolutionInfo",
    "IO_GetDriverName",
    "IO_IsCalibrationNeeded",
    "IO_CalibrateScanner",
    "IO_FindFirstLine",
    "IO_AdjustChannelValue",
    "IO_StartScan",
    "IO_GetPageDimension",
    "IO_StartScanPage",
    "IO_GetImageBlock",
    "IO_EndScanPage",
    "IO_EndScan",
    "IO_Scan",
    "IO_Scan_New",
    "IO_AbortScan",
    "SetFunc",
    "IO_GetHalftonePattern",
    "IO_GetPatternData",
    "IO_IsPaperOn",
    "IO_IsButtonOn",
    "IO_FeedPage",
    "IO_FeedBack",
    "IO_FeedOn",
    "IO_FeedOn_S",
    "IO_Step",
    "IO_SetLED",
    "IO_Clean",
    "IO_Beep",
    "IO_ResetHardware",
    "IO_ProcessPaperJam",
    "fnQuenUSBDll",
    "nQuenUSBDll",
    // The placeholder class: its constructor (both ABI variants) and its assignment.
    "_ZN11CQuenUSBDllC1Ev",
    "_ZN11CQuenUSBDllC2Ev",
    "_ZN11CQuenUSBDllaSERKS_",
};

// Names of the defined symbols of a shared library, from the system's nm: the dynamic ones, or
// (demangled) every one of its symbol table.
std::set<std::string> definedSymbols(const std::string& library, const char* options) {
  std::set<std::string> names;
  const std::string command =
      std::string("nm ") + options + " --defined-only '" + library + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type && std::getline(fields >> std::ws, name)) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST(ExportedSymbolsTest, TheLibraryExportsExactlyTheInterface) {
  const std::set<std::string> found = definedSymbols(OSTREL_LIBRARY_PATH, "-D");
  ASSERT_FALSE(found.empty()) << "nm could not read " << OSTREL_LIBRARY_PATH;
  EXPECT_EQ(found, kExports);
  EXPECT_EQ(definedSymbols(OSTREL_VIRTUAL_PATH, "-D"), std::set<std::string>{"OstrelVirtual_Open"});
}

TEST(ExportedSymbolsTest, TheLibraryCarriesNoSimulatorCode) {
  const std::set<std::string> library = definedSymbols(OSTREL_LIBRARY_PATH, "-C");
  const std::set<std::string> module = definedSymbols(OSTREL_VIRTUAL_PATH, "-C");
  auto simulatorSymbols = [](const std::set<std::string>& names) {
    std::set<std::string> found;
    for (const std::string& name : names)
      if (name.find("sim::") != std::string::npos) found.insert(name);
    return found;
  };
  // The same question finds the simulator where it is, so an empty answer means something.
  ASSERT_FALSE(simulatorSymbols(module).empty()) << "nm could not read " << OSTREL_VIRTUAL_PATH;
  EXPECT_EQ(simulatorSymbols(library), std::set<std::string>{});
}

// Asked for the virtual scanner, a library without the module beside it says what is missing,
// and still answers.
TEST(ExportedSymbolsTest, AMissingModuleIsNamed) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(testing::TempDir()) / "ostrel-without-module";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy = folder / "libOstrel.so";
  fs::copy_file(OSTREL_LIBRARY_PATH, copy);
  ::setenv("QUEN_VIRTUAL_SCANNER", "QuenScan M3", 1);
  void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using HasScanner = int (*)(const char*);
  auto hasScanner = reinterpret_cast<HasScanner>(::dlsym(library, "IO_HasScanner"));
  ASSERT_NE(hasScanner, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hasScanner("QuenScan M3"), 0);
  const std::string message = testing::internal::GetCapturedStderr();
  ::dlclose(library);
  ::unsetenv("QUEN_VIRTUAL_SCANNER");
  fs::remove_all(folder);
  EXPECT_NE(message.find("virtual scanner"), std::string::npos) << message;
  EXPECT_NE(message.find((folder / "libOstrelVirtual.so").string()), std::string::npos) << message;
}

TEST(ExportedSymbolsTest, EveryExportResolvesByName) {
  void* library = ::dlopen(OSTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW binds all function references at load time, so an unresolved one fails here and not
  // at a later call.
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const std::string& name : kExports)
    EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
  using Fn = int (*)();
  auto fn = reinterpret_cast<Fn>(::dlsym(library, "fnQuenUSBDll"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  // A freshly loaded library has no graph: an unknown key builds nothing, queries fail.
  using HasScanner = int (*)(const char*);
  auto hasScanner = reinterpret_cast<HasScanner>(::dlsym(library, "IO_HasScanner"));
  ASSERT_NE(hasScanner, nullptr);
  EXPECT_EQ(hasScanner("no such model"), 0);
  using GetVidPid = int (*)(unsigned*, unsigned*);
  auto getVidPid = reinterpret_cast<GetVidPid>(::dlsym(library, "IO_GetVidPid"));
  // Preset to 1 so that a stray write of 0 by the failing query would show.
  unsigned vendor = 1, product = 1;
  EXPECT_EQ(getVidPid(&vendor, &product), 0);
  EXPECT_EQ(vendor, 1u);
  ::dlclose(library);
}

}  // namespace
}  // namespace api_test
