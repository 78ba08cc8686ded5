// Small Win32 helpers of talopts: its own folder, UTF-8 for what it prints, and the text of a
// Windows error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace talopts {

// The folder of this program's executable, with its trailing backslash; empty on failure.
std::wstring ProgramFolder();

std::string Utf8(std::wstring_view text);

// "Access is denied (error 5)".
std::string WindowsErrorText(DWORD error);

}  // namespace talopts
