// talopts.exe as a person or a script runs it, on a station provisioned through the real
// registry and service control manager of the Wine prefix: every command with its output,
// JSON read back, exit status and what it left on the station; every bad input refused with
// its message, status 3 and the station untouched; and the event source's registration.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "options.h"
#include "report.h"
#include "station.h"
#include "station_shapes.h"
#include "wine_debug_log.h"

namespace {

using namespace station;
using nlohmann::json;

constexpr const wchar_t* kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Orvane Startup Options";

// Names parameterised cases after their `name` field.
struct ByName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

std::filesystem::path BinFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The console's line ends, as a C runtime in text mode writes them, read as "\n".
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

struct Outcome {
  DWORD status = 0xDEADBEEF;
  std::string out;
  std::string err;
  DWORD threadId = 0;  // of the program's main thread, which makes its calls
};

// The environment of this process with WINEDEBUG replaced: Wine's channels for the program,
// which write to the debug log, not to the program's standard error.
std::wstring EnvironmentWith(const std::wstring& wineDebug) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"WINEDEBUG=", 10) != 0) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  block.append(L"WINEDEBUG=" + wineDebug).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    static int count = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("talopts-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A copy of a file of the build, under its own name or another.
  void Copy(const std::filesystem::path& from, const std::string& name = "") const {
    std::filesystem::copy_file(from, path_ / (name.empty() ? from.filename().string() : name));
  }

 private:
  std::filesystem::path path_;
};

struct Program {
  std::filesystem::path exe = BinFolder() / "talopts.exe";
  std::filesystem::path directory = BinFolder();  // the current directory it starts in
  std::wstring wineDebug = L"-all";
};

Outcome Talopts(const std::vector<std::string>& arguments, const Program& program = {}) {
  const ScratchFolder capture;
  const std::filesystem::path outPath = capture.path() / "out.txt";
  const std::filesystem::path errPath = capture.path() / "err.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);

  std::wstring commandLine = L"\"" + program.exe.wstring() + L"\"";
  for (const std::string& argument : arguments) commandLine += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
  std::wstring environment = EnvironmentWith(program.wineDebug);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Outcome outcome;
  const BOOL started = CreateProcessW(program.exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                      program.directory.c_str(), &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    ADD_FAILURE() << "cannot start " << program.exe << ": error " << GetLastError();
    return outcome;
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "talopts did not end within a minute";
    TerminateProcess(process.hProcess, 99);
  }
  GetExitCodeProcess(process.hProcess, &outcome.status);
  outcome.threadId = process.dwThreadId;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.out = WithoutCarriageReturns(ReadFile(outPath));
  outcome.err = WithoutCarriageReturns(ReadFile(errPath));
  return outcome;
}

json RunJson(const std::vector<std::string>& arguments, DWORD expectedStatus) {
  const Outcome outcome = Talopts(arguments);
  EXPECT_EQ(outcome.status, expectedStatus) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  return json::parse(outcome.out);
}

bool EventSourceRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void RemoveEventSource() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, KEY_WOW64_64KEY, 0); }

// A fresh station of the given shape, and no event source registered.
class TaloptsTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveEventSource(); }
  void TearDown() override { RemoveEventSource(); }

  void Provision(const Shape& shape) {
    station_ = MakeStation();
    station::Provision(*station_, shape);
    ASSERT_EQ(Capture(*station_), Expected(shape));
  }

  // What the library itself says, for comparison with what talopts reports.
  talopts::Reading LibraryReading() {
    std::vector<char> text(16384, '\0');
    talopts::Reading reading;
    reading.result = station_->Get(&reading.word, text.data(), static_cast<std::uint32_t>(text.size()));
    reading.diagnostics.lines = talopts::SplitLines(text.data());
    return reading;
  }

  std::unique_ptr<Station> station_;
};

// ---- get ----------------------------------------------------------------------------------

struct GetCase {
  const char* name;
  Shape shape;
  std::uint32_t word;
  std::uint32_t result;
  DWORD status;
  std::vector<std::string> lines;  // as the library wrote them, without their line ends
};

