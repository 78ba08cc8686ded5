// A simulated station made from fuzz input: the security-status answers, the Winlogon value,
// the stored credentials, every service of both groups, every policy value, denied keys and
// services, the menu folder and its backup, the profile path, the caller's COM apartment, and
// one platform failure (once, or from then on) at any point of the call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "registry_paths.h"
#include "service_groups.h"
#include "shell_policies.h"
#include "sim/sim.h"
#include "start_options.h"

namespace fuzz {

using tal::kAutologonKey;
using tal::kServicesKey;
using tal::kWinlogonKey;

inline std::string ProfileFolder(const char* name) {
  return sim::LocalAppData() + "/Microsoft/Windows/" + name;
}

using sim::Tree;
using sim::ReadTree;

inline sim::RegValue AnyValue(FuzzedDataProvider& in) {
  sim::RegValue value;
  value.type = in.ConsumeIntegralInRange<DWORD>(0, 11);
  value.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 48));
  return value;
}

inline void MakeFolder(FuzzedDataProvider& in, const std::string& path, const char* mark) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return;  // absent
    case 1:
      sim::MakeFolder(path);
      return;
    case 2:  // a file where the folder belongs
      sim::WriteFile(path, mark);
      return;
    default:
      sim::WriteFile(path + "/Group1/01.lnk", mark);
      if (in.ConsumeBool()) sim::WriteFile(path + "/top.lnk", mark);
      return;
  }
}

// Every policy row's value, in the order of the tables; nullopt: not set.
inline std::vector<std::optional<sim::RegValue>> PolicyValues() {
  std::vector<std::optional<sim::RegValue>> values;
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    for (const tal::PolicyEntry& row : tal::Rows(table.rows)) values.push_back(sim::GetValue(row.root, row.subkey, row.valueName));
  }
  return values;
}

struct Station {
  bool secure = false;  // what IsSecureMode() answers
  bool readsRefused = false;  // a key, a service or the service manager refuses to be read
  std::vector<std::optional<sim::RegValue>> policies;
  std::optional<Tree> menu;
  std::optional<Tree> backup;
};

// Leaves the simulated station as a reset leaves it once an input is done, so that every input
// frees what it allocated and libFuzzer's leak check, which runs an input again whenever it
// allocated more than it freed, runs only for a real leak.
struct Teardown {
  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() { sim::Reset(); }
};

// A blank station, then everything the library reads, each from the input.
inline Station MakeStation(FuzzedDataProvider& in) {
  sim::Reset();
  sim::SetTracing(false);  // a string per site call is most of the cost of an input
  Station station;
  const int secureStatus = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-1, 2) : in.ConsumeIntegral<int>();
  sim::SetSecureStatus(secureStatus);
  station.secure = secureStatus == 1;
  sim::SetDomainController(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 1) : in.ConsumeIntegral<int>());

  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 1: sim::SetString(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", "operator"); break;
    case 2: sim::SetValue(HKEY_LOCAL_MACHINE, kAutologonKey, "UserName", AnyValue(in)); break;
    default: sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey); break;
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    sim::CreateKey(HKEY_LOCAL_MACHINE, kAutologonKey);
    const sim::KeyRights refused = fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write);
    sim::DenyKey(HKEY_LOCAL_MACHINE, kAutologonKey, refused);
    station.readsRefused |= Holds(refused, sim::KeyRights::Read);
  }

  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: sim::CreateKey(HKEY_LOCAL_MACHINE, kWinlogonKey); break;  // no value
    case 1: sim::SetValue(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", AnyValue(in)); break;
    case 2: sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "0"); break;
    default: sim::SetString(HKEY_LOCAL_MACHINE, kWinlogonKey, "AutoAdminLogon", "1"); break;
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    const sim::KeyRights refused = fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write);
    sim::DenyKey(HKEY_LOCAL_MACHINE, kWinlogonKey, refused);
    station.readsRefused |= Holds(refused, sim::KeyRights::Read);
  }

  for (const tal::ServiceGroup& group : tal::ServiceGroups) {
    for (const tal::ServiceEntry* row = group.rows; row->keyName[0] != '\0'; ++row) {
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: break;  // not installed
        case 1: sim::AddService(row->keyName, in.ConsumeIntegral<DWORD>(),
                                in.ConsumeBool() ? sim::ServiceKey::Created : sim::ServiceKey::Missing); break;
        case 2: sim::AddService(row->keyName, in.ConsumeIntegralInRange<DWORD>(0, 4)); break;
        case 3: sim::AddService(row->keyName, SERVICE_DISABLED); break;
        default: sim::AddService(row->keyName, row->onStartType); break;
      }
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        const sim::ServiceRights refused = fuzz::AnyOf(in, sim::ServiceRights::Query, sim::ServiceRights::Change);
        sim::DenyService(row->keyName, refused);
        station.readsRefused |= Holds(refused, sim::ServiceRights::Query);
      }
    }
  }
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    const sim::ManagerRights refused = fuzz::AnyOf(in, sim::ManagerRights::Read, sim::ManagerRights::Create);
    sim::DenyManager(refused);
    station.readsRefused |= Holds(refused, sim::ManagerRights::Read);
  }

  // Policy tables as a whole (off, enforced, or row by row), so that every desktop mode is near.
  for (const tal::PolicyTable& table : tal::PolicyTables) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    for (const tal::PolicyEntry* row = table.rows; row->subkey != nullptr; ++row) {
      const int rowKind = kind == 3 ? in.ConsumeIntegralInRange<int>(0, 4) : kind;
      switch (rowKind) {
        case 0: break;  // not set
        case 1: sim::SetDword(row->root, row->subkey, row->valueName, row->enforcedValue); break;
        case 2: sim::SetDword(row->root, row->subkey, row->valueName, 0); break;
        case 3: sim::SetDword(row->root, row->subkey, row->valueName, in.ConsumeIntegral<std::uint32_t>()); break;
        default: sim::SetValue(row->root, row->subkey, row->valueName, AnyValue(in)); break;
      }
    }
  }
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    const char* subkeys[] = {tal::kExplorerPolicies, tal::kSystemPolicies, tal::kPoliciesKey};
    const HKEY root = in.ConsumeBool() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const char* subkey = subkeys[in.ConsumeIntegralInRange<int>(0, 2)];
    sim::CreateKey(root, subkey);
    const sim::KeyRights refused = fuzz::AnyOf(in, sim::KeyRights::Read, sim::KeyRights::Write);
    sim::DenyKey(root, subkey, refused);
    station.readsRefused |= Holds(refused, sim::KeyRights::Read);
  }

  MakeFolder(in, ProfileFolder("WinX"), "menu");
  MakeFolder(in, ProfileFolder("WinX.TalBak"), "backup");
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    sim::ProtectFromDeletion(ProfileFolder(in.ConsumeBool() ? "WinX" : "WinX.TalBak"),
                             in.ConsumeBool() ? sim::DeletionAnswer::Success : sim::DeletionAnswer::Failure);
  }
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: sim::RemoveEnvironmentVariable("LOCALAPPDATA"); break;
    case 1: sim::SetEnvironmentVariable("LOCALAPPDATA", "C:\\" + std::string(in.ConsumeIntegralInRange<std::size_t>(200, 300), 'p')); break;
    default: break;
  }
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: sim::JoinApartment(sim::Apartment::Multithreaded); break;
    case 1: sim::JoinApartment(sim::Apartment::SingleThreaded); break;
    default: break;
  }
  station.policies = PolicyValues();
  station.menu = ReadTree(ProfileFolder("WinX"));
  station.backup = ReadTree(ProfileFolder("WinX.TalBak"));
  return station;
}

