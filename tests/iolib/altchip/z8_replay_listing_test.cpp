// A trace of the device-interface path replays after the front end lists the devices: the
// listing (which SANE and the tool make before they open a scanner, and which a recording does
// not write) must not take the recorded enumeration the opening then looks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/ostrel.h"
#include "iolib/api/library_owner.h"
#include "iolib/transport/replay_backend.h"
#include "platform/device_interface.h"
#include "platform/environment.h"
#include "tests/iolib/altchip/z8_test_support.h"

namespace {

std::string listed() {
  const int32_t needed = IO_ListDevices(nullptr, 0);
  if (needed <= 1) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  const int32_t got = IO_ListDevices(text.data(), needed);
  text.resize(got > 0 ? static_cast<std::size_t>(got) - 1 : 0);
  return text;
}

TEST(Z8ReplayListing, ATraceOpensAfterTheDevicesAreListed) {
  z8_test::Z8Environment env;
  const std::string trace = (std::filesystem::temp_directory_path() /
                             ("quen-z8-list-" + std::to_string(::getpid()) + ".rec"))
                                .string();
  platform::setEnvironmentVariable("QUEN_RECORD", trace);
  const std::string live = listed();
  EXPECT_EQ(IO_HasScanner(sim::z8::kModelName), 1);
  ostrel::OstrelLibrary::instance().tearDownGraph();
  platform::unsetEnvironmentVariable("QUEN_RECORD");
  env.z8().disable();
  ASSERT_NE(live.find(sim::z8::kModelName), std::string::npos) << live;

  ostrel::recording::ReplayBackend replay(trace);
  ASSERT_EQ(replay.loadError(), "");
  ASSERT_TRUE(platform::devif::addBackend(replay.interfaceBackend()));
  // Listed twice, as a caller sizes its buffer and then fills it: both show the device.
  EXPECT_EQ(listed(), live);
  EXPECT_EQ(IO_HasScanner(sim::z8::kModelName), 1);
  ostrel::OstrelLibrary::instance().tearDownGraph();
  platform::devif::removeBackend(replay.interfaceBackend());
  EXPECT_EQ(replay.divergence(), "");
  EXPECT_EQ(replay.played(), replay.eventCount());
  std::filesystem::remove(trace);
}

}  // namespace
