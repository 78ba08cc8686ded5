// The command line of talopts: which command, with which word and flags, and the help texts.
// Pure logic: no Win32.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "options.h"

namespace talopts {

enum class Verb { Get, Set, Explain, RegisterEvents, UnregisterEvents };

struct Command {
  Verb verb = Verb::Get;
  bool help = false;  // show the help of `verb` and do nothing else
  bool json = false;
  Request request{};  // set and explain
};

// What went wrong, for the message on standard error, and the help to point at.
struct UsageError {
  std::string message;
  std::optional<Verb> verb;  // the command whose help explains it; the program's when empty
};

// The help of the whole program.
struct ProgramHelp {};

using Parsed = std::variant<Command, ProgramHelp, UsageError>;

// arguments are those after the program name.
Parsed ParseCommandLine(std::span<const std::string> arguments);

const char* VerbName(Verb verb);
std::string ProgramHelpText();
std::string VerbHelpText(Verb verb);

// The two lines a usage error prints on standard error.
std::string UsageErrorText(const UsageError& error);

// Exit status of a usage error, and of a word the program could not act on.
inline constexpr int kUsageStatus = 3;

}  // namespace talopts
