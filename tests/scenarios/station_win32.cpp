// The win32 backend of the station: the real registry and service control manager of the Wine
// prefix, and the real tal64.dll, loaded by name and called through the addresses of its
// exports, as any caller does.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "root_key.h"
#include "station.h"
#include "win32_station.h"
#include "wine_debug_log.h"

namespace station {
namespace {

// Runs scenarios against the built DLL, with the registry, services and folders changed through
// the win32station helpers. Making a station clears what an earlier one left, loads the DLL, finds
// its two exports and notes how long the debug log is. Get and Set then go through the stored
// function pointers, and Records parses only the log text written after that mark. Wide text from
// Windows is narrowed to the ANSI code page on its way into the interface's strings.
std::string Narrow(const std::wstring& text) {
  // WideCharToMultiByte treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  // With no output buffer the call only returns the number of bytes needed. The explicit input
  // length means no terminator is counted, so the string gets exactly the text.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

// The file that receives this process's Wine debug output; empty when it was not given.
std::wstring DebugLogPath() {
  wchar_t path[MAX_PATH];
  // On success this returns the length without the terminator; when the buffer is too small, it
  // returns the size needed, which is at least MAX_PATH. A path that does not fit is thus treated
  // like one that was not given, never used in part.
  const DWORD length = GetEnvironmentVariableW(L"TAL_WINE_DEBUG_LOG", path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
}

// Fn cannot be deduced and is named by the caller. Nothing checks it against the export, so it
// must match the real signature and calling convention.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("tal64.dll exports no ") + name + ": error " +
                             std::to_string(GetLastError()));
  }
  // The step through void* avoids the compiler warning about casting between unrelated function
  // pointer types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

class Win32Station final : public Station {
 public:
  Win32Station() : logPath_(DebugLogPath()) {
    // The registry and the folders outlive the object and the process, and the destructor does not
    // clean them, so the clearing has to come first here.
    win32station::ClearStation();
    module_ = LoadLibraryW(L"tal64.dll");
    if (module_ == nullptr) {
      throw std::runtime_error("LoadLibraryW tal64.dll: error " + std::to_string(GetLastError()));
    }
    get_ = Export<TalGetStartOptionsFn>(module_, "TalGetStartOptions");
    set_ = Export<TalSetStartOptionsFn>(module_, "TalSetStartOptions");
    // Taken last, so that output from clearing the station and loading the DLL lies before the
    // mark and is not read as records of the scenario.
    if (!logPath_.empty()) logStart_ = LogSize();
  }
  ~Win32Station() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // A copy would free the same module a second time.
  Win32Station(const Win32Station&) = delete;
  Win32Station& operator=(const Win32Station&) = delete;

  const char* Backend() const override { return "win32"; }

  void SetSecureStatus(int status) override {
    win32station::SetDword(HKEY_LOCAL_MACHINE, win32station::kSecurityKey, win32station::kSecureStatus,
                           static_cast<std::uint32_t>(status));
  }
  void SetDomainController(int status) override {
    win32station::SetDword(HKEY_LOCAL_MACHINE, win32station::kSecurityKey, win32station::kDomainController,
                           static_cast<std::uint32_t>(status));
  }
  void DeleteValue(Root root, const std::string& key, const std::string& name) override {
    win32station::DeleteValue(RootKey(root), key, name);
  }
  void SetRaw(Root root, const std::string& key, const std::string& name, std::uint32_t type,
              const std::vector<std::uint8_t>& data) override {
    win32station::SetValue(RootKey(root), key, name, type, data);
  }
  void SetService(const std::string& name, const std::optional<std::uint32_t>& startType) override {
    if (startType) {
      // Sets the start type the scenario asks for; no start type means the service is not to be
      // installed, and the other branch removes it.
      win32station::SetService(name, *startType);
    } else {
      win32station::DeleteService(name);
    }
  }

