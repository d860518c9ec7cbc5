// Measures the peak memory of one 600 dpi colour page through each transfer, progress on, with
// the stand-in I/O library: prints the growth of the peak resident size over the state just
// before the transfer. QUEN_SYSTEM_ROOT, when set, is used as it is. Usage: dunmere_peak_memory
// native|file|memory <stand-in library>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/twain/ds_entry.h"
#include "datasource/twain/source_app.h"
#include "platform/global_memory.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/windows.h"

namespace {
long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace twain;
  if (argc != 3) return 2;
  const std::string mechanism = argv[1];
  char folder[] = "/tmp/quen-peak-XXXXXX";
  if (!::mkdtemp(folder)) return 3;
  // A root given from outside (with calibration data, say) is kept.
  ::setenv("QUEN_SYSTEM_ROOT", (std::string(folder) + "/c").c_str(), 0);
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  if (::chdir(folder) != 0) return 3;
  platform::createDirectories(platform::windowsDirectory());
  platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", argv[2]);
  platform::writeProfileString("Ostrel.INI", "Untitle_SET", "resolution", "600");

  TW_IDENTITY host{};
  std::strcpy(host.ProductName, "Peak");
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, "QuenScan M3");
  if (DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return 4;
  // No source manager here: the notices go to a window of this host.
  TW_USERINTERFACE ui{0, 0, platform::createMessageWindow("Host", nullptr)};
  DS_Entry(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  TW_IMAGEINFO info{};
  DS_Entry(&host, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);

  std::vector<uint8_t> strip;
  if (mechanism == "memory") strip.assign(2'000'000, 0);  // the host's buffer, before the baseline
  const long before = peakKilobytes();
  TW_UINT16 rc = TWRC_FAILURE;
  if (mechanism == "native") {
    TW_HANDLE handle = nullptr;
    rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    platform::globalFree(handle);
  } else if (mechanism == "file") {
    rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  } else {
    do {
      TW_IMAGEMEMXFER transfer{};
      transfer.Memory = {0x9, static_cast<TW_UINT32>(strip.size()), strip.data()};
      rc = DS_Entry(&host, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer);
    } while (rc == TWRC_SUCCESS);
  }
  const long after = peakKilobytes();
  const long long pageBytes = static_cast<long long>(info.ImageWidth) * 3 * info.ImageLength;
  std::printf("%s: page %dx%d (%lld KiB), result %u, peak %ld KiB, growth %ld KiB\n",
              mechanism.c_str(), info.ImageWidth, info.ImageLength, pageBytes / 1024, rc, after,
              after - before);
  DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  std::string cleanup = std::string("rm -rf ") + folder;
  return std::system(cleanup.c_str()) == 0 ? 0 : 5;
}
