// The built shared library exports exactly the flat interface and the three placeholders.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace api_test {
namespace {

// Holds the library's export list and checks it from two sides: one test compares it with the
// symbol names nm prints, the other loads the library and looks up each name, then calls a few.
// Both tests read this one set and the same library path, so an export added or removed has to be
// changed here too. Names are compared as the linker sees them, hence the mangled forms for the
// class.
const std::set<std::string> kExports = {
    "IO_HasScanner",
    "IO_M9Scanner",
    "IO_HardwareCheck",
    "IO_GetVidPid",
    "IO_ListDevices",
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

// Names of the defined dynamic symbols of a shared library, from the system's nm.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  // The path goes in single quotes so that blanks in it do not split the argument. Error output is
  // dropped and the exit status is not looked at, so a failed nm shows up only as an empty set.
  const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line such as "0000000000001130 T IO_Scan" yields IO_Scan. A line with fewer than three
    // fields adds nothing.
    if (fields >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST(ExportedSymbolsTest, TheLibraryExportsExactlyTheInterface) {
  const std::set<std::string> found = definedDynamicSymbols(OSTREL_LIBRARY_PATH);
  // Stops here on an empty set; the comparison below would otherwise list every export as missing
  // and hide that nm failed.
  ASSERT_FALSE(found.empty()) << "nm could not read " << OSTREL_LIBRARY_PATH;
  EXPECT_EQ(found, kExports);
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
