// talopts.exe as a person or a script runs it, on a station provisioned through the real
// registry and service control manager of the Wine prefix: every command with its output,
// JSON read back and validated against talopts.schema.json, exit status and what it left on the
// station; every bad input refused with its message, status 3 and the station untouched; changes
// refused with status 4 on a reading that is not OK; test and set --if-needed; and the event
// source's registration.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "change_record.h"
#include "event_registration.h"
#include "loaded_hives.h"
#include "options.h"
#include "provisioned_station.h"
#include "shell_policies.h"
#include "report.h"
#include "station.h"
#include "station_lock.h"
#include "station_shapes.h"
#include "test_cases.h"
#include "win32_station.h"
#include "win32_text.h"
#include "wine_debug_log.h"

namespace {

using ::PrintTo;
using namespace station;
using win32station::UnixPath;
using nlohmann::json;

const std::wstring kEventSourceKey = talopts::Wide(talopts::EventSourceKey());
const std::string kSource = std::string("\"") + tal::kEventSource + "\"";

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
  std::wstring output{};  // a file standard output goes to, opened as it stands; empty: captured
};

// Start-up information that hands a program this process's standard input and the given
// output and error handles.
STARTUPINFOW RedirectedStartup(HANDLE out, HANDLE err) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  return startup;
}

// A run of talopts that was started, with its output going to files of its own.
struct Running {
  ScratchFolder capture;
  PROCESS_INFORMATION process{};  // no process when it could not be started
  std::filesystem::path OutPath() const { return capture.path() / "out.txt"; }
  std::filesystem::path ErrPath() const { return capture.path() / "err.txt"; }
  ~Running() {
    if (process.hProcess != nullptr) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
};

void Start(Running& run, const std::vector<std::string>& arguments, const Program& program = {}) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = program.output.empty()
                   ? CreateFileW(run.OutPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr)
                   : CreateFileW(program.output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  HANDLE err = CreateFileW(run.ErrPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot open the output: error " << GetLastError();

  std::wstring commandLine = L"\"" + program.exe.wstring() + L"\"";
  for (const std::string& argument : arguments) commandLine += L" \"" + talopts::Wide(argument) + L"\"";
  std::wstring environment = EnvironmentWith(program.wineDebug);

  STARTUPINFOW startup = RedirectedStartup(out, err);
  // Now and then Wine loses a new process before it runs any code of its own, and the start
  // fails with ERROR_INTERNAL_ERROR. The program never ran, so starting it again is the same
  // test.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(program.exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, environment.data(), program.directory.c_str(), &startup,
                             &run.process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    ADD_FAILURE() << "cannot start " << program.exe << ": error " << GetLastError();
    run.process = {};
  }
}

Outcome Talopts(const std::vector<std::string>& arguments, const Program& program = {}) {
  Running run;
  Start(run, arguments, program);
  Outcome outcome;
  if (run.process.hProcess == nullptr) return outcome;
  if (WaitForSingleObject(run.process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "talopts did not end within a minute";
    TerminateProcess(run.process.hProcess, 99);
  }
  GetExitCodeProcess(run.process.hProcess, &outcome.status);
  outcome.threadId = run.process.dwThreadId;
  outcome.out = WithoutCarriageReturns(ReadFile(run.OutPath()));
  outcome.err = WithoutCarriageReturns(ReadFile(run.ErrPath()));
  return outcome;
}

// Runs a program of the Unix side (Wine starts a Unix executable by its path) with its output
// in a file; what it printed.
std::string RunUnix(const std::wstring& commandLine) {
  const ScratchFolder capture;
  const std::filesystem::path outPath = capture.path() / "out.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup = RedirectedStartup(out, out);
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) return "<cannot start: error " + std::to_string(GetLastError()) + ">";
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return WithoutCarriageReturns(ReadFile(outPath));
}

// What validate_json.py (Debian's python3-jsonschema) says of a document against talopts'
// schema: "valid\n", or the errors.
std::string SchemaVerdict(const std::string& document) {
  const ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "document.json";
  std::ofstream(file, std::ios::binary) << document;
  const std::string unixFile = UnixPath(file);
  const std::filesystem::path verdict = folder.path() / "verdict.txt";
  const std::string started =
      RunUnix(L"/usr/bin/python3 " + talopts::Wide(TALOPTS_SOURCE_DIR) + L"/tests/wine/validate_json.py --out " +
              talopts::Wide(UnixPath(verdict)) + L" " + talopts::Wide(TALOPTS_SCHEMA) + L" " +
              talopts::Wide(unixFile));
  // Wine does not wait for a Unix process: the verdict appears whole when the validator is done.
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(verdict); waited += 10) Sleep(10);
  if (!std::filesystem::exists(verdict)) return "<no verdict from validate_json.py within 30 s> " + started;
  return ReadFile(verdict);
}

// The document on standard output, parsed, after checking it against the schema.
json ValidJson(const Outcome& outcome) {
  EXPECT_EQ(SchemaVerdict(outcome.out), "valid\n") << outcome.out;
  json document;
  try {
    document = json::parse(outcome.out);
  } catch (const json::exception& error) {
    ADD_FAILURE() << "not JSON: " << error.what() << "\n" << outcome.out;
    return json::object();
  }
  if (document.contains("exit_status")) {
    EXPECT_EQ(document.at("exit_status"), outcome.status) << "the document tells the exit status";
  }
  return document;
}

json RunJson(const std::vector<std::string>& arguments, DWORD expectedStatus, const Program& program = {}) {
  const Outcome outcome = Talopts(arguments, program);
  EXPECT_EQ(outcome.status, expectedStatus) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  return ValidJson(outcome);
}

// The document without what talopts adds around a reading.
json ReadingPart(json document) {
  for (const char* key : {"command", "station", "exit_status"}) document.erase(key);
  return document;
}

bool EventSourceRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void RemoveEventSource() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str(), KEY_WOW64_64KEY, 0); }

// A fresh station of the given shape, and no event source registered.
class TaloptsTest : public ProvisionedStation {
 protected:
  void SetUp() override { RemoveEventSource(); }
  void TearDown() override { RemoveEventSource(); }
};

// ---- get ----------------------------------------------------------------------------------

using States = ByOption<const char*>;

struct GetCase {
  const char* name;
  Shape shape;
  std::uint32_t word;
  std::uint32_t result;
  DWORD status;
  std::vector<std::string> lines;  // as the library wrote them, without their line ends
  States states;
};

const GetCase kGetCases[] = {
    {"servicesOnOpenDesktop", Shape{}, 0x003, TAL_STATUS_OK, 0, {}, {"off", {{"services", "on"}, {"mesh", "on"}}}},
    {"everythingOff", Shape{}.Services(kServicesOff).Mesh(kMeshOff).Logon("0"), 0x100, TAL_STATUS_OK, 0, {},
     {"off", {{"manual-logon", "on"}}}},
    {"restrictedNoShutdownMenuHidden", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden), 0x603,
     TAL_STATUS_OK, 0, {}, {"off", {{"services", "on"}, {"mesh", "on"}, {"restricted-desktop", "on"}, {"restricted-shutdown", "on"}}}},
    {"restrictedWithManualLogon", Shape{}.Logon("0").With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     0x103, TAL_STATUS_ADJUSTED, 1,
     {"Restricted desktop disabled (not used with manual logon)",
      "Shut down access enabled (not using restricted desktop)"},
     {"off", {{"services", "on"}, {"mesh", "on"}, {"manual-logon", "on"}, {"restricted-desktop", "on"}, {"restricted-shutdown", "on"}}}},
    {"meshOff", Shape{}.Mesh(kMeshOff), 0x003, TAL_STATUS_ADJUSTED, 1, {"Mesh networking enabled (Orvane is on)"},
     {"off", {{"services", "on"}}}},
    {"partlyOnGroup", Shape{}.Services(kServicesPartly), 0x002, TAL_STATUS_ADJUSTED, 1,
     {"Incorrect start type for Orvane Launcher!"}, {"off", {{"services", "partly on"}, {"mesh", "on"}}}},
    {"autoAdminLogonMissing", Shape{}.Logon(std::nullopt).Mesh(kMeshPartly), 0x001, TAL_STATUS_ERROR, 2,
     {"Unable to access AutoAdminLogon key!", "Incorrect start type for MLNK miniport driver!"},
     {"off", {{"services", "on"}, {"mesh", "partly on"}, {"manual-logon", "unreadable"}}}},
    {"menuDisagrees", Shape{}.With(Menu::Hidden), 0x003, TAL_STATUS_ADJUSTED, 1,
     {"Power User Menu and policy settings are inconsistent!"}, {"off", {{"services", "on"}, {"mesh", "on"}, {"restricted-desktop", "unreadable"}, {"restricted-shutdown", "unreadable"}}}},
    {"secured", Shape{}.Secure(1).User("operator"), 0x003, TAL_STATUS_OK, 0, {},
     {"off", {{"services", "on"}, {"mesh", "on"}, {"restricted-desktop", "not read"}, {"restricted-shutdown", "not read"}}}},
    {"domainController", Shape{}.DomainController(1), 0x103, TAL_STATUS_ADJUSTED, 1,
     {"AutoLogon disabled (this is a Domain Controller)"}, {"off", {{"services", "on"}, {"mesh", "on"}}}},
};

