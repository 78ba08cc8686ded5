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

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void PrintError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void PrintJson(const nlohmann::ordered_json& json) { Print(json.dump(2) + "\n"); }

// A failure before anything was written: the same status as a usage error.
int Refuse(Verb verb, const std::string& message) {
  PrintError(std::string("talopts ") + VerbName(verb) + ": " + message + "\n");
  return kUsageStatus;
}

int Get(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  if (!library) return Refuse(command.verb, error);
  const Reading reading = library->Get();
  if (command.json) {
    PrintJson(ReadingJson(reading));
  } else {
    Print(FormatReading(reading));
  }
  return ExitStatus(reading.result);
}

int Set(const Command& command) {
  std::string error;
  const std::unique_ptr<TalLibrary> library = TalLibrary::Load(error);
  if (!library) return Refuse(command.verb, error);

  Setting setting;
  if (command.request.relative) {
    // Changes apply to what is in force; a reading that failed is no base for them.
    setting.inForce = library->Get();
    if (setting.inForce->result == TAL_STATUS_ERROR) {
      std::string message =
          "talopts set: the options in force could not be read (ERROR), so no change was applied:\n";
      for (const std::string& line : setting.inForce->diagnostics.lines) message += "  " + line + "\n";
      PrintError(message);
      return ExitStatus(setting.inForce->result);
    }
  }
  setting.requested = command.request.Resolve(setting.inForce ? setting.inForce->word : 0);
  library->Set(setting);
  setting.applied = library->Get();
  if (command.json) {
    PrintJson(SettingJson(setting));
  } else {
    Print(FormatSetting(setting));
  }
  return ExitStatus(setting.result);
}

int Explain(const Command& command) {
  if (command.json) {
    PrintJson(WordJson(command.request.word));
  } else {
    Print(FormatExplain(command.request.word));
  }
  return 0;
}

int RegisterEvents(const Command& command) {
  const std::wstring path = LibraryPath();
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return Refuse(command.verb, "no tal64.dll beside talopts.exe (looked for " + Utf8(path) + "); nothing registered");
  std::string error;
  if (!WriteEventRegistration(path, error)) {
    PrintError("talopts register-events: " + error + "\n");
    return kFailedStatus;
  }
  Print("Registered the event source \"Orvane Startup Options\" with messages from " + Utf8(path) + "\n");
  return 0;
}

int UnregisterEvents() {
  bool removed = false;
  std::string error;
  if (!RemoveEventRegistration(removed, error)) {
    PrintError("talopts unregister-events: " + error + "\n");
    return kFailedStatus;
  }
  Print(removed ? "Removed the registration of the event source \"Orvane Startup Options\"\n"
                : "The event source \"Orvane Startup Options\" was not registered; nothing to remove\n");
  return 0;
}

int Run(const std::vector<std::string>& arguments) {
  const Parsed parsed = ParseCommandLine(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    PrintError(UsageErrorText(*error));
    return kUsageStatus;
  }
  if (std::holds_alternative<ProgramHelp>(parsed)) {
    Print(ProgramHelpText());
    return 0;
  }
  const Command& command = std::get<Command>(parsed);
  if (command.help) {
    Print(VerbHelpText(command.verb));
    return 0;
  }
  switch (command.verb) {
    case Verb::Get:
      return Get(command);
    case Verb::Set:
      return Set(command);
    case Verb::Explain:
      return Explain(command);
    case Verb::RegisterEvents:
      return RegisterEvents(command);
    case Verb::UnregisterEvents:
      return UnregisterEvents();
  }
  return kUsageStatus;
}

}  // namespace
}  // namespace talopts

int main(int argc, char** argv) {
  const int status = talopts::Run(std::vector<std::string>(argv + 1, argv + argc));
  std::fflush(stdout);
  return status;
}
