#include "tal_library.h"

#include "diagnostics_buffer.h"
#include "win32_text.h"

namespace talopts {
namespace {

// GetProcAddress hands back a generic function pointer; the export's own type is the
// library's interface.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::wstring LibraryPath() {
  const std::wstring folder = ProgramFolder();
  return folder.empty() ? folder : folder + kLibraryFile;
}

std::unique_ptr<TalLibrary> TalLibrary::Load(std::string& error) {
  const std::wstring path = LibraryPath();
  if (path.empty()) {
    error = "cannot find the folder of talopts.exe: " + WindowsErrorText(GetLastError());
    return nullptr;
  }
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = "no tal64.dll beside talopts.exe (looked for " + Utf8(path) + ")";
    return nullptr;
  }
  // A full path and no search path: the library's own imports (orvsec64.dll) come from its
  // folder, system libraries from the system folder, nothing from the current directory.
  Module module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) {
    error = "cannot load " + Utf8(path) + " (or a library it needs): " + WindowsErrorText(GetLastError());
    return nullptr;
  }
  const auto get = Export<TalGetStartOptionsFn>(module.get(), "TalGetStartOptions");
  const auto set = Export<TalSetStartOptionsFn>(module.get(), "TalSetStartOptions");
  for (const auto& [found, name] : {std::pair{get != nullptr, "TalGetStartOptions"},
                                    std::pair{set != nullptr, "TalSetStartOptions"}}) {
    if (!found) {
      error = Utf8(path) + " has no export " + name + "; it is not the start-options library";
      return nullptr;
    }
  }
  return std::unique_ptr<TalLibrary>(new TalLibrary(std::move(module), get, set));
}

Reading TalLibrary::Get() const {
  Reading reading;
  DiagnosticsBuffer buffer;
  reading.result = get_(&reading.word, buffer.text(), buffer.capacity());
  reading.diagnostics = buffer.Take();
  return reading;
}

void TalLibrary::Set(Setting& setting) const {
  DiagnosticsBuffer buffer;
  setting.result = set_(setting.requested, buffer.text(), buffer.capacity());
  setting.diagnostics = buffer.Take();
}

}  // namespace talopts