class GetTest : public TaloptsTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetTest, JsonSaysWhatTheLibrarySays) {
  const GetCase& c = GetParam();
  Provision(c.shape);
  const json reading = RunJson({"get", "--json"}, c.status);
  EXPECT_EQ(reading.at("command"), "get");
  EXPECT_EQ(reading.at("word"), c.word);
  EXPECT_EQ(reading.at("hex"), talopts::HexWord(c.word));
  for (const tal::StartOption& option : tal::kStartOptions) {
    EXPECT_EQ(reading.at("options").at(option.name), (c.word & option.bit) != 0) << option.name;
  }
  EXPECT_EQ(c.states.UnknownNames(), std::vector<std::string>{});
  for (const tal::StartOption& option : tal::kStartOptions) {
    EXPECT_EQ(reading.at("states").at(option.name), c.states[option]) << option.name;
  }
  EXPECT_EQ(reading.at("undefined_bits"), 0);
  EXPECT_EQ(reading.at("result"), talopts::ResultName(c.result));
  EXPECT_EQ(reading.at("diagnostics"), json(c.lines));
  EXPECT_EQ(reading.at("truncated"), false);
  EXPECT_EQ(reading.at("station").at("secured"), c.shape.secureStatus == 1);
  EXPECT_EQ(reading.at("station").at("domain_controller"), c.shape.domainController != 0);
  EXPECT_EQ(reading.at("station").at("desktop_user").at("sid"), talopts::CurrentUser().sid);
  EXPECT_EQ(reading.at("station").at("desktop_user").at("local_system"), false);

  const talopts::Reading library = LibraryReading();
  EXPECT_EQ(ReadingPart(reading), json::parse(talopts::ReadingJson(library).dump()));
  EXPECT_EQ(Capture(*station_), Expected(c.shape)) << "get changes nothing";
}

TEST_P(GetTest, TableShowsWordResultFactsStatesAndLines) {
  const GetCase& c = GetParam();
  Provision(c.shape);
  const Outcome outcome = Talopts({"get"});
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.err, "");
  const talopts::StationFacts facts = FactsOf(c.shape);
  EXPECT_EQ(outcome.out, talopts::FormatReading({c.word, c.result, LinesOf(c.lines), facts.secured}, facts));
  EXPECT_NE(outcome.out.find("Word         " + talopts::HexWord(c.word) + "  "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Result       " + talopts::ResultName(c.result) + "\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("Desktop of   " + talopts::CurrentUser().name + " (" + talopts::CurrentUser().sid + ")\n"),
            std::string::npos)
      << outcome.out;
  for (const tal::StartOption& option : tal::kStartOptions) {
    char row[64];
    std::snprintf(row, sizeof row, "\n%-20s %-11s ", option.name, c.states[option]);
    EXPECT_NE(outcome.out.find(row), std::string::npos) << row << "\n" << outcome.out;
  }
  for (const std::string& line : c.lines) EXPECT_NE(outcome.out.find("\n  " + line + "\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Stations, GetTest, ::testing::ValuesIn(kGetCases), ByName());

// The five states an option reads as, each from a station of the cases above that shows it.
TEST(GetCasesTest, ShowEveryStateOnSomeStation) {
  std::set<std::string> shown;
  for (const GetCase& c : kGetCases) {
    for (const tal::StartOption& option : tal::kStartOptions) shown.insert(c.states[option]);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"on", "off", "partly on", "unreadable", "not read"}));
}

// ---- set ----------------------------------------------------------------------------------

struct SetCase {
  const char* name;
  Shape before;
  std::vector<std::string> arguments;
  std::uint32_t inForce;  // read first
  std::uint32_t requested;
  const char* result;
  DWORD status;
  std::vector<std::string> lines;
  std::uint32_t applied;  // as read back
  const char* appliedResult;
  Shape after;
};

const SetCase kSetCases[] = {
    {"hexRestrictedDesktop", Shape{}, {"set", "0x201"}, 0x003, 0x201, "ADJUSTED", 1,
     {"Mesh networking enabled (Orvane is on)"}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"namesManualLogon", Shape{}, {"set", "services,mesh,manual-logon"}, 0x003, 0x103, "OK", 0, {}, 0x103,
     "OK", Shape{}.Logon("0")},
    // An option name adds its option and turns nothing off.
    {"nameAddsItsOption", Shape{}, {"set", "restricted-desktop"}, 0x003, 0x203, "OK", 0, {}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"namesExactly", Shape{}, {"set", "services,mesh,manual-logon", "--exactly"}, 0x003, 0x103, "OK", 0, {}, 0x103,
     "OK", Shape{}.Logon("0")},
    {"none", Shape{}, {"set", "none"}, 0x003, 0x000, "OK", 0, {}, 0x000, "OK",
     Shape{}.Services(kServicesOff).Mesh(kMeshOff)},
    {"changes", Shape{}, {"set", "+restricted-desktop", "-mesh"}, 0x003, 0x201, "ADJUSTED", 1,
     {"Mesh networking enabled (Orvane is on)"}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"changeOfWhatIsRestricted", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden),
     {"set", "-restricted-shutdown"}, 0x603, 0x203, "OK", 0, {}, 0x203, "OK",
     Shape{}.With(Policies::Restricted).With(Menu::Hidden)},
    {"writeFails", Shape{}.Logon(std::nullopt), {"set", "0x3"}, 0x003, 0x003, "ERROR", 2,
     {"Error updating autologon options!"}, 0x003, "ERROR", Shape{}.Logon(std::nullopt)},
    // A whole word goes ahead whatever the reading: it says everything.
    {"wholeWordOnAPartlyOnGroup", Shape{}.Services(kServicesPartly), {"set", "0x103"}, 0x002, 0x103, "OK", 0,
     {}, 0x103, "OK", Shape{}.Logon("0")},
    // --force applies the change to the word read: the partly-on group is switched off whole.
    {"forcedChangeOnAPartlyOnGroup", Shape{}.Services(kServicesPartly), {"set", "+manual-logon", "--force"}, 0x002,
     0x102, "OK", 0, {}, 0x102, "OK", Shape{}.Services(kServicesOff).Logon("0")},
};

class SetTest : public TaloptsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, AppliesAndReadsBack) {
  const SetCase& c = GetParam();
  Provision(c.before);
  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const json setting = RunJson(arguments, c.status);

  EXPECT_EQ(setting.at("command"), "set");
  EXPECT_EQ(setting.at("changed"), true);
  EXPECT_EQ(setting.at("in_force").at("word"), c.inForce) << "every set reads first";
  EXPECT_EQ(setting.at("requested"), json::parse(talopts::WordJson(c.requested).dump()));
  EXPECT_EQ(setting.at("result"), c.result);
  EXPECT_EQ(setting.at("diagnostics"), json(c.lines));
  EXPECT_EQ(setting.at("truncated"), false);
  EXPECT_EQ(setting.at("talopts_lines"), json::array()) << "the library said why, or nothing failed";
  EXPECT_EQ(setting.at("warnings"), json::array());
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
  const talopts::Plan plan = talopts::MakePlan({.relative = true, .set = 0x200, .clear = 0x002},
                                              {0x003, TAL_STATUS_OK, {}, false}, FactsOf(Shape{}));
  const talopts::Setting setting = SetMade(plan, TAL_STATUS_ADJUSTED, {{"Mesh networking enabled (Orvane is on)"}},
                                           {0x203, TAL_STATUS_OK, {}, false});
  EXPECT_EQ(outcome.out, talopts::FormatSetting(setting, FactsOf(Shape{})));
}

// ---- changes on a reading that is not OK: refused with status 4, nothing written ----------

struct RefusalCase {
  const char* name;
  Shape shape;
  std::vector<std::string> arguments;
  std::string reading;  // the result read
  std::vector<std::string> named;  // the options named, each with its state
};

const RefusalCase kRefusals[] = {
    {"partlyOnGroup", Shape{}.Services(kServicesPartly), {"set", "-manual-logon"}, "ADJUSTED",
     {"  services             partly on: Incorrect start type for Orvane Launcher!\n"}},
    {"correctedByTheRules", Shape{}.Mesh(kMeshOff), {"set", "+restricted-desktop"}, "ADJUSTED",
     {"  mesh                 off (on in the word read): Mesh networking enabled (Orvane is on)\n"}},
    {"menuDisagrees", Shape{}.With(Menu::Hidden), {"set", "+manual-logon"}, "ADJUSTED",
     {"  restricted-desktop   unreadable: Power User Menu and policy settings are inconsistent!\n",
      "  restricted-shutdown  unreadable: Power User Menu and policy settings are inconsistent!\n"}},
    {"readingFailed", Shape{}.Logon(std::nullopt), {"set", "-mesh"}, "ERROR",
     {"  manual-logon         unreadable: Unable to access AutoAdminLogon key!\n"}},
    {"readingFailedEvenForced", Shape{}.Logon(std::nullopt), {"set", "-mesh", "--force"}, "ERROR",
     {"  manual-logon         unreadable: Unable to access AutoAdminLogon key!\n"}},
};

