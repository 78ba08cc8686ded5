#include "fault_sweep/sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "change_record.h"
#include "diagnostic_lines.h"
#include "fault_sweep/station_shapes.h"
#include "registry_paths.h"
#include "support/lock_names.h"

namespace sweep {

namespace fs = std::filesystem;
using sim::Call;
using tal::kAutologonKey;
using tal::kWinlogonKey;

// A failure that the library must take in its stride: a failing close, a size probe told of
// more room than it needs, or no boundary descriptor, which is what a platform without private
// namespaces answers: the lock is then taken under its global name.
bool Harmless(const Site& site, const sim::Failure& failure) {
  return site.part == Purpose::Release || (site.probe && failure.code == ERROR_INSUFFICIENT_BUFFER) ||
         site.call == Call::CreateBoundaryDescriptor;
}

bool IsLockCall(Call c) {
  return c == Call::CreateMutex || c == Call::OpenMutex || c == Call::WaitForSingleObject ||
         c == Call::CreateBoundaryDescriptor || c == Call::CreateWellKnownSid ||
         c == Call::AddSIDToBoundaryDescriptor || c == Call::DeleteBoundaryDescriptor ||
         c == Call::CreatePrivateNamespace || c == Call::OpenPrivateNamespace || c == Call::ClosePrivateNamespace;
}

// The refusal of a change whose lock call failed once in this way: a name of another kind of
// object, an access list that shuts the change out (of the namespace; the mutex is opened after a
// create that is denied, and found missing), or else a lock that could not be had.
const char* LockRefusal(const Site& site, const sim::Failure& way) {
  if (site.call == Call::CreateMutex && way.code == ERROR_INVALID_HANDLE) return tal::lines::kChangeLockNameTaken;
  if (site.call == Call::CreatePrivateNamespace && way.code == ERROR_ACCESS_DENIED) return tal::lines::kChangeLockDenied;
  return tal::lines::kChangeUnlocked;
}

namespace {

std::string RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

}  // namespace

RegistrySubject SplitRegistrySubject(const std::string& subject) {
  const std::size_t quote = subject.find(" \"");
  if (quote == std::string::npos || !subject.ends_with('"')) return {subject, std::nullopt};
  return {subject.substr(0, quote), subject.substr(quote + 2, subject.size() - quote - 3)};
}

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

namespace {

int PolicyRowOf(const std::string& key, const std::string& value) {
  const std::vector<PolicyRow>& rows = PolicyRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tal::PolicyEntry& entry = *rows[i].entry;
    if (SameName(key, RootName(entry.root) + "\\" + entry.subkey) && SameName(value, entry.valueName)) return static_cast<int>(i);
  }
  return -1;
}

bool IsPolicyKey(const std::string& key) {
  for (const PolicyRow& row : PolicyRows()) {
    if (SameName(key, RootName(row.entry->root) + "\\" + row.entry->subkey)) return true;
  }
  return false;
}

int ServiceRowOf(std::string name) {
  if (name.ends_with(" (size probe)")) name.resize(name.size() - std::strlen(" (size probe)"));
  const std::vector<const tal::ServiceEntry*>& rows = ServiceRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (SameName(name, rows[i]->keyName)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string LibraryPath(const fs::path& path) {
  std::string text = "C:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

namespace {

bool InProfile(const std::string& path) {
  const std::string profile = LibraryPath(sim::UserProfile());
  return path.size() >= profile.size() && SameName(path.substr(0, profile.size()), profile);
}

// What a call touched, by its subject alone; nullopt for a call that names nothing of its own (a
// connection to the service manager, an allocation, COM's set-up), which serves the next call
// that does. A registry key opened or created for a policy names its row by the value the next
// call on it reads or writes (row -1 here, settled by the caller).
std::optional<Site> TouchedBy(const sim::TracedCall& traced) {
  const Call c = traced.call;
  const std::string& subject = traced.subject;
  Site site{c, Purpose::Unknown, -1, subject.ends_with("(size probe)"), subject};
  switch (c) {
    case Call::CreateMutex:
    case Call::OpenMutex:
    case Call::WaitForSingleObject:
    case Call::CreateBoundaryDescriptor:
    case Call::AddSIDToBoundaryDescriptor:
    case Call::CreatePrivateNamespace:
    case Call::OpenPrivateNamespace:
      if (lock_names::NamesTheLock(subject)) site.part = Purpose::Lock;
      return site;
    // The SID and the access list name nothing of the lock's own: they serve the call that
    // takes them.
    case Call::CreateWellKnownSid:
    case Call::ConvertStringSecurityDescriptorToSecurityDescriptor:
      return std::nullopt;
    case Call::RegOpenKeyEx:
    case Call::RegCreateKeyEx:
    case Call::RegQueryValueEx:
    case Call::RegSetValueEx: {
      const RegistrySubject reg = SplitRegistrySubject(subject);
      if (SameName(reg.key, std::string("HKLM\\") + kWinlogonKey)) {
        site.part = Purpose::Winlogon;
      } else if (SameName(reg.key, std::string("HKLM\\") + kAutologonKey)) {
        site.part = Purpose::Credentials;
      } else if (SameName(reg.key, std::string("HKLM\\") + tal::kProductKey)) {
        site.part = Purpose::Marker;
      } else if (SameName(reg.key, std::string("HKCU\\") + tal::kUserProductKey)) {
        site.part = Purpose::Menu;  // the user's record of where their menu is
      } else if (IsPolicyKey(reg.key)) {
        site.part = Purpose::Policy;
        if (reg.value) site.row = PolicyRowOf(reg.key, *reg.value);
        if (reg.value && site.row < 0) site.part = Purpose::Unknown;
      }
      return site;
    }
    case Call::OpenService:
    case Call::QueryServiceConfig:
    case Call::ChangeServiceConfig:
      site.row = ServiceRowOf(subject);
      if (site.row >= 0) site.part = Purpose::Service;
      return site;
    case Call::GetTokenInformation:
    case Call::RegisterEventSource:
    case Call::ReportEvent:
      if (subject.rfind("TokenUser", 0) == 0 || subject == tal::kEventSource) site.part = Purpose::Record;
      return site;
    case Call::ExpandEnvironmentStrings:
      if (subject.find("%LOCALAPPDATA%") != std::string::npos) site.part = Purpose::Menu;
      return site;
    case Call::GetUserProfileDirectory:
    case Call::GetFileAttributes:
    case Call::PathFileExists:
    case Call::PathIsDirectoryEmpty:
    case Call::MoveFileEx:
    case Call::CreateDirectory:
    case Call::RemoveDirectory:
    // The comparison of folders in the way with those set aside: a listing names its pattern,
    // a file's open and reads its path.
    case Call::FindFirstFile:
    case Call::FindNextFile:
    case Call::CreateFile:
    case Call::ReadFile:
      if (InProfile(subject)) site.part = Purpose::Menu;
      return site;
    case Call::SHCreateItemFromParsingName:
    case Call::DeleteItem:
    case Call::PerformOperations:
      // The shell names the item by its Linux path.
      if (subject.rfind(fs::path(sim::UserProfile()).string(), 0) == 0) site.part = Purpose::Menu;
      return site;
    // Calls that name nothing of their own: a connection to the service manager, the token,
    // an allocation, COM's set-up and the shell's operation object.
    case Call::OpenSCManager:
    case Call::OpenProcessToken:
    case Call::LocalAlloc:
    case Call::CoInitializeEx:
    case Call::CoCreateInstance:
    case Call::SetOperationFlags:
      return std::nullopt;
    // The closes and releases are told apart before a subject is asked for.
    case Call::RegCloseKey:
    case Call::CloseServiceHandle:
    case Call::LocalFree:
    case Call::CloseHandle:
    case Call::DeregisterEventSource:
    case Call::CoUninitialize:
    case Call::Release:
    case Call::ReleaseMutex:
    case Call::FindClose:
    case Call::DeleteBoundaryDescriptor:
    case Call::ClosePrivateNamespace:
    case Call::Count:
      return site;
  }
  return site;  // a kind this switch does not name is one the sweep does not know
}

}  // namespace

std::vector<Site> ByWhatTheyTouch(const std::vector<sim::TracedCall>& trace) {
  std::vector<Site> sites(trace.size());
  std::optional<Site> next;  // the next call, going backwards, that names what it touched
  for (std::size_t i = trace.size(); i-- > 0;) {
    const Call c = trace[i].call;
    if (sim::IsRelease(c)) {
      sites[i] = {c, Purpose::Release, -1, false, trace[i].subject};
      continue;
    }
    std::optional<Site> touched = TouchedBy(trace[i]);
    if (touched && touched->part == Purpose::Policy && touched->row < 0) {
      touched->row = next && next->part == Purpose::Policy ? next->row : -1;
      if (touched->row < 0) touched->part = Purpose::Unknown;
    }
    if (touched) {
      sites[i] = *touched;
      next = touched;
    } else {
      sites[i] = next ? Site{c, next->part, next->row, false, next->subject} : Site{c, Purpose::Unknown, -1, false, trace[i].subject};
      // A size probe's allocation is no probe.
      sites[i].probe = false;
    }
  }
  return sites;
}

namespace {

// Checks that every service row, and every policy row when the desktop is read, was touched:
// each one of the library's tables is reached.
void ExpectEveryRowTouched(const std::vector<Site>& sites, bool desktop, const char* what) {
  std::set<int> services;
  std::set<int> policies;
  for (const Site& site : sites) {
    if (site.part == Purpose::Service) services.insert(site.row);
    if (site.part == Purpose::Policy) policies.insert(site.row);
  }
  for (std::size_t i = 0; i < ServiceRows().size(); ++i) {
    EXPECT_TRUE(services.count(static_cast<int>(i))) << what << " never touches service " << ServiceRows()[i]->keyName;
  }
  for (std::size_t i = 0; desktop && i < PolicyRows().size(); ++i) {
    EXPECT_TRUE(policies.count(static_cast<int>(i))) << what << " never touches policy "
                                                     << PolicyRows()[i].entry->valueName;
  }
}

}  // namespace

// The reading: the wait for a change in progress, then the Winlogon value, each service of both
// groups, on an unsecured station each policy row and the menu folder, on a secured one the
// stored credentials when the rules run.
std::vector<Site> ClassifyReading(const std::vector<sim::TracedCall>& trace, bool secure) {
  std::vector<Site> sites = ByWhatTheyTouch(trace);
  ExpectEveryRowTouched(sites, !secure, "the reading");
  return sites;
}

// Applying: the station-wide lock, the reading (readingCalls calls, whose failures only change
// the previous settings of the record), then on a secured station the stored credentials for the
// rules, the Winlogon value, each service, on an unsecured station each policy row and the menu
// folder, and last the record.
std::vector<Site> ClassifyApplying(const std::vector<sim::TracedCall>& trace, std::size_t readingCalls, bool secure) {
  std::vector<Site> sites = ByWhatTheyTouch(trace);
  std::size_t lockCalls = 0;
  // The lock's releases on the way in (its access list, once the mutex is made) belong to it.
  while (lockCalls < sites.size() && (sites[lockCalls].part == Purpose::Lock || sites[lockCalls].part == Purpose::Release)) {
    ++lockCalls;
  }
  for (std::size_t i = lockCalls; i < lockCalls + readingCalls && i < sites.size(); ++i) sites[i].inReading = true;
  const std::vector<Site> writes(sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls + readingCalls)), sites.end());
  ExpectEveryRowTouched(writes, !secure, "applying");
  const std::vector<Site> reading(sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls)),
                                  sites.begin() + static_cast<std::ptrdiff_t>(std::min(sites.size(), lockCalls + readingCalls)));
  ExpectEveryRowTouched(reading, !secure, "applying's reading");
  return sites;
}

