// Conversions between the UTF-16 texts the model descriptors carry and the UTF-8 texts of the
// platform layer.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

[[nodiscard]] std::string toUtf8(std::u16string_view text);
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);

}  // namespace ostrel
