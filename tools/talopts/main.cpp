// talopts: reads and sets the start options of a station through tal64.dll.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "event_registration.h"
#include "report.h"
#include "tal_library.h"
#include "win32_text.h"

namespace talopts {
namespace {

// Exit status of a registry write that the system refused.
constexpr int kFailedStatus = 2;

void Print(const std::string& text) { Write(stdout, text); }
void PrintError(const std::string& text) { Write(stderr, text); }

// One JSON document on standard output. Replacing what is not UTF-8 keeps a document whole
// whatever a path or a line holds.
void PrintJson(const Json& json) { Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"); }

// A failure before anything was written: the same status as a usage error.
int Refuse(const Command& command, const std::string& kind, const std::string& message) {
  PrintError(std::string("talopts ") + VerbName(command.verb) + ": " + message + "\n");
  if (command.json) PrintJson(ErrorJson(kind, VerbName(command.verb), message, kUsageStatus));
  return kUsageStatus;
}

StationFacts FactsOf(const TalLibrary& library) {
  const ProcessUser user = CurrentUser();
  return {library.Secured(), library.DomainController(), user.name, user.sid};
}

int Get(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  if (!library) return Refuse(command, "library", error);
  const StationFacts facts = FactsOf(*library);
  const Reading reading = library->Get();
  if (command.json) {
    PrintJson(GetJson(reading, facts));
  } else {
    Print(FormatReading(reading, facts));
  }
  return ExitStatus(reading.result);
}

int Set(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  if (!library) return Refuse(command, "library", error);
  const StationFacts facts = FactsOf(*library);

  Setting setting;
  if (command.request.relative || command.ifNeeded) setting.inForce = library->Get();

  if (command.ifNeeded && Test(command.request, *setting.inForce, facts.secured).status == 0) {
    // Already in force: nothing is called, so nothing is written and no record is made.
    setting.requested = command.request.Resolve(setting.inForce->word);
    if (command.json) {
      PrintJson(SettingJson(setting, facts));
    } else {
      Print(FormatSetting(setting, facts));
    }
    return 0;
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

  setting.requested = command.request.Resolve(setting.inForce ? setting.inForce->word : 0);
  if (const std::string warning = LocalSystemWarning(facts); !warning.empty()) {
    setting.warnings.push_back(warning);
    PrintError("talopts set: warning: " + warning + "\n");
  }
  library->Set(setting);
  setting.applied = library->Get();
  setting.ownLines = UnexplainedErrorLines(setting, facts.secured);
  if (command.json) {
    PrintJson(SettingJson(setting, facts));
  } else {
    Print(FormatSetting(setting, facts));
  }
  return ExitStatus(setting.result);
}

int TestCommand(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  if (!library) return Refuse(command, "library", error);
  const StationFacts facts = FactsOf(*library);
  const TestOutcome outcome = Test(command.request, library->Get(), facts.secured);
  if (command.json) {
    PrintJson(TestJson(outcome, facts));
  } else {
    Print(FormatTest(outcome, facts));
  }
  return outcome.status;
}

int Explain(const Command& command) {
  if (command.json) {
    Json json = {{"command", "explain"}};
    json.update(WordJson(command.request.word));
    json["exit_status"] = 0;
    PrintJson(json);
  } else {
    Print(FormatExplain(command.request.word));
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
  if (!WriteEventRegistration(path, error)) {
    PrintError("talopts register-events: " + error + "\n");
    if (command.json) PrintJson(ErrorJson("registry", "register-events", error, kFailedStatus));
    return kFailedStatus;
  }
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
  if (!RemoveEventRegistration(removed, error)) {
    PrintError("talopts unregister-events: " + error + "\n");
    if (command.json) PrintJson(ErrorJson("registry", "unregister-events", error, kFailedStatus));
    return kFailedStatus;
  }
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
    const std::optional<std::string> version = found ? FileVersion(file.path) : std::nullopt;
    list.push_back({{"name", file.name},
                    {"path", Utf8(file.path)},
                    {"found", found},
                    {"version", version ? Json(*version) : Json()}});
    char label[16];
    std::snprintf(label, sizeof label, "%-13s", file.name);
    text += label + (found ? (version ? *version : std::string("no version resource")) : std::string("not found")) +
            "  " + Utf8(file.path) + "\n";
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

int main() {
  const int status = talopts::Run(talopts::CommandLineArguments());
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
