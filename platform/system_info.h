// Facts about the system and files that the driver shows or chooses by.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's default language identifier (a Windows LANGID, e.g. 0x0409 US English,
// 0x0411 Japanese). POSIX derives it from LC_ALL/LC_MESSAGES/LANG, or QUEN_LANGID when set.
[[nodiscard]] uint16_t systemDefaultLanguageId();

struct FileVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  bool present = false;
};
// The version resource of a module file (Windows) or the version our build stamps into it
// (POSIX: the text "QUEN_FILE_VERSION=a.b.c.d" that our binaries embed, found by scanning the
// file; no extra export is needed).
[[nodiscard]] FileVersion fileVersion(const std::string& path);

}  // namespace platform

// Stamps a binary with its version for fileVersion on POSIX: put it once into one source file
// of the library or program, e.g. QUEN_STAMP_FILE_VERSION("1.0.0.0"). Windows reads the
// version resource instead; the stamp does no harm there.
#define QUEN_STAMP_FILE_VERSION(version) \
  [[gnu::used]] static const char quenFileVersionStamp[] = "QUEN_FILE_VERSION=" version