class RefusalTest : public TaloptsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NamesTheOptionsAndWritesNothing) {
  const RefusalCase& c = GetParam();
  Provision(c.shape);
  const Outcome outcome = Talopts(c.arguments);
  EXPECT_EQ(outcome.status, 4u);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("talopts set: the options in force read as " + c.reading +
                                      ", so the change was not applied and nothing was written.\n"
                                      "Options that could not be read as a whole:\n"))
      << outcome.err;
  for (const std::string& row : c.named) EXPECT_NE(outcome.err.find(row), std::string::npos) << row << outcome.err;
  EXPECT_EQ(Capture(*station_), Expected(c.shape)) << "nothing written";

  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const Outcome jsonOutcome = Talopts(arguments);
  EXPECT_EQ(jsonOutcome.status, 4u);
  EXPECT_EQ(jsonOutcome.err, outcome.err) << "standard error says the same";
  const json refusal = ValidJson(jsonOutcome);
  EXPECT_EQ(refusal.at("error").at("kind"), "refused");
  EXPECT_EQ(refusal.at("error").at("options").size(), c.named.size());
  EXPECT_EQ(refusal.at("error").at("in_force").at("result"), c.reading);
  EXPECT_EQ(Capture(*station_), Expected(c.shape)) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Stations, RefusalTest, ::testing::ValuesIn(kRefusals), ByName());

// ---- test, and set --if-needed ------------------------------------------------------------

struct TestCase {
  const char* name;
  Shape shape;
  std::vector<std::string> asked;
  DWORD status;
  std::vector<std::pair<std::string, std::string>> differences;  // option, state (asked the opposite)
};

const TestCase kTests[] = {
    {"wordInForce", Shape{}.With(Policies::RestrictedNoShutdown).With(Menu::Hidden), {"0x603"}, 0, {}},
    {"namesInForce", Shape{}, {"services,mesh"}, 0, {}},
    {"wordOutOfForce", Shape{}, {"services,mesh,manual-logon"}, 1, {{"manual-logon", "off"}}},
    {"wordExactlyOutOfForce", Shape{}, {"mesh", "--exactly"}, 1, {{"services", "on"}}},
    {"changesInForce", Shape{}.Logon("0"), {"+manual-logon", "-restricted-desktop"}, 0, {}},
    // The services keep mesh networking on: what the rules make of the changes is what is compared.
    {"changesOutOfForce", Shape{}, {"+restricted-desktop", "-mesh"}, 1, {{"restricted-desktop", "off"}}},
    {"partlyOnIsNeitherOnNorOff", Shape{}.Services(kServicesPartly), {"-services"}, 1, {{"services", "partly on"}}},
    {"changesLookOnlyAtWhatTheyName", Shape{}.Services(kServicesPartly), {"+mesh"}, 0, {}},
    {"securedDesktopOffComplies", Shape{}.Secure(1).User("operator"), {"0x003"}, 0, {}},
    {"readingFailed", Shape{}.Logon(std::nullopt), {"0x003"}, 2, {{"manual-logon", "unreadable"}}},
};

class TestCommandTest : public TaloptsTest, public ::testing::WithParamInterface<TestCase> {};

TEST_P(TestCommandTest, ComparesAndWritesNothing) {
  const TestCase& c = GetParam();
  Provision(c.shape);
  std::vector<std::string> arguments = {"test"};
  arguments.insert(arguments.end(), c.asked.begin(), c.asked.end());
  const Outcome table = Talopts(arguments);
  EXPECT_EQ(table.status, c.status) << table.out;
  EXPECT_EQ(table.err, "");
  for (const auto& [option, state] : c.differences) {
    char row[96];
    std::snprintf(row, sizeof row, "\n  %-20s is %-11s asked ", option.c_str(), state.c_str());
    EXPECT_NE(table.out.find(row), std::string::npos) << row << "\n" << table.out;
  }

  arguments.push_back("--json");
  const json outcome = RunJson(arguments, c.status);
  EXPECT_EQ(outcome.at("complies"), c.status == 0);
  ASSERT_EQ(outcome.at("differences").size(), c.differences.size()) << outcome.dump(2);
  for (std::size_t i = 0; i < c.differences.size(); ++i) {
    EXPECT_EQ(outcome.at("differences")[i].at("option"), c.differences[i].first);
    EXPECT_EQ(outcome.at("differences")[i].at("state"), c.differences[i].second);
  }
  const bool changes = talopts::IsChange(c.asked.front()) || (talopts::IsNames(c.asked.front()) && c.asked.size() == 1);
  EXPECT_EQ(outcome.at("asked").at("form"), changes ? "changes" : "word");
  EXPECT_EQ(Capture(*station_), Expected(c.shape)) << "test writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Stations, TestCommandTest, ::testing::ValuesIn(kTests), ByName());

// The file that receives Wine's debug output, of this process and of the programs it starts
// (Wine writes it to the Unix standard error they inherit, not to their Windows one).
std::filesystem::path DebugLog() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TAL_WINE_DEBUG_LOG", path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::filesystem::path() : std::filesystem::path(std::wstring(path, length));
}

struct IfNeededCase {
  const char* name;
  Shape before;
  std::vector<std::string> asked;
  bool changed;
  DWORD status;
  Shape after;
  bool changedAgain;  // by a second run: only a word that never reads as itself
};

const IfNeededCase kIfNeeded[] = {
    {"wordInForce", Shape{}.Logon("0"), {"0x103"}, false, 0, Shape{}.Logon("0"), false},
    {"changesInForce", Shape{}, {"+services", "-manual-logon"}, false, 0, Shape{}, false},
    {"wordOutOfForce", Shape{}, {"services,mesh,manual-logon"}, true, 0, Shape{}.Logon("0"), false},
    {"changesOutOfForce", Shape{}, {"+manual-logon"}, true, 0, Shape{}.Logon("0"), false},
    // A word the rules correct is compared as what they make of it: applied once, then in force.
    {"wordTheRulesCorrect", Shape{}.Services(kServicesOff).Mesh(kMeshOff), {"0x001"}, true, 1, Shape{}, false},
    {"wordTheRulesCorrectInForce", Shape{}, {"0x001"}, false, 0, Shape{}, false},
    {"nameTheRulesComplete", Shape{}.Services(kServicesOff).Mesh(kMeshOff), {"services"}, true, 1, Shape{}, false},
    {"wholeWordOnAPartlyOnGroup", Shape{}.Services(kServicesPartly), {"0x003"}, true, 0, Shape{}, false},
    // A user without a menu anywhere: the ordinary desktop is given back with nothing to give,
    // and an open desktop without a menu is what that user has. It reads back as asked.
    {"giveBackWithoutAnyMenu", Shape{}.With(Policies::Restricted).With(Menu::Absent), {"0x003"}, true, 0,
     Shape{}.With(Menu::Absent), false},
    {"openDesktopWithoutAnyMenu", Shape{}.With(Menu::Absent), {"0x003"}, false, 0, Shape{}.With(Menu::Absent), false},
};

class IfNeededTest : public TaloptsTest, public ::testing::WithParamInterface<IfNeededCase> {};

TEST_P(IfNeededTest, CallsNothingWhenTheTestPasses) {
  const IfNeededCase& c = GetParam();
  Provision(c.before);
  const std::filesystem::path log = DebugLog();
  const std::uintmax_t start = log.empty() ? 0 : std::filesystem::file_size(log);

  std::vector<std::string> arguments = {"set"};
  arguments.insert(arguments.end(), c.asked.begin(), c.asked.end());
  arguments.insert(arguments.end(), {"--if-needed", "--json"});
  const Outcome outcome = Talopts(arguments, {.wineDebug = L"fixme-all,fixme+advapi,+eventlog"});
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  const json setting = ValidJson(outcome);
  EXPECT_EQ(setting.at("changed"), c.changed);
  EXPECT_EQ(setting.at("in_force").is_object(), true) << "the test reads first";
  EXPECT_EQ(setting.at("applied").is_null(), !c.changed);
  EXPECT_EQ(setting.at("result").is_null(), !c.changed);
  EXPECT_EQ(Capture(*station_), Expected(c.after));

  if (log.empty()) {
    Note("win32", "no file of Wine's debug output (TAL_WINE_DEBUG_LOG): the event record is not checked");
    return;
  }
  const auto reports = winedebug::ParseEventReports(ReadFile(log).substr(start), outcome.threadId);
  EXPECT_EQ(reports.size(), c.changed ? 1u : 0u) << "an event record exactly when the set was called";

  // Run again, as a configuration agent does: once the station holds what is asked, nothing more.
  arguments.pop_back();
  const Outcome table = Talopts(arguments);
  EXPECT_EQ(table.status, c.changedAgain ? c.status : 0u);
  EXPECT_NE(table.out.find(c.changedAgain ? "Changed      yes" : "Changed      no: the options in force are those asked for"),
            std::string::npos)
      << table.out;
}

INSTANTIATE_TEST_SUITE_P(Stations, IfNeededTest, ::testing::ValuesIn(kIfNeeded), ByName());

// ---- another change in progress ------------------------------------------------------------

// A set that finds the station-wide lock held says so on standard error once it has waited a
// second, and for how long it will wait; it goes ahead when the other change lets go.
TEST_F(TaloptsTest, SetSaysItWaitsForAnotherChange) {
  Provision(Shape{});
  const LockHeldElsewhere other(std::chrono::milliseconds(3000));
  const Outcome outcome = Talopts({"set", "0x103", "--json"});
  EXPECT_TRUE(other.Released()) << "the set went ahead only once the other change let go";
  EXPECT_EQ(outcome.status, 0u) << outcome.err;
  EXPECT_EQ(outcome.err, "talopts set: another change of the start options holds the station; waiting for it up to " +
                             std::to_string(tal::kStationLockTimeout / 1000) + " seconds\n");
  EXPECT_EQ(ValidJson(outcome).at("applied").at("word"), 0x103);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}.Logon("0")));
}

// ---- a set that ends in ERROR without a line of the library's --------------------------------

