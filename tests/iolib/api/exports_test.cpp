// The flat interface at its edge: answers before a graph exists, 16-bit arguments in 32-bit
// slots, fixed answers, null caller pointers, and the placeholders.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scan_param_store.h"
#include "tests/iolib/api/library_fixture.h"

namespace api_test {
namespace {

// Calls the flat functions directly and checks both their answers and the caller's buffers, which
// are preset so that an unwanted write shows. The fixture removes the graph around each test, so a
// test that needs one calls IO_HasScanner first; no virtual scanner is enabled, and the graph is
// built all the same. The ScanParamStore test at the end works on a store of its own and needs
// neither graph nor fixture.
class ExportsTest : public LibraryTest {};

// A valid callback address for the scan calls; it ignores its arguments and counts nothing.
int32_t OSTREL_CALL countBlocks(void*, int32_t, int32_t) { return 0; }

// Every export once, with real buffers, before any IO_HasScanner: failure values, no crash, no
// output written.
TEST_F(ExportsTest, BeforeAGraphExistsEveryExportAnswersItsFailureValue) {
  std::array<char, 128> text{};
  text.fill('x');
  int16_t a = 7, b = 7, c = 7;
  uint32_t width = 7, height = 7;
  quen::ScanParams params;
  std::array<uint8_t, 256> table{};

  EXPECT_EQ(
      IO_HardwareCheck(text.data(), text.data(), text.data(), text.data(), text.data(), &a, &b, &c),
      0);
  EXPECT_EQ(IO_GetVidPid(&width, &height), 0);
  EXPECT_EQ(IO_IsCapableOf(1000), 0);
  EXPECT_EQ(IO_IsADFAttached(), 0);
  EXPECT_EQ(IO_IsTransA5Attached(), 0);
  EXPECT_EQ(IO_IsTransA4Attached(), 0);
  EXPECT_EQ(IO_IsSlideAttached(), 0);
  EXPECT_EQ(IO_GetPaperNames(text.data()), 0);
  EXPECT_EQ(IO_GetFilterNames(text.data()), 0);
  EXPECT_EQ(IO_GetPreviewResolution(0), 0);
  EXPECT_EQ(IO_ResolutionInfo(&a, &b, &c), 0);
  IO_GetDriverName(text.data());
  EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
  EXPECT_EQ(IO_CalibrateScanner(0), 0);
  EXPECT_EQ(IO_FindFirstLine(), 0);
  IO_AdjustChannelValue(table.data(), 0, 0, 10, 255, 0);
  EXPECT_EQ(IO_StartScan(), 0);
  EXPECT_EQ(IO_GetPageDimension(&params, &width, &height), 0);
  EXPECT_EQ(IO_StartScanPage(&params, &width, &height), 0);
  EXPECT_EQ(IO_GetImageBlock(table.data(), 1, &params, 8, 1), 0);
  IO_EndScanPage();
  IO_EndScan();
  IO_Scan(1, 300, 10, 10, countBlocks);
  IO_Scan_New(1, 300, 10, 10, countBlocks, 0, 100, 0, 100);
  IO_AbortScan();
  SetFunc(countBlocks);
  IO_GetHalftonePattern(0, 0);
  EXPECT_EQ(IO_GetPatternData(0, 0, 0, 0), 0);
  EXPECT_EQ(IO_IsPaperOn(), 0);
  EXPECT_EQ(IO_IsButtonOn(), 0);
  EXPECT_EQ(IO_FeedPage(), 0);
  EXPECT_EQ(IO_FeedBack(), 0);
  IO_FeedOn();
  IO_FeedOn_S(10);
  IO_Step(10, 600);
  IO_SetLED(1, 1);
  EXPECT_EQ(IO_Clean(), 0);
  EXPECT_EQ(IO_Beep(), 0);
  IO_ResetHardware();
  IO_ProcessPaperJam();

  // The text buffer has no terminator, so it is compared by its full size of 128.
  EXPECT_EQ(std::string(text.data(), text.size()), std::string(text.size(), 'x'));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(table, (std::array<uint8_t, 256>{}));
  // None of the calls above may build a graph as a side effect.
  EXPECT_EQ(ostrel::OstrelLibrary::instance().graph().model, nullptr);
}

TEST_F(ExportsTest, FixedAnswersOfTheDeviceStateQueries) {
  IO_HasScanner("QuenScan M3");
  for (uint32_t code : {1000u, 1001u, 1005u, 1101u}) EXPECT_EQ(IO_IsCapableOf(code), 1) << code;
  for (uint32_t code : {0u, 999u, 1002u, 1100u, 1102u}) EXPECT_EQ(IO_IsCapableOf(code), 0) << code;
  // Only the low 16 bits of the slot count.
  EXPECT_EQ(IO_IsCapableOf(0xABCD0000u | 1000u), 1);
  EXPECT_EQ(
      IO_IsADFAttached() + IO_IsTransA5Attached() + IO_IsTransA4Attached() + IO_IsSlideAttached(),
      0);
  EXPECT_EQ(IO_Beep(), 1);
  EXPECT_EQ(IO_GetPatternData(0, 0, 0, 0), 1);

  std::array<char, 120> names;
  names.fill('x');
  EXPECT_EQ(IO_GetFilterNames(names.data()) & 0xFFFF, 1);
  const char expected[] = "Descreen\0Sharpen\0Blur\0";
  // The literal holds 9 + 8 + 5 = 22 bytes and sizeof adds the implicit terminator, so 23 bytes
  // are compared, including the empty string that ends the list. The loop then expects zeros from
  // byte 23 to byte 99.
  EXPECT_EQ(std::memcmp(names.data(), expected, sizeof(expected)), 0);
  for (std::size_t i = sizeof(expected); i < 100; ++i) EXPECT_EQ(names[i], 0) << i;
  EXPECT_EQ(names[100], 'x');  // exactly 100 bytes

  std::array<char, 16> paper;
  paper.fill('x');
  EXPECT_EQ(IO_GetPaperNames(paper.data()), 1);
  IO_GetDriverName(paper.data());
  // Both calls ran on the same buffer: the paper query answers 1 and the driver name call returns,
  // but neither writes a byte.
  EXPECT_EQ(std::string(paper.data(), paper.size()), std::string(16, 'x'));

  int16_t highest = 0, lowest = 0, third = 0;
  EXPECT_EQ(IO_ResolutionInfo(&highest, &lowest, &third), 1);
  EXPECT_EQ(highest, 9600);
  EXPECT_EQ(lowest, 100);
  EXPECT_EQ(third, 50);
}

TEST_F(ExportsTest, NullCallerPointersDoNotCrash) {
  // The graph has to exist first. Without it these functions give their failure values, and the
  // handling of null pointers would not show.
  IO_HasScanner("QuenScan M3");
  EXPECT_EQ(
      IO_HardwareCheck(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // The vendor id is also the return value, so it arrives even when there is nowhere to store it.
  EXPECT_EQ(IO_GetVidPid(nullptr, nullptr), 0x3E17);
  EXPECT_EQ(IO_GetFilterNames(nullptr), 1);
  EXPECT_EQ(IO_ResolutionInfo(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(IO_GetPaperNames(nullptr), 1);
  IO_GetDriverName(nullptr);
  IO_AdjustChannelValue(nullptr, 0, 0, 10, 255, 0);
  // Unlike the queries above, which still answer success, these three answer 0 when given null.
  EXPECT_EQ(IO_GetPageDimension(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(IO_StartScanPage(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(IO_GetImageBlock(nullptr, 4, nullptr, 8, 4), 0);
  SetFunc(nullptr);
}

TEST_F(ExportsTest, PlaceholdersCarryNoBehaviour) {
  EXPECT_EQ(fnQuenUSBDll(), 42);
  EXPECT_EQ(nQuenUSBDll, 0);
  // The class has no state: its one byte is padding, so assignment only has to answer the
  // object assigned to.
  CQuenUSBDll first;
  CQuenUSBDll second;
  // Comparing addresses shows that the assignment returns the left-hand object itself and not a
  // copy.
  EXPECT_EQ(&(second = first), &second);
  static_assert(sizeof(CQuenUSBDll) == 1);
}

TEST(ScanParamStoreTest, StoreCopiesEveryFieldAndClampsTheWindow) {
  ostrel::ScanParamStore store;
  quen::ScanParams params;
  for (std::size_t i = 0; i < quen::kScanParamsFieldCount; ++i) {
    // Each field gets its own value, 100, 101 and so on, so a skipped or swapped field is noticed.
    params.field(i) = static_cast<int16_t>(100 + i);
  }
  // Three values just outside the window: -5 and -1 must become 0, and 851 must become 850.
  params.left = -5;
  params.top = -1;
  params.right = 851;
  store.Store(&params);
  for (std::size_t i = 0; i < quen::kScanParamsFieldCount; ++i) {
    // The clamped fields are recognised by address, because field(i) and the named members refer
    // to the same storage. The loop thus does not depend on their index.
    if (&params.field(i) == &params.left || &params.field(i) == &params.top ||
        &params.field(i) == &params.right) {
      continue;
    }
    EXPECT_EQ(store.params().field(i), params.field(i)) << i;
  }
  EXPECT_EQ(store.params().left, 0);
  EXPECT_EQ(store.params().top, 0);
  EXPECT_EQ(store.params().right, 850);
  EXPECT_EQ(params.right, 851);  // the caller's record is never written

  // Values exactly on the limits, 0 and 850, must pass unchanged.
  params.right = 850;
  params.left = 0;
  params.top = 0;
  store.Store(&params);
  EXPECT_EQ(store.params().right, 850);
  // A null record leaves the stored values as they were.
  store.Store(nullptr);
  EXPECT_EQ(store.params().right, 850);
}

}  // namespace
}  // namespace api_test
