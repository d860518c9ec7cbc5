// Letter-case-insensitive comparison: only A-Z fold, in both character widths.
#include "common/text_compare.h"

#include <gtest/gtest.h>

namespace {

TEST(EqualsIgnoringCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"QuenScan M3", "quenscan m3", true},
      {"QUENSCAN M3", "QuenScan M3", true},
      {"", "", true},
      {"QuenScan M3", "QuenScan M3 ", false},  // length counts
      {"QuenScan M3", "QuenScan M8", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit, but are no letters
      {"@", "`", false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},  // accented letters match exactly only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quen::equalsIgnoringCase(c.a, c.b), c.equal)
        << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(quen::equalsIgnoringCase(c.b, c.a), c.equal) << "symmetric: " << c.a;
  }
  EXPECT_TRUE(quen::equalsIgnoringCase(u"Pemrose Scanner", u"PEMROSE scanner"));
  EXPECT_FALSE(quen::equalsIgnoringCase(u"\u00C9", u"\u00E9"));
  static_assert(quen::equalsIgnoringCase("Main", "MAIN"));
}

}  // namespace
