// The simulated environment and the path, move and create-directory functions, on the real
// Linux file system.
#include "sim/files.h"

#include <stdlib.h>  // mkdtemp

#include <cwchar>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "sim_internal.h"
#include "sim_text.h"
#include "sim_win32.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr DWORD ERROR_INVALID_NAME = 123;

struct Files {
  fs::path root;   // the user's profile folder, what %USERPROFILE% names
  fs::path local;  // root/AppData/Local, what %LOCALAPPDATA% names
  std::map<std::string, std::wstring, NoCaseLess> environment;

  ~Files() { RemoveRoot(); }
  void RemoveRoot() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
    root.clear();
  }
};

// UTF-32 code points to UTF-8; false for surrogates and values beyond Unicode.
bool ToUtf8(const std::wstring& wide, std::string& out) {
  out.clear();
  for (wchar_t wc : wide) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// UTF-8 from a test to UTF-32; text that is not UTF-8 is a mistake of the test.
std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length == 0 || i + length > text.size()) throw std::invalid_argument("not UTF-8: " + text);
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8: " + text);
      c = (c << 6) | (next & 0x3F);
    }
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

// The Windows form of a Linux path: on drive C:, with '\\' separators.
std::string WindowsForm(const fs::path& path) {
  std::string text = "C:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

void MakeRoot(Files& f) {
  std::string pattern = (fs::temp_directory_path() / "tal-sim-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  f.root = pattern;
  f.local = f.root / "AppData" / "Local";
  fs::create_directories(f.local / "Microsoft" / "Windows");
  f.environment.clear();
  f.environment["USERPROFILE"] = FromUtf8(WindowsForm(f.root));
  f.environment["LOCALAPPDATA"] = FromUtf8(WindowsForm(f.local));
}

Files& files() {
  thread_local Files f;
  if (f.root.empty()) MakeRoot(f);
  return f;
}

// Substitutes every %NAME% that names a variable; other text, unknown names included, stays.
std::wstring Expand(const wchar_t* source) {
  std::wstring out;
  for (const wchar_t* p = source; *p != L'\0';) {
    const wchar_t* close = *p == L'%' ? std::wcschr(p + 1, L'%') : nullptr;
    if (close == nullptr) {
      out += *p++;
      continue;
    }
    std::string name;
    const bool named = ToUtf8(std::wstring(p + 1, close), name) && !name.empty();
    auto it = named ? files().environment.find(name) : files().environment.end();
    if (it != files().environment.end()) {
      out += it->second;
    } else {
      out.append(p, close + 1);
    }
    p = close + 1;
  }
  return out;
}

bool Translate(LPCWSTR path, fs::path& out) {
  std::string linuxPath;
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!detail::LinuxPath(path, linuxPath)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Nothing is resolved against a current folder: a path that is not absolute names nothing.
  if (linuxPath.empty() || linuxPath[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out = linuxPath;
  return true;
}

// A path for the trace.
std::string Narrow(const wchar_t* path) {
  std::string text;
  if (path == nullptr) return "<null>";
  return ToUtf8(path, text) ? text : "<invalid text>";
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

std::string LocalAppData() { return files().local.string(); }
std::string UserProfile() { return files().root.string(); }

void MakeLink(const std::string& link, const std::string& target) {
  fs::create_directory_symlink(target, link);
}

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
  files().environment[name] = FromUtf8(value);
}

void RemoveEnvironmentVariable(const std::string& name) { files().environment.erase(name); }

namespace detail {

bool LinuxPath(const wchar_t* path, std::string& linuxPath) {
  if (path == nullptr || !ToUtf8(path, linuxPath)) return false;
  // Drive C: is the Linux root; a path without a drive is taken as a Linux path as it stands.
  if (linuxPath.size() >= 2 && (linuxPath[0] == 'C' || linuxPath[0] == 'c') && linuxPath[1] == ':') {
    linuxPath.erase(0, 2);
  }
  for (char& c : linuxPath) {
    if (c == '\\') c = '/';
  }
  return true;
}

void ResetFiles() {
  Files& f = files();
  f.RemoveRoot();
  MakeRoot(f);
}

}  // namespace detail
}  // namespace sim

using namespace sim;
namespace fs = std::filesystem;

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (auto failure = detail::Enter(Call::ExpandEnvironmentStrings, [&] { return Narrow(source); })) {
    SetLastError(failure->code);
    return 0;
  }
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring expanded = Expand(source);
  const auto needed = static_cast<DWORD>(expanded.size() + 1);
  if (destination != nullptr && size != 0) {
    // Too small: the buffer gets as much as it holds, terminated, so that a caller that
    // ignores the size it is told ends up with a cut path.
    const std::size_t count = needed <= size ? expanded.size() : size - 1;
    expanded.copy(destination, count);
    destination[count] = L'\0';
  }
  return needed;
}

// Only what the library asks for is told apart: missing, a folder, a file, and whether the
// entry itself is a link (a reparse point), which is not followed.
DWORD GetFileAttributesW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::GetFileAttributes, [&] { return Narrow(path); })) {
    SetLastError(failure->code);
    return INVALID_FILE_ATTRIBUTES;
  }
  fs::path target;
  if (!Translate(path, target)) return INVALID_FILE_ATTRIBUTES;
  std::error_code error;
  const fs::file_status entry = fs::symlink_status(target, error);
  if (!fs::exists(entry)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (fs::is_symlink(entry)) {
    return FILE_ATTRIBUTE_REPARSE_POINT |
           (fs::is_directory(target, error) ? FILE_ATTRIBUTE_DIRECTORY : 0);
  }
  return fs::is_directory(entry) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

BOOL PathFileExistsW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::PathFileExists, [&] { return Narrow(path); })) return Fail(failure->code);
  fs::path target;
  if (!Translate(path, target)) return FALSE;
  std::error_code error;
  return fs::exists(target, error) ? TRUE : Fail(ERROR_FILE_NOT_FOUND);
}

