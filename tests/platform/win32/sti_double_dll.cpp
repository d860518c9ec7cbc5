// The COM still-image double as a stand-in for the system's sti.dll, so that the shipped tools
// and libraries can be run unchanged against it: copied as sti.dll beside quenscan.exe and
// loaded in place of Wine's own (WINEDLLOVERRIDES="sti=n"), it lists one scanner of the model
// QUEN_STI_DOUBLE_MODEL (default "QuenScan M3", seed 1) with the sheet QUEN_STI_DOUBLE_SHEET
// ("calibration-card" or "chart") in its feeder. Each process starts from power-on, as the
// virtual scanner does. The script comes from the environment too:
//   QUEN_STI_DOUBLE_DEVICES=2         a second scanner of the model (the sheet in both feeders)
//   QUEN_STI_DOUBLE_CREATE=H1[,H2]    CreateDevice's answer per device, in hex (0: made)
//   QUEN_STI_DOUBLE_CREATE_AFTER=N    ... from the process's N+1st CreateDevice on
//   QUEN_STI_DOUBLE_LOCKED=H          another client holds the lock: LockDevice answers H (hex)
//   QUEN_STI_DOUBLE_FAULT=KIND:PORT:AFTER[:MS]   one read fault: KIND fail, short or late, PORT
//                                     image or status, after AFTER image reads, late by MS
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sheet.h"
#include "sim/virtual_scanner.h"
#include "tests/platform/win32/sti_double.h"

namespace {

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::vector<std::string> fields(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

void scriptFromEnvironment(sti_double::Script& script) {
  for (const std::string& answer : fields(environment("QUEN_STI_DOUBLE_CREATE", ""), ',')) {
    script.createResults.push_back(static_cast<HRESULT>(std::stoul(answer, nullptr, 16)));
  }
  script.createsGranted = std::stoi(environment("QUEN_STI_DOUBLE_CREATE_AFTER", "0"));
  script.lockedElsewhere =
      static_cast<HRESULT>(std::stoul(environment("QUEN_STI_DOUBLE_LOCKED", "0"), nullptr, 16));
  const std::vector<std::string> fault = fields(environment("QUEN_STI_DOUBLE_FAULT", ""), ':');
  if (fault.size() >= 3) {
    using Kind = sti_double::ReadFault::Kind;
    sti_double::ReadFault& read = script.readFault;
    read.kind = fault[0] == "fail"    ? Kind::Fail
                : fault[0] == "short" ? Kind::Short
                : fault[0] == "late"  ? Kind::Late
                                      : Kind::None;
    read.imagePort = fault[1] == "image";
    read.afterImageReads = std::stoi(fault[2]);
    read.lateMs = fault.size() > 3 ? static_cast<uint32_t>(std::stoul(fault[3])) : 0;
  }
}

sti_double::Service* service() {
  // Lives until the process ends: the library may release its objects during shutdown.
  static sti_double::Service* const instance = [] {
    const std::string model = environment("QUEN_STI_DOUBLE_MODEL", "QuenScan M3");
    if (!sim::findModel(model)) return static_cast<sti_double::Service*>(nullptr);
    auto* created = new sti_double::Service(model, sim::kDefaultSeed);
    const size_t devices = environment("QUEN_STI_DOUBLE_DEVICES", "1") == "2" ? 2 : 1;
    if (devices == 2) created->addSecondDevice();
    const std::string sheet = environment("QUEN_STI_DOUBLE_SHEET", "none");
    for (size_t device = 0; device < devices; ++device) {
      if (sheet == "calibration-card") {
        created->controller(device).insertSheet(
            std::make_shared<const sim::Sheet>(sim::Sheet::calibrationCard()));
      } else if (sheet == "chart") {
        created->controller(device).insertSheet(
            std::make_shared<const sim::Sheet>(sim::Sheet::colourChart()));
      }
    }
    scriptFromEnvironment(created->script());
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
