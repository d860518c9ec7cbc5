// Files on Windows: HANDLEs behind File, attribute queries for the facts, and whole-file writes
// through a temporary name and MoveFileEx.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files.h"

namespace platform {

// Opens, reads, writes and queries files through the ANSI Win32 calls, with an open HANDLE kept in
// File as an integer and turned back at each use. Opening, File::write and writeFileAtomically
// record the reason of a failure in a per-thread value that lastFileError answers; the other
// operations report it by their result alone. Whole-file writes and copies first fill a temporary
// name beside the target and then move it into place, so the target name is not seen half written.
// That order (fill, flush, close, move) matters, because the move happens by name after the handle
// is closed.
struct FileAccess {
  static std::unique_ptr<File> make(HANDLE handle) {
    return std::unique_ptr<File>(new File(reinterpret_cast<intptr_t>(handle)));
  }
  static HANDLE handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle_); }
};

namespace {

// Per thread, so a failure on one thread does not replace the reason another is about to read.
thread_local FileError lastError = FileError::None;

// Folds system codes into the few reasons callers tell apart. A file locked by another process
// counts as Permission, like a denied one.
FileError errorOf(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return FileError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return FileError::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::Permission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::DiskFull;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileError::Exists;
    // File::open passes this code on purpose when the path turns out to be a folder.
    case ERROR_DIRECTORY:
      return FileError::IsFolder;
    case ERROR_FILENAME_EXCED_RANGE:
      return FileError::NameTooLong;
    default:
      return FileError::Other;
  }
}

// Records the reason and hands back the failure value in one expression. The default argument
// reads GetLastError at the call, so no other system call may come between the failing one and
// this.
template <typename T>
T failWith(T result, DWORD code = GetLastError()) {
  lastError = errorOf(code);
  return result;
}

// Others may read, write, rename or delete the file while we hold it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes the whole block or fails. Zero bytes succeed without a system call.
bool writeAll(HANDLE handle, const void* data, std::size_t bytes) {
  const char* cursor = static_cast<const char*>(data);
  while (bytes > 0) {
    // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5.
    const DWORD chunk = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
    DWORD written = 0;
    if (!WriteFile(handle, cursor, chunk, &written, nullptr)) return failWith(false);
    // A successful write of nothing would loop for ever, so it is reported as a full disk.
    if (written == 0) return failWith(false, ERROR_DISK_FULL);
    cursor += written;
    bytes -= written;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  // A drive root keeps its separator: "C:\a.txt" gives "C:\", since "C:" alone means the current
  // folder of that drive. "C:\a\b.txt" gives "C:\a".
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

std::string temporaryNameFor(const std::string& path) {
  // The process id separates processes and the atomic counter separates threads and calls within
  // one. A leftover of an earlier process with the same id can still collide, which
  // replaceThroughTemporary handles by retrying.
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

// Fills a new temporary file next to `target` by `fill`, flushes it and moves it into place.
template <typename Fill>
bool replaceThroughTemporary(const std::string& target, bool failIfExists, Fill fill) {
  std::string temporaryName;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // A taken name is the one failure worth another try, up to 16 times; others, such as a missing
  // folder, end at once.
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporaryName = temporaryNameFor(target);
    // No sharing while it is filled, and CREATE_NEW so that an existing file is not overwritten.
    handle = CreateFileA(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return failWith(false);
  }
  if (handle == INVALID_HANDLE_VALUE) return failWith(false, ERROR_FILE_EXISTS);
  // Cleared so that what is found here after a failure belongs to this attempt.
  lastError = FileError::None;
  bool ok = fill(handle);
  if (ok && !FlushFileBuffers(handle)) ok = failWith(false);
  // The handle is closed even after a failure, or the file could not be deleted below; the first
  // error is the one kept.
  if (!CloseHandle(handle) && ok) ok = failWith(false);
  if (ok) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING);
    ok = MoveFileExA(temporaryName.c_str(), target.c_str(), flags) != 0 || failWith(false);
  }
  if (!ok) {
    const FileError error = lastError;
    DeleteFileA(temporaryName.c_str());
    // A failed fill that recorded no reason still answers Other, so failure is not reported as
    // None.
    lastError = error == FileError::None ? FileError::Other : error;
  }
  return ok;
}

// A copy takes over the source's attributes; a read-only one could not be deleted as it is.
void removeCopy(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

bool attributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

}  // namespace

// Answers nullptr on failure, with the reason in lastFileError. CreateAlways empties an existing
// file; ReadOnly keeps the OPEN_EXISTING set above.
std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::CreateAlways:
      disposition = CREATE_ALWAYS;
      break;
    case Mode::OpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case Mode::OpenAlways:
      disposition = OPEN_ALWAYS;
      break;
    case Mode::ReadOnly:
      access = GENERIC_READ;
      break;
    case Mode::CreateNew:
      // CREATE_NEW fails on any existing name, a link or junction included.
      disposition = CREATE_NEW;
      break;
  }
  // A new file of its own is not shared while it is written.
  const DWORD share = mode == Mode::CreateNew ? FILE_SHARE_READ | FILE_SHARE_DELETE : kShareAll;
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved first, because the attribute query below may overwrite it.
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A folder opened as a file answers "access denied"; the user is told it is a folder.
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return failWith<std::unique_ptr<File>>(
        nullptr, code == ERROR_ACCESS_DENIED && folder ? ERROR_DIRECTORY : code);
  }
  lastError = FileError::None;
  return FileAccess::make(handle);
}

