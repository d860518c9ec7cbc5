// Text comparison without regard to the letter case of A-Z, as model keys, device descriptions,
// host names and profile names are compared everywhere in the driver: other characters (accented
// letters included) must match exactly, whatever the locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace quen {

namespace detail {

template <typename Char>
[[nodiscard]] constexpr Char foldAsciiCase(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
[[nodiscard]] constexpr bool equalsFolded(std::basic_string_view<Char> a,
                                          std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAsciiCase(a[i]) != foldAsciiCase(b[i])) return false;
  }
  return true;
}

}  // namespace detail

[[nodiscard]] constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return detail::equalsFolded(a, b);
}

[[nodiscard]] constexpr bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return detail::equalsFolded(a, b);
}

}  // namespace quen
