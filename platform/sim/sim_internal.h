// What the simulated platform's units share among themselves and nobody else sees: the entry
// of every site into fault injection and the trace, and the reset of each unit's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"
#include "sim_win32.h"

namespace sim::detail {

// Counts the site call and traces it; the failure it must give, if any.
std::optional<Failure> Fault(Call call);
bool Tracing();
// Names what the site call just counted touched.
void NameSubject(std::string subject);

// The entry of every site: the failure to give, if any, with what the call touched traced
// when tracing is on (describe is only called then).
template <typename Describe>
std::optional<Failure> Enter(Call call, Describe&& describe) {
  std::optional<Failure> failure = Fault(call);
  if (Tracing()) NameSubject(std::forward<Describe>(describe)());
  return failure;
}
inline std::optional<Failure> Enter(Call call) {
  return Enter(call, [] { return std::string(); });
}

// The key and everything below it; a handle still open on it fails from then on.
void DeleteKey(HKEY root, const std::string& path);

// The simulated file system, for the shell's deletion: what is at a path (following a link at
// its end or not), the entries of a folder as paths in name order, removing an entry (a link
// itself, not what it names), and a path with every link resolved.
enum class EntryKind { Missing, Folder, File, Link };
EntryKind Kind(const std::string& path, bool follow);
std::vector<std::string> Children(const std::string& folder);
bool Remove(const std::string& path);
std::string Canonical(const std::string& path);

// The Linux path of a wide Windows-style path; false when the text is no valid Unicode.
bool LinuxPath(const wchar_t* path, std::string& linuxPath);

void ResetFaults();
void ResetRegistry();
void ResetServices();
void ResetRuntime();
void ResetSecurity();
void ResetEventLog();
void ResetFiles();
void ResetCom();
void ResetSync();

// Whether handle is a mutex handle; CloseMutexHandle closes it, false when it was none.
bool IsMutexHandle(HANDLE handle);
bool CloseMutexHandle(HANDLE handle);

}  // namespace sim::detail
