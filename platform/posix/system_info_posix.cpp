// System facts on POSIX: the language identifier from the locale settings and the version our
// build stamps into a binary.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/system_info.h"

namespace platform {
namespace {

// Derives a language identifier from the environment and reads a four-part version number out of a
// file's bytes. For the language, a numeric override is tried first, then the locale variables,
// whose text is reduced to language and country and looked up in a fixed table; US English is the
// fallback. The version search scans the whole file for a text marker and accepts the first one
// followed by four dotted numbers.
constexpr uint16_t kEnglishUnitedStates = 0x0409;

struct LocaleLanguage {
  const char* locale;  // "ll" or "ll_CC"; the longer, more specific entry comes first
  uint16_t languageId;
};
// Lookup stops at the first match, and an entry without a country matches its language with any
// country. Were "zh" placed before "zh_TW", Taiwan would get 0x0804 instead of 0x0404.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_CN", 0x0804},
    {"zh", 0x0804},    {"ja", 0x0411},    {"ko", 0x0412},    {"en_GB", 0x0809}, {"en_AU", 0x0C09},
    {"en_CA", 0x1009}, {"en", 0x0409},    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de", 0x0407},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"it_CH", 0x0810},
    {"it", 0x0410},    {"es_MX", 0x080A}, {"es", 0x0C0A},    {"pt_BR", 0x0416}, {"pt", 0x0816},
    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"ru", 0x0419},    {"pl", 0x0415},    {"cs", 0x0405},
    {"sv", 0x041D},    {"da", 0x0406},    {"fi", 0x040B},    {"nb", 0x0414},    {"no", 0x0414},
    {"el", 0x0408},    {"tr", 0x041F},    {"hu", 0x040E},    {"ar", 0x0401},    {"he", 0x040D},
    {"th", 0x041E},    {"uk", 0x0422},
};

// "ja_JP.UTF-8@x" -> language "ja", country "JP".
uint16_t languageIdOfLocale(std::string_view locale) {
  const auto end = locale.find_first_of(".@");
  locale = locale.substr(0, end);
  const auto separator = locale.find_first_of("_-");
  const std::string_view language = locale.substr(0, separator);
  for (const auto& entry : kLocaleLanguages) {
    const std::string_view known = entry.locale;
    const auto knownSeparator = known.find('_');
    if (knownSeparator == std::string_view::npos) {
      if (known == language) return entry.languageId;
    } else if (separator != std::string_view::npos && known.substr(0, knownSeparator) == language &&
               known.substr(knownSeparator + 1) == locale.substr(separator + 1)) {
      return entry.languageId;
    }
  }
  return kEnglishUnitedStates;  // "C", "POSIX" and unknown languages
}

// Takes one number off the front of text, leaving text and part untouched on failure. The
// five-digit cap keeps value at 99999 or less, so it cannot wrap before the range check; 65536 is
// rejected.
bool parseVersionPart(std::string_view& text, uint16_t& part) {
  std::size_t digits = 0;
  uint32_t value = 0;
  while (digits < text.size() && digits < 5 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || value > 0xFFFF) return false;
  part = static_cast<uint16_t>(value);
  text.remove_prefix(digits);
  return true;
}

}  // namespace

uint16_t systemDefaultLanguageId() {
  if (const char* forced = std::getenv("QUEN_LANGID"); forced && *forced) {
    char* end = nullptr;
    // Base 0 accepts decimal and hexadecimal alike: "1041" and "0x411" both give 0x0411. Trailing
    // characters, zero or a value above 0xFFFF drop through to the locale variables.
    const unsigned long value = std::strtoul(forced, &end, 0);
    if (end != forced && *end == '\0' && value > 0 && value <= 0xFFFF) {
      return static_cast<uint16_t>(value);
    }
  }
  // The first non-empty variable decides alone: LC_ALL=C gives US English even when LANG is ja_JP.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* locale = std::getenv(variable); locale && *locale) {
      return languageIdOfLocale(locale);
    }
  }
  return kEnglishUnitedStates;
}

FileVersion fileVersion(const std::string& path) {
  FileVersion version;
  std::string contents;
  if (!readWholeFile(path, contents)) return version;
  constexpr std::string_view kMarker = "QUEN_FILE_VERSION=";
  std::size_t position = 0;
  // A marker without a full version after it is skipped, and the search resumes just behind it.
  while ((position = contents.find(kMarker, position)) != std::string::npos) {
    position += kMarker.size();
    std::string_view text = std::string_view(contents).substr(position);
    FileVersion found;
    // The order of the conditions matters: each emptiness check guards text[0], and each comma
    // expression drops the dot before the next number is parsed.
    if (parseVersionPart(text, found.major) && !text.empty() && text[0] == '.' &&
        (text.remove_prefix(1), parseVersionPart(text, found.minor)) && !text.empty() &&
        text[0] == '.' && (text.remove_prefix(1), parseVersionPart(text, found.build)) &&
        !text.empty() && text[0] == '.' &&
        (text.remove_prefix(1), parseVersionPart(text, found.revision))) {
      found.present = true;
      return found;
    }
  }
  return version;
}

}  // namespace platform
