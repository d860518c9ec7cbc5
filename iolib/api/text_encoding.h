// Conversions between the UTF-16 texts the model descriptors carry and the UTF-8 texts of the
// platform layer, and the letter-case-insensitive comparisons the library uses.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

[[nodiscard]] std::string toUtf8(std::u16string_view text);
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);

// Equal when the texts differ at most in the letter case of A-Z; other characters must match
// exactly (what the system's wide-character case-insensitive comparison does in the C locale).
[[nodiscard]] bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ostrel
