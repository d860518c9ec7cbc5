// UTF-8 to 8-bit code-page conversion for the interface texts.
#include "datasource/ui/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "datasource/ui/code_page_tables.h"
#include "datasource/ui/text_table.h"

namespace dunmere {
namespace {

// Decodes one UTF-8 sequence at `pos`; malformed input yields U+FFFD and skips one byte.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& pos) {
  // The cast matters where char is signed: bytes from 0x80 up would otherwise turn negative and
  // fail the comparisons below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  int length = 1;
  std::uint32_t cp = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    cp = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    // A continuation byte with no lead before it. Moving on by one byte guarantees that the
    // caller's loop advances.
    ++pos;
    return 0xFFFD;
  }
  if (length > 1) {
    // The length is checked before the following bytes are read. Only the lead is consumed, so the
    // rest is decoded afresh: a text ending in E2 82 yields two U+FFFD, not one.
    if (pos + static_cast<std::size_t>(length) > s.size()) {
      ++pos;
      return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
      const std::uint8_t b = byte(pos + static_cast<std::size_t>(i));
      if ((b & 0xC0u) != 0x80u) {
        ++pos;
        return 0xFFFD;
      }
      // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 * 64 + 0x29 gives
      // 0xE9.
      cp = (cp << 6) | (b & 0x3Fu);
    }
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Zero marks a position with no character and must not match. U+20AC is entry 0 and gives 0x80,
// U+2013 is entry 22 and gives 0x96. Code points 0x80 to 0x9F are not in the table and give -1.
int toWindows1252(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// The binary search needs the table sorted by ascending code point; an entry out of order could be
// missed and its character would come out as '?'.
int lookUp(std::span<const code_page_tables::Entry> table, std::uint32_t cp) {
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const auto& e, std::uint32_t c) { return e.codePoint < c; });
  if (it == table.end() || it->codePoint != cp) return -1;
  return it->bytes;
}

}  // namespace

CodePage codePageOfLanguage(int languageId) {
  // The cases are language column indexes, not language ids. They must be kept in step with the
  // column order of TextTable.
  switch (TextTable::languageIndex(languageId)) {
    case 5:
      return CodePage::kBig5;
    case 6:
      return CodePage::kGb2312;
    case 7:
      return CodePage::kShiftJis;
    default:
      return CodePage::kWindows1252;
  }
}

std::string toCodePage(std::string_view utf8, CodePage codePage) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::uint32_t cp = nextCodePoint(utf8, pos);
    // ASCII is copied unchanged for every code page, so the tables are not consulted for it.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // Stays -1 if no branch finds the character, which ends as '?' below.
    int bytes = -1;
    switch (codePage) {
      case CodePage::kWindows1252:
        bytes = toWindows1252(cp);
        break;
      case CodePage::kBig5:
        bytes = lookUp(code_page_tables::big5(), cp);
        break;
      case CodePage::kGb2312:
        bytes = lookUp(code_page_tables::gb2312(), cp);
        break;
      case CodePage::kShiftJis:
        bytes = lookUp(code_page_tables::shiftJis(), cp);
        break;
    }
    if (bytes < 0) {
      // Malformed bytes arrive here too for Windows-1252, since U+FFFD has no place in that table.
      out.push_back('?');
    } else if (bytes > 0xFF) {
      // A double-byte code goes out lead byte first: 0xA440 becomes A4, then 40.
      out.push_back(static_cast<char>(bytes >> 8));
      out.push_back(static_cast<char>(bytes & 0xFF));
    } else {
      out.push_back(static_cast<char>(bytes));
    }
  }
  return out;
}

}  // namespace dunmere