const GetCase kGetCases[] = {
    {"servicesOnOpenDesktop", Shape{}, 0x003, TAL_STATUS_OK, 0, {}},
    {"restrictedNoShutdownMenuHidden", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden), 0x603,
     TAL_STATUS_OK, 0, {}},
    {"restrictedWithManualLogon", Shape{}.Logon("0").With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     0x103, TAL_STATUS_ADJUSTED, 1,
     {"Restricted desktop disabled (not used with manual logon)",
      "Shut down access enabled (not using restricted desktop)"}},
    {"meshOff", Shape{}.Mesh(kMeshOff), 0x003, TAL_STATUS_ADJUSTED, 1, {"Mesh networking enabled (Orvane is on)"}},
    {"partlyOnGroup", Shape{}.Services(kServicesPartly), 0x002, TAL_STATUS_ADJUSTED, 1,
     {"Incorrect start type for Orvane Launcher!"}},
    {"autoAdminLogonMissing", Shape{}.Logon(std::nullopt).Mesh(kMeshPartly), 0x001, TAL_STATUS_ERROR, 2,
     {"Unable to access AutoAdminLogon key!", "Incorrect start type for MLNK miniport driver!"}},
};

class GetTest : public TaloptsTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetTest, JsonSaysWhatTheLibrarySays) {
  const GetCase& c = GetParam();
  Provision(c.shape);
  const json reading = RunJson({"get", "--json"}, c.status);
  EXPECT_EQ(reading.at("word"), c.word);
  EXPECT_EQ(reading.at("hex"), talopts::HexWord(c.word));
  for (const talopts::Option& option : talopts::kOptions) {
    EXPECT_EQ(reading.at("options").at(option.name), (c.word & option.bit) != 0) << option.name;
  }
  EXPECT_EQ(reading.at("undefined_bits"), 0);
  EXPECT_EQ(reading.at("result"), talopts::ResultName(c.result));
  EXPECT_EQ(reading.at("diagnostics"), json(c.lines));
  EXPECT_EQ(reading.at("truncated"), false);

  const talopts::Reading library = LibraryReading();
  EXPECT_EQ(reading, json::parse(talopts::ReadingJson(library).dump()));
  EXPECT_EQ(Capture(*station_), Expected(c.shape)) << "get changes nothing";
}

