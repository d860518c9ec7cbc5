// Reads a fuzzer's input as a stream of small decisions: integers, choices and byte runs. Past
// the end every read answers zero, so any input decodes into some valid sequence.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quen_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool empty() const { return offset_ >= size_; }
  [[nodiscard]] std::size_t remaining() const { return empty() ? 0 : size_ - offset_; }

  template <typename T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof value, remaining());
    if (n) std::memcpy(&value, data_ + offset_, n);
    offset_ += sizeof value;
    return value;
  }
  // An index below `count` (count > 0).
  std::size_t choose(std::size_t count) { return take<uint8_t>() % count; }
  // A value in [low, high].
  int64_t range(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(take<uint32_t>() % static_cast<uint64_t>(high - low + 1));
  }
  // Up to `limit` bytes; the length comes first.
  std::vector<uint8_t> bytes(std::size_t limit) {
    std::size_t n = take<uint16_t>() % (limit + 1);
    n = std::min(n, remaining());
    std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + n);
    offset_ += n;
    return out;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(data_ + std::min(offset_, size_), data_ + size_);
    offset_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// A private folder for the process in the system's temporary folder; it is left behind, so
// run_fuzzers.sh points TMPDIR at a folder it removes.
inline std::filesystem::path scratchFolder(const char* name) {
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("quen-fuzz-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path);
  return path;
}

inline void writeFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace quen_fuzz