// A menu folder that cannot be given back is named by the library's own line, so talopts adds
// none of its own: here the user's folders lie on a share, which no change touches.
TEST_F(TaloptsTest, MenuThatCannotBeGivenBackIsNamed) {
  Provision(Shape{}.With(Policies::Restricted).With(Menu::Hidden));
  station_->SetEnvironment("LOCALAPPDATA", "\\\\server\\share\\profile");
  const json setting = RunJson({"set", "0x003", "--json"}, 2);
  EXPECT_EQ(setting.at("talopts_lines"), json::array());
  const std::string refused = "Power User Menu folder not moved: its path is relative, unexpanded, too long or not on a local drive!";
  EXPECT_EQ(setting.at("diagnostics"), json::array({refused}));
  const Outcome table = Talopts({"set", "0x003"});
  EXPECT_NE(table.out.find("Diagnostics\n  " + refused + "\n"), std::string::npos) << table.out;
  station_->SetEnvironment("LOCALAPPDATA", std::nullopt);
}

// ---- Windows habits, and output that cannot be written ------------------------------------

// Commands and flags in any case, as Windows' own tools take them.
TEST_F(TaloptsTest, CommandsAndFlagsInAnyCase) {
  Provision(Shape{});
  const Outcome lower = Talopts({"get", "--json"});
  const Outcome upper = Talopts({"GET", "--JSON"});
  EXPECT_EQ(upper.status, 0u) << upper.err;
  EXPECT_EQ(upper.err, "");
  EXPECT_EQ(ValidJson(upper), ValidJson(lower));
  const Outcome table = Talopts({"Get"});
  EXPECT_EQ(table.status, 0u) << table.err;
  EXPECT_NE(table.out.find("0x00000003"), std::string::npos) << table.out;
}

// Standard output on a full disk: the exit status says the output was lost, and standard error
// whether the start options were set all the same.
struct FullOutputCase {
  const char* name;
  Shape before;
  std::vector<std::string> arguments;
  const char* said;  // by standard error
  Shape after;
};

const FullOutputCase kFullOutputCases[] = {
    {"reading", Shape{}, {"get"}, "talopts: the output could not be written; nothing was set\n", Shape{}},
    {"readingAsJson", Shape{}, {"get", "--json"}, "talopts: the output could not be written; nothing was set\n",
     Shape{}},
    {"setThatChanged", Shape{}, {"set", "0x103", "--if-needed", "--json"},
     "talopts: the output could not be written; the start options were set before it\n", Shape{}.Logon("0")},
    {"setWithNothingToDo", Shape{}, {"set", "0x003", "--if-needed"},
     "talopts: the output could not be written; nothing was set\n", Shape{}},
    {"eventRegistration", Shape{}, {"register-events"},
     "talopts: the output could not be written; the event source was registered before it\n", Shape{}},
};

class FullOutputTest : public TaloptsTest, public ::testing::WithParamInterface<FullOutputCase> {};

TEST_P(FullOutputTest, IsAFailureThatSaysWhetherAnythingWasSet) {
  const FullOutputCase& c = GetParam();
  Provision(c.before);
  const Outcome outcome = Talopts(c.arguments, {.output = L"Z:\\dev\\full"});
  EXPECT_EQ(outcome.status, 5u);
  EXPECT_EQ(outcome.err, c.said);
  EXPECT_EQ(Capture(*station_), Expected(c.after));
  EXPECT_EQ(EventSourceRegistered(), c.arguments.front() == "register-events") << "what standard error said was written";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullOutputTest, ::testing::ValuesIn(kFullOutputCases), ByName());

// ---- explain, help and versions: no station ----------------------------------------------

TEST_F(TaloptsTest, ExplainNeedsNoLibrary) {
  const ScratchFolder lone;
  lone.Copy(BinFolder() / "talopts.exe");
  const Outcome table = Talopts({"explain", "0x603"}, {.exe = lone.path() / "talopts.exe"});
  EXPECT_EQ(table.status, 0u);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out, talopts::FormatExplain(0x603, std::nullopt)) << "without the library the rules cannot be judged";

  const json word = RunJson({"explain", "services,restricted-desktop", "--json"}, 0, {.exe = lone.path() / "talopts.exe"});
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
    {"programWindows", {"/?"}, "Usage: talopts COMMAND"},
    {"programDashQuestion", {"-?"}, "Usage: talopts COMMAND"},
    {"programSlashH", {"/h"}, "Usage: talopts COMMAND"},
    {"get", {"get", "--help"}, "Usage: talopts get"},
    {"getWindows", {"get", "/?"}, "Usage: talopts get"},
    {"set", {"set", "-h"}, "Usage: talopts set WORD"},
    {"setByHelp", {"help", "set"}, "Usage: talopts set WORD"},
    {"setWindowsFirst", {"/?", "set"}, "Usage: talopts set WORD"},
    {"test", {"test", "--help"}, "Usage: talopts test WORD"},
    {"explain", {"explain", "--help"}, "Usage: talopts explain WORD"},
    {"registerEvents", {"register-events", "--help"}, "Usage: talopts register-events"},
    {"unregisterEvents", {"unregister-events", "--help"}, "Usage: talopts unregister-events"},
    {"helpOfHelp", {"help", "--help"}, "Usage: talopts help"},
};

class HelpTest : public TaloptsTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTest, PrintsUsageAndTouchesNothing) {
  Provision(Shape{});
  const Outcome outcome = Talopts(GetParam().arguments);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with(GetParam().starts)) << outcome.out;
  EXPECT_NE(outcome.out.find("Exit status"), std::string::npos);

  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back("--json");
  const json help = RunJson(arguments, 0);
  EXPECT_EQ(help.at("help"), outcome.out);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
  EXPECT_FALSE(EventSourceRegistered());
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpTest, ::testing::ValuesIn(kHelpCases), ByName());

// The file version of a file as its resource says, or what talopts prints without one.
std::string VersionOf(const std::filesystem::path& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr)
    return "no version resource";
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

TEST_F(TaloptsTest, VersionsOfTheProgramAndItsLibraries) {
  const Outcome outcome = Talopts({"--version"});
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, "");
  std::string expected;
  for (const char* name : {"talopts.exe", "tal64.dll", "orvsec64.dll"}) {
    char label[16];
    std::snprintf(label, sizeof label, "%-13s", name);
    // The stand-in orvsec64.dll of the tests says so in its version resource, and talopts says it.
    const bool standIn = std::string(name) == "orvsec64.dll";
    expected += label + VersionOf(BinFolder() / name) + (standIn ? "  (the tests' stand-in, not a station's own)" : "") +
                "  " + (BinFolder() / name).string() + "\n";
  }
  EXPECT_EQ(outcome.out, expected);

  const json versions = RunJson({"--version", "--json"}, 0);
  ASSERT_EQ(versions.at("files").size(), 3u);
  EXPECT_EQ(versions.at("files")[1].at("name"), "tal64.dll");
  EXPECT_EQ(versions.at("files")[1].at("found"), true);
  EXPECT_EQ(versions.at("files")[1].at("stand_in"), false);
  EXPECT_EQ(versions.at("files")[2].at("stand_in"), true);

  // Beside no library: said as such.
  const ScratchFolder lone;
  lone.Copy(BinFolder() / "talopts.exe");
  const Outcome alone = Talopts({"--version"}, {.exe = lone.path() / "talopts.exe"});
  EXPECT_NE(alone.out.find("tal64.dll    not found  " + (lone.path() / "tal64.dll").string() + "\n"), std::string::npos)
      << alone.out;
}

// ---- bad input: a message naming it, status 3, nothing written ---------------------------

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string err;
};

// "S-1-5" and that many sub-authorities of 1000: Windows allows 15.
std::string SidWith(std::size_t subAuthorities) {
  std::string sid = "S-1-5";
  for (std::size_t i = 0; i < subAuthorities; ++i) sid += "-1000";
  return sid;
}