TEST_P(GetTest, TableShowsWordResultOptionsAndLines) {
  const GetCase& c = GetParam();
  Provision(c.shape);
  const Outcome outcome = Talopts({"get"});
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, talopts::FormatReading({c.word, c.result, {c.lines, false}}));
  EXPECT_NE(outcome.out.find("Word         " + talopts::HexWord(c.word) + "  "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Result       " + talopts::ResultName(c.result) + "\n"), std::string::npos)
      << outcome.out;
  for (const std::string& line : c.lines) EXPECT_NE(outcome.out.find("\n  " + line + "\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Stations, GetTest, ::testing::ValuesIn(kGetCases), ByName());

// ---- set ----------------------------------------------------------------------------------

struct SetCase {
  const char* name;
  Shape before;
  std::vector<std::string> arguments;
  std::optional<std::uint32_t> inForce;  // read first, for changes
  std::uint32_t requested;
  const char* result;
  DWORD status;
  std::vector<std::string> lines;
  std::uint32_t applied;  // as read back
  const char* appliedResult;
  Shape after;
};

const SetCase kSetCases[] = {
    {"hexRestrictedDesktop", Shape{}, {"set", "0x201"}, std::nullopt, 0x201, "ADJUSTED", 1,
     {"Mesh networking enabled (Orvane is on)"}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"namesManualLogon", Shape{}, {"set", "services,mesh,manual-logon"}, std::nullopt, 0x103, "OK", 0, {}, 0x103,
     "OK", Shape{}.Logon("0")},
    {"none", Shape{}, {"set", "none"}, std::nullopt, 0x000, "OK", 0, {}, 0x000, "OK",
     Shape{}.Services(kServicesOff).Mesh(kMeshOff)},
    {"decimalWithUndefinedBits", Shape{}, {"set", "2051"}, std::nullopt, 0x803, "ADJUSTED", 1,
     {"Unknown startup flags found."}, 0x003, "OK", Shape{}},
    {"changes", Shape{}, {"set", "+restricted-desktop", "-mesh"}, 0x003, 0x201, "ADJUSTED", 1,
     {"Mesh networking enabled (Orvane is on)"}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"changeOfWhatIsRestricted", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     {"set", "-restricted-shutdown"}, 0x603, 0x203, "OK", 0, {}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"writeFails", Shape{}.Logon(std::nullopt), {"set", "0x3"}, std::nullopt, 0x003, "ERROR", 2,
     {"Error updating autologon options!"}, 0x003, "ERROR", Shape{}.Logon(std::nullopt)},
};

class SetTest : public TaloptsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, AppliesAndReadsBack) {
  const SetCase& c = GetParam();
  Provision(c.before);
  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const json setting = RunJson(arguments, c.status);

  if (c.inForce) {
    EXPECT_EQ(setting.at("in_force").at("word"), *c.inForce);
    EXPECT_EQ(setting.at("in_force").at("result"), "OK");
  } else {
    EXPECT_TRUE(setting.at("in_force").is_null());
  }
  EXPECT_EQ(setting.at("requested"), json::parse(talopts::WordJson(c.requested).dump()));
  EXPECT_EQ(setting.at("result"), c.result);
  EXPECT_EQ(setting.at("diagnostics"), json(c.lines));
  EXPECT_EQ(setting.at("truncated"), false);
  EXPECT_EQ(setting.at("applied").at("word"), c.applied);
  EXPECT_EQ(setting.at("applied").at("result"), c.appliedResult);

  EXPECT_EQ(Capture(*station_), Expected(c.after));
  EXPECT_EQ(setting.at("applied"), json::parse(talopts::ReadingJson(LibraryReading()).dump()))
      << "what set reads back is what the station now reads as";
}

INSTANTIATE_TEST_SUITE_P(Stations, SetTest, ::testing::ValuesIn(kSetCases), ByName());

TEST_F(TaloptsTest, SetTableShowsRequestResultAndReadBack) {
  Provision(Shape{});
  const Outcome outcome = Talopts({"set", "+restricted-desktop", "-mesh"});
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_EQ(outcome.err, "");
  talopts::Setting setting;
  setting.inForce = talopts::Reading{0x003, TAL_STATUS_OK, {}};
  setting.requested = 0x201;
  setting.result = TAL_STATUS_ADJUSTED;
  setting.diagnostics.lines = {"Mesh networking enabled (Orvane is on)"};
  setting.applied = talopts::Reading{0x203, TAL_STATUS_OK, {}};
  EXPECT_EQ(outcome.out, talopts::FormatSetting(setting));
}

TEST_F(TaloptsTest, ChangesAreNotAppliedOnAReadingThatFailed) {
  const Shape shape = Shape{}.Logon(std::nullopt);
  Provision(shape);
  const Outcome outcome = Talopts({"set", "-mesh"});
  EXPECT_EQ(outcome.status, 2u);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "talopts set: the options in force could not be read (ERROR), so no change was applied:\n"
            "  Unable to access AutoAdminLogon key!\n");
  EXPECT_EQ(Capture(*station_), Expected(shape));
}

// ---- explain and help: no library, no station -------------------------------------------

TEST_F(TaloptsTest, ExplainNeedsNoLibrary) {
  const ScratchFolder lone;
  lone.Copy(BinFolder() / "talopts.exe");
  const Outcome table = Talopts({"explain", "0x603"}, {.exe = lone.path() / "talopts.exe"});
  EXPECT_EQ(table.status, 0u);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out, talopts::FormatExplain(0x603));

  const Outcome jsonOutcome = Talopts({"explain", "services,restricted-desktop", "--json"}, {.exe = lone.path() / "talopts.exe"});
  EXPECT_EQ(jsonOutcome.status, 0u);
  const json word = json::parse(jsonOutcome.out);
  EXPECT_EQ(word.at("word"), 0x201);
  EXPECT_EQ(word.at("options").at("restricted-desktop"), true);
  EXPECT_EQ(word.at("options").at("mesh"), false);
}

struct HelpCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* starts;
};

