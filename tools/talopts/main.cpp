// talopts: reads and sets the start options of a station through tal64.dll.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "event_registration.h"
#include "for_user.h"
#include "report.h"
#include "station_lock.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts {
namespace {

// Exit status of a registry write that the system refused, or of a lock that could not be had.
constexpr int kFailedStatus = 2;

// What talopts changed on the station, for what is said when the output fails after it: empty,
// or "the start options were set", "the event source was registered", ...
std::string changed;

void Print(const std::string& text) { Write(stdout, text); }
void PrintError(const std::string& text) { Write(stderr, text); }

// One JSON document on standard output. Replacing what is not UTF-8 keeps a document whole
// whatever a path or a line holds.
void PrintJson(const Json& json) { Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"); }

// A failure of command, said on standard error and, with --json, as its error document of that
// kind; the exit status.
int Fail(const Command& command, const std::string& kind, const std::string& message, int status) {
  PrintError(std::string("talopts ") + VerbName(command.verb) + ": " + message + "\n");
  if (command.json) PrintJson(ErrorJson(kind, VerbName(command.verb), message, status));
  return status;
}

// A failure before anything was written: the same status as a usage error.
int Refuse(const Command& command, const std::string& kind, const std::string& message) {
  return Fail(command, kind, message, kUsageStatus);
}

// The station's facts, with the user of --for-user as the desktop's when there is one.
StationFacts FactsFor(const TalLibrary& library, const UserDesktop* desktop) {
  StationFacts facts = FactsOf(library);
  if (desktop != nullptr) {
    facts.processSid = facts.userSid;
    facts.forUser = true;
    facts.userName = desktop->name();
    facts.userSid = desktop->sid();
    facts.profile = desktop->profile();
  }
  return facts;
}

// With --for-user, the desktop options of that user stand in for talopts' own until desktop goes;
// the exit status when they cannot.
std::optional<int> RedirectDesktop(const Command& command, std::unique_ptr<UserDesktop>& desktop) {
  if (command.forUser.empty()) return std::nullopt;
  UserError error;
  desktop = UserDesktop::Redirect(command.forUser, error);
  if (desktop) {
    for (const std::string& note : desktop->notes())
      PrintError(std::string("talopts ") + VerbName(command.verb) + ": " + note + "\n");
    return std::nullopt;
  }
  return Fail(command, "user", error.message + "; nothing was read or written", ExitStatusOf(error.failure));
}

// What get, set and test work with: the library, the desktop of --for-user while they run, and
// the station's facts.
struct Session {
  std::unique_ptr<TalLibrary> library;
  std::unique_ptr<UserDesktop> desktop;
  StationFacts facts;
};

// The session of a command; the exit status when there is none (no usable library, a user of
// --for-user that cannot be reached), with its message said.
std::optional<int> Open(const Command& command, Session& session) {
  std::string error;
  session.library = TalLibrary::Load(error);
  if (!session.library) return Refuse(command, "library", error);
  if (const std::optional<int> status = RedirectDesktop(command, session.desktop)) return status;
  session.facts = FactsFor(*session.library, session.desktop.get());
  return std::nullopt;
}

int Get(const Command& command) {
  Session session;
  if (const std::optional<int> status = Open(command, session)) return *status;
  const StationFacts& facts = session.facts;
  const Reading reading = session.library->Get();
  if (command.json) {
    PrintJson(GetJson(reading, facts));
  } else {
    Print(FormatReading(reading, facts));
  }
  return ExitStatus(reading.result);
}

// The library's own line when the lock cannot be had: the change is not attempted, and no
// reading waits for it again.
int RefuseForLock(const Command& command, std::string line) {
  if (line.ends_with('\n')) line.pop_back();
  return Fail(command, "lock", line, kFailedStatus);
}

int Set(const Command& command) {
  Session session;
  if (const std::optional<int> status = Open(command, session)) return *status;
  const StationFacts& facts = session.facts;
  TalLibrary* const library = session.library.get();

  // Run as LocalSystem, a set would write the desktop options of the system account's own profile,
  // which is never what an agent is sent to do: nothing is read or written without --for-user.
  if (const std::string refusal = LocalSystemRefusal(facts); !refusal.empty()) {
    PrintError("talopts set: " + refusal + "\n");
    if (command.json) PrintJson(LocalSystemRefusalJson(facts));
    return kRefusedStatus;
  }

  // The reading, the change and the reading after it are one step: the station-wide lock,
  // taken as the library takes it, keeps every other change out from the reading that a change
  // is planned on to the reading back. The library takes it again on this thread at once.
  const tal::StationLock lock(tal::StationLock::Use::Change);
  if (!lock.Held()) return RefuseForLock(command, lock.RefusalLine());

  Setting setting;
  setting.inForce = library->Get();
  const Plan plan = MakePlan(command.request, *setting.inForce, facts);
  setting.requested = plan.intended;
  const auto show = [&] {
    if (command.json) {
      PrintJson(SettingJson(plan, setting, facts));
    } else {
      Print(FormatSetting(plan, setting, facts));
    }
  };

  // Nothing a set can do: what is asked is in force, or what differs no set can mend. Nothing is
  // called, so nothing is written and no record is made.
  if (command.ifNeeded && plan.status != 1) {
    show();
    return plan.status == 0 ? 0 : kFailedStatus;
  }

  if (command.request.relative && setting.inForce->result != TAL_STATUS_OK) {
    // Changes to a word that does not say what the station holds would write what nobody asked
    // for (a partly-on group read as off would be switched off whole). --force takes the word
    // read as it is; a reading that failed is no base even then.
    const bool adjusted = setting.inForce->result == TAL_STATUS_ADJUSTED;
    if (!command.force || !adjusted) {
      PrintError(RefusalText(*setting.inForce, facts.secured));
      if (command.json) PrintJson(RefusalJson(*setting.inForce, facts));
      return kRefusedStatus;
    }
  }

  library->Set(setting);
  changed = "the start options were set";
  setting.applied = library->Get();
  setting.ownLines = UnexplainedErrorLines(setting, facts.secured);
  show();
  return ExitStatus(setting.result);
}

int TestCommand(const Command& command) {
  Session session;
  if (const std::optional<int> status = Open(command, session)) return *status;
  const StationFacts& facts = session.facts;
  const TestOutcome outcome = Test(command.request, session.library->Get(), facts);
  if (command.json) {
    PrintJson(TestJson(outcome, facts));
  } else {
    Print(FormatTest(outcome, facts));
  }
  return outcome.status;
}

// What the rules make of the word needs the station's answers; without the library the word is
// decoded all the same.
int Explain(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  const std::optional<StationFacts> facts = library ? std::optional(FactsOf(*library)) : std::nullopt;
  if (command.json) {
    PrintJson(ExplainJson(command.request.word, facts));
  } else {
    Print(FormatExplain(command.request.word, facts));
  }
  return 0;
}

int RegisterEvents(const Command& command) {
  const std::wstring path = LibraryPath();
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return Refuse(command, "library", "no tal64.dll beside talopts.exe (looked for " + Utf8(path) + "); nothing registered");
  std::string error;
  if (!CarriesMessageTable(path, error)) return Refuse(command, "library", error + "; nothing registered");

  std::vector<std::string> warnings;
  for (const std::string& what : WritableByOrdinaryUsers(path)) {
    warnings.push_back("ordinary users can write " + what + ", so anybody could change what the events say");
    PrintError("talopts register-events: warning: " + warnings.back() + "\n");
  }
  if (!WriteEventRegistration(path, error)) return Fail(command, "registry", error, kFailedStatus);
  changed = "the event source was registered";
  if (command.json) {
    PrintJson({{"command", "register-events"},
               {"registered", true},
               {"event_source", "Orvane Startup Options"},
               {"message_file", Utf8(path)},
               {"warnings", warnings},
               {"exit_status", 0}});
  } else {
    Print("Registered the event source \"Orvane Startup Options\" with messages from " + Utf8(path) + "\n");
  }
  return 0;
}

int UnregisterEvents(const Command& command) {
  bool removed = false;
  std::string error;
  if (!RemoveEventRegistration(removed, error)) return Fail(command, "registry", error, kFailedStatus);
  if (removed) changed = "the registration of the event source was removed";
  if (command.json) {
    PrintJson({{"command", "unregister-events"}, {"removed", removed}, {"exit_status", 0}});
  } else {
    Print(removed ? "Removed the registration of the event source \"Orvane Startup Options\"\n"
                  : "The event source \"Orvane Startup Options\" was not registered; nothing to remove\n");
  }
  return 0;
}

int Help(const std::string& text, bool json) {
  if (json) {
    PrintJson({{"command", "help"}, {"help", text}, {"exit_status", 0}});
  } else {
    Print(text);
  }
  return 0;
}

int ShowVersion(bool json) {
  struct File {
    const char* name;
    std::wstring path;
  };
  const std::wstring self = ProgramFolder() + L"talopts.exe";
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const File files[] = {{"talopts.exe", length > 0 && length < MAX_PATH ? std::wstring(own, length) : self},
                        {"tal64.dll", LibraryPath()},
                        {"orvsec64.dll", BesideProgram(kSecurityLibraryFile)}};
  Json list = Json::array();
  std::string text;
  for (const File& file : files) {
    const bool found = GetFileAttributesW(file.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::optional<FileVersionInfo> version = found ? FileVersion(file.path) : std::nullopt;
    const bool standIn = version && version->standIn;
    list.push_back({{"name", file.name},
                    {"path", Utf8(file.path)},
                    {"found", found},
                    {"version", version ? Json(version->version) : Json()},
                    {"stand_in", standIn}});
    char label[16];
    std::snprintf(label, sizeof label, "%-13s", file.name);
    text += label + (found ? (version ? version->version : std::string("no version resource")) : std::string("not found")) +
            (standIn ? "  (the tests' stand-in, not a station's own)" : "") + "  " + Utf8(file.path) + "\n";
  }
  if (json) {
    PrintJson({{"command", "version"}, {"files", list}, {"exit_status", 0}});
  } else {
    Print(text);
  }
  return 0;
}

int Run(const std::vector<std::string>& arguments) {
  const Parsed parsed = ParseCommandLine(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    PrintError(UsageErrorText(*error));
    if (error->json) {
      PrintJson(ErrorJson("usage", error->verb ? VerbName(*error->verb) : "", error->message, kUsageStatus,
                          {{"help", UsageHint(*error)}}));
    }
    return kUsageStatus;
  }
  if (const auto* help = std::get_if<ProgramHelp>(&parsed)) return Help(ProgramHelpText(), help->json);
  if (const auto* version = std::get_if<Version>(&parsed)) return ShowVersion(version->json);
  const Command& command = std::get<Command>(parsed);
  if (command.help) return Help(VerbHelpText(command.verb), command.json);
  switch (command.verb) {
    case Verb::Get:
      return Get(command);
    case Verb::Set:
      return Set(command);
    case Verb::Test:
      return TestCommand(command);
    case Verb::Explain:
      return Explain(command);
    case Verb::RegisterEvents:
      return RegisterEvents(command);
    case Verb::UnregisterEvents:
      return UnregisterEvents(command);
    case Verb::Help:
      return Help(ProgramHelpText(), command.json);
  }
  return kUsageStatus;
}

}  // namespace
}  // namespace talopts

namespace {

// Whether --json stands among the arguments (before any "--"), for a document on a path that
// never got as far as the parsed command line.
bool AsksForJson(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument.size() == 6 && _stricmp(argument.c_str(), "--json") == 0) return true;
  }
  return false;
}

std::string WhetherSet() {
  return talopts::changed.empty() ? "nothing was set" : talopts::changed + " before it";
}

}  // namespace

int main() {
  std::vector<std::string> arguments;
  int status = 0;
  // No exception ends talopts without its message, its document and its exit status.
  try {
    arguments = talopts::CommandLineArguments();
    status = talopts::Run(arguments);
  } catch (const std::exception& failure) {
    const std::string message = std::string("internal error: ") + failure.what() + "; " + WhetherSet();
    talopts::PrintError("talopts: " + message + "\n");
    if (AsksForJson(arguments)) talopts::PrintJson(talopts::ErrorJson("internal", "", message, 2));
    status = 2;
  }
  // Output that cannot be written is a failure, and standard error says whether anything was set.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || talopts::OutputFailed(stdout)) {
    talopts::PrintError("talopts: the output could not be written; " + WhetherSet() + "\n");
    status = talopts::kOutputStatus;
  }
  std::fflush(stderr);
  return status;
}