const BadCase kBadCases[] = {
    // A bit of no option is a slip, not a word that turns off what it leaves out.
    {"bitOfNoOption", {"set", "0x800"},
     "talopts set: 0x800 has no option; the options are 0x703\nRun 'talopts set --help' for usage.\n"},
    {"everyBit", {"set", "0xFFFFFFFF"},
     "talopts set: 0xFFFFFFFF has bits of no option, 0xFFFFF8FC; the options are 0x703: did you mean 0x703 (services, "
     "mesh, manual-logon, restricted-desktop, restricted-shutdown)?\nRun 'talopts set --help' for usage.\n"},
    {"decimalWithABitOfNoOption", {"set", "2051"},
     "talopts set: 2051 (0x803) has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, "
     "mesh)?\nRun 'talopts set --help' for usage.\n"},
    {"bitOfNoOptionToTest", {"test", "0x803"},
     "talopts test: 0x803 has bits of no option, 0x800; the options are 0x703: did you mean 0x003 (services, mesh)?\n"
     "Run 'talopts test --help' for usage.\n"},
    // SIDs and names beyond Windows' limits never reach the platform (one of a thousand
    // sub-authorities once crashed Wine's SID parser).
    {"sidOfSixteenSubAuthorities", {"set", "0x203", "--for-user", SidWith(16)},
     "talopts set: --for-user '" + SidWith(11) + "...' (85 characters) is not a SID: a SID has at most 15 "
     "sub-authorities after its authority, this one 16\nRun 'talopts set --help' for usage.\n"},
    {"sidOfAThousandSubAuthorities", {"get", "--for-user", SidWith(1000)},
     "talopts get: --for-user '" + SidWith(11) + "...' (5005 characters) is not a SID: a SID has at most 15 "
     "sub-authorities after its authority, this one 1000\nRun 'talopts get --help' for usage.\n"},
    {"userNameOf21", {"test", "0x3", "--for-user", "STATION\\abcdefghijklmnopqrstu"},
     "talopts test: --for-user 'STATION\\abcdefghijklmnopqrstu' is longer than a user name can be: at most 20 "
     "characters, this one 21\nRun 'talopts test --help' for usage.\n"},
    {"unknownOptionName", {"set", "services,desktop"},
     "talopts set: unknown option 'desktop'; the options are <options>\nRun 'talopts set --help' for usage.\n"},
    {"unknownOptionNameInUnicode", {"set", "services,d\xC3\xA9sktop\xE2\x82\xAC"},
     "talopts set: unknown option 'd\xC3\xA9sktop\xE2\x82\xAC'; the options are <options>\n"
     "Run 'talopts set --help' for usage.\n"},
    {"unknownChange", {"set", "+desktop"},
     "talopts set: unknown option 'desktop' in '+desktop'; the options are <options>\n"
     "Run 'talopts set --help' for usage.\n"},
    {"malformedNumber", {"set", "0x2g1"},
     "talopts set: '0x2g1' is not a number: a hex number has only the digits 0-9 and a-f after 0x\n"
     "Run 'talopts set --help' for usage.\n"},
    {"outOfRange", {"set", "4294967296"},
     "talopts set: '4294967296' is out of range: a start-options word has 32 bits (at most 0xFFFFFFFF, "
     "4294967295)\nRun 'talopts set --help' for usage.\n"},
    {"missingWord", {"set"}, "talopts set: missing WORD\nRun 'talopts set --help' for usage.\n"},
    {"missingWordToTest", {"test"}, "talopts test: missing WORD\nRun 'talopts test --help' for usage.\n"},
    {"missingWordToExplain", {"explain"}, "talopts explain: missing WORD\nRun 'talopts explain --help' for usage.\n"},
    {"missingCommand", {}, "talopts: no command given\nRun 'talopts --help' for usage.\n"},
    {"conflictingChanges", {"set", "+mesh", "-mesh"},
     "talopts set: '+mesh' and '-mesh' conflict: an option cannot be both set and cleared\n"
     "Run 'talopts set --help' for usage.\n"},
    {"forceOnAWholeWord", {"set", "0x3", "--force"},
     "talopts set: --force is for changes (option names, +OPT -OPT); a whole WORD is applied as given\n"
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
  EXPECT_EQ(outcome.err, FromTheTable(GetParam().err));

  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back("--json");
  const Outcome jsonOutcome = Talopts(arguments);
  EXPECT_EQ(jsonOutcome.status, 3u);
  const json error = ValidJson(jsonOutcome);
  const std::string err = FromTheTable(GetParam().err);
  EXPECT_EQ(error.at("error").at("kind"), "usage");
  EXPECT_EQ(error.at("error").at("message"), err.substr(err.find(": ") + 2, err.find('\n') - err.find(": ") - 2));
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
    {"missingForTest", {}, {"test", "0x3"}, "no tal64.dll beside talopts.exe (looked for <folder>\\tal64.dll)\n"},
    {"missingForRegistration", {}, {"register-events"},
     "no tal64.dll beside talopts.exe (looked for <folder>\\tal64.dll); nothing registered\n"},
    {"lacksAnExport", {{"talopts-stubs/get-only/tal64.dll", "tal64.dll"}}, {"set", "0x3"},
     "<folder>\\tal64.dll has no export TalSetStartOptions; it is not the start-options library\n"},
    {"notALibraryOfOptions", {{"orvsec64.dll", "tal64.dll"}}, {"get"},
     "<folder>\\tal64.dll has no export TalGetStartOptions; it is not the start-options library\n"},
    {"securityLibraryMissing", {{"tal64.dll", "tal64.dll"}}, {"set", "0x3"},
     "cannot load <folder>\\tal64.dll: orvsec64.dll, the security-status library it needs, is missing (looked for "
     "<folder>\\orvsec64.dll): "},
    {"noMessageTableToRegister", {{"talopts-stubs/get-only/tal64.dll", "tal64.dll"}}, {"register-events"},
     "<folder>\\tal64.dll carries no message table, so the events would show no text of their own; nothing "
     "registered\n"},
    {"notADllToRegister", {{"talopts.exe", "tal64.dll"}}, {"register-events"},
     "<folder>\\tal64.dll carries no message table, so the events would show no text of their own; nothing "
     "registered\n"},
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
  const Program program{.exe = folder.path() / "talopts.exe", .directory = BinFolder()};
  const Outcome outcome = Talopts(c.arguments, program);
  EXPECT_EQ(outcome.status, 3u);
  EXPECT_EQ(outcome.out, "");
  std::string expected = "talopts " + c.arguments.front() + ": " + c.err;
  const std::string folderPath = folder.path().string();
  for (std::size_t at; (at = expected.find("<folder>")) != std::string::npos;) expected.replace(at, 8, folderPath);
  if (expected.ends_with(": ")) {
    EXPECT_TRUE(outcome.err.starts_with(expected)) << outcome.err;
  } else {
    EXPECT_EQ(outcome.err, expected);
  }

  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const Outcome jsonOutcome = Talopts(arguments, program);
  EXPECT_EQ(jsonOutcome.status, 3u);
  const json error = ValidJson(jsonOutcome);
  EXPECT_EQ(error.at("error").at("kind"), "library");
  EXPECT_EQ(error.at("error").at("command"), c.arguments.front());
  EXPECT_EQ(Capture(*station_), Expected(shape));
  EXPECT_FALSE(EventSourceRegistered());
}

INSTANTIATE_TEST_SUITE_P(Folders, LibraryTest, ::testing::ValuesIn(kLibraryCases), ByName());

// The schema is no check that passes everything.
// ---- --for-user ---------------------------------------------------------------------------

// A second user who has logged on at the station before: a profile folder, its ProfileList entry
// and its hive, the open desktop with its menu. Wine looks up no account but its own user, so
// talopts reaches this one by its SID.
const win32station::Profile kSecond{"S-1-5-21-1111-2222-3333-1001", "talopts-second"};

// Whether the policies of the restricted desktop are as asked in the hive of the profile, which
// must be loaded.
std::string HiveDesktop(const win32station::Profile& profile) {
  std::size_t enforced = 0;
  std::size_t lifted = 0;
  for (const tal::PolicyEntry& row : tal::Rows(tal::DesktopPolicies)) {
    const auto value = win32station::GetValue(HKEY_USERS, profile.sid + "\\" + row.subkey, row.valueName);
    if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::string("no value ") + row.valueName;
    (value->data[0] == row.enforcedValue ? enforced : lifted) += 1;
  }
  if (lifted == 0) return "restricted";
  if (enforced == 0) return "open";
  return "mixed";
}

// The menu of a folder of local application data: shown, hidden (set aside as the restricted
// desktop keeps it) or neither.
std::string MenuIn(const std::filesystem::path& localAppData) {
  const auto holds = [](const std::filesystem::path& folder) {
    return std::filesystem::exists(folder) && !std::filesystem::is_empty(folder);
  };
  const std::filesystem::path windows = localAppData / "Microsoft" / "Windows";
  if (holds(windows / "WinX") && !std::filesystem::exists(windows / "WinX.TalBak")) return "shown";
  if (holds(windows / "WinX.TalBak") && !holds(windows / "WinX")) return "hidden";
  return "neither";
}

std::string MenuOf(const win32station::Profile& profile) { return MenuIn(profile.LocalAppData()); }

// The caller's own station provisioned as the open desktop, and the second profile beside it.
class ForUserTest : public TaloptsTest {
 protected:
  void SetUp() override {
    TaloptsTest::SetUp();
    Provision(Shape{});
    win32station::MakeProfile(kSecond, 0x003);
  }
  void TearDown() override {
    win32station::RemoveProfile(kSecond);
    TaloptsTest::TearDown();
  }

  // The desktop_user of a document aimed at the second profile.
  static void ExpectSecondUser(const json& station) {
    const json& user = station.at("desktop_user");
    EXPECT_EQ(user.at("sid"), kSecond.sid);
    EXPECT_EQ(user.at("for_user"), true);
    EXPECT_EQ(user.at("profile"), kSecond.Folder().string());
    EXPECT_EQ(user.at("local_system"), false) << "about the process, which runs as the prefix's user";
  }
};

// The user is not logged on: talopts loads the hive from the profile, reads and writes the
// policies there and the menu folder of the profile, reads back through them, and unloads what
// it loaded. The caller's own desktop is untouched. (Wine keeps what was written to a hive it
// loaded only until it is unloaded, and writes nothing back to NTUSER.DAT; Windows writes it
// into the file. So the read-back, made while the hive is loaded, is what shows the policies.)
TEST_F(ForUserTest, SetLoadsTheHiveChangesItsDesktopAndUnloadsIt) {
  ASSERT_FALSE(win32station::ProfileHiveLoaded(kSecond));
  const json setting = RunJson({"set", "+restricted-desktop", "--for-user", kSecond.sid, "--json"}, 0);
  ExpectSecondUser(setting.at("station"));
  EXPECT_EQ(setting.at("changed"), true);
  EXPECT_EQ(setting.at("in_force").at("states").at("restricted-desktop"), "off");
  EXPECT_EQ(setting.at("applied").at("states").at("restricted-desktop"), "on");
  EXPECT_EQ(setting.at("applied").at("result"), "OK") << "the policies read back agree with the menu moved";
  EXPECT_EQ(MenuOf(kSecond), "hidden") << "the menu of the second profile was set aside";
  EXPECT_FALSE(win32station::ProfileHiveLoaded(kSecond)) << "the hive talopts loaded is unloaded";
  EXPECT_EQ(Capture(*station_), Expected(Shape{})) << "the caller's own policies and menu stay as they were";
}

// The user is logged on: their hive is loaded, and stays loaded. The second run changes nothing,
// and the caller's own desktop still differs from theirs.
TEST_F(ForUserTest, LoggedOnUsersHiveIsChangedAndLeftLoaded) {
  win32station::LoadProfileHive(kSecond);
  ASSERT_EQ(HiveDesktop(kSecond), "open");
  const json setting = RunJson({"set", "restricted-desktop", "--for-user", kSecond.sid, "--json"}, 0);
  ExpectSecondUser(setting.at("station"));
  EXPECT_EQ(HiveDesktop(kSecond), "restricted");
  EXPECT_EQ(MenuOf(kSecond), "hidden");
  EXPECT_TRUE(win32station::ProfileHiveLoaded(kSecond)) << "a hive talopts did not load is not unloaded";
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));

  const json again = RunJson({"set", "restricted-desktop", "--if-needed", "--for-user", kSecond.sid, "--json"}, 0);
  EXPECT_EQ(again.at("changed"), false);
  ExpectSecondUser(again.at("station"));
  const json test = RunJson({"test", "restricted-desktop", "--for-user", kSecond.sid, "--json"}, 0);
  EXPECT_EQ(test.at("complies"), true);
  const json own = RunJson({"test", "restricted-desktop", "--json"}, 1);
  EXPECT_EQ(own.at("complies"), false) << "the caller's own desktop is still the open one";
  EXPECT_EQ(own.at("station").at("desktop_user").at("for_user"), false);

  const Outcome table = Talopts({"get", "--for-user", kSecond.sid});
  EXPECT_EQ(table.status, 0u) << table.err;
  EXPECT_NE(table.out.find("Desktop of   an account whose name cannot be looked up (" + kSecond.sid + "), profile " +
                           kSecond.Folder().string() + " (--for-user)\n"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("\nrestricted-desktop   on "), std::string::npos) << table.out;
  win32station::UnloadProfileHive(kSecond);
}

