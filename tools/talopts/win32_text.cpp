#include "win32_text.h"

#include <memory>
#include <vector>

namespace talopts {

std::wstring ProgramFolder() {
  // A path can outgrow MAX_PATH; the call reports a full buffer by filling it.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> path(size);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      std::wstring folder(path.data(), length);
      return folder.substr(0, folder.find_last_of(L'\\') + 1);
    }
  }
  return {};
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::string WindowsErrorText(DWORD error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(message, &LocalFree);
  std::wstring text = length != 0 ? std::wstring(message, length) : L"";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Windows error";
  return Utf8(text) + " (error " + std::to_string(error) + ")";
}

}  // namespace talopts