const HelpCase kHelpCases[] = {
    {"program", {"--help"}, "Usage: talopts COMMAND"},
    {"programWord", {"help"}, "Usage: talopts COMMAND"},
    {"get", {"get", "--help"}, "Usage: talopts get"},
    {"set", {"set", "-h"}, "Usage: talopts set WORD"},
    {"setByHelp", {"help", "set"}, "Usage: talopts set WORD"},
    {"explain", {"explain", "--help"}, "Usage: talopts explain WORD"},
    {"registerEvents", {"register-events", "--help"}, "Usage: talopts register-events"},
    {"unregisterEvents", {"unregister-events", "--help"}, "Usage: talopts unregister-events"},
};

class HelpTest : public TaloptsTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTest, PrintsUsageAndTouchesNothing) {
  Provision(Shape{});
  const Outcome outcome = Talopts(GetParam().arguments);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with(GetParam().starts)) << outcome.out;
  EXPECT_NE(outcome.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
  EXPECT_FALSE(EventSourceRegistered());
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpTest, ::testing::ValuesIn(kHelpCases), ByName());

// ---- bad input: a message naming it, status 3, nothing written ---------------------------

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* err;
};

const BadCase kBadCases[] = {
    {"unknownOptionName", {"set", "services,desktop"},
     "talopts set: unknown option 'desktop'; the options are services, mesh, manual-logon, restricted-desktop, "
     "restricted-shutdown (or none)\nRun 'talopts set --help' for usage.\n"},
    {"unknownChange", {"set", "+desktop"},
     "talopts set: unknown option 'desktop' in '+desktop'; the options are services, mesh, manual-logon, "
     "restricted-desktop, restricted-shutdown (or none)\nRun 'talopts set --help' for usage.\n"},
    {"malformedNumber", {"set", "0x2g1"},
     "talopts set: '0x2g1' is not a number: a hex number has only the digits 0-9 and a-f after 0x\n"
     "Run 'talopts set --help' for usage.\n"},
    {"outOfRange", {"set", "4294967296"},
     "talopts set: '4294967296' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, "
     "4294967295)\nRun 'talopts set --help' for usage.\n"},
    {"missingWord", {"set"}, "talopts set: missing WORD\nRun 'talopts set --help' for usage.\n"},
    {"missingWordToExplain", {"explain"}, "talopts explain: missing WORD\nRun 'talopts explain --help' for usage.\n"},
    {"missingCommand", {}, "talopts: no command given\nRun 'talopts --help' for usage.\n"},
    {"conflictingChanges", {"set", "+mesh", "-mesh"},
     "talopts set: '+mesh' and '-mesh' conflict: an option cannot be both set and cleared\n"
     "Run 'talopts set --help' for usage.\n"},
    {"unknownCommand", {"sett", "0x3"}, "talopts: unknown command 'sett'\nRun 'talopts --help' for usage.\n"},
    {"unknownFlag", {"get", "--all"}, "talopts get: unknown flag '--all'\nRun 'talopts get --help' for usage.\n"},
};

class BadInputTest : public TaloptsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, IsNamedAndNothingIsWritten) {
  const Shape shape = Shape{}.Mesh(kMeshOff);  // a word would change something
  Provision(shape);
  const Outcome outcome = Talopts(GetParam().arguments);
  EXPECT_EQ(outcome.status, 3u);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, GetParam().err);
  EXPECT_EQ(Capture(*station_), Expected(shape));
  EXPECT_FALSE(EventSourceRegistered());
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadInputTest, ::testing::ValuesIn(kBadCases), ByName());

// The library talopts finds beside it: which files a scratch folder holds beside talopts.exe.
struct LibraryCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // build file below bin, name beside talopts
  std::vector<std::string> arguments;
  std::string err;  // after "talopts <command>: " and the folder's path
};

