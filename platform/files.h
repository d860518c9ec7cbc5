// Files with the operations the driver needs: create or replace, open, read, write, seek,
// set length, delete, rename, copy, attributes, times and free space. Names are platform paths
// (see nativePath for Windows-style names; the POSIX backend maps them itself as well, so
// "c:\quenusb.txt" works everywhere). Every failure is reported by the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class File {
 public:
  // CreateNew makes a file that did not exist, never through a symbolic link, readable and
  // writable by its owner only; an existing name (a planted link included) fails.
  enum class Mode { CreateAlways, OpenExisting, OpenAlways, ReadOnly, CreateNew };
  static std::unique_ptr<File> open(const std::string& path, Mode mode);  // nullptr on failure
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Bytes transferred; -1 on failure.
  [[nodiscard]] int64_t read(void* buffer, std::size_t bytes);
  [[nodiscard]] int64_t write(const void* data, std::size_t bytes);
  enum class Origin { Begin, Current, End };
  [[nodiscard]] int64_t seek(int64_t offset, Origin origin);  // new position or -1
  bool setLength(int64_t length);
  [[nodiscard]] int64_t length() const;  // -1 on failure
  bool flush();

 private:
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
  friend struct FileAccess;
};

// Why the last file operation of this thread failed, in the terms a user is told.
enum class FileError { None, Missing, Permission, DiskFull, IsFolder, Exists, NameTooLong, Other };
[[nodiscard]] FileError lastFileError();
// "permission denied", "the disk is full" and the like.
[[nodiscard]] const char* describeFileError(FileError error);

// A new file of its own in `folder` (the user's temporary folder when empty), named prefix +
// 16 hexadecimal digits from the system's random source + suffix, created as by
// Mode::CreateNew; another name is drawn when one is taken. `path` receives the name; nullptr
// when no file could be made.
[[nodiscard]] std::unique_ptr<File> createTemporaryFile(const std::string& folder,
                                                        const std::string& prefix,
                                                        const std::string& suffix,
                                                        std::string& path);
// The user's temporary folder ($TMPDIR or /tmp; GetTempPath), without a trailing separator.
[[nodiscard]] std::string temporaryFolder();
// 64 bits from the system's random source (getrandom, /dev/urandom; rand_s).
[[nodiscard]] uint64_t systemRandom64();

[[nodiscard]] bool fileExists(const std::string& path);
[[nodiscard]] int64_t fileLength(const std::string& path);  // -1 when missing
bool deleteFile(const std::string& path);
// Replaces the target; across file systems a copy and a delete.
bool renameFile(const std::string& from, const std::string& to);
// The copy appears under the target name only when complete (temporary file + rename) and
// keeps the source's modification time.
bool copyFile(const std::string& from, const std::string& to, bool failIfExists);
bool clearAttributes(const std::string& path);  // read-only and the like; true when none left
// Seconds since 1970 of the last modification, -1 when missing.
[[nodiscard]] int64_t modificationTime(const std::string& path);
// Bytes free for the caller on the drive holding the path (a file that does not exist yet is
// measured by its folder); -1 on failure. 64-bit on purpose: disks above 4 GiB are the rule.
[[nodiscard]] int64_t freeSpace(const std::string& path);

// Writes a whole file through a temporary file in the same folder and a rename, so a crash or a
// full disk never leaves half a file under the final name. False (and the old file untouched)
// on any failure.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t bytes);
// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& contents);

}  // namespace platform
