// Everything of a station that the library may read or write, as a value: the registry values,
// the services' start types, the menu folder, its backup and every folder set aside beside them.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "sim/sim.h"
#include "tal_platform.h"

namespace sweep {

using sim::Tree;

struct ValueName {
  HKEY root;
  std::string key;
  std::string name;
  bool operator<(const ValueName& other) const;
  bool operator==(const ValueName&) const = default;
};

struct Snapshot {
  std::map<ValueName, std::optional<sim::RegValue>> values;
  std::map<std::string, std::optional<DWORD>> services;
  std::optional<Tree> menu;
  std::optional<Tree> backup;
  std::map<std::string, Tree> aside;  // beside them: "WinX.<stamp>" and "WinX.TalBak.<stamp>"
  bool operator==(const Snapshot&) const = default;
};

ValueName AutoAdminLogonValue();
ValueName ChangeMarkValue();
ValueName UserNameValue();
ValueName UsersMenuRecordValue();
struct PolicyRow;
ValueName PolicyValue(const PolicyRow& row);

Snapshot TakeSnapshot();
std::string Describe(const Snapshot& s);
void PrintTo(const Snapshot& s, std::ostream* out);

}  // namespace sweep
