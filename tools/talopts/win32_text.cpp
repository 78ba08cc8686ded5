/*
 * Gives the rest of the program its text and process facts from Windows, converting between the
 * UTF-16 of the system calls and the UTF-8 used in std::string. Arguments, error texts and user
 * details all leave through the same UTF-8 conversion, while console output goes the other way. A
 * failed lookup yields an empty or fallback value instead of an exception. Write and OutputFailed
 * share one failure flag per stream, set on a failed write and not cleared here.
 */
#include "win32_text.h"

#include <sddl.h>
#include <shellapi.h>

#include <memory>

#include "handles.h"

namespace talopts {

namespace {

// The full path of this program's executable; empty on failure.
std::wstring ProgramPath() {
  // A path can outgrow MAX_PATH; the call reports a full buffer by filling it.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> path(size);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) return std::wstring(path.data(), length);
  }
  // Sizes double from 260 to 16640; the next, 33280, passes the limit and ends the search.
  return {};
}

}  // namespace

std::wstring ProgramFolder() {
  const std::wstring path = ProgramPath();
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ProgramFileName() {
  const std::wstring path = ProgramPath();
  return path.empty() ? L"this program" : path.substr(path.find_last_of(L'\\') + 1);
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, the size counts no
  // terminator and fits the string exactly.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::vector<std::string> CommandLineArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const tal::LocalMemory owner(argv);
  std::vector<std::string> arguments;
  // Starts at 1 to skip the program name; if parsing failed, argv is null and the list stays
  // empty.
  for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(Utf8(argv[i]));
  return arguments;
}

namespace {

bool outputFailed = false;
bool errorOutputFailed = false;

bool& FailedFlag(std::FILE* stream) { return stream == stderr ? errorOutputFailed : outputFailed; }

}  // namespace

// A console gets UTF-16, so the text doesn't depend on its code page; a file or pipe has no
// console mode and gets the UTF-8 bytes through stdio.
bool Write(std::FILE* stream, const std::string& text) {
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  bool written = true;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    // WriteConsoleW bypasses the stdio buffer, so text already waiting there must go out first to
    // keep the order.
    std::fflush(stream);
    std::wstring wide = Wide(text);
    // The console takes "\n" as a line end; no translation needed.
    DWORD count = 0;
    written = WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr) &&
              count == wide.size();
  } else {
    written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  if (!written) FailedFlag(stream) = true;
  return written;
}

bool OutputFailed(std::FILE* stream) { return FailedFlag(stream); }

std::string WindowsErrorText(DWORD error, const std::string& insert) {
  wchar_t* message = nullptr;
  // Inserts are ignored because no arguments are passed; a "%1" therefore stays in the text for
  // the loop below to fill.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  const tal::LocalMemory owner(message);
  std::wstring text = length != 0 ? std::wstring(message, length) : L"";
  // Trims the system's ending so the number can follow: "Access is denied.\r\n" becomes "Access is
  // denied (error 5)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Windows error";
  std::string utf8 = Utf8(text);
  for (std::size_t at; (at = utf8.find("%1")) != std::string::npos;) {
    utf8.replace(at, 2, insert.empty() ? "the file" : insert);
  }
  return utf8 + " (error " + std::to_string(error) + ")";
}

// Fills in what it can: the SID text and the account name are looked up independently, so either
// may be missing.
ProcessUser CurrentUser() {
  ProcessUser user;
  tal::KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return user;
  DWORD size = 0;
  // Expected to fail with no buffer; it is called for the size it reports.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return user;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return user;
  // Points into buffer, which must stay alive and unchanged until the account lookup is done.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  wchar_t* text = nullptr;
  if (ConvertSidToStringSidW(sid, &text)) {
    const tal::LocalMemory owner(text);
    user.sid = Utf8(text);
  }
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    user.name = Utf8(domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  return user;
}

}  // namespace talopts
