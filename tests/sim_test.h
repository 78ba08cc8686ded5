// Base fixture for tests on the simulated platform: every test starts on a blank station and
// ends with nothing held that the library acquired, and no call made that the platform would
// not have survived.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/sim.h"
#include "support/case_name.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override {
    EXPECT_EQ(sim::Leaks(), "");
    EXPECT_EQ(sim::PlatformMisuses(), "");
    EXPECT_EQ(sim::OpensWithout64BitView(), 0u) << "every key is opened in the 64-bit view";
  }
};
