// Loading a library of our own by name and by path, looking symbols up, the reason for a
// failure, and symbols of modules the process has already loaded.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"

namespace {

using platform_win32_test::programFolder;

using AnswerFunction = int (*)();

// Paths are compared through this because Windows file names ignore letter case. The cast to
// unsigned char is needed since std::tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(DynamicLibraryTest, LoadsByNameAndByPath) {
  const std::string folder = programFolder();
  // By bare name the program's folder is searched; with a folder, either separator will do.
  for (const std::string& name :
       {std::string("platformwintestlib.dll"), std::string("PlatformWinTestLib"),
        folder + "\\platformwintestlib.dll", folder + "/PLATFORMWINTESTLIB.DLL"}) {
    SCOPED_TRACE(name);
    auto library = platform::DynamicLibrary::load(name);
    ASSERT_NE(library, nullptr) << platform::DynamicLibrary::lastError();
    EXPECT_EQ(platform::DynamicLibrary::lastError(), "");
    // Only letter case is folded here, so path() must give the full path with backslashes and the
    // .dll ending even when the request was a bare name or used a forward slash.
    EXPECT_EQ(lower(library->path()), lower(folder + "\\platformwintestlib.dll"));
    // The lookup works by plain name because the function is exported as extern "C". The pointer
    // may be called only while library keeps the module loaded.
    auto answer = reinterpret_cast<AnswerFunction>(library->symbol("platformTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->symbol("IO_NoSuchFunction"), nullptr);
    EXPECT_EQ(library->symbol(nullptr), nullptr);
  }
}

TEST(DynamicLibraryTest, FailureSaysWhyOnTheFailingThread) {
  EXPECT_EQ(platform::DynamicLibrary::load("NoSuchDriver.dll"), nullptr);
  const std::string why = platform::DynamicLibrary::lastError();
  EXPECT_NE(why.find("NoSuchDriver.dll"), std::string::npos) << why;
  EXPECT_NE(why.find("(error "), std::string::npos) << why;
  // System message texts usually end in a line break, which must not reach the reason.
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;

  // Another thread's success does not wipe this thread's reason.
  std::thread other([] {
    // The loaded library is a temporary, released at the end of this statement, so it does not
    // stay loaded for later tests.
    EXPECT_NE(platform::DynamicLibrary::load("platformwintestlib.dll"), nullptr);
    EXPECT_EQ(platform::DynamicLibrary::lastError(), "");
  });
  // Joining first makes sure the other thread's successful load is over before this thread's
  // reason is read again.
  other.join();
  EXPECT_EQ(platform::DynamicLibrary::lastError(), why);

  EXPECT_EQ(platform::DynamicLibrary::load(""), nullptr);
  EXPECT_NE(platform::DynamicLibrary::lastError(), "");
  // A file that is no library.
  EXPECT_EQ(platform::DynamicLibrary::load(programFolder() + "\\CTestTestfile.cmake"), nullptr);
}

TEST(DynamicLibraryTest, ProcessSymbolAsksTheNamedLoadedModule) {
  // This holds only if nothing in the process still has the library loaded, including earlier
  // tests.
  EXPECT_EQ(platform::DynamicLibrary::processSymbol("platformwintestlib.dll", "platformTestAnswer"),
            nullptr)
      << "not loaded yet";
  {
    // The enclosing block ends this handle's life, and the check after it relies on that unload.
    auto library = platform::DynamicLibrary::load("platformwintestlib.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(
        platform::DynamicLibrary::processSymbol("platformwintestlib.dll", "platformTestAnswer"),
        library->symbol("platformTestAnswer"));
    EXPECT_EQ(platform::DynamicLibrary::processSymbol("platformwintestlib.dll", "Missing"),
              nullptr);
  }
  EXPECT_EQ(platform::DynamicLibrary::processSymbol("platformwintestlib.dll", "platformTestAnswer"),
            nullptr)
      << "unloaded again";
  // kernel32.dll is loaded in every Windows process, so no load call is needed first.
  EXPECT_NE(platform::DynamicLibrary::processSymbol("kernel32.dll", "GetTickCount"), nullptr);
  EXPECT_EQ(platform::DynamicLibrary::processSymbol(nullptr, "GetTickCount"), nullptr);
  EXPECT_EQ(platform::DynamicLibrary::processSymbol("kernel32.dll", nullptr), nullptr);
}

}  // namespace
