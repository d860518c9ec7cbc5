// The parts of the file layer both backends share: temporary files of their own and the
// user's words for a failure.
#include "platform/files.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/paths.h"

namespace platform {

const char* describeFileError(FileError error) {
  switch (error) {
    case FileError::None:
      return "no error";
    case FileError::Missing:
      return "it does not exist";
    case FileError::Permission:
      return "permission denied";
    case FileError::DiskFull:
      return "the disk is full";
    case FileError::IsFolder:
      return "it is a folder";
    case FileError::Exists:
      return "the name is already taken";
    case FileError::NameTooLong:
      return "the name is too long";
    case FileError::Other:
      break;
  }
  return "input/output error";
}

std::unique_ptr<File> createTemporaryFile(const std::string& folder, const std::string& prefix,
                                          const std::string& suffix, std::string& path) {
  const std::string where = folder.empty() ? temporaryFolder() : folder;
  // A taken name is someone else's file or a planted link: draw another, never reuse it.
  for (int attempt = 0; attempt < 32; ++attempt) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016" PRIx64, systemRandom64());
    const std::string candidate = joinPath(where, prefix + tag + suffix);
    auto file = File::open(candidate, File::Mode::CreateNew);
    if (file) {
      path = candidate;
      return file;
    }
    if (lastFileError() != FileError::Exists) return nullptr;
  }
  return nullptr;
}

}  // namespace platform