// The profile's local application data is where the user's own shell folders say, not where it
// usually is.
TEST_F(ForUserTest, MenuFolderIsWhereTheUsersShellFoldersPutIt) {
  win32station::Profile moved{"S-1-5-21-1111-2222-3333-1002", "talopts-moved", "Local Settings\\Application Data"};
  win32station::MakeProfile(moved, 0x003);
  const json setting = RunJson({"set", "+restricted-desktop", "--for-user", moved.sid, "--json"}, 0);
  EXPECT_EQ(setting.at("applied").at("states").at("restricted-desktop"), "on");
  EXPECT_EQ(MenuOf(moved), "hidden") << moved.MenuFolder();
  EXPECT_FALSE(std::filesystem::exists(moved.Folder() / "AppData")) << "nothing was made where it usually is";
  win32station::RemoveProfile(moved);
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
}

// By name, the caller's own account (the only one Wine looks up) reads the caller's own desktop.
TEST_F(ForUserTest, ByNameOfTheCallerReadsItsOwnDesktop) {
  const talopts::ProcessUser self = talopts::CurrentUser();
  const json reading = RunJson({"get", "--for-user", self.name, "--json"}, 0);
  EXPECT_EQ(reading.at("station").at("desktop_user").at("sid"), self.sid);
  EXPECT_EQ(reading.at("station").at("desktop_user").at("name"), self.name);
  EXPECT_EQ(reading.at("station").at("desktop_user").at("for_user"), true);
  EXPECT_EQ(ReadingPart(reading), ReadingPart(RunJson({"get", "--json"}, 0)));
}

struct ForUserErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  DWORD status;
  const char* message;  // a part of the message
  bool removeHive = false;  // the second profile without its NTUSER.DAT
};

const ForUserErrorCase kForUserErrors[] = {
    {"unknownName", {"set", "0x201", "--for-user", "nobody-here"}, 3, "no account named 'nobody-here'"},
    {"group", {"set", "0x201", "--for-user", "Administrators"}, 3, "names a group or another kind of account"},
    {"sidWithoutProfile", {"set", "0x201", "--for-user", "S-1-5-21-1111-2222-3333-999"}, 3,
     "has no profile on this station"},
    {"profileWithoutHive", {"set", "0x201", "--for-user", kSecond.sid}, 3, "holds no registry hive", true},
    {"getOfAnUnknownName", {"get", "--for-user", "nobody-here"}, 3, "no account named 'nobody-here'"},
};

class ForUserErrorTest : public ForUserTest, public ::testing::WithParamInterface<ForUserErrorCase> {};

TEST_P(ForUserErrorTest, NamesWhatIsMissingAndChangesNothing) {
  const ForUserErrorCase& c = GetParam();
  if (c.removeHive) std::filesystem::remove(kSecond.Folder() / "NTUSER.DAT");
  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const Outcome outcome = Talopts(arguments);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  const json document = ValidJson(outcome);
  EXPECT_EQ(document.at("error").at("kind"), "user");
  EXPECT_NE(document.at("error").at("message").get<std::string>().find(c.message), std::string::npos)
      << document.dump(2);
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("nothing was read or written"), std::string::npos) << outcome.err;
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
  EXPECT_EQ(MenuOf(kSecond), "shown");
  EXPECT_FALSE(win32station::ProfileHiveLoaded(kSecond));
}

INSTANTIATE_TEST_SUITE_P(Users, ForUserErrorTest, ::testing::ValuesIn(kForUserErrors), ByName());

// ---- --for-user: another user's folders from trusted places only --------------------------

