// Initialisation and device refresh of the Information page.
#include "datasource/ui/info_page.h"

#include <cstdio>
#include <ctime>

#include "datasource/scan/io_library.h"
#include "datasource/ui/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace dunmere {

InfoPage::InfoPage(UiContext& context, SheetCommands& sheet)
    : DialogModel(kTemplateInfo), context_(context), sheet_(sheet) {}

void InfoPage::initialise() {
  const int language = context_.languageId();
  const int rows[][2] = {{1105, 29}, {1106, 30}, {1049, 31}, {1108, 32}, {1135, 33}};
  for (const auto& r : rows) control(r[0]).text = TextTable::text(r[1], language);
  const ControlTemplate* frame = dialogTemplate().find(1124);
  const ControlTemplate* picture = dialogTemplate().find(1123);
  if (frame && picture) {
    pictureX_ = frame->x + (frame->width / 2 - picture->width) / 2;
    pictureY_ = frame->y + (frame->height - picture->height) / 2;
  }
}

std::string InfoPage::libraryPath() const {
  // Installed beside the data source rather than in the system folder, the library the source
  // loaded is the one to describe.
  const std::string installed = platform::joinPath(platform::systemDirectory(), "Ostrel.dll");
  if (platform::fileExists(installed) || !context_.io.loaded()) return installed;
  return context_.io.path();
}

void InfoPage::onActivate() {
  context_.services.setWaitCursor(true);
  IoLibrary::HardwareFacts facts;
  const int ok = context_.io.hardwareCheck(&facts);
  context_.services.setWaitCursor(false);
  if (ok == 0) {
    control(1030).text = "N/A";
    control(1031).text = "??.??";
    control(1032).text = "N/A";
    control(1033).text = "0x???";
    return;
  }
  // The library writes only what it knows; the rest keeps the values the buffers start with.
  if (facts.modelName.empty()) facts.modelName = "Unknown";
  if (facts.interfaceType.empty()) facts.interfaceType = "Unknown";
  if (facts.versionMajor.empty()) facts.versionMajor = "3";
  if (facts.versionMinor.empty()) facts.versionMinor = "00";
  control(1030).text = "Unknown";
  control(1031).text = facts.versionMajor + "." + facts.versionMinor;
  control(1032).text = facts.interfaceType;
  char text[64];
  if (facts.values[0] > 0)
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(facts.values[0]));
  else
    std::snprintf(text, sizeof text, "---");
  control(1033).text = text;
  control(1149).text = facts.modelName;

  // A library file without a version or a date leaves the template texts.
  const std::string path = libraryPath();
  const platform::FileVersion version = platform::fileVersion(path);
  if (version.present) {
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.major & 0xFF, version.minor & 0xFF,
                  version.build & 0xFF, version.revision & 0xFF);
    control(1145).text = text;
  }
  const int64_t modified = platform::modificationTime(path);
  if (modified >= 0) {
    const std::time_t seconds = static_cast<std::time_t>(modified);
    if (const std::tm* local = std::localtime(&seconds)) {
      std::snprintf(text, sizeof text, "%d-%d-%d", local->tm_year + 1900, local->tm_mon + 1,
                    local->tm_mday);
      control(1151).text = text;
    }
  }
}

}  // namespace dunmere