BOOL PathIsDirectoryEmptyW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::PathIsDirectoryEmpty, [&] { return Narrow(path); })) return Fail(failure->code);
  fs::path target;
  if (!Translate(path, target)) return FALSE;
  std::error_code error;
  if (!fs::is_directory(target, error)) return FALSE;
  const bool empty = fs::is_empty(target, error);
  return !error && empty ? TRUE : FALSE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR destination, DWORD flags) {
  const auto failure =
      detail::Enter(Call::MoveFileEx, [&] { return Narrow(existing) + " -> " + Narrow(destination); });
  if (failure && !failure->partial) return Fail(failure->code);
  // Only the plain move is modelled: no replacing, no copying across volumes.
  if (flags != 0) return Fail(ERROR_INVALID_PARAMETER);
  fs::path from;
  fs::path to;
  if (!Translate(existing, from) || !Translate(destination, to)) return FALSE;
  std::error_code error;
  if (failure) {
    // A partial failure takes the destination's name with an empty folder, then gives up.
    if (!fs::exists(fs::symlink_status(to, error))) fs::create_directory(to, error);
    return Fail(failure->code);
  }
  if (!fs::exists(fs::symlink_status(from, error))) return Fail(ERROR_FILE_NOT_FOUND);
  if (fs::exists(fs::symlink_status(to, error))) return Fail(ERROR_ALREADY_EXISTS);
  if (!fs::is_directory(to.parent_path(), error)) return Fail(ERROR_PATH_NOT_FOUND);
  fs::rename(from, to, error);
  return error ? Fail(ERROR_ACCESS_DENIED) : TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
  if (auto failure = detail::Enter(Call::CreateDirectory, [&] { return Narrow(path); })) return Fail(failure->code);
  fs::path target;
  if (!Translate(path, target)) return FALSE;
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) return Fail(ERROR_ALREADY_EXISTS);
  if (!fs::is_directory(target.parent_path(), error)) return Fail(ERROR_PATH_NOT_FOUND);
  fs::create_directory(target, error);
  return error ? Fail(ERROR_ACCESS_DENIED) : TRUE;
}
