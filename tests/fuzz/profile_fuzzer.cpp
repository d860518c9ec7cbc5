// The profile (INI) reader and writer on an arbitrary file: reads, writes and deletions named
// by the input, and after every write the file must still say what was written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Names and values are short runs of the input, so they share bytes with the file's text.
std::string text(quen_fuzz::FuzzInput& in, std::size_t limit) {
  const auto bytes = in.bytes(limit);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = (quen_fuzz::scratchFolder("profile") / "fuzz.ini").string();
  quen_fuzz::FuzzInput in(data, size);
  const std::vector<uint8_t> file = in.bytes(4096);
  quen_fuzz::writeFile(path, file.data(), file.size());
  for (int step = 0; step < 8 && !in.empty(); ++step) {
    const std::string section = text(in, 16), key = text(in, 16);
    switch (in.choose(6)) {
      case 0:
        (void)platform::getProfileInt(path, section, key, 7);
        break;
      case 1:
        (void)platform::getProfileString(path, section, key, "<none>");
        break;
      case 2: {
        const std::string value = text(in, 32);
        if (!platform::writeProfileString(path, section, key, value)) break;
        // What was written reads back, unless the names cannot be told apart from the file's
        // own syntax (a bracket, an equals sign, quotes of either kind, which a reader strips
        // in matching pairs, control characters or blanks at the edges).
        const auto plain = [](const std::string& s) {
          if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == ';') return false;
          for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '[' || c == ']' || c == '=' || c == '"' || c == '\'' || u < 0x20 || u == 0x7F)
              return false;
          }
          return true;
        };
        if (plain(section) && plain(key) && plain(value) &&
            platform::getProfileString(path, section, key, "<none>") != value)
          std::abort();
        break;
      }
      case 3:
        platform::deleteProfileKey(path, section, key);
        break;
      case 4:
        platform::deleteProfileSection(path, section);
        break;
      default:
        (void)platform::getProfileKeys(path, section);
        break;
    }
  }
  return 0;
}
