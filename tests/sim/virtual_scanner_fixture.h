// Test fixture: the virtual scanner enabled for a model, opened and locked through a
// register-level driver; disabled again after the test.
#pragma once

#include <gtest/gtest.h>

#include "sim/virtual_scanner.h"
#include "tests/sim/register_driver.h"

namespace sim_test {

class VirtualScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { enable("QuenScan M3"); }
  void TearDown() override { scanner().disable(); }

  void enable(const char* model, uint64_t seed = sim::kDefaultSeed) {
    ASSERT_TRUE(scanner().enable(model, seed));
    driver_ = std::make_unique<RegisterDriver>(scanner().openDevice());
    ASSERT_TRUE(driver_->valid());
    ASSERT_EQ(driver_->device().lock(2000), 0);
  }
  static sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
  RegisterDriver& driver() { return *driver_; }

  std::unique_ptr<RegisterDriver> driver_;
};

}  // namespace sim_test