const LibraryCase kLibraryCases[] = {
    {"missingForGet", {}, {"get"}, "no tal64.dll beside talopts.exe (looked for <folder>\\tal64.dll)\n"},
    {"missingForSet", {}, {"set", "0x3"}, "no tal64.dll beside talopts.exe (looked for <folder>\\tal64.dll)\n"},
    {"missingForRegistration", {}, {"register-events"},
     "no tal64.dll beside talopts.exe (looked for <folder>\\tal64.dll); nothing registered\n"},
    {"lacksAnExport", {{"talopts-stubs/get-only/tal64.dll", "tal64.dll"}}, {"set", "0x3"},
     "<folder>\\tal64.dll has no export TalSetStartOptions; it is not the start-options library\n"},
    {"notALibraryOfOptions", {{"orvsec64.dll", "tal64.dll"}}, {"get"},
     "<folder>\\tal64.dll has no export TalGetStartOptions; it is not the start-options library\n"},
    {"itsOwnLibraryMissing", {{"tal64.dll", "tal64.dll"}}, {"set", "0x3"},
     "cannot load <folder>\\tal64.dll (or a library it needs): "},
};

class LibraryTest : public TaloptsTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryTest, IsRefusedBeforeAnythingIsWritten) {
  const LibraryCase& c = GetParam();
  const Shape shape = Shape{}.Mesh(kMeshOff);
  Provision(shape);
  const ScratchFolder folder;
  folder.Copy(BinFolder() / "talopts.exe");
  for (const auto& [from, name] : c.files) folder.Copy(BinFolder() / from, name);

  // Started in the build's folder, where the real tal64.dll is: only talopts's own folder counts.
  const Outcome outcome = Talopts(c.arguments, {.exe = folder.path() / "talopts.exe", .directory = BinFolder()});
  EXPECT_EQ(outcome.status, 3u);
  EXPECT_EQ(outcome.out, "");
  std::string expected = "talopts " + c.arguments.front() + ": " + c.err;
  const std::string folderPath = folder.path().string();
  expected.replace(expected.find("<folder>"), 8, folderPath);
  if (expected.ends_with(": ")) {
    EXPECT_TRUE(outcome.err.starts_with(expected)) << outcome.err;
  } else {
    EXPECT_EQ(outcome.err, expected);
  }
  EXPECT_EQ(Capture(*station_), Expected(shape));
  EXPECT_FALSE(EventSourceRegistered());
}

INSTANTIATE_TEST_SUITE_P(Folders, LibraryTest, ::testing::ValuesIn(kLibraryCases), ByName());

// ---- diagnostics that did not fit -------------------------------------------------------

TEST_F(TaloptsTest, LostLinesAreShownPlainly) {
  const ScratchFolder folder;
  folder.Copy(BinFolder() / "talopts.exe");
  folder.Copy(BinFolder() / "talopts-stubs/overflowing/tal64.dll");
  const Program program{.exe = folder.path() / "talopts.exe"};

  const Outcome table = Talopts({"get"}, program);
  EXPECT_EQ(table.status, 1u);
  EXPECT_TRUE(table.out.ends_with("Diagnostics\n  Last line\n  (cut short: the diagnostics did not fit in the buffer, "
                                  "and the library dropped earlier lines)\n"))
      << table.out;

  const Outcome script = Talopts({"get", "--json"}, program);
  const json reading = json::parse(script.out);
  EXPECT_EQ(reading.at("diagnostics"), json::array({"Last line"}));
  EXPECT_EQ(reading.at("truncated"), true);
}

// ---- the event source --------------------------------------------------------------------

std::optional<std::pair<DWORD, std::vector<BYTE>>> EventSourceValue(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::pair<DWORD, std::vector<BYTE>>> value;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      data.resize(size);
      value = std::pair{type, data};
    }
  }
  RegCloseKey(key);
  return value;
}

// Message 0 of the file, filled with the record's two strings, as the event log shows it.
std::wstring EventText(const std::wstring& messageFile, const std::wstring& summary, const std::wstring& details) {
  HMODULE module = LoadLibraryExW(messageFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return L"<cannot load " + messageFile + L">";
  const DWORD_PTR strings[] = {reinterpret_cast<DWORD_PTR>(summary.c_str()), reinterpret_cast<DWORD_PTR>(details.c_str())};
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                      module, 0, 0, reinterpret_cast<wchar_t*>(&text), 0,
                                      reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(strings)));
  std::wstring result = length == 0 ? L"<no message 0: error " + std::to_wstring(GetLastError()) + L">" : std::wstring(text, length);
  LocalFree(text);
  FreeLibrary(module);
  return result;
}

