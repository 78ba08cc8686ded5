// Small Win32 helpers of talopts: its own folder, the command line as UTF-8, output that shows
// right on a console and is UTF-8 when redirected, the text of a Windows error code, and the user
// the process runs as.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace talopts {

// The folder of this program's executable, with its trailing backslash; empty on failure.
std::wstring ProgramFolder();
// The file name of this program's executable ("talopts.exe"), for messages about what lies
// beside it.
std::wstring ProgramFileName();

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view utf8);

// The arguments after the program name, from the wide command line, in UTF-8.
std::vector<std::string> CommandLineArguments();

// Writes UTF-8 text to standard output or standard error: as wide characters to a console, so
// that every character shows; as UTF-8 bytes to a file or a pipe. False when it could not.
bool Write(std::FILE* stream, const std::string& text);
// Whether some write to the stream failed (a console that refused, a disk that is full).
bool OutputFailed(std::FILE* stream);

// "Access is denied (error 5)". A message that names its subject as %1 (such as the one for a
// file that is no program) names insert there.
std::string WindowsErrorText(DWORD error, const std::string& insert = "");

// The user of this process's token: "DOMAIN\user" and "S-1-5-...". Empty where it cannot be read.
struct ProcessUser {
  std::string name;
  std::string sid;
};
ProcessUser CurrentUser();

}  // namespace talopts