// The lines of Wine's file channel from the runs since start of the debug log that name text:
// every file or folder a program looked at, opened, made or moved there.
std::vector<std::string> FilesNaming(const std::filesystem::path& log, std::uintmax_t start, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream trace(ReadFile(log).substr(start));
  for (std::string line; std::getline(trace, line);) {
    if (line.find(":file:") != std::string::npos && line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// What \\tal-host\share reaches under Wine: a folder of the prefix's dosdevices\unc, where a
// share the network would offer lies. Empty outside a prefix.
std::filesystem::path ShareFolder() {
  wchar_t prefix[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path = L"Z:" + std::wstring(prefix, length) + L"/dosdevices/unc/tal-host/share";
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Another user's profile on the station (an administrator's, say), and a folder talopts runs in.
const win32station::Profile kOther{"S-1-5-21-1111-2222-3333-1003", "talopts-other"};
const std::filesystem::path kCurrentFolder = L"C:\\tal_cwd";

const std::string kWho = "an account whose name cannot be looked up (" + kSecond.sid + ")";
const std::string kProfileRefused = "the profile folder that ProfileList names for " + kWho + ", ";
const std::string kLocalAppDataRefused = "the local application data folder that the registry of " + kWho +
                                         " names (\"Local AppData\" under User Shell Folders), ";

// The second profile as it names its folders where none may lie: its ProfileList entry, or the
// "Local AppData" of its own hive. Menus wait in each place named (the other profile's, the
// share's, one below the folder talopts runs in), so that a run that followed the name would
// find one to read and move.
struct UntrustedCase {
  const char* name;
  win32station::Profile profile;
  const char* untouched;  // no file whose path holds it is looked at
  std::string refusal;
  friend void PrintTo(const UntrustedCase& c, std::ostream* out) { *out << c.name; }
};

win32station::Profile SecondAt(std::filesystem::path home, std::string imagePath = {}) {
  win32station::Profile profile = kSecond;
  profile.home = std::move(home);
  profile.imagePath = std::move(imagePath);
  return profile;
}
win32station::Profile SecondNaming(std::string localAppData) {
  win32station::Profile profile = kSecond;
  profile.localAppDataValue = std::move(localAppData);
  return profile;
}

const UntrustedCase kUntrusted[] = {
    {"profileRelative", SecondAt(kCurrentFolder / "talopts-relative" / "talopts-second", "talopts-relative\\talopts-second"),
     "talopts-relative",
     kProfileRefused + "talopts-relative\\talopts-second, is refused: it is a relative path, which would be found from "
                       "the current folder"},
    {"profileOnAShare", SecondAt(ShareFolder() / "talopts-second", "\\\\tal-host\\share\\talopts-second"), "tal-host",
     kProfileRefused + "\\\\tal-host\\share\\talopts-second, is refused: it names a share on the network"},
    {"profileByDevicePath", SecondAt({}, "\\\\?\\C:\\users\\talopts-second"), "talopts-second",
     kProfileRefused + "\\\\?\\C:\\users\\talopts-second, is refused: it is a device path"},
    {"profileAtADriveRoot", SecondAt({}, "C:\\"), "NTUSER.DAT", kProfileRefused + "C:\\, is refused: it is the root of a drive"},
    {"profileOutsideTheProfilesFolder", SecondAt("C:\\tal_outside_profile\\talopts-second"), "tal_outside_profile",
     kProfileRefused + "C:\\tal_outside_profile\\talopts-second, is refused: it lies outside the profiles folder C:\\users"},
    {"localAppDataOfAnotherProfile", SecondNaming("C:\\users\\talopts-other\\AppData\\Local"), "talopts-other",
     kLocalAppDataRefused + "C:\\users\\talopts-other\\AppData\\Local, is refused: it lies outside the profile folder "
                            "C:\\users\\talopts-second"},
    {"localAppDataStepsIntoAnotherProfile", SecondNaming("%USERPROFILE%\\..\\talopts-other\\AppData\\Local"),
     "talopts-other",
     kLocalAppDataRefused + "C:\\users\\talopts-second\\..\\talopts-other\\AppData\\Local, is refused: it is no plain "
                            "path (an empty name, . or .., a name ending in a dot or a blank, or a character no file name "
                            "has)"},
    {"localAppDataOnAShare", SecondNaming("\\\\tal-host\\share\\AppData\\Local"), "tal-host",
     kLocalAppDataRefused + "\\\\tal-host\\share\\AppData\\Local, is refused: it names a share on the network"},
    {"localAppDataByDevicePath", SecondNaming("\\\\?\\C:\\users\\talopts-other\\AppData\\Local"), "talopts-other",
     kLocalAppDataRefused + "\\\\?\\C:\\users\\talopts-other\\AppData\\Local, is refused: it is a device path"},
    {"localAppDataRelative", SecondNaming("talopts-relative\\AppData\\Local"), "talopts-relative",
     kLocalAppDataRefused + "talopts-relative\\AppData\\Local, is refused: it is a relative path, which would be found "
                            "from the current folder"},
};

// The caller's own station, the other profile with its menu, a share and the folder talopts runs
// in with a menu each.
class UntrustedFolderTest : public ForUserTest, public ::testing::WithParamInterface<UntrustedCase> {
 protected:
  void SetUp() override {
    ForUserTest::SetUp();
    ASSERT_FALSE(ShareFolder().empty()) << "no WINEPREFIX: the share cannot be made";
    win32station::MakeProfile(kOther, 0x003);
    for (const std::filesystem::path& folder : {ShareFolder(), kCurrentFolder}) {
      std::filesystem::remove_all(folder);
      win32station::MakeMenu(folder / "AppData" / "Local", false);
      win32station::MakeMenu(folder / "talopts-relative" / "AppData" / "Local", false);
    }
  }
  void TearDown() override {
    win32station::RemoveProfile(GetParam().profile);
    win32station::RemoveProfile(kOther);
    for (const std::filesystem::path& folder : {ShareFolder(), kCurrentFolder}) std::filesystem::remove_all(folder);
    ForUserTest::TearDown();
  }

  // The menus that wait where the profile must not lead, as they stand.
  static std::vector<std::string> MenusElsewhere() {
    std::vector<std::string> menus = {MenuOf(kOther)};
    for (const std::filesystem::path& folder : {ShareFolder(), kCurrentFolder}) {
      menus.push_back(MenuIn(folder / "AppData" / "Local"));
      menus.push_back(MenuIn(folder / "talopts-relative" / "AppData" / "Local"));
    }
    return menus;
  }
};

TEST_P(UntrustedFolderTest, IsRefusedAndNothingOutsideTheProfileIsTouched) {
  const UntrustedCase& c = GetParam();
  win32station::MakeProfile(c.profile, 0x003);
  const std::vector<std::string> menus = MenusElsewhere();
  ASSERT_EQ(menus, std::vector<std::string>(menus.size(), "shown"));
  const std::filesystem::path log = DebugLog();
  ASSERT_FALSE(log.empty()) << "no file of Wine's debug output (TAL_WINE_DEBUG_LOG)";
  const std::uintmax_t start = std::filesystem::file_size(log);

  const Outcome outcome = Talopts({"set", "+restricted-desktop", "--for-user", kSecond.sid, "--json"},
                                  {.directory = kCurrentFolder, .wineDebug = L"+file"});
  EXPECT_EQ(outcome.status, 3u) << outcome.err;
  const std::string message = c.refusal + "; nothing was read or written";
  EXPECT_EQ(outcome.err, "talopts set: " + message + "\n");
  const json document = ValidJson(outcome);
  EXPECT_EQ(document.at("error").at("kind"), "user");
  EXPECT_EQ(document.at("error").at("message"), message);

  EXPECT_EQ(FilesNaming(log, start, c.untouched), std::vector<std::string>()) << "looked at where the profile names";
  EXPECT_EQ(MenusElsewhere(), menus) << "a menu outside the profile was moved";
  EXPECT_FALSE(win32station::ProfileHiveLoaded(c.profile));
  EXPECT_EQ(Capture(*station_), Expected(Shape{}));
}

INSTANTIATE_TEST_SUITE_P(ForUser, UntrustedFolderTest, ::testing::ValuesIn(kUntrusted), ByName());

// ---- --for-user: a hive that a run cut short left loaded ----------------------------------

// The station-wide lock, taken as a change takes it under Wine (by its global name), until it goes.
class HeldLock {
 public:
  HeldLock() : mutex_(CreateMutexW(nullptr, FALSE, tal::kStationLockGlobalName.data())) {
    if (mutex_ == nullptr || WaitForSingleObject(mutex_, 10000) != WAIT_OBJECT_0)
      ADD_FAILURE() << "cannot take the station-wide lock: error " << GetLastError();
  }
  ~HeldLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  HANDLE mutex_;
};

std::wstring LoadedHiveRecord(const std::string& sid) {
  return std::wstring(talopts::kLoadedHivesKey) + L"\\" + talopts::Wide(sid);
}

bool HasLoadedHiveRecord(const std::string& sid) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LoadedHiveRecord(sid).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// A set killed while it waits for the lock, its user's hive loaded: the hive stays loaded with
// nobody to unload it, until the next run finds the record of the run that ended, unloads it and
// says so. (The kill is TerminateProcess, as the wine server ends a process killed with kill -9.)
TEST_F(ForUserTest, HiveOfAKilledSetIsUnloadedByTheNextRun) {
  DWORD killed = 0;
  {
    const HeldLock lock;
    Running run;
    Start(run, {"set", "+restricted-desktop", "--for-user", kSecond.sid, "--json"});
    ASSERT_NE(run.process.hProcess, nullptr);
    for (int waited = 0; waited < 30000 && !win32station::ProfileHiveLoaded(kSecond); waited += 10) Sleep(10);
    ASSERT_TRUE(win32station::ProfileHiveLoaded(kSecond)) << "the set never loaded the hive before the lock";
    EXPECT_EQ(WaitForSingleObject(run.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits for the lock";
    TerminateProcess(run.process.hProcess, 9);
    WaitForSingleObject(run.process.hProcess, 10000);
    killed = run.process.dwProcessId;
  }
  ASSERT_TRUE(win32station::ProfileHiveLoaded(kSecond)) << "the killed set left the hive loaded";
  ASSERT_TRUE(HasLoadedHiveRecord(kSecond.sid));

  const Outcome reading = Talopts({"get", "--for-user", kSecond.sid, "--json"});
  EXPECT_EQ(reading.status, 0u) << reading.err;
  EXPECT_EQ(reading.err, "talopts get: the hive of an account whose name cannot be looked up (" + kSecond.sid +
                             ") was still loaded by an earlier run of talopts (process " + std::to_string(killed) +
                             ") that ended before it could unload it; it was unloaded\n");
  EXPECT_EQ(ValidJson(reading).at("states").at("restricted-desktop"), "off") << "the killed set changed nothing";
  EXPECT_FALSE(win32station::ProfileHiveLoaded(kSecond)) << "the hive this run loaded again is unloaded too";
  EXPECT_FALSE(HasLoadedHiveRecord(kSecond.sid));
  EXPECT_EQ(MenuOf(kSecond), "shown");
  EXPECT_EQ(Talopts({"get", "--for-user", kSecond.sid}).err, "") << "nothing is left to say";
}

// A record of a run that ended does not make a logged-on user's hive a leftover: the caller's own
// account, whose processes run, keeps its hive loaded (under Wine every process is the caller's).
TEST_F(ForUserTest, HiveOfALoggedOnUserStaysLoadedWhateverARecordSays) {
  const talopts::ProcessUser self = talopts::CurrentUser();
  Running ended;
  Start(ended, {"--version"});
  ASSERT_NE(ended.process.hProcess, nullptr);
  WaitForSingleObject(ended.process.hProcess, 60000);
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  ASSERT_TRUE(GetProcessTimes(ended.process.hProcess, &created, &exited, &kernel, &user));
  const std::uint64_t started = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const DWORD process = ended.process.dwProcessId;
  HKEY record = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, LoadedHiveRecord(self.sid).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &record, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(record, L"Process", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&process), sizeof process);
  RegSetValueExW(record, L"Started", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&started), sizeof started);
  RegCloseKey(record);

  const Outcome reading = Talopts({"get", "--for-user", self.sid, "--json"});
  EXPECT_EQ(reading.status, 0u) << reading.err;
  EXPECT_EQ(reading.err, "");
  HKEY hive = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, talopts::Wide(self.sid).c_str(), 0, KEY_READ, &hive), ERROR_SUCCESS);
  if (hive != nullptr) RegCloseKey(hive);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, LoadedHiveRecord(self.sid).c_str(), KEY_WOW64_64KEY, 0);
}

// "Shell Folders" is the shell's copy for programs of old, which the shell itself does not read:
// one that names another profile is not followed, and the profile's own menu is changed.
TEST_F(ForUserTest, ShellFoldersOfOldAreNotFollowed) {
  win32station::MakeProfile(kOther, 0x003);
  win32station::Profile second = kSecond;
  second.shellFoldersLocalAppData = "C:\\users\\talopts-other\\AppData\\Local";
  win32station::MakeProfile(second, 0x003);
  const std::filesystem::path log = DebugLog();
  ASSERT_FALSE(log.empty()) << "no file of Wine's debug output (TAL_WINE_DEBUG_LOG)";
  const std::uintmax_t start = std::filesystem::file_size(log);

  const Outcome outcome = Talopts({"set", "+restricted-desktop", "--for-user", kSecond.sid, "--json"}, {.wineDebug = L"+file"});
  EXPECT_EQ(outcome.status, 0u) << outcome.err;
  EXPECT_EQ(MenuOf(second), "hidden");
  EXPECT_EQ(MenuOf(kOther), "shown");
  EXPECT_EQ(FilesNaming(log, start, "talopts-other"), std::vector<std::string>());
  EXPECT_FALSE(FilesNaming(log, start, "talopts-second").empty()) << "the trace shows what the run looked at";
  win32station::RemoveProfile(kOther);
}

TEST(SchemaTest, RejectsWhatTaloptsNeverPrints) {
  EXPECT_EQ(SchemaVerdict(R"({"error": {"kind": "usage", "command": null, "message": "x", "help": "y"}, "exit_status": 3})"),
            "valid\n");
  for (const char* document :
       {R"({"command": "get"})", R"({"error": {"kind": "refused", "command": "set", "message": "x"}, "exit_status": 4})",
        R"({"error": {"kind": "usage", "command": null, "message": "x", "help": "y"}, "exit_status": 4})",
        R"({"command": "help", "help": "x", "exit_status": 0, "extra": 1})", "not json",
        R"({"error": {"kind": "local_system", "command": "set", "message": "x"}, "exit_status": 4})",
        R"({"error": {"kind": "user", "command": "get", "message": "x"}, "exit_status": 4})"}) {
    EXPECT_NE(SchemaVerdict(document), "valid\n") << document;
  }
}

// The refusal of a set run as LocalSystem, which Wine cannot show (every process runs as the
// prefix's user), is a document of the schema all the same: as talopts makes it, for a system
// account with and without what orvsec64.dll answers.
TEST(SchemaTest, TakesTheLocalSystemRefusal) {
  for (const std::optional<bool> secured : {std::optional<bool>(false), std::optional<bool>()}) {
    const talopts::StationFacts system{secured, false, "NT AUTHORITY\\SYSTEM", "S-1-5-18"};
    const std::string document = talopts::LocalSystemRefusalJson(system).dump();
    EXPECT_EQ(SchemaVerdict(document), "valid\n") << document;
    EXPECT_EQ(json::parse(document).at("exit_status"), 4);
    EXPECT_NE(json::parse(document).at("error").at("message").get<std::string>().find("--for-user"), std::string::npos);
  }
}

// ---- diagnostics that did not fit -------------------------------------------------------

TEST_F(TaloptsTest, LostLinesAreShownPlainly) {
  const ScratchFolder folder;
  folder.Copy(BinFolder() / "talopts.exe");
  folder.Copy(BinFolder() / "talopts-stubs/overflowing/tal64.dll");
  const Program program{.exe = folder.path() / "talopts.exe"};

  const Outcome table = Talopts({"get"}, program);
  EXPECT_EQ(table.status, 1u);
  EXPECT_TRUE(table.out.ends_with("Diagnostics\n  Last line\n  (lines lost: a list of the library's, or this buffer, "
                                  "was too small for them all, and the earlier lines were dropped)\n"))
      << table.out;

  const json reading = RunJson({"get", "--json"}, 1, program);
  EXPECT_EQ(reading.at("diagnostics"), json::array({"Last line"}));
  EXPECT_EQ(reading.at("truncated"), true);
  EXPECT_EQ(reading.at("states").at("services"), "unreadable") << "lost lines could have been about any option";
  EXPECT_TRUE(reading.at("station").at("secured").is_null()) << "the stand-in loaded no orvsec64.dll";
}

// ---- the event source --------------------------------------------------------------------

std::optional<std::pair<DWORD, std::vector<BYTE>>> EventSourceValue(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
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
  EXPECT_EQ(registered.out, "Registered the event source " + kSource + " with messages from " +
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
  EXPECT_EQ(removed.out, "Removed the registration of the event source " + kSource + "\n");
  EXPECT_FALSE(EventSourceRegistered());

  const Outcome again = Talopts({"unregister-events"});
  EXPECT_EQ(again.status, 0u);
  EXPECT_EQ(again.out, "The event source " + kSource + " was not registered; nothing to remove\n");
  EXPECT_EQ(Capture(*station_), Expected(Shape{})) << "the registration touches nothing of the station";
}

TEST_F(TaloptsTest, EventRegistrationAsJson) {
  const json registered = RunJson({"register-events", "--json"}, 0);
  EXPECT_EQ(registered.at("message_file"), (BinFolder() / "tal64.dll").string());
  EXPECT_EQ(registered.at("warnings"), json::array()) << "the build's folder is the owner's alone";
  EXPECT_TRUE(EventSourceRegistered());
  EXPECT_EQ(RunJson({"unregister-events", "--json"}, 0).at("removed"), true);
  EXPECT_EQ(RunJson({"unregister-events", "--json"}, 0).at("removed"), false);
  EXPECT_FALSE(EventSourceRegistered());
}

// A message file in a folder that anybody may write: registered, with a warning on standard
// error and in the JSON. Wine derives a folder's access from its Unix mode.
TEST_F(TaloptsTest, EventRegistrationWarnsOfAFolderOrdinaryUsersCanWrite) {
  const ScratchFolder folder;
  for (const char* file : {"talopts.exe", "tal64.dll", "orvsec64.dll"}) folder.Copy(BinFolder() / file);
  const std::string unixFolder = UnixPath(folder.path());
  ASSERT_FALSE(unixFolder.empty());
  // Wine does not wait for a Unix process: wait for the file the command leaves when done.
  const std::filesystem::path done = folder.path() / "chmod.done";
  RunUnix(L"/bin/sh -c \"chmod 0777 '" + talopts::Wide(unixFolder) + L"' && touch '" + talopts::Wide(UnixPath(done)) +
          L"'\"");
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(done); waited += 10) Sleep(10);
  ASSERT_TRUE(std::filesystem::exists(done)) << "chmod did not run";
  std::filesystem::remove(done);
  const Program program{.exe = folder.path() / "talopts.exe"};

  const std::string warning = "talopts register-events: warning: ordinary users can write the folder " +
                              folder.path().string() + ", so anybody could change what the events say\n";
  const Outcome outcome = Talopts({"register-events"}, program);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.err, warning);
  EXPECT_TRUE(EventSourceRegistered());

  const Outcome jsonOutcome = Talopts({"register-events", "--json"}, program);
  EXPECT_EQ(jsonOutcome.err, warning);
  const json registered = ValidJson(jsonOutcome);
  ASSERT_EQ(registered.at("warnings").size(), 1u);
  EXPECT_EQ(registered.at("warnings")[0].get<std::string>() + "\n",
            warning.substr(std::string("talopts register-events: warning: ").size()));
  RunUnix(L"/bin/chmod 0755 '" + talopts::Wide(unixFolder) + L"'");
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
  EXPECT_EQ(report.source, talopts::Wide(tal::kEventSource));
  EXPECT_EQ(report.eventId, 0u);
  ASSERT_EQ(report.strings.size(), 2u);
  const std::wstring summary =
      L"Orvane has been turned ON.\nNew settings are: services on, Mesh networking on, autologon";
  const std::wstring details = L"\nPrevious settings were: services off, Mesh networking off, autologon";
  EXPECT_EQ(report.strings[0], summary);
  EXPECT_EQ(report.strings[1], details);
  EXPECT_EQ(EventText(messageFile, report.strings[0], report.strings[1]), summary + details);
}

