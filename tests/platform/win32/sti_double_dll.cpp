// The COM still-image double as a stand-in for the system's sti.dll, so that the shipped tools
// and libraries can be run unchanged against it: copied as sti.dll beside quenscan.exe and
// loaded in place of Wine's own (WINEDLLOVERRIDES="sti=n"), it lists one scanner of the model
// QUEN_STI_DOUBLE_MODEL (default "QuenScan M3", seed 1) with the sheet QUEN_STI_DOUBLE_SHEET
// ("calibration-card" or "chart") in its feeder. Each process starts from power-on, as the
// virtual scanner does.
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/sheet.h"
#include "sim/virtual_scanner.h"
#include "tests/platform/win32/sti_double.h"

namespace {

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

sti_double::Service* service() {
  // Lives until the process ends: the library may release its objects during shutdown.
  static sti_double::Service* const instance = [] {
    const std::string model = environment("QUEN_STI_DOUBLE_MODEL", "QuenScan M3");
    if (!sim::findModel(model)) return static_cast<sti_double::Service*>(nullptr);
    auto* created = new sti_double::Service(model, sim::kDefaultSeed);
    const std::string sheet = environment("QUEN_STI_DOUBLE_SHEET", "none");
    if (sheet == "calibration-card") {
      created->controller().insertSheet(
          std::make_shared<const sim::Sheet>(sim::Sheet::calibrationCard()));
    } else if (sheet == "chart") {
      created->controller().insertSheet(
          std::make_shared<const sim::Sheet>(sim::Sheet::colourChart()));
    }
    return created;
  }();
  return instance;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    StiCreateInstanceW(HINSTANCE, DWORD, IStillImageW** stillImage, LPUNKNOWN outer) {
  if (!stillImage) return E_POINTER;
  *stillImage = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  sti_double::Service* stillImageDouble = service();
  if (!stillImageDouble) return E_FAIL;
  return stillImageDouble->create(stillImage);
}
