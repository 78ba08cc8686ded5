// The registry keys the library uses, spelt out: every other test takes them from
// registry_paths.h, so a slip there shows here.
#include <gtest/gtest.h>

#include "registry_paths.h"

namespace {

TEST(RegistryPaths, AreTheStationsKeys) {
  EXPECT_STREQ(tal::kWinlogonKey, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
  EXPECT_STREQ(tal::kAutologonKey, "SOFTWARE\\Kalvor\\Orvane\\Autologon");
  EXPECT_STREQ(tal::kServicesKey, "SYSTEM\\CurrentControlSet\\Services");
  EXPECT_STREQ(tal::kPoliciesKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies");
  EXPECT_STREQ(tal::kExplorerPolicies, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
  EXPECT_STREQ(tal::kWauPolicies, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\WAU");
  EXPECT_STREQ(tal::kSystemPolicies, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
  EXPECT_STREQ(tal::kNonEnumPolicies, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\NonEnum");
}

}  // namespace