// The sites the sweep does not know, named once each at the end of a sweep: they are not made to
// fail, and everything else is checked as usual.
void ReportUnknownSites(const std::vector<Site>& sites) {
  std::set<std::string> named;
  for (const Site& site : sites) {
    if (site.part != Purpose::Unknown) continue;
    const std::string name = std::string(sim::CallName(site.call)) + " touching \"" + site.subject + "\"";
    if (named.insert(name).second) ADD_FAILURE() << "a call the sweep does not know what for: " << name;
  }
}

std::string Name(const Site& site) {
  std::ostringstream out;
  out << sim::CallName(site.call) << " (";
  switch (site.part) {
    case Purpose::Lock: out << "station-wide lock"; break;
    case Purpose::Reading: out << "reading"; break;
    case Purpose::Marker: out << "mark of a change"; break;
    case Purpose::Winlogon: out << "Winlogon value"; break;
    case Purpose::Credentials: out << "stored credentials"; break;
    case Purpose::Service: out << "service " << ServiceRows()[site.row]->keyName; break;
    case Purpose::Policy: out << "policy " << PolicyRows()[site.row].entry->valueName; break;
    case Purpose::Menu: out << "menu folder"; break;
    case Purpose::Record: out << "record"; break;
    case Purpose::Release: out << "release"; break;
    case Purpose::Unknown: out << "unknown: " << site.subject; break;
  }
  out << ")";
  return out.str();
}

std::string Where(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites,
                  const std::optional<sim::Failure>& failure) {
  std::ostringstream out;
  out << sim::FaultModeName(mode) << " at call " << k << ": "
      << (k <= sites.size() ? Name(sites[k - 1]) : "past the last call");
  if (failure && k <= sites.size()) out << " failing with " << sim::FailureName(sites[k - 1].call, *failure);
  return out.str();
}

// The ways the k-th call is made to fail: once, in each way its site fails; from then on, each
// site in its first way.
std::vector<std::optional<sim::Failure>> WaysToFail(sim::FaultMode mode, std::uint64_t k, const std::vector<Site>& sites) {
  if (mode == sim::FaultMode::FromThenOn || k > sites.size()) return {std::nullopt};
  std::vector<std::optional<sim::Failure>> ways;
  for (const sim::Failure& failure : sim::Failures(sites[k - 1].call)) ways.push_back(failure);
  return ways;
}

}  // namespace sweep