// A later success of File::write does not clear an earlier reason, so ask only after a failure.
FileError lastFileError() { return lastError; }

uint64_t systemRandom64() {
  unsigned int high = 0;
  unsigned int low = 0;
  // rand_s answers 0 on success and gives 32 bits a call. The high half is widened before the
  // shift, as shifting a 32-bit value by 32 is undefined.
  if (rand_s(&high) == 0 && rand_s(&low) == 0) return (uint64_t{high} << 32) | low;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 40);
}

std::string temporaryFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small the call answers the size it needs, which fails the second test.
  // The trimming below stops at three characters, so "C:\Temp\" becomes "C:\Temp" but "C:\" stays.
  std::string folder = length > 0 && length < sizeof buffer ? std::string(buffer, length) : ".";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

File::~File() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// Reads on until the count is met or the file ends, so a short result means end of file. An error
// answers -1 even when earlier pieces arrived.
int64_t File::read(void* buffer, std::size_t bytes) {
  char* cursor = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < bytes) {
    const std::size_t left = bytes - total;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), cursor + total, chunk, &got, nullptr))
      return -1;
    if (got == 0) break;
    total += got;
  }
  return static_cast<int64_t>(total);
}

// Answers the full count or -1; after -1 part of the data may already be in the file.
int64_t File::write(const void* data, std::size_t bytes) {
  if (!writeAll(reinterpret_cast<HANDLE>(handle_), data, bytes)) return -1;
  return static_cast<int64_t>(bytes);
}

// Answers the new position from the start of the file, so a seek of 0 from Current tells the
// position.
int64_t File::seek(int64_t offset, Origin origin) {
  DWORD method = FILE_BEGIN;
  if (origin == Origin::Current) method = FILE_CURRENT;
  if (origin == Origin::End) method = FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

bool File::setLength(int64_t length) {
  if (length < 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER zero{};
  LARGE_INTEGER current;
  // SetEndOfFile cuts at the file pointer, so the position is noted here, moved and put back. At
  // position 100, setLength(40) leaves a 40-byte file with the position still at 100.
  if (!SetFilePointerEx(handle, zero, &current, FILE_CURRENT)) return false;
  LARGE_INTEGER wanted;
  wanted.QuadPart = length;
  const bool ok = SetFilePointerEx(handle, wanted, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
  // The position stays where it was, as ftruncate leaves it.
  SetFilePointerEx(handle, current, nullptr, FILE_BEGIN);
  return ok;
}

int64_t File::length() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return -1;
  return size.QuadPart;
}

bool File::flush() { return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0; }

bool fileExists(const std::string& path) {
  // True for folders too.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t fileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Folders answer -1, like missing paths.
  if (!attributesOf(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool renameFile(const std::string& from, const std::string& to) {
  // Replaces an existing target. Between volumes the system copies and deletes instead, and
  // write-through waits until that is done.
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) !=
         0;
}

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
  // Spares a useless copy; the move below, without its replace flag, also refuses a target that
  // appears in the meantime.
  if (failIfExists && fileExists(to)) return false;
  // The copy appears under its name only when complete.
  const std::string temporaryName = temporaryNameFor(to);
  if (!CopyFileA(from.c_str(), temporaryName.c_str(), TRUE)) {
    removeCopy(temporaryName);
    return false;
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (!MoveFileExA(temporaryName.c_str(), to.c_str(), flags)) {
    removeCopy(temporaryName);
    return false;
  }
  return true;
}

bool clearAttributes(const std::string& path) {
  // Asked only to tell whether the path exists; setting NORMAL then drops read-only, hidden and
  // the like together.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

int64_t modificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributesOf(path, data)) return -1;
  // 100-ns ticks since 1601 to seconds since 1970.
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t kTicksPerSecond = 10000000ULL;
  constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
  // Signed before subtracting, so a time before 1970 comes out negative instead of wrapping.
  // 116444736000000000 ticks give 11644473600 seconds and so 0.
  return static_cast<int64_t>(ticks / kTicksPerSecond) -
         static_cast<int64_t>(kSecondsFrom1601To1970);
}

int64_t freeSpace(const std::string& path) {
  // The call wants a folder; a file name (possibly not yet created) is measured by its folder.
  std::string folder = path.empty() ? std::string(".") : path;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // For a file "C:\data\new.bin" this measures "C:\data".
    folder = folderOf(folder);
  }
  // A network share is accepted only with a trailing separator.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return -1;
  // Clamped, because a larger unsigned value would turn negative and look like a failure.
  if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(available.QuadPart);
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t bytes) {
  if (path.empty()) return false;
  return replaceThroughTemporary(path, false,
                                 [&](HANDLE handle) { return writeAll(handle, data, bytes); });
}

// `contents` is replaced only after the whole file was read; on failure it keeps its old text. An
// empty file succeeds with an empty string.
bool readWholeFile(const std::string& path, std::string& contents) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::string result;
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    result.append(buffer, got);
  }
  CloseHandle(handle);
  if (ok) contents = std::move(result);
  return ok;
}

}  // namespace platform
