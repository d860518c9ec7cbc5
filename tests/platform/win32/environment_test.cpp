// Environment variables on Windows: what is set is seen by the C runtime of every module and
// by the system's own environment (which child processes inherit).
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string systemValue(const char* name) {
  char value[256] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length ? std::string(value, length) : std::string("<unset>");
}

TEST(EnvironmentTest, SetReadAndUnset) {
  const std::string name = "QUEN_PLATFORM_TEST_" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(platform::environmentVariable(name), std::nullopt);
  ASSERT_TRUE(platform::setEnvironmentVariable(name, "QuenScan M3"));
  EXPECT_EQ(platform::environmentVariable(name), "QuenScan M3");
  ASSERT_NE(std::getenv(name.c_str()), nullptr);
  EXPECT_STREQ(std::getenv(name.c_str()), "QuenScan M3");
  EXPECT_EQ(systemValue(name.c_str()), "QuenScan M3");
  // Names ignore letter case on Windows.
  std::string lowerName = name;
  for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(platform::environmentVariable(lowerName), "QuenScan M3");

  ASSERT_TRUE(platform::setEnvironmentVariable(name, "second=value"));
  EXPECT_EQ(platform::environmentVariable(name), "second=value");
  ASSERT_TRUE(platform::unsetEnvironmentVariable(name));
  EXPECT_EQ(platform::environmentVariable(name), std::nullopt);
  EXPECT_EQ(systemValue(name.c_str()), "<unset>");
  EXPECT_TRUE(platform::unsetEnvironmentVariable(name)) << "unsetting a missing one is fine";
}

}  // namespace
