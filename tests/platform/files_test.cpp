// Files, the contract both backends keep: handles that read, write, seek and set the length,
// whole-file reads, and renames and copies that replace or refuse as asked and leave nothing
// behind. Compiled into the POSIX and the Windows suite alike.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/platform/contract_support.h"

namespace {

using platform_contract::fileText;
using platform_contract::listing;
using platform_contract::TempFolder;

// Each test works in a TempFolder of its own and checks what reached the disk through fileText, so
// a wrong write cannot be masked by an equally wrong read. The steps build on one another: a file
// made early in a test is reopened, replaced or deleted later in it. Handles go out of scope
// before their path is examined. Failure is expected as a null handle, false or -1.
TEST(FilesTest, HandleReadsWritesSeeksAndSetsLength) {
  TempFolder folder;
  const std::string path = folder / "data.bin";
  EXPECT_EQ(platform::File::open(path, platform::File::Mode::OpenExisting), nullptr);
  {
    auto file = platform::File::open(path, platform::File::Mode::CreateAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("hello world", 11), 11);
    EXPECT_EQ(file->seek(6, platform::File::Origin::Begin), 6);
    char buffer[8] = {};
    // Eight bytes are asked for but only five lie between position 6 and the end at 11; the short
    // count is a success.
    EXPECT_EQ(file->read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // The result is the new absolute position: 11 - 5 = 6.
    EXPECT_EQ(file->seek(-5, platform::File::Origin::End), 6);
    EXPECT_TRUE(file->setLength(5));
    EXPECT_EQ(file->length(), 5);
    // The position now lies one past the new end at 5. A zero move from Current only reports it.
    EXPECT_EQ(file->seek(0, platform::File::Origin::Current), 6) << "setLength keeps the position";
    EXPECT_TRUE(file->flush());
    // Beyond 4 GiB the position stays exact (no data is written there).
    const int64_t beyond = (int64_t{1} << 32) + 3;
    // Cut to 32 bits, this position would come back as 3.
    EXPECT_EQ(file->seek(beyond, platform::File::Origin::Begin), beyond);
  }
  // Seeking past the end must not grow the file by itself.
  EXPECT_EQ(platform::fileLength(path), 5);
  EXPECT_EQ(fileText(path), "hello");
  {
    auto file = platform::File::open(path, platform::File::Mode::ReadOnly);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("x", 1), -1);
  }
  {
    auto file = platform::File::open(path, platform::File::Mode::OpenAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->length(), 5);  // not truncated
  }
  EXPECT_EQ(platform::File::open(folder.path(), platform::File::Mode::ReadOnly), nullptr);
  EXPECT_EQ(platform::fileLength(folder.path()), -1) << "a folder has no length";
}

TEST(FilesTest, RenameReplacesAndCopyHonoursFailIfExists) {
  TempFolder folder;
  const std::string a = folder / "a.txt";
  const std::string b = folder / "b.txt";
  ASSERT_TRUE(platform::writeFileAtomically(a, "first", 5));
  ASSERT_TRUE(platform::writeFileAtomically(b, "second", 6));
  EXPECT_TRUE(platform::renameFile(a, b));
  EXPECT_FALSE(platform::fileExists(a));
  EXPECT_EQ(fileText(b), "first");

  EXPECT_TRUE(platform::copyFile(b, a, true));
  EXPECT_EQ(fileText(a), "first");
  // The two files now differ, so a copy that went ahead despite the refusal would show up in a.
  ASSERT_TRUE(platform::writeFileAtomically(b, "changed", 7));
  EXPECT_FALSE(platform::copyFile(b, a, true));
  EXPECT_EQ(fileText(a), "first");
  EXPECT_TRUE(platform::copyFile(b, a, false));
  EXPECT_EQ(fileText(a), "changed");
  // Overwriting is allowed here, yet a missing source must fail without emptying the target.
  EXPECT_FALSE(platform::copyFile(folder / "missing", a, false));
  EXPECT_EQ(fileText(a), "changed");

  EXPECT_TRUE(platform::deleteFile(a));
  EXPECT_FALSE(platform::deleteFile(a));
  EXPECT_EQ(platform::fileLength(a), -1);
  EXPECT_EQ(platform::modificationTime(a), -1);
  EXPECT_GT(platform::modificationTime(b), 1600000000);
  EXPECT_EQ(listing(folder.path()), "b.txt;") << "no temporary file may be left";
}

TEST(FilesTest, ReadingAMissingFileLeavesTheBufferAlone) {
  TempFolder folder;
  std::string contents = "untouched";
  EXPECT_FALSE(platform::readWholeFile(folder / "missing", contents));
  EXPECT_EQ(contents, "untouched");
}

}  // namespace
