// The shading data files: names, whole-file replacement and size-checked reading.
#include "iolib/calibration/shading_files.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace ostrel {

// Builds shading file paths and moves whole tables between memory and disk, with copyShadingFile
// chaining the checked read to the atomic write.
std::string shadingFileName(std::string_view prefix, int32_t fileNumber) {
  std::string name(prefix);
  name += std::to_string(fileNumber);
  name += ".dat";
  return name;
}

std::string shadingFilePath(const std::string& dataFolder, std::string_view prefix,
                            int32_t fileNumber) {
  return dataFolder + shadingFileName(prefix, fileNumber);
}

bool writeShadingFile(const std::string& path, std::span<const uint8_t> entries) {
  return platform::writeFileAtomically(path, entries.data(), entries.size());
}

bool readShadingFile(const std::string& path, std::span<uint8_t> entries) {
  auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
  if (!file) return false;
  if (file->length() != static_cast<int64_t>(entries.size())) return false;
  // Reading goes into a separate buffer, so a failure halfway leaves the caller's table as it was.
  std::vector<uint8_t> contents(entries.size());
  std::size_t done = 0;
  // One read may deliver fewer bytes than asked for, so it repeats until full; an end or error
  // before that fails the whole read.
  while (done < contents.size()) {
    const int64_t got = file->read(contents.data() + done, contents.size() - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  std::copy(contents.begin(), contents.end(), entries.begin());
  return true;
}

bool copyShadingFile(const std::string& from, const std::string& to, std::size_t bytes) {
  std::vector<uint8_t> contents(bytes);
  // A source of the wrong length stops here, before the target is touched.
  if (!readShadingFile(from, contents)) return false;
  return writeShadingFile(to, contents);
}

}  // namespace ostrel
