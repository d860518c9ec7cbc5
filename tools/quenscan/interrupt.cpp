// Private temporary folder of a run and the interrupt handler that clears it.
#include "tools/quenscan/interrupt.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "tools/quenscan/image_writer.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quenscan {
namespace {

// What the handler may touch: fixed buffers and plain flags.
char privateFolder[4096];
volatile std::sig_atomic_t privateFolderSet = 0;
volatile std::sig_atomic_t interruptExitCode = 5;
// While a hold is on, an interrupt is noted here and acted on when the hold ends.
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t heldSignal = 0;

void writeError(const char* text) {
#if defined(_WIN32)
  (void)_write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
  // Nothing more can be done from a signal handler when stderr is gone.
  if (::write(2, text, std::strlen(text)) < 0) return;
#endif
}

// Removes every file of the private folder and the folder; answers the number of files
// removed. Async-signal-safe on POSIX (open, getdents, unlinkat, rmdir are system calls).
int clearPrivateFolder() {
  if (!privateFolderSet) return 0;
  int removed = 0;
#if defined(_WIN32)
  // The console's handler runs on a thread of its own; the library is usable there.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(privateFolder, error)) {
    if (std::filesystem::remove(entry.path(), error)) ++removed;
  }
  std::filesystem::remove(privateFolder, error);
#else
  const int folder = ::open(privateFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (folder >= 0) {
    // Each pass reads the folder afresh: removing while reading may skip entries.
    for (int pass = 0; pass < 8; ++pass) {
      int found = 0;
      ::lseek(folder, 0, SEEK_SET);
#if defined(__linux__)
      alignas(dirent64) char buffer[4096];
      ssize_t got = 0;
      while ((got = ::getdents64(folder, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
          const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
          at += entry->d_reclen;
          if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
          }
          ++found;
          if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
        }
      }
#else
      DIR* listing = ::fdopendir(::dup(folder));
      if (!listing) break;
      while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
          continue;
        }
        ++found;
        if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
      }
      ::closedir(listing);
#endif
      if (found == 0) break;
    }
    ::close(folder);
  }
  ::rmdir(privateFolder);
#endif
  privateFolderSet = 0;
  return removed;
}

void clearAtExit() { (void)clearPrivateFolder(); }

extern "C" void onInterrupt(int signalNumber) {
  if (holding) {
    // The handler stays in place (Windows resets it on every signal).
    std::signal(signalNumber, onInterrupt);
    if (!heldSignal) {
      heldSignal = signalNumber;
      writeError("\nquenscan: stopping once the calibration data is written whole\n");
    }
    return;
  }
  removeUnfinishedOutput();
  const int removed = clearPrivateFolder();
  writeError(signalNumber == SIGTERM ? "\nquenscan: terminated (SIGTERM)"
                                     : "\nquenscan: interrupted (Ctrl-C)");
  writeError(removed > 0 ? "; the unfinished page was removed, nothing was written\n"
                         : "; nothing was written\n");
  std::_Exit(interruptExitCode);
}

}  // namespace

bool usePrivateTemporaryFolder(std::string& error) {
  if (privateFolderSet) return true;
  namespace fs = std::filesystem;
  const std::string parent = platform::temporaryFolder();
  std::string folder;
#if defined(_WIN32)
  for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx",
                  static_cast<unsigned long long>(platform::systemRandom64()));
    const fs::path candidate = fs::path(parent) / ("quenscan-" + std::string(tag));
    std::error_code made;
    if (fs::create_directory(candidate, made)) folder = candidate.string();
    if (made == std::errc::filename_too_long) break;
  }
  // A path of Windows' classic limit of 260 characters (the folder and its random name).
  const bool tooLong = folder.empty() && parent.size() + 26 >= 260;
#else
  std::string pattern = parent + "/quenscan-XXXXXX";
  if (::mkdtemp(pattern.data())) folder = pattern;  // 0700, a name of its own
  const int why = folder.empty() ? errno : 0;
  const bool tooLong = why == ENAMETOOLONG;
#endif
  // The interrupt handler keeps the name in a fixed buffer: a longer one could not be removed.
  if (!folder.empty() && folder.size() >= sizeof privateFolder) {
    std::error_code ignored;
    fs::remove(folder, ignored);
    folder.clear();
  }
  if (folder.empty()) {
#if defined(_WIN32)
    const char* variable = "TMP";
    std::string reason = "it does not exist or may not be written";
#else
    const char* variable = "TMPDIR";
    std::string reason = std::strerror(why);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
#endif
    const bool nameTooLong = tooLong || parent.size() + 17 >= sizeof privateFolder;
    error = "cannot make the run's private folder in the temporary folder " + parent + " (" +
            (nameTooLong ? std::string("its name is too long") : reason) + "); set " + variable +
            (nameTooLong ? " to a folder with a shorter name"
                         : " to a folder that exists and that you may write in");
    return false;
  }
  std::memcpy(privateFolder, folder.c_str(), folder.size() + 1);
  privateFolderSet = 1;
  std::atexit(clearAtExit);
#if defined(_WIN32)
  platform::setEnvironmentVariable("TMP", folder);
  platform::setEnvironmentVariable("TEMP", folder);
#else
  platform::setEnvironmentVariable("TMPDIR", folder);
#endif
  return true;
}

InterruptHold::InterruptHold() { holding = 1; }

InterruptHold::~InterruptHold() {
  holding = 0;
  if (!heldSignal) return;
  removeUnfinishedOutput();
  (void)clearPrivateFolder();
  writeError(heldSignal == SIGTERM ? "quenscan: terminated (SIGTERM)"
                                   : "quenscan: interrupted (Ctrl-C)");
  writeError("; the calibration data was left whole\n");
  std::_Exit(interruptExitCode);
}

void handleInterrupts(int exitCode) {
  interruptExitCode = exitCode;
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
#if defined(SIGBREAK)
  std::signal(SIGBREAK, onInterrupt);
#endif
}

}  // namespace quenscan
