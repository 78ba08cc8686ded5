// provision.exe run as a child process, as the set-up script runs it, and the station it
// leaves read back through tal64.dll loaded by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "start_options.h"
#include "win32_station.h"

namespace {

// The exit code of provision.exe with these arguments.
DWORD RunProvision(const std::vector<std::string>& arguments) {
  // Arguments are joined with single spaces and no quoting, so one that contains a space would
  // reach the tool as two.
  std::string command = "provision.exe";
  for (const std::string& argument : arguments) command += " " + argument;
  return win32station::RunProgram(command);
}

struct Reading {
  std::uint32_t result = 0;
  // No row of the table uses this word, so a reading that never took place cannot pass for a real
  // one.
  std::uint32_t word = 0xdeadbeef;
  std::string text;
};

Reading ReadStation() {
  Reading reading;
  HMODULE library = LoadLibraryW(L"tal64.dll");
  if (library == nullptr) {
    ADD_FAILURE() << "LoadLibraryW tal64.dll: error " << GetLastError();
    return reading;
  }
  const auto get = reinterpret_cast<TalGetStartOptionsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "TalGetStartOptions")));
  char text[4096] = "";
  // With the export absent the call is skipped and the word keeps its start value, which fails the
  // caller's comparison.
  if (get != nullptr) reading.result = get(&reading.word, text, sizeof text);
  reading.text = text;
  FreeLibrary(library);
  return reading;
}

struct ProvisionCase {
  const char* name;
  std::vector<std::string> arguments;
  std::uint32_t word;  // read back with TAL_STATUS_OK and no text
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const ProvisionCase& c, std::ostream* os) { *os << c.name; }

// The tool parses numbers with base 0, so "2" and "0x003" both work. 0x603 is 0x400 + 0x200 +
// 0x003; lacking 0x100, it makes the tool write AutoAdminLogon as "1". The --secure and
// --domain-controller rows must not alter the word read back.
const ProvisionCase kCases[] = {
    {"Default", {}, 0x100},
    {"AllOffAutologon", {"--word", "0x000"}, 0x000},
    {"MeshOnly", {"--word", "2"}, 0x002},
    {"ServicesOn", {"--word", "0x003"}, 0x003},
    {"ServicesOnManualLogon", {"--word", "0x103"}, 0x103},
    {"Restricted", {"--word", "0x203"}, 0x203},
    {"RestrictedNoShutdown", {"--word", "0x603"}, 0x603},
    {"SecuredWithUser", {"--word", "0x003", "--secure", "1", "--user", "operator"}, 0x003},
    {"SecuredManualLogon", {"--word", "0x103", "--secure", "1"}, 0x103},
    {"DomainController", {"--word", "0x103", "--domain-controller", "1"}, 0x103},
};

class Provisioned : public ::testing::TestWithParam<ProvisionCase> {
 protected:
  // Runs even after a failed ASSERT, so no case leaves its station to the next test.
  void TearDown() override { win32station::ClearStation(); }
};

TEST_P(Provisioned, ReadsBackAsTheWordAsked) {
  // Fatal, because a reading after a failed run would say nothing about the word.
  ASSERT_EQ(RunProvision(GetParam().arguments), 0u);
  const Reading reading = ReadStation();
  EXPECT_EQ(reading.word, GetParam().word);
  EXPECT_EQ(reading.result, TAL_STATUS_OK);
  EXPECT_EQ(reading.text, "");
}

INSTANTIATE_TEST_SUITE_P(Words, Provisioned, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A second profile that names its folders where none may lie, as talopts' refusals are tried by
// hand: its ProfileList entry and its hive's "Local AppData" say what was asked.
TEST(ProvisionProfile, NamesTheFoldersAsked) {
  const win32station::Profile profile{.sid = "S-1-5-21-7-8-9-1001", .name = "provisioned-kiosk"};
  ASSERT_EQ(RunProvision({"--profile", profile.sid, "--profile-name", profile.name, "--profile-image-path",
                          "\\\\host\\share\\kiosk", "--profile-local-appdata", "C:\\users\\admin\\AppData\\Local"}),
            0u);
  const auto imagePath = win32station::GetValue(
      HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + profile.sid, "ProfileImagePath");
  ASSERT_TRUE(imagePath.has_value());
  EXPECT_EQ(std::string(imagePath->data.begin(), imagePath->data.end()), std::string("\\\\host\\share\\kiosk") + '\0');
  win32station::LoadProfileHive(profile);
  const auto localAppData = win32station::GetValue(
      HKEY_USERS, profile.sid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      "Local AppData");
  ASSERT_TRUE(localAppData.has_value());
  EXPECT_EQ(std::string(localAppData->data.begin(), localAppData->data.end()),
            std::string("C:\\users\\admin\\AppData\\Local") + '\0');
  win32station::RemoveProfile(profile);
  win32station::ClearStation();
}

// A request the tool cannot honour changes nothing on the station.
TEST(ProvisionRefuses, BadArgumentsWithNothingWritten) {
  // Starting blank means that whatever is found below was written by a refused run.
  win32station::ClearStation();
  // In turn: a bit outside the valid mask, no number, a missing value, an unknown option. Parsing
  // throws on each before provisioning starts, hence exit code 2.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--word", "0x800"}, {"--word", "lots"}, {"--secure"}, {"--colour", "blue"}}) {
    EXPECT_EQ(RunProvision(arguments), 2u) << arguments.front();
  }
  // Checked once after all four runs: a service, a registry value and the menu folder.
  EXPECT_FALSE(win32station::ServiceStartType("Brenmoor").has_value());
  EXPECT_FALSE(win32station::GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                                      "AutoAdminLogon").has_value());
  EXPECT_FALSE(std::filesystem::exists(win32station::MenuFolder()));
}

}  // namespace
