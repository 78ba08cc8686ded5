/*
 * Checks the security library's two answers through its exported functions, against the registry
 * values they come from. A table of values runs once for each of the two names, with the key
 * deleted before and after, so a test starts with both values missing. The product-type tests
 * instead rewrite ProductOptions and ask a probe program, since this process cannot see such a
 * change. The tests write to machine-wide keys, so two runs at once on one registry would disturb
 * each other.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32_station.h"

extern "C" __declspec(dllimport) int getSecureStatus(void);
extern "C" __declspec(dllimport) int getDomainController(void);

namespace {

using win32station::kSecurityKey;

constexpr const char* kProductOptions = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

struct ValueCase {
  const char* name;
  std::optional<DWORD> type;  // nullopt: the value is missing
  std::vector<std::uint8_t> data;
  int answer;  // of getSecureStatus, and of getDomainController on a workstation
};

// The bytes are little-endian: {0, 0, 1, 0} is 0x10000, and four 0xff bytes are 0xffffffff, which
// the cast to int turns into -1. The last four rows hold a 1 in a wrong type or size, so an answer
// of 0 shows that the value was refused.
const ValueCase kValueCases[] = {
    {"Missing", std::nullopt, {}, 0},
    {"Zero", REG_DWORD, {0, 0, 0, 0}, 0},
    {"One", REG_DWORD, {1, 0, 0, 0}, 1},
    {"Two", REG_DWORD, {2, 0, 0, 0}, 2},
    {"AllBitsSet", REG_DWORD, {0xff, 0xff, 0xff, 0xff}, -1},
    {"HighWord", REG_DWORD, {0, 0, 1, 0}, 0x10000},
    {"StringOne", REG_SZ, {'1', 0}, 0},
    {"QwordOne", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"BinaryOne", REG_BINARY, {1, 0, 0, 0}, 0},
    {"ShortDword", REG_DWORD, {1, 0}, 0},
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SecurityValues : public ::testing::TestWithParam<ValueCase> {
 protected:
  void SetUp() override { win32station::DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey); }
  void TearDown() override { win32station::DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey); }

  static void Write(const char* name, const ValueCase& value) {
    // A case without a type leaves the value unwritten, which is how "Missing" differs from
    // "Zero".
    if (value.type) win32station::SetValue(HKEY_LOCAL_MACHINE, kSecurityKey, name, *value.type, value.data);
  }
};

TEST_P(SecurityValues, SecureStatusIsTheDwordAsItIs) {
  Write(win32station::kSecureStatus, GetParam());
  EXPECT_EQ(getSecureStatus(), GetParam().answer);
  EXPECT_EQ(getDomainController(), 0) << "the other value stays missing";
}

TEST_P(SecurityValues, DomainControllerIsTheDwordAsItIs) {
  Write(win32station::kDomainController, GetParam());
  EXPECT_EQ(getDomainController(), GetParam().answer);
  EXPECT_EQ(getSecureStatus(), 0) << "the other value stays missing";
}

INSTANTIATE_TEST_SUITE_P(Orvsec, SecurityValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A TEST_F on the parameterised fixture runs once and has no parameter, so GetParam() must not be
// called here.
TEST_F(SecurityValues, EveryCallReadsAfresh) {
  // Going back to 1 after 0, then to 7, would expose an answer kept from an earlier call.
  for (const std::uint32_t value : {1u, 0u, 1u, 7u}) {
    win32station::SetDword(HKEY_LOCAL_MACHINE, kSecurityKey, win32station::kSecureStatus, value);
    win32station::SetDword(HKEY_LOCAL_MACHINE, kSecurityKey, win32station::kDomainController, value);
    EXPECT_EQ(getSecureStatus(), static_cast<int>(value));
    EXPECT_EQ(getDomainController(), static_cast<int>(value));
  }
  win32station::DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey);
  EXPECT_EQ(getSecureStatus(), 0);
  EXPECT_EQ(getDomainController(), 0);
}

// Wine takes the product type from ProductOptions when a process starts: "LanmanNT" is a
// domain controller, "WinNT" a workstation.
class ProductType : public ::testing::Test {
 protected:
  void SetUp() override {
    win32station::DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey);
    // The product type belongs to the whole prefix, so it is kept here for TearDown to put back.
    saved_ = win32station::GetValue(HKEY_LOCAL_MACHINE, kProductOptions, "ProductType");
    ASSERT_TRUE(saved_.has_value()) << "the prefix names its product type";
  }
  void TearDown() override {
    win32station::SetValue(HKEY_LOCAL_MACHINE, kProductOptions, "ProductType", saved_->type, saved_->data);
    win32station::DeleteKeyTree(HKEY_LOCAL_MACHINE, kSecurityKey);
  }

  // getDomainController() in a new process started on the product type given.
  static DWORD AnswerOn(const std::string& productType) {
    win32station::SetString(HKEY_LOCAL_MACHINE, kProductOptions, "ProductType", productType);
    return win32station::RunProgram("orvsec_probe.exe");
  }

  std::optional<win32station::RegistryValue> saved_;
};

TEST_F(ProductType, DecidesWhenTheValueIsMissing) {
  EXPECT_EQ(AnswerOn("LanmanNT"), 1u);
  EXPECT_EQ(AnswerOn("ServerNT"), 0u);
  EXPECT_EQ(AnswerOn("WinNT"), 0u);
}

// The string "0" must count as no value at all: on "LanmanNT" the answer is 1, not 0.
TEST_F(ProductType, DecidesWhenTheValueIsNoDword) {
  win32station::SetString(HKEY_LOCAL_MACHINE, kSecurityKey, win32station::kDomainController, "0");
  EXPECT_EQ(AnswerOn("LanmanNT"), 1u);
  EXPECT_EQ(AnswerOn("WinNT"), 0u);
}

// A stored 0 is still a value and overrules a domain controller's product type; 5 comes back as 5,
// not reduced to 1.
TEST_F(ProductType, GivesWayToTheValue) {
  win32station::SetDword(HKEY_LOCAL_MACHINE, kSecurityKey, win32station::kDomainController, 0);
  EXPECT_EQ(AnswerOn("LanmanNT"), 0u);
  win32station::SetDword(HKEY_LOCAL_MACHINE, kSecurityKey, win32station::kDomainController, 5);
  EXPECT_EQ(AnswerOn("WinNT"), 5u);
}

}  // namespace
