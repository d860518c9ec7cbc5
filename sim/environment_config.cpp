// Enabling the virtual scanner from the environment or a small settings file, so that programs
// that know nothing of it (the demo, the data source under a host) find it like hardware.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/virtual_scanner.h"

namespace sim {
namespace {

// Collects the settings as text, then applies them to the scanner. The file is read first and the
// environment second, so a variable overrides the file's value. Without a model nothing is
// enabled; otherwise enable() comes first, followed by the timing mode and the sheets. The section
// name here must stay lower case, because it is compared with lowered text.
constexpr const char* kSection = "virtualscanner";

struct Settings {
  std::string model;
  std::string sheet;
  std::string seed;
  std::string realTime;
  std::string fault;
};

std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Keys Model, Sheet, Seed and RealTime of section [VirtualScanner]; other lines are ignored.
void readSettingsFile(const std::string& path, Settings& settings) {
  std::ifstream file(path);
  std::string line;
  bool inSection = false;
  while (std::getline(file, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // Any other header, or one without its closing bracket, ends the section. Testing the
      // bracket first also keeps a lone "[" away from the size - 2 subtraction, which would wrap.
      inSection = line.back() == ']' && lower(trim(line.substr(1, line.size() - 2))) == kSection;
      continue;
    }
    // Splits at the first equals sign, so a value may itself contain one.
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    const std::string key = lower(trim(line.substr(0, equals)));
    const std::string value = trim(line.substr(equals + 1));
    if (key == "model")
      settings.model = value;
    else if (key == "sheet")
      settings.sheet = value;
    else if (key == "seed")
      settings.seed = value;
    else if (key == "realtime")
      settings.realTime = value;
  }
}

void takeEnvironment(const char* name, std::string& value) {
  // An empty variable counts as unset and keeps the file's value; to drop a sheet named in the
  // file, the variable must say "none".
  if (const char* text = std::getenv(name); text && *text) value = text;
}

std::optional<Sheet> namedSheet(const std::string& name) {
  const std::string key = lower(name);
  if (key == "calibration-card") return Sheet::calibrationCard();
  if (key == "sample-card" || key == "business-card") return Sheet::sampleCard();
  if (key == "id-card") return Sheet::idCard();
  if (key == "photo") return Sheet::photo();
  if (key == "chart") return Sheet::colourChart();
  if (key == "cleaning") return Sheet::cleaningSheet();
  if (key == "none" || key.empty()) return std::nullopt;
  return Sheet::fromImageFile(name);
}

// A name may carry where the sheet lies: "id-card@0.4:-2.5" (offset inches, angle degrees).
std::optional<Sheet> sheetByName(const std::string& text) {
  std::string name;
  SheetPlacement placement;
  const bool placed = parseSheetPlacement(text, name, placement);
  std::optional<Sheet> sheet = namedSheet(name);
  if (!sheet && placed)
    sheet = namedSheet(text);  // a file name with an '@' of its own
  else if (sheet && placed)
    sheet = sheet->placed(placement);
  return sheet;
}

}  // namespace

// "jam@LINE" (the sheet stops once the capture has produced that line) or "second-sheet@LINE"
// (a copy of the sheet is put at the entry then), for sessions of programs that cannot
// schedule faults themselves.
void VirtualScanner::scheduleNamedFault(const std::string& text) {
  const std::size_t at = text.find('@');
  if (at == std::string::npos) return;
  char* end = nullptr;
  const unsigned long long line = std::strtoull(text.c_str() + at + 1, &end, 10);
  if (!end || *end != '\0' || end == text.c_str() + at + 1) return;
  const std::string kind = lower(trim(text.substr(0, at)));
  if (kind == "jam") scheduleFault(Fault(FaultKind::PaperJamAtLine, line));
  if (kind == "second-sheet") scheduleFault(Fault(FaultKind::SecondSheetAtLine, line));
}

bool VirtualScanner::configureFromEnvironment() {
  Settings settings;
  if (const char* config = std::getenv("QUEN_VIRTUAL_CONFIG"); config && *config)
    readSettingsFile(config, settings);
  takeEnvironment("QUEN_VIRTUAL_SCANNER", settings.model);
  takeEnvironment("QUEN_VIRTUAL_SHEET", settings.sheet);
  takeEnvironment("QUEN_VIRTUAL_SEED", settings.seed);
  takeEnvironment("QUEN_VIRTUAL_REALTIME", settings.realTime);
  takeEnvironment("QUEN_VIRTUAL_FAULT", settings.fault);
  if (settings.model.empty()) return false;
  uint64_t seed = kDefaultSeed;
  if (!settings.seed.empty()) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(settings.seed.c_str(), &end, 10);
    if (end && *end == '\0') seed = parsed;
  }
  if (!enable(settings.model, seed)) return false;
  setRealTime(settings.realTime == "1" || lower(settings.realTime) == "true");
  scheduleNamedFault(settings.fault);
  if (settings.sheet.find(',') == std::string::npos) {
    if (std::optional<Sheet> sheet = sheetByName(settings.sheet)) insertSheet(std::move(*sheet));
    return true;
  }
  // A batch: every named sheet on the tray, fed one after the other.
  std::size_t start = 0;
  while (start <= settings.sheet.size()) {
    std::size_t comma = settings.sheet.find(',', start);
    if (comma == std::string::npos) comma = settings.sheet.size();
    if (std::optional<Sheet> sheet = sheetByName(trim(settings.sheet.substr(start, comma - start))))
      stackSheet(std::move(*sheet));
    start = comma + 1;
  }
  return true;
}

}  // namespace sim