  std::optional<Value> GetValue(Root root, const std::string& key, const std::string& name) override {
    const auto value = win32station::GetValue(RootKey(root), key, name);
    if (!value) return std::nullopt;
    return Value{value->type, value->data};
  }
  std::optional<std::uint32_t> ServiceStartType(const std::string& name) override {
    return win32station::ServiceStartType(name);
  }
  std::filesystem::path LocalAppData() override { return win32station::LocalAppData(); }
  void MakeFolder(const std::filesystem::path& folder, const std::vector<std::string>& entries) override {
    std::filesystem::create_directories(folder);
    for (const std::string& entry : entries) {
      if (entry.back() == '/') {
        std::filesystem::create_directories(folder / entry.substr(0, entry.size() - 1));
      } else {
        // An ofstream creates no folders, so a folder's entry has to come before its files, as
        // "Group1/" does in kMenuEntries. The temporary closes the file at the end of the
        // statement.
        std::ofstream(folder / entry) << "[InternetShortcut]\n";
      }
    }
  }
  Listing ListFolder(const std::filesystem::path& folder) override {
    if (!std::filesystem::exists(folder)) return std::nullopt;
    if (!std::filesystem::is_directory(folder)) return std::vector<std::string>{"<a file, not a folder>"};
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      // Brings each path into the form of the expected listings: relative to the folder, with '/'
      // between the parts on Windows too, and a '/' added after folders.
      std::string name = entry.path().lexically_relative(folder).generic_string();
      if (entry.is_directory()) name += "/";
      entries.push_back(name);
    }
    // Directory iteration has no set order, while listings are compared element by element.
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  std::vector<std::string> Names(const std::filesystem::path& folder) override {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a missing folder gives an empty list instead of an exception, as in the
    // sim backend.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::filesystem::rename(from, to);
  }

  void SetEnvironment(const std::string& name, const std::optional<std::string>& value) override {
    win32station::SetEnvironment(name, value);
  }
  void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) override {
    win32station::MakeLink(link, target);
  }
  std::filesystem::path OutsideProfile() override { return win32station::OutsideProfile(); }
  // The path already has its drive and needs no rewriting, only narrowing.
  std::string LibraryPath(const std::filesystem::path& path) override { return Narrow(path.wstring()); }

  std::uint32_t Get(std::uint32_t* options, char* text, std::uint32_t capacity) override {
    return get_(options, text, capacity);
  }
  std::uint32_t Set(std::uint32_t requested, char* text, std::uint32_t capacity) override {
    return set_(requested, text, capacity);
  }

  std::optional<std::vector<Record>> Records() override {
    // No value means that records cannot be observed here; an empty vector means that none were
    // written.
    if (logPath_.empty()) return std::nullopt;
    // Binary mode keeps positions equal to byte counts, which the seek to logStart_ depends on.
    std::ifstream log(std::filesystem::path(logPath_), std::ios::binary);
    if (!log) throw std::runtime_error("cannot read Wine's debug output " + Narrow(logPath_));
    log.seekg(static_cast<std::streamoff>(logStart_));
    std::ostringstream text;
    text << log.rdbuf();

    std::vector<Record> records;
    // The parser is given the id of the calling thread, so Records belongs on the same thread as
    // the library calls it reports on.
    for (const auto& report : winedebug::ParseEventReports(text.str(), GetCurrentThreadId())) {
      // Whatever the channel does not show in full is a fault of the capture, never a record.
      if (report.strings.size() != report.stringCount) {
        throw std::runtime_error("Wine's debug output holds " + std::to_string(report.strings.size()) + " of the " +
                                 std::to_string(report.stringCount) + " strings of an event report");
      }
      // The user SID is not filled in, because the debug output does not carry it.
      Record record;
      record.cut = report.cut;
      record.type = report.type;
      record.category = report.category;
      record.eventId = report.eventId;
      record.source = Narrow(report.source);
      for (const auto& string : report.strings) record.strings.push_back(Narrow(string));
      records.push_back(std::move(record));
    }
    return records;
  }

  std::string Limitation() const override {
    return logPath_.empty() ? "Wine keeps no event records, and no file of its debug output was given "
                              "(TAL_WINE_DEBUG_LOG, set by tests/win32/wine.sh)."
                            : "Wine keeps no event records; they are read from its debug output, without the user SID.";
  }

 private:
  std::uintmax_t LogSize() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(logPath_), error);
    // A log that does not exist yet counts as empty, so reading starts at its first byte. The size
    // returned along with an error is the largest possible value and would put the mark past any
    // text.
    return error ? 0 : size;
  }

  std::wstring logPath_;
  std::uintmax_t logStart_ = 0;
  HMODULE module_ = nullptr;
  // Both point into module_ and are valid only until the destructor frees it.
  TalGetStartOptionsFn get_ = nullptr;
  TalSetStartOptionsFn set_ = nullptr;
};

}  // namespace

std::unique_ptr<Station> MakeStation() { return std::make_unique<Win32Station>(); }

}  // namespace station
