// The set-up helpers of the win32 station against the registry's own habits.
#include "handles.h"
#include "win32_station.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr const char* kKey = "Software\\Kalvor\\Orvane\\StationTest";

class RawValues : public ::testing::Test {
 protected:
  void SetUp() override { win32station::DeleteKeyTree(HKEY_CURRENT_USER, kKey); }
  void TearDown() override { win32station::DeleteKeyTree(HKEY_CURRENT_USER, kKey); }

  // "1" without its terminator, in a buffer whose next byte is one.
  static std::vector<std::uint8_t> UnterminatedOne() {
    std::vector<std::uint8_t> data = {'1', 0};
    data.pop_back();
    return data;
  }
};

// The platform's habit that the helper has to defeat: a string's data that leaves its
// terminator out gains the one that follows it in memory.
TEST_F(RawValues, RegistryCountsATerminatorLeftOut) {
  const std::vector<std::uint8_t> data = UnterminatedOne();
  {
    tal::RegKey key;
    ASSERT_EQ(tal::CreateKey(key, HKEY_CURRENT_USER, kKey, KEY_SET_VALUE | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key.get(), "value", 0, REG_SZ, data.data(), 1), ERROR_SUCCESS);
  }
  const auto stored = win32station::GetValue(HKEY_CURRENT_USER, kKey, "value");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->data, (std::vector<std::uint8_t>{'1', 0}));
}

TEST_F(RawValues, AreStoredExactlyAsGiven) {
  for (const DWORD type : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY}) {
    win32station::SetValue(HKEY_CURRENT_USER, kKey, "value", type, UnterminatedOne());
    const auto stored = win32station::GetValue(HKEY_CURRENT_USER, kKey, "value");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, type);
    EXPECT_EQ(stored->data, std::vector<std::uint8_t>{'1'}) << "type " << type;
  }
  win32station::SetValue(HKEY_CURRENT_USER, kKey, "empty", REG_SZ, {});
  const auto empty = win32station::GetValue(HKEY_CURRENT_USER, kKey, "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->data.empty());
}

}  // namespace