TEST_F(TaloptsTest, EventRegistrationIsWrittenAndRemoved) {
  Provision(Shape{});
  const std::wstring library = (BinFolder() / "tal64.dll").wstring();

  const Outcome registered = Talopts({"register-events"});
  EXPECT_EQ(registered.status, 0u);
  EXPECT_EQ(registered.err, "");
  EXPECT_EQ(registered.out, "Registered the event source \"Orvane Startup Options\" with messages from " +
                                (BinFolder() / "tal64.dll").string() + "\n");

  const auto file = EventSourceValue(L"EventMessageFile");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->first, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(file->second.data())), library);
  const auto types = EventSourceValue(L"TypesSupported");
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(types->first, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(types->second, (std::vector<BYTE>{7, 0, 0, 0}));

  // Registering again writes the same.
  EXPECT_EQ(Talopts({"register-events"}).status, 0u);
  EXPECT_EQ(EventSourceValue(L"EventMessageFile"), file);

  const Outcome removed = Talopts({"unregister-events"});
  EXPECT_EQ(removed.status, 0u);
  EXPECT_EQ(removed.out, "Removed the registration of the event source \"Orvane Startup Options\"\n");
  EXPECT_FALSE(EventSourceRegistered());

  const Outcome again = Talopts({"unregister-events"});
  EXPECT_EQ(again.status, 0u);
  EXPECT_EQ(again.out, "The event source \"Orvane Startup Options\" was not registered; nothing to remove\n");
  EXPECT_EQ(Capture(*station_), Expected(Shape{})) << "the registration touches nothing of the station";
}

// The file that receives Wine's debug output, of this process and of the programs it starts
// (Wine writes it to the Unix standard error they inherit, not to their Windows one).
std::filesystem::path DebugLog() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TAL_WINE_DEBUG_LOG", path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::filesystem::path() : std::filesystem::path(std::wstring(path, length));
}

// The record a set leaves, read from Wine's event log channel, shows through the registered
// message file as its own two strings.
TEST_F(TaloptsTest, RecordOfASetReadsThroughTheMessageFile) {
  const std::filesystem::path log = DebugLog();
  if (log.empty()) {
    GTEST_SKIP() << "Wine keeps no event records, and this run was given no file of its debug output "
                    "(TAL_WINE_DEBUG_LOG, set when CTest runs it through tests/win32/wine.sh)";
  }
  Provision(Shape{}.Services(kServicesOff).Mesh(kMeshOff));
  ASSERT_EQ(Talopts({"register-events"}).status, 0u);
  const auto file = EventSourceValue(L"EventMessageFile");
  ASSERT_TRUE(file.has_value());
  const std::wstring messageFile(reinterpret_cast<const wchar_t*>(file->second.data()));

  const std::uintmax_t start = std::filesystem::file_size(log);
  const Outcome set = Talopts({"set", "services,mesh"}, {.wineDebug = L"fixme-all,fixme+advapi,+eventlog"});
  EXPECT_EQ(set.status, 0u);
  const std::string debug = ReadFile(log).substr(start);
  const auto reports = winedebug::ParseEventReports(debug, set.threadId);
  ASSERT_EQ(reports.size(), 1u) << debug;
  const winedebug::EventReport& report = reports.front();
  EXPECT_EQ(report.source, L"Orvane Startup Options");
  EXPECT_EQ(report.eventId, 0u);
  ASSERT_EQ(report.strings.size(), 2u);
  const std::wstring summary =
      L"Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon";
  const std::wstring details = L"\nPrevious settings were: services off, Mesh networking off, autologon";
  EXPECT_EQ(report.strings[0], summary);
  EXPECT_EQ(report.strings[1], details);
  EXPECT_EQ(EventText(messageFile, report.strings[0], report.strings[1]), summary + details);
}

}  // namespace