// One failure at a site call of the call to come (k 0: none), once or from then on.
struct Fault {
  std::uint64_t at = 0;
  sim::FaultMode mode = sim::FaultMode::Once;

  explicit Fault(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return;
    at = in.ConsumeIntegralInRange<std::uint64_t>(1, 320);
    mode = in.ConsumeBool() ? sim::FaultMode::Once : sim::FaultMode::FromThenOn;
  }
  // Counts from the next site call.
  void Arm() const {
    sim::ResetCallCounters();
    if (at != 0) sim::FailAt(at, mode);
  }
};

inline void CallersHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, std::uintptr_t) {}

inline bool IsResult(std::uint32_t result) {
  return result == TAL_STATUS_OK || result == TAL_STATUS_ADJUSTED || result == TAL_STATUS_ERROR;
}

// The folders (or files) set aside beside the menu folder and its backup, "WinX.<time>" and
// "WinX.TalBak.<time>", each as ReadTree reads it.
inline std::vector<Tree> SetAside() {
  std::map<std::string, Tree> aside;
  const std::optional<Tree> windows = ReadTree(sim::LocalAppData() + "/Microsoft/Windows");
  if (!windows) return {};
  for (const auto& [path, content] : *windows) {
    const std::size_t slash = path.find('/');
    const std::string top = path.substr(0, slash);
    if (top.rfind("WinX.", 0) != 0 || top == "WinX.TalBak") continue;
    if (slash == std::string::npos) {
      aside[top][""] = content;  // a file set aside
    } else if (slash + 1 < path.size()) {
      aside[top][path.substr(slash + 1)] = content;
    } else {
      aside[top];  // the folder itself
    }
  }
  std::vector<Tree> trees;
  for (auto& [name, tree] : aside) trees.push_back(std::move(tree));
  return trees;
}

// Every entry the source held is in the source, the destination or a folder set aside.
inline bool KeptEntries(const std::optional<Tree>& source, const std::optional<Tree>& sourceAfter,
                        const std::optional<Tree>& destinationAfter) {
  if (!source) return true;
  const std::vector<Tree> aside = SetAside();
  const auto holds = [](const std::optional<Tree>& tree, const std::string& path, const std::string& content) {
    return tree && tree->count(path) && tree->at(path) == content;
  };
  for (const auto& [path, content] : *source) {
    bool kept = holds(sourceAfter, path, content) || holds(destinationAfter, path, content);
    for (const Tree& tree : aside) kept = kept || holds(tree, path, content);
    if (!kept) return false;
  }
  return true;
}

}  // namespace fuzz
