/*
 * Loads tal64.dll from the program's folder and wraps its two exports, so that callers get a
 * Reading or a SetAnswer instead of raw buffers. Load resolves the function pointers that the
 * other TalLibrary methods call, and the library object takes over the module they point into. The
 * answers of orvsec64.dll are optional: without them Load still succeeds and the station's facts
 * stay unknown. LibraryStation holds the lock for a change, and FactsOf joins the library's
 * answers with the current user.
 */
#include "tal_library.h"

#include <vector>

#include "diagnostics_buffer.h"
#include "logon_credentials.h"
#include "win32_text.h"

namespace talopts {
namespace {

// GetProcAddress hands back a generic function pointer; the export's own type is the
// library's interface.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  // Going through void* keeps compilers from warning about a cast between unlike function types.
  // Nothing checks the signature, so Fn must match the export exactly; a missing export comes out
  // as nullptr.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::wstring BesideProgram(const wchar_t* file) {
  const std::wstring folder = ProgramFolder();
  // No separator is added, so the folder has to end with one. An empty result passes on that the
  // folder was not found.
  return folder.empty() ? folder : folder + file;
}

std::optional<FileVersionInfo> FileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // info points into data rather than to a copy, so it is valid only as long as the vector lives.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof *info || info->dwSignature != 0xFEEF04BD)
    return std::nullopt;
  return FileVersionInfo{
      std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
          std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS)),
      (info->dwFileFlags & info->dwFileFlagsMask & VS_FF_SPECIALBUILD) != 0};
}

// Each return of nullptr sets error; on success error is left as it was.
std::unique_ptr<TalLibrary> TalLibrary::Load(std::string& error) {
  const std::wstring path = LibraryPath();
  if (path.empty()) {
    error = "cannot find the folder of " + Utf8(ProgramFileName()) + ": " + WindowsErrorText(GetLastError());
    return nullptr;
  }
  if (!Exists(path)) {
    error = "no tal64.dll beside " + Utf8(ProgramFileName()) + " (looked for " + Utf8(path) + ")";
    return nullptr;
  }
  // A full path and no search path: the library's own imports (orvsec64.dll) come from its
  // folder, system libraries from the system folder, nothing from the current directory.
  Module module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) {
    // Saved at once, because the file lookups below make Win32 calls that can overwrite the last
    // error.
    const DWORD code = GetLastError();
    const std::wstring security = BesideProgram(kSecurityLibraryFile);
    // Windows gives the same error code for a missing import as for a missing library, so only a
    // look at the disk can name orvsec64.dll.
    if (!Exists(security)) {
      error = "cannot load " + Utf8(path) + ": orvsec64.dll, the security-status library it needs, is missing (looked for " +
              Utf8(security) + "): " + WindowsErrorText(code);
    } else {
      error = "cannot load " + Utf8(path) + " (or a library it needs): " + WindowsErrorText(code, Utf8(path));
    }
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
  std::unique_ptr<TalLibrary> library(new TalLibrary(path, std::move(module), get, set));
  // The orvsec64.dll the library loaded (a stand-in tal64.dll may have loaded none).
  if (const HMODULE security = GetModuleHandleW(kSecurityLibraryFile)) {
    // GetModuleHandleW adds no reference, so these pointers last only while orvsec64.dll stays
    // loaded by other means. An export not found leaves nullptr, which Secured() and
    // DomainController() turn into nullopt.
    library->secureStatus_ = Export<StatusFn>(security, "getSecureStatus");
    library->domainController_ = Export<StatusFn>(security, "getDomainController");
  }
  library->manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  return library;
}

Reading TalLibrary::Get() const {
  DiagnosticsBuffer buffer;
  StartOptions word = 0;
  // A statement of its own, because the call must fill the buffer before Take() empties it, and
  // the order in which arguments are evaluated is not fixed.
  const std::uint32_t result = get_(&word, buffer.text(), buffer.capacity());
  return Reading(word, result, buffer.Take(), Secured());
}

// Hands back the library's result unjudged, and neither takes the lock nor reads the options
// again.
SetAnswer TalLibrary::Set(std::uint32_t word) const {
  DiagnosticsBuffer buffer;
  SetAnswer answer;
  answer.requested = word;
  answer.result = set_(word, buffer.text(), buffer.capacity());
  answer.diagnostics = buffer.Take();
  return answer;
}

std::optional<bool> TalLibrary::Secured() const {
  if (secureStatus_ == nullptr) return std::nullopt;
  return secureStatus_() == 1;
}

std::optional<bool> TalLibrary::DomainController() const {
  if (domainController_ == nullptr) return std::nullopt;
  return domainController_() != 0;
}

// Returns nullopt when the lock is held, and the refusal's line otherwise. A held lock stays in
// lock_ after the call.
std::optional<DiagnosticLine> LibraryStation::Lock() {
  lock_.emplace(tal::StationLock::Use::Change);
  if (lock_->Held()) return std::nullopt;
  // Taken before the reset, which destroys the lock object that supplies the text.
  DiagnosticLine line(lock_->RefusalLine());
  lock_.reset();
  return line;
}

StationFacts FactsOf(const TalLibrary& library) {
  const ProcessUser user = CurrentUser();
  // Filled by position: the two answers share a type, as do the two strings, so reordering the
  // fields of StationFacts would still compile and swap them.
  StationFacts facts{library.Secured(), library.DomainController(), user.name, user.sid};
  // The rules read the stored credentials only on a secured station, where they count.
  facts.credentials = facts.secured == true && tal::HasAutologonCredentials();
  return facts;
}

}  // namespace talopts
