// Shading data files: names, whole-file replacement and size-checked reading.
#include "iolib/calibration/shading_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/iolib/calibration/scratch_folder.h"

namespace ostrel {
namespace {

// Checks how shading tables are named, written, read back and copied on disk. The tests that touch
// the disk each work in their own ScratchFolder, which is removed when the test ends. Reading
// takes the expected size from the buffer and copying takes it as an argument; both refuse a file
// of another length.
TEST(ShadingFiles, NamesCarryThePrefixTheFileNumberAndDat) {
  EXPECT_EQ(shadingFileName(kColourDarkPrefix, 6), "PixOff6.dat");
  EXPECT_EQ(shadingFileName(kGrayDarkPrefix, 3), "PixOffG3.dat");
  EXPECT_EQ(shadingFileName(kColourGainPrefix, 6), "PixGan6.dat");
  EXPECT_EQ(shadingFileName(kGrayGainPrefix, 3), "PixGanG3.dat");
  EXPECT_EQ(shadingFilePath("/data/QM4/", kFourthMeasuredDarkPrefix, 6), "/data/QM4/PxOffGF6.dat");
}

TEST(ShadingFiles, WrittenTableReadsBackAndOnlyAtItsSize) {
  calibration_test::ScratchFolder folder;
  const std::string path = folder.path() + "PixOff6.dat";
  const std::vector<uint8_t> table = {1, 0, 2, 0, 3, 0};
  ASSERT_TRUE(writeShadingFile(path, table));
  // The 0xEE filling differs from the table's bytes, so a match can only come from the file.
  std::vector<uint8_t> back(6, 0xEE);
  ASSERT_TRUE(readShadingFile(path, back));
  EXPECT_EQ(back, table);

  std::vector<uint8_t> larger(8, 0xEE);
  EXPECT_FALSE(readShadingFile(path, larger));
  EXPECT_EQ(larger, std::vector<uint8_t>(8, 0xEE));  // untouched
  // A buffer that is too small is refused as well, so a table is not cut to fit. A missing file
  // also gives false.
  std::vector<uint8_t> smaller(4, 0xEE);
  EXPECT_FALSE(readShadingFile(path, smaller));
  EXPECT_FALSE(readShadingFile(folder.path() + "PixGan6.dat", back));
}

TEST(ShadingFiles, FailedWriteLeavesTheOldFileAndNoTemporary) {
  calibration_test::ScratchFolder folder;
  const std::string path = folder.path() + "PixGan3.dat";
  const std::vector<uint8_t> old = {9, 9};
  ASSERT_TRUE(writeShadingFile(path, old));
  // A folder in place of the file cannot be replaced by a rename.
  const std::string blocked = folder.path() + "PixOff3.dat";
  std::filesystem::create_directory(blocked);
  // The inner folder keeps the blocking one from being empty, so removing it as an empty folder
  // could not clear the way for the rename.
  std::filesystem::create_directory(blocked + "/keep");
  EXPECT_FALSE(writeShadingFile(blocked, old));
  std::vector<uint8_t> back(2);
  EXPECT_TRUE(readShadingFile(path, back));
  std::size_t entries = 0;
  // The iterator does not enter subfolders, so the inner folder is not counted.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // PixGan3.dat and the folder, no temporary left behind
}

TEST(ShadingFiles, CopyRequiresTheExactSize) {
  calibration_test::ScratchFolder folder;
  const std::vector<uint8_t> table = {4, 0, 5, 0};
  ASSERT_TRUE(writeShadingFile(folder.path() + "PixOffG6.dat", table));
  ASSERT_TRUE(copyShadingFile(folder.path() + "PixOffG6.dat", folder.path() + "PixOff6.dat", 4));
  std::vector<uint8_t> back(4);
  ASSERT_TRUE(readShadingFile(folder.path() + "PixOff6.dat", back));
  EXPECT_EQ(back, table);
  // The source holds 4 bytes, not 6, and the refused copy must not leave a destination file
  // behind.
  EXPECT_FALSE(copyShadingFile(folder.path() + "PixOffG6.dat", folder.path() + "PixGan6.dat", 6));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "PixGan6.dat"));
}

}  // namespace
}  // namespace ostrel
