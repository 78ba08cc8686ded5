// talopts: reads and sets the start options of a station through tal64.dll.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "change.h"
#include "change_record.h"
#include "command_line.h"
#include "event_registration.h"
#include "exit_status.h"
#include "for_user.h"
#include "report.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts {
namespace {

// What talopts changed on the station before it ended, for what is said when the output or
// something unexpected fails after it: nothing, or "the start options were set", ...
struct Done {
  const char* what = nullptr;
  std::string Said() const { return what == nullptr ? "nothing was set" : std::string(what) + " before it"; }
};

void Print(const std::string& text) { Write(stdout, text); }
void PrintError(const std::string& text) { Write(stderr, text); }

// One JSON document on standard output. Replacing what is not UTF-8 keeps a document whole
// whatever a path or a line holds.
void PrintJson(const Json& json) { Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"); }

// A failure of command, said on standard error and, with --json, as its error document of that
// kind; the exit status.
ExitStatus Fail(const Command& command, const std::string& kind, const std::string& message, ExitStatus status) {
  PrintError(std::string("talopts ") + VerbName(command.verb) + ": " + message + "\n");
  if (command.json) PrintJson(ErrorJson(kind, VerbName(command.verb), message, status));
  return status;
}

// A failure before anything was written: the same status as a usage error.
ExitStatus Refuse(const Command& command, const std::string& kind, const std::string& message) {
  return Fail(command, kind, message, ExitStatus::Usage);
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
std::optional<ExitStatus> RedirectDesktop(const Command& command, std::unique_ptr<UserDesktop>& desktop) {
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
std::optional<ExitStatus> Open(const Command& command, Session& session) {
  std::string error;
  session.library = TalLibrary::Load(error);
  if (!session.library) return Refuse(command, "library", error);
  if (const std::optional<ExitStatus> status = RedirectDesktop(command, session.desktop)) return status;
  session.facts = FactsFor(*session.library, session.desktop.get());
  return std::nullopt;
}

ExitStatus Get(const Command& command) {
  Session session;
  if (const std::optional<ExitStatus> status = Open(command, session)) return *status;
  const Reading reading = session.library->Get();
  if (command.json) {
    PrintJson(GetJson(reading, session.facts));
  } else {
    Print(FormatReading(reading, session.facts));
  }
  return StatusOfResult(reading.result());
}

// A change that did not go ahead, said as its kind of refusal says it.
ExitStatus SayRefused(const Command& command, const Refused& refused, const StationFacts& facts) {
  switch (refused.why) {
    case Refusal::SystemDesktop:
      PrintError("talopts set: " + LocalSystemRefusal(facts) + "\n");
      if (command.json) PrintJson(LocalSystemRefusalJson(facts));
      break;
    // The library's own line: the change is not attempted, and no reading waits for it again.
    case Refusal::Lock:
      return Fail(command, "lock", refused.lockLine->text, ExitStatusOf(refused));
    case Refusal::NotOk:
    // talopts asks for no basis: a reading that changed is one it never sees.
    case Refusal::Changed:
      PrintError(RefusalText(*refused.reading));
      if (command.json) PrintJson(RefusalJson(*refused.reading, facts));
      break;
  }
  return ExitStatusOf(refused);
}

ExitStatus Set(const Command& command, Done& done) {
  Session session;
  if (const std::optional<ExitStatus> status = Open(command, session)) return *status;
  const StationFacts& facts = session.facts;
  LibraryStation station(*session.library);
  const ChangeRequest asked{command.request, command.ifNeeded, command.force};
  const auto waiting = [](std::chrono::milliseconds patience) {
    PrintError("talopts set: another change of the start options holds the station; waiting for it up to " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " seconds\n");
  };
  const ChangeOutcome outcome = Change(asked, facts, station, waiting);
  if (const auto* refused = std::get_if<Refused>(&outcome)) return SayRefused(command, *refused, facts);

  const Setting& setting = std::get<Setting>(outcome);
  if (setting.made) done.what = "the start options were set";
  if (command.json) {
    PrintJson(SettingJson(setting, facts));
  } else {
    Print(FormatSetting(setting, facts));
  }
  return ExitStatusOf(setting);
}

ExitStatus TestCommand(const Command& command) {
  Session session;
  if (const std::optional<ExitStatus> status = Open(command, session)) return *status;
  const StationFacts& facts = session.facts;
  const Plan plan = MakePlan(command.request, session.library->Get(), facts);
  if (command.json) {
    PrintJson(TestJson(plan, facts));
  } else {
    Print(FormatTest(plan, facts));
  }
  return ExitStatusOf(plan.status);
}

// What the rules make of the word needs the station's answers; without the library the word is
// decoded all the same.
ExitStatus Explain(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  const std::optional<StationFacts> facts = library ? std::optional(FactsOf(*library)) : std::nullopt;
  if (command.json) {
    PrintJson(ExplainJson(command.request.word, facts));
  } else {
    Print(FormatExplain(command.request.word, facts));
  }
  return ExitStatus::Ok;
}

ExitStatus RegisterEvents(const Command& command, Done& done) {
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
  if (!WriteEventRegistration(path, error)) return Fail(command, "registry", error, ExitStatus::Error);
  done.what = "the event source was registered";
  if (command.json) {
    PrintJson({{"command", "register-events"},
               {"registered", true},
               {"event_source", tal::kEventSource},
               {"message_file", Utf8(path)},
               {"warnings", warnings},
               {"exit_status", Code(ExitStatus::Ok)}});
  } else {
    Print(std::string("Registered the event source \"") + tal::kEventSource + "\" with messages from " + Utf8(path) +
          "\n");
  }
  return ExitStatus::Ok;
}

ExitStatus UnregisterEvents(const Command& command, Done& done) {
  bool removed = false;
  std::string error;
  if (!RemoveEventRegistration(removed, error)) return Fail(command, "registry", error, ExitStatus::Error);
  if (removed) done.what = "the registration of the event source was removed";
  const std::string source = std::string("event source \"") + tal::kEventSource + "\"";
  if (command.json) {
    PrintJson({{"command", "unregister-events"}, {"removed", removed}, {"exit_status", Code(ExitStatus::Ok)}});
  } else {
    Print(removed ? "Removed the registration of the " + source + "\n"
                  : "The " + source + " was not registered; nothing to remove\n");
  }
  return ExitStatus::Ok;
}

ExitStatus Help(const std::string& text, bool json) {
  if (json) {
    PrintJson({{"command", "help"}, {"help", text}, {"exit_status", Code(ExitStatus::Ok)}});
  } else {
    Print(text);
  }
  return ExitStatus::Ok;
}

ExitStatus ShowVersion(bool json) {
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
    PrintJson({{"command", "version"}, {"files", list}, {"exit_status", Code(ExitStatus::Ok)}});
  } else {
    Print(text);
  }
  return ExitStatus::Ok;
}

ExitStatus Run(const std::vector<std::string>& arguments, Done& done) {
  const Parsed parsed = ParseCommandLine(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    PrintError(UsageErrorText(*error));
    if (error->json) {
      PrintJson(ErrorJson("usage", error->verb ? VerbName(*error->verb) : "", error->message, ExitStatus::Usage,
                          {{"help", UsageHint(*error)}}));
    }
    return ExitStatus::Usage;
  }
  if (const auto* help = std::get_if<ProgramHelp>(&parsed)) return Help(ProgramHelpText(), help->json);
  if (const auto* version = std::get_if<Version>(&parsed)) return ShowVersion(version->json);
  const Command& command = std::get<Command>(parsed);
  if (command.help) return Help(VerbHelpText(command.verb), command.json);
  switch (command.verb) {
    case Verb::Get:
      return Get(command);
    case Verb::Set:
      return Set(command, done);
    case Verb::Test:
      return TestCommand(command);
    case Verb::Explain:
      return Explain(command);
    case Verb::RegisterEvents:
      return RegisterEvents(command, done);
    case Verb::UnregisterEvents:
      return UnregisterEvents(command, done);
    case Verb::Help:
      return Help(ProgramHelpText(), command.json);
  }
  return ExitStatus::Usage;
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

}  // namespace

int main() {
  using talopts::ExitStatus;
  std::vector<std::string> arguments;
  talopts::Done done;
  ExitStatus status = ExitStatus::Ok;
  // No exception ends talopts without its message, its document and its exit status.
  try {
    arguments = talopts::CommandLineArguments();
    status = talopts::Run(arguments, done);
  } catch (const std::exception& failure) {
    const std::string message = std::string("internal error: ") + failure.what() + "; " + done.Said();
    talopts::PrintError("talopts: " + message + "\n");
    if (AsksForJson(arguments)) talopts::PrintJson(talopts::ErrorJson("internal", "", message, ExitStatus::Error));
    status = ExitStatus::Error;
  }
  // Output that cannot be written is a failure, and standard error says whether anything was set.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || talopts::OutputFailed(stdout)) {
    talopts::PrintError("talopts: the output could not be written; " + done.Said() + "\n");
    status = ExitStatus::OutputLost;
  }
  std::fflush(stderr);
  return talopts::Code(status);
}
