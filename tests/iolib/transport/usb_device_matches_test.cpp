// The ID list of the libusb backend: the model table's pairs with the model texts, the extra
// pairs of a model's settings file, and the udev rules file that must grant access to each.
#include "iolib/transport/usb_device_matches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "platform/environment.h"

namespace ostrel {
namespace {

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

TEST(UsbDeviceMatches, ParsesPairsAndSkipsOnlyTheMalformedOnes) {
  struct Case {
    const char* text;
    Pairs pairs;
  };
  // Commas, spaces and tabs separate pairs, and each half is one to four hex digits without a
  // prefix. The long row puts a valid 1:1 last to prove that bad items, including a zero vendor,
  // don't stop the parsing.
  const std::vector<Case> cases{
      {"", {}},
      {"04b8:0142", {{0x04B8, 0x0142}}},
      {"04B8:0142, 3E17:1a21\t1:2", {{0x04B8, 0x0142}, {0x3E17, 0x1A21}, {1, 2}}},
      {"04b8-0142, 04b8:, :0142, 0x4b8:1, 12345:1, 1:FFFFF, 0000:0001, g1:1, 1:1", {{1, 1}}},
      {",,  ,04b8:0142,,", {{0x04B8, 0x0142}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseUsbIdPairs(c.text), c.pairs);
  }
}

TEST(UsbDeviceMatches, EveryRegisterModelWithItsTextsAndTheSettingsFilePairs) {
  // The process ID keeps test processes running at the same time out of each other's directories.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quen-usb-ids-" + std::to_string(::getpid()));
  const std::filesystem::path settings = root / "windows/twain_32/Ostrel/quenusb.ini";
  std::filesystem::create_directories(settings.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on file before
  // usbDeviceMatches() reads it.
  std::ofstream(settings) << "[USB]\nExtraDeviceIds=04b8:0142\n";
  platform::setEnvironmentVariable("QUEN_SYSTEM_ROOT", root.string());
  const auto matches = usbDeviceMatches();
  // Unset straight away, so later tests in this process don't look under a root that is about to
  // be deleted.
  platform::unsetEnvironmentVariable("QUEN_SYSTEM_ROOT");
  std::filesystem::remove_all(root);

  size_t rows = 0;
  for (const ModelRow& row : modelTable()) {
    const bool listed = std::any_of(matches.begin(), matches.end(), [&](const auto& m) {
      return m.vendorId == row.vendorId && m.productId == row.productId &&
             m.deviceDescription == toUtf8(modelProductText(row));
    });
    // Compared both ways: a Register model must be listed, and a model of another controller
    // family must not be.
    EXPECT_EQ(listed, row.controller == ControllerFamily::Register) << row.key;
    rows += row.controller == ControllerFamily::Register;
  }
  const auto m3 = std::find_if(matches.begin(), matches.end(),
                               [](const auto& m) { return m.productId == 0x1A20; });
  ASSERT_NE(m3, matches.end());
  EXPECT_EQ(m3->vendorDescription, "Orrin Inc");
  EXPECT_EQ(m3->deviceDescription, "Pemrose M3");
  // Exactly one entry beyond the model rows, the pair from the settings file, so a duplicate would
  // fail here.
  ASSERT_EQ(matches.size(), rows + 1);
  const auto extra = std::find_if(matches.begin(), matches.end(),
                                  [](const auto& m) { return m.vendorId == 0x04B8; });
  ASSERT_NE(extra, matches.end());
  EXPECT_EQ(extra->productId, 0x0142);
  // The extra pair takes on the texts of the model whose settings file names it, and these are
  // what the transport searches by.
  EXPECT_EQ(extra->deviceDescription, "Pemrose M3");
}

TEST(UsbDeviceMatches, TheUdevRulesGrantAccessToEveryModelPair) {
  std::ifstream file(QUEN_UDEV_RULES);
  ASSERT_TRUE(file) << QUEN_UDEV_RULES;
  std::stringstream rules;
  rules << file.rdbuf();
  for (const auto& match : usbDeviceMatches()) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"",
                  match.vendorId, match.productId);
    // The search is for exact text, so the rules file must use lowercase, zero-padded IDs and this
    // same spacing and key order.
    EXPECT_NE(rules.str().find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ostrel