// The record of a set that failed says in its details what "(see details)" points at: the
// settings before the change and the part of the station that did not take it.
TEST_F(TaloptsTest, ErrorRecordNamesThePreviousSettingsAndWhatFailed) {
  const std::filesystem::path log = DebugLog();
  if (log.empty()) {
    GTEST_SKIP() << "Wine keeps no event records, and this run was given no file of its debug output "
                    "(TAL_WINE_DEBUG_LOG, set when CTest runs it through tests/win32/wine.sh)";
  }
  Provision(Shape{}.Services(Without(kServicesOff, "MLNKMonitor")).Mesh(kMeshOff));
  const std::uintmax_t start = std::filesystem::file_size(log);
  const Outcome set = Talopts({"set", "0x003"}, {.wineDebug = L"fixme-all,fixme+advapi,+eventlog"});
  EXPECT_EQ(set.status, 2u) << set.out;
  const auto reports = winedebug::ParseEventReports(ReadFile(log).substr(start), set.threadId);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports.front().strings.size(), 2u);
  EXPECT_EQ(reports.front().strings[0],
            L"Orvane startup options did not change.There was an error setting the requested options (see details)."
            L"\nNew settings are: services on, Mesh networking on, autologon");
  EXPECT_EQ(reports.front().strings[1],
            L"\nPrevious settings were: services off, Mesh networking off, autologon"
            L"\nUnable to update MLNK Monitor service!");
}

}  // namespace
