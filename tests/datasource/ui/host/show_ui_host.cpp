// A Linux TWAIN host that asks for the source's user interface: it loads the stand-in source
// manager privately, opens the source, enables it with ShowUI, and takes one page by native
// transfer once the source says it is ready. The panel's modal loop runs inside the enable call.
//
// Usage: dunmere_show_ui_host MANAGER SOURCE OUTPUT.bmp
// Exit codes: 0 the page is written; 5 the user cancelled; 1 anything else.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/twain.h"
#include "platform/clock.h"
#include "tests/datasource/standin/standin_manager.h"

using namespace twain;

namespace {

using DsmEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16,
                               TW_MEMREF);

std::vector<TW_UINT16> notices;

TW_UINT16 onNotice(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  if (dat != DAT_NULL) return TWRC_FAILURE;
  notices.push_back(msg);
  return TWRC_SUCCESS;
}

int failWith(const char* what) {
  std::fprintf(stderr, "show_ui_host: %s\n", what);
  return 1;
}

// The native transfer's DIB as a BMP file.
bool writeBitmap(const char* path, const uint8_t* dib) {
  uint32_t headerSize = 0, colours = 0, imageSize = 0;
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  std::memcpy(&headerSize, dib, 4);
  std::memcpy(&width, dib + 4, 4);
  std::memcpy(&height, dib + 8, 4);
  std::memcpy(&bits, dib + 14, 2);
  std::memcpy(&imageSize, dib + 20, 4);
  std::memcpy(&colours, dib + 32, 4);
  if (width <= 0 || height == 0 || bits == 0) return false;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const uint32_t rowBytes = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  const uint32_t pixels = rowBytes * static_cast<uint32_t>(height < 0 ? -height : height);
  const uint32_t dibSize = headerSize + colours * 4 + pixels;
  uint8_t fileHeader[14] = {'B', 'M'};
  const uint32_t fileSize = 14 + dibSize, offset = 14 + headerSize + colours * 4;
  std::memcpy(fileHeader + 2, &fileSize, 4);
  std::memcpy(fileHeader + 10, &offset, 4);
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(fileHeader, 1, sizeof fileHeader, file) == sizeof fileHeader &&
                       std::fwrite(dib, 1, dibSize, file) == dibSize;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return failWith("usage: dunmere_show_ui_host MANAGER SOURCE OUTPUT.bmp");
  void* library = ::dlopen(argv[1], RTLD_NOW);
  if (!library) return failWith(::dlerror());
  const auto entry = reinterpret_cast<DsmEntry>(::dlsym(library, "DSM_Entry"));
  const auto configure = reinterpret_cast<StandinManagerConfigureFunction>(
      ::dlsym(library, "StandinManager_Configure"));
  if (!entry || !configure) return failWith("not the stand-in manager");
  configure(argv[2], 0);

  TW_IDENTITY app{};
  std::strcpy(app.ProductName, "Show UI Host");
  app.ProtocolMajor = 2;
  app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, "QuenScan M3");
  auto call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry(&app, &source, dg, dat, msg, data);
  };
  standin::CallbackRegistration registration{onNotice};
  if (entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS ||
      entry(&app, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &registration) !=
          TWRC_SUCCESS ||
      entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS)
    return failWith("the source did not open");

  TW_USERINTERFACE ui{1, 0, nullptr};
  if (call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
    return failWith("the source refused the enable");
  // The panel ran inside the enable; its outcome is a notice, given now or very soon.
  for (int wait = 0; notices.empty() && wait < 100; ++wait) platform::sleepMilliseconds(50);
  int rc = 1;
  if (notices == std::vector<TW_UINT16>{MSG_XFERREADY}) {
    TW_HANDLE bitmap = nullptr;
    if (call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap) == TWRC_XFERDONE && bitmap) {
      rc = writeBitmap(argv[3], static_cast<const uint8_t*>(bitmap)) ? 0 : 1;
      std::free(bitmap);
    }
    TW_PENDINGXFERS pending{};
    call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  } else if (notices == std::vector<TW_UINT16>{MSG_CLOSEDSREQ}) {
    rc = 5;
  } else {
    std::fprintf(stderr, "show_ui_host: %zu notices, the first %u\n", notices.size(),
                 notices.empty() ? 0u : notices.front());
  }
  call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
  ::dlclose(library);
  return rc;
}
