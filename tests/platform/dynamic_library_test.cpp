// Loading a shared library by its Windows name and looking a symbol up.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using AnswerFunction = int (*)();

TEST(DynamicLibraryTest, WindowsNameFindsThePosixFile) {
  const std::string folder = QUEN_TEST_LIBRARY_DIR;
  // With a folder, and (the test program lives next to the library) by bare name.
  for (const std::string& name : {folder + "/platformtestlib.dll", folder + "\\PlatformTestLib.DLL",
                                  std::string("platformtestlib.dll")}) {
    auto library = platform::DynamicLibrary::load(name);
    ASSERT_NE(library, nullptr) << name << ": " << platform::DynamicLibrary::lastError();
    EXPECT_EQ(library->path(), folder + "/libplatformtestlib.so");
    auto answer = reinterpret_cast<AnswerFunction>(library->symbol("platformTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->symbol("IO_NoSuchFunction"), nullptr);
  }
}

TEST(DynamicLibraryTest, MissingLibrarySaysWhy) {
  EXPECT_EQ(platform::DynamicLibrary::load("NoSuchDriver.dll"), nullptr);
  EXPECT_NE(platform::DynamicLibrary::lastError(), "");
  EXPECT_EQ(platform::DynamicLibrary::load(""), nullptr);
}

}  // namespace
