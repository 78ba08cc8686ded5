/*
 * Captures the simulated station as one comparable value and renders it as text for failed tests.
 * TakeSnapshot looks up four fixed registry values, then those of PolicyRows and ServiceRows, so a
 * change to a setting outside these lists goes unnoticed by a comparison. Describe prints every
 * part, and GoogleTest picks up PrintTo when an expectation on two snapshots fails.
 */
#include "fault_sweep/snapshot.h"

#include <filesystem>
#include <sstream>
#include <tuple>
#include <vector>

#include "fault_sweep/station_shapes.h"
#include "registry_paths.h"

namespace sweep {

namespace fs = std::filesystem;

bool ValueName::operator<(const ValueName& other) const {
  return std::tie(root, key, name) < std::tie(other.root, other.key, other.name);
}

ValueName AutoAdminLogonValue() { return {HKEY_LOCAL_MACHINE, tal::kWinlogonKey, "AutoAdminLogon"}; }
ValueName ChangeMarkValue() { return {HKEY_LOCAL_MACHINE, tal::kProductKey, tal::kChangeMarkValue}; }
ValueName UserNameValue() { return {HKEY_LOCAL_MACHINE, tal::kAutologonKey, "UserName"}; }
ValueName UsersMenuRecordValue() { return {HKEY_CURRENT_USER, tal::kUserProductKey, tal::kUsersMenuValue}; }
ValueName PolicyValue(const PolicyRow& row) { return {row.entry->root, row.entry->subkey, row.entry->valueName}; }

Snapshot TakeSnapshot() {
  Snapshot s;
  std::vector<ValueName> names = {AutoAdminLogonValue(), UserNameValue(), ChangeMarkValue(), UsersMenuRecordValue()};
  for (const PolicyRow& row : PolicyRows()) names.push_back(PolicyValue(row));
  // A value that is not set still gets its entry, without content, so at() finds every one of
  // these names and a value that appears or vanishes counts as a difference.
  for (const ValueName& v : names) s.values[v] = sim::GetValue(v.root, v.key, v.name);
  for (const tal::ServiceEntry* row : ServiceRows()) s.services[row->keyName] = sim::ServiceStartType(row->keyName);
  s.menu = sim::ReadTree(MenuFolder().string());
  s.backup = sim::ReadTree(BackupFolder().string());
  const fs::path windows = MenuFolder().parent_path();
  for (const auto& [path, content] : sim::ReadTree(windows.string()).value_or(Tree{})) {
    const std::string name = path.substr(0, path.find('/'));
    // Takes "WinX.<stamp>" and "WinX.TalBak.<stamp>", but neither "WinX", which lacks the dot, nor
    // the backup itself. Each file brings its folder's name up again, so the count test keeps the
    // folder from being read twice.
    if (name.rfind("WinX.", 0) == 0 && name != "WinX.TalBak" && !s.aside.count(name)) {
      s.aside[name] = sim::ReadTree((windows / name).string()).value_or(Tree{});
    }
  }
  return s;
}

std::string Describe(const Snapshot& s) {
  std::ostringstream out;
  for (const auto& [name, value] : s.values) {
    out << name.key << "\\" << name.name << "=";
    if (!value) {
      out << "<none>";
    } else {
      out << "type " << value->type << " [";
      // Through int, since a std::uint8_t would be streamed as a character.
      for (std::uint8_t b : value->data) out << int(b) << ' ';
      out << "]";
    }
    out << "\n";
  }
  for (const auto& [name, type] : s.services) out << name << "=" << (type ? std::to_string(*type) : "<none>") << "\n";
  // Pointers spare copying the trees, hence the double dereference below: first the pointer, then
  // the optional.
  for (const auto& [label, tree] : {std::pair{"WinX", &s.menu}, std::pair{"WinX.TalBak", &s.backup}}) {
    out << label << ":";
    if (!*tree) out << " <none>";
    if (*tree) {
      for (const auto& [path, content] : **tree) out << " " << path << "(" << content << ")";
    }
    out << "\n";
  }
  for (const auto& [name, tree] : s.aside) {
    out << name << ":";
    for (const auto& [path, content] : tree) out << " " << path << "(" << content << ")";
    out << "\n";
  }
  return out.str();
}

void PrintTo(const Snapshot& s, std::ostream* out) { *out << "\n" << Describe(s); }

}  // namespace sweep
