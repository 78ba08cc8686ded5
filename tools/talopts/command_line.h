// The command line of talopts: which command, with which word and flags, and the help texts.
// Pure logic: no Win32.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "options.h"
#include "reading.h"

namespace talopts {

enum class Verb { Get, Set, Test, Explain, RegisterEvents, UnregisterEvents, Help };

struct Command {
  Verb verb = Verb::Get;
  bool help = false;  // show the help of `verb` and do nothing else
  bool json = false;
  bool force = false;     // set: apply changes to a reading that is ADJUSTED
  bool ifNeeded = false;  // set: nothing when the options in force are those asked for
  bool exactly = false;   // set, test: option names are the whole word, every other option off
  std::string forUser{};  // get, set, test: the desktop options of this user (a name or a SID); empty: talopts' own
  Request request{};      // set, test and explain
};

// What went wrong, for the message on standard error, and the help to point at.
struct UsageError {
  std::string message;
  std::optional<Verb> verb;  // the command whose help explains it; the program's when empty
  bool json = false;         // --json was among the arguments: the error goes out as JSON too
};

// The help of the whole program, and the versions.
struct ProgramHelp {
  bool json = false;
};
struct Version {
  bool json = false;
};

using Parsed = std::variant<Command, ProgramHelp, Version, UsageError>;

// arguments are those after the program name, in UTF-8.
Parsed ParseCommandLine(std::span<const std::string> arguments);

const char* VerbName(Verb verb);
std::string ProgramHelpText();
std::string VerbHelpText(Verb verb);

// The two lines a usage error prints on standard error: what was wrong, then the hint.
std::string UsageErrorText(const UsageError& error);
// "Run 'talopts set --help' for usage."
std::string UsageHint(const UsageError& error);

// "--help", "-h", and as Windows administrators type it: "/?", "-?", "/h"; in any case.
bool IsHelpFlag(std::string_view argument);

}  // namespace talopts
