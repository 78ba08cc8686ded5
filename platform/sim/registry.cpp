// The simulated registry.
#include "sim/registry.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim_internal.h"
#include "sim_text.h"

namespace sim {
namespace {

constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr REGSAM kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

bool Has(KeyRights set, KeyRights rights) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(rights)) != 0;
}

// Every key is also found by its whole path, folded and with empty parts dropped, so that a
// walk is one hash look-up however deep the key lies.
struct Key {
  Key* parent = nullptr;
  std::string name;  // as first created, for the trace
  std::string path;  // folded, from the root's own name: the index's key
  std::vector<std::unique_ptr<Key>> subkeys;
  NameMap<RegValue> values;
  KeyRights denied = KeyRights::None;
  bool deleted = false;
};

// Walks already made, by their base key and the path as the caller spelt it: the library
// opens the same keys again and again, and hashing its text is cheaper than folding it. A walk
// that found a key stays valid until a key is deleted; one that found none, until a key is
// created.
struct CachedWalk {
  Key* key = nullptr;
  std::uint64_t creations = 0;
};
using WalkCache = std::unordered_map<std::string, CachedWalk, std::hash<std::string>, SameTextEqual>;
constexpr std::size_t kMostCachedWalks = 1024;

struct OpenKey {
  Key* key = nullptr;
  REGSAM access = 0;
};

using KeyIndex = std::unordered_map<std::string_view, Key*, std::hash<std::string_view>, SameTextEqual>;

struct Registry {
  Key machine{nullptr, "HKLM", "hklm"};
  Key user{nullptr, "HKCU", "hkcu"};
  KeyIndex index;  // every live key by its path
  detail::HandleTable<OpenKey> handles{1};
  std::vector<std::unique_ptr<Key>> graveyard;  // deleted keys that a handle may still name
  std::uint64_t without64 = 0;
  std::uint64_t writes = 0;
  WalkCache walks;
  std::uint64_t creations = 0;

  Registry() { IndexRoots(); }
  void ForgetWalks() { walks.clear(); }
  void IndexRoots() {
    index.emplace(machine.path, &machine);
    index.emplace(user.path, &user);
  }
};

Registry& reg() {
  thread_local Registry r;
  return r;
}

Key* RootKey(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return &reg().machine;
  if (root == HKEY_CURRENT_USER) return &reg().user;
  return nullptr;
}

// The key a handle stands for: a predefined root, or a live handle from an open or create.
// Access of a root is unrestricted, as for a process that may use both hives.
bool Resolve(HKEY handle, Key*& key, REGSAM& access) {
  if (Key* root = RootKey(handle)) {
    key = root;
    access = KEY_ALL_ACCESS;
    return true;
  }
  const OpenKey* open = reg().handles.Find(handle);
  if (open == nullptr) return false;
  key = open->key;
  access = open->access;
  return true;
}

std::string KeyPath(const Key* key) {
  if (key->parent == nullptr) return key->name;
  return KeyPath(key->parent) + "\\" + key->name;
}

std::string HandlePath(HKEY handle) {
  Key* key = nullptr;
  REGSAM access = 0;
  return Resolve(handle, key, access) ? KeyPath(key) : "<invalid handle>";
}

std::string Quoted(const char* name) { return std::string(" \"") + (name ? name : "") + "\""; }

// Calls visit with each part of a '\'-separated path, skipping empty ones (a leading, doubled
// or trailing separator), until it answers false.
template <typename Visit>
void ForEachPart(std::string_view path, Visit&& visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (!part.empty() && !visit(part)) return;
  }
}

void AppendFolded(std::string& path, std::string_view part) {
  path += '\\';
  const std::size_t at = path.size();
  path.append(part);
  for (std::size_t i = at; i < path.size(); ++i) path[i] = FoldChar(path[i]);
}

Key* Indexed(std::string_view path) {
  const auto it = reg().index.find(path);
  return it == reg().index.end() ? nullptr : it->second;
}

Key* AddSubkey(Key& parent, std::string_view name, const std::string& path) {
  auto child = std::make_unique<Key>();
  child->parent = &parent;
  child->name = std::string(name);
  child->path = path;
  Key* key = child.get();
  parent.subkeys.push_back(std::move(child));
  reg().index.emplace(key->path, key);
  ++reg().creations;
  return key;
}

// The key at path below from, creating missing keys when asked (created tells whether any
// was); from must be live.
Key* Walk(Key* from, std::string_view path, bool create, LONG& error, bool* created = nullptr) {
  Registry& r = reg();
  error = ERROR_SUCCESS;
  thread_local std::string spelt;
  spelt.assign(reinterpret_cast<const char*>(&from), sizeof from);
  spelt.append(path);
  if (const auto cached = r.walks.find(spelt); cached != r.walks.end()) {
    const CachedWalk& walk = cached->second;
    if (walk.key != nullptr) return walk.key;
    if (!create && walk.creations == r.creations) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
  }
  const auto remember = [&](Key* key) {
    if (r.walks.size() >= kMostCachedWalks) r.walks.clear();
    r.walks.insert_or_assign(spelt, CachedWalk{key, r.creations});
    return key;
  };
  thread_local std::string full;
  full = from->path;
  ForEachPart(path, [](std::string_view part) {
    AppendFolded(full, part);
    return true;
  });
  if (Key* key = Indexed(full)) return remember(key);
  if (!create) {
    error = ERROR_FILE_NOT_FOUND;
    return remember(nullptr);
  }
  Key* key = from;
  full = from->path;
  ForEachPart(path, [&](std::string_view part) {
    AppendFolded(full, part);
    if (Key* existing = Indexed(full)) {
      key = existing;
      return true;
    }
    if (Has(key->denied, KeyRights::Write)) {
      error = ERROR_ACCESS_DENIED;
      key = nullptr;
      return false;
    }
    key = AddSubkey(*key, part, full);
    if (created != nullptr) *created = true;
    return true;
  });
  return key != nullptr ? remember(key) : nullptr;
}

Key* WalkFromRoot(HKEY root, std::string_view path, bool create) {
  Key* base = RootKey(root);
  if (base == nullptr) return nullptr;
  LONG error = ERROR_SUCCESS;
  return Walk(base, path, create, error);
}

RegValue* FindValue(Key* key, std::string_view name) {
  auto it = key->values.find(name);
  return it == key->values.end() ? nullptr : &it->second;
}

// A value name of null names the key's default value, as the empty name does.
RegValue* FindValue(Key* key, const char* name) { return FindValue(key, std::string_view(name ? name : "")); }

bool Denied(const Key* key, REGSAM desired) {
  if (Has(key->denied, KeyRights::Read) && (desired & kReadRights)) return true;
  if (Has(key->denied, KeyRights::Write) && (desired & kWriteRights)) return true;
  return false;
}

LONG OpenHandle(Key* key, REGSAM desired, PHKEY result) {
  if (Denied(key, desired)) return ERROR_ACCESS_DENIED;
  *result = static_cast<HKEY>(reg().handles.Add(OpenKey{key, desired}));
  return ERROR_SUCCESS;
}

void NoteView(REGSAM desired) {
  if ((desired & KEY_WOW64_64KEY) == 0) ++reg().without64;
}

}  // namespace

void CreateKey(HKEY root, std::string_view path) { WalkFromRoot(root, path, true); }

void SetValue(HKEY root, std::string_view path, std::string_view name, RegValue value) {
  if (Key* key = WalkFromRoot(root, path, true)) key->values.insert_or_assign(Fold(name), std::move(value));
}

RegValue StringValue(const std::string& text) {
  RegValue value{REG_SZ, {}};
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return value;
}

RegValue DwordValue(std::uint32_t data) {
  RegValue value{REG_DWORD, std::vector<std::uint8_t>(4)};
  std::memcpy(value.data.data(), &data, 4);
  return value;
}

void SetString(HKEY root, std::string_view path, std::string_view name, const std::string& text) {
  SetValue(root, path, name, StringValue(text));
}

void SetDword(HKEY root, std::string_view path, std::string_view name, std::uint32_t data) {
  SetValue(root, path, name, DwordValue(data));
}

void DeleteValue(HKEY root, std::string_view path, std::string_view name) {
  if (Key* key = WalkFromRoot(root, path, false)) key->values.erase(Fold(name));
}

namespace detail {
// The key and its subkeys leave the index and count as deleted, as on Windows, where a handle
// to any of them fails from then on.
void DeleteKey(HKEY root, const std::string& path) {
  Key* key = WalkFromRoot(root, path, false);
  if (key == nullptr || key->parent == nullptr) return;
  const auto forget = [](auto& self, Key& doomed) -> void {
    doomed.deleted = true;
    reg().index.erase(doomed.path);
    for (auto& subkey : doomed.subkeys) self(self, *subkey);
  };
  forget(forget, *key);
  reg().ForgetWalks();
  auto& siblings = key->parent->subkeys;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() != key) continue;
    reg().graveyard.push_back(std::move(*it));
    siblings.erase(it);
    return;
  }
}
}  // namespace detail

bool KeyExists(HKEY root, std::string_view path) { return WalkFromRoot(root, path, false) != nullptr; }

std::optional<RegValue> GetValue(HKEY root, std::string_view path, std::string_view name) {
  Key* key = WalkFromRoot(root, path, false);
  if (key == nullptr) return std::nullopt;
  const RegValue* value = FindValue(key, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void DenyKey(HKEY root, std::string_view path, KeyRights denied) {
  if (Key* key = WalkFromRoot(root, path, true)) key->denied = denied;
}

std::uint64_t OpenKeyHandles() { return reg().handles.Live(); }
std::uint64_t OpensWithout64BitView() { return reg().without64; }
std::uint64_t ValueWrites() { return reg().writes; }

namespace {

// Copies the values and subkeys of from into the empty key to, indexing the copies when an
// index is given.
void CopyTree(const Key& from, Key& to, KeyIndex* index) {
  to.values = from.values;
  to.denied = from.denied;
  for (const auto& subkey : from.subkeys) {
    auto copy = std::make_unique<Key>();
    copy->parent = &to;
    copy->name = subkey->name;
    copy->path = subkey->path;
    CopyTree(*subkey, *copy, index);
    if (index != nullptr) index->emplace(copy->path, copy.get());
    to.subkeys.push_back(std::move(copy));
  }
}

struct SavedRegistry {
  Key machine;
  Key user;
  std::uint64_t without64 = 0;
  std::uint64_t writes = 0;
};

}  // namespace

namespace detail {
Saved SaveRegistry() {
  const Registry& r = reg();
  auto saved = std::make_shared<SavedRegistry>();
  CopyTree(r.machine, saved->machine, nullptr);
  CopyTree(r.user, saved->user, nullptr);
  saved->without64 = r.without64;
  saved->writes = r.writes;
  return saved;
}

void ResetRegistry() {
  Registry& r = reg();
  r.handles.Clear();
  r.index.clear();
  r.machine.subkeys.clear();
  r.machine.values.clear();
  r.machine.denied = KeyRights::None;
  r.user.subkeys.clear();
  r.user.values.clear();
  r.user.denied = KeyRights::None;
  r.IndexRoots();
  r.ForgetWalks();
  r.graveyard.clear();
  r.without64 = 0;
  r.writes = 0;
}

void RestoreRegistry(const void* saved) {
  const auto& from = *static_cast<const SavedRegistry*>(saved);
  ResetRegistry();
  Registry& r = reg();
  CopyTree(from.machine, r.machine, &r.index);
  CopyTree(from.user, r.user, &r.index);
  r.without64 = from.without64;
  r.writes = from.writes;
}

}  // namespace detail

}  // namespace sim

using namespace sim;

// The reserved arguments must be zero (or null), as the calls' contracts say; the sim refuses
// anything else as Windows may.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (auto failure = detail::Enter(Call::RegOpenKeyEx, [&] { return HandlePath(key) + "\\" + (subKey ? subKey : ""); })) {
    return failure->code;
  }
  NoteView(desired);
  if (options != 0) return ERROR_INVALID_PARAMETER;
  Key* base = nullptr;
  REGSAM baseAccess = 0;
  if (!Resolve(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
  if (base->deleted) return ERROR_KEY_DELETED;
  LONG error = ERROR_SUCCESS;
  Key* target = Walk(base, subKey ? subKey : "", false, error);
  if (target == nullptr) return error;
  return OpenHandle(target, desired, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR /*keyClass*/,
                     DWORD options, REGSAM desired, const SECURITY_ATTRIBUTES* /*security*/,
                     PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (auto failure = detail::Enter(Call::RegCreateKeyEx, [&] { return HandlePath(key) + "\\" + (subKey ? subKey : ""); })) {
    return failure->code;
  }
  NoteView(desired);
  // Only a key that lasts is modelled: REG_OPTION_NON_VOLATILE.
  if (reserved != 0 || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  Key* base = nullptr;
  REGSAM baseAccess = 0;
  if (!Resolve(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
  if (base->deleted) return ERROR_KEY_DELETED;
  const std::string_view path = subKey ? subKey : "";
  LONG error = ERROR_SUCCESS;
  bool created = false;
  Key* target = Walk(base, path, true, error, &created);
  if (target == nullptr) return error;
  const LONG opened = OpenHandle(target, desired, result);
  if (opened == ERROR_SUCCESS && disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return opened;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  Key* target = nullptr;
  REGSAM access = 0;
  const bool resolved = Resolve(key, target, access);
  if (auto failure = detail::Enter(Call::RegQueryValueEx, [&] { return HandlePath(key) + Quoted(valueName); })) {
    // More data than the buffer holds: the value grew past it. The size is told, no data written.
    if (failure->code == ERROR_MORE_DATA && data != nullptr && dataSize != nullptr) {
      const RegValue* value = resolved && !target->deleted ? FindValue(target, valueName) : nullptr;
      const DWORD held = value ? static_cast<DWORD>(value->data.size()) : 0;
      *dataSize = (held > *dataSize ? held : *dataSize) + 1;
      if (value != nullptr && type != nullptr) *type = value->type;
    }
    return failure->code;
  }
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (!resolved) return ERROR_INVALID_HANDLE;
  if (target->deleted) return ERROR_KEY_DELETED;
  if ((access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  const RegValue* value = FindValue(target, valueName);
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  const auto size = static_cast<DWORD>(value->data.size());
  if (data != nullptr) {
    if (size > *dataSize) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, value->data.data(), size);
  }
  if (dataSize != nullptr) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  if (auto failure = detail::Enter(Call::RegSetValueEx, [&] { return HandlePath(key) + Quoted(valueName); })) {
    return failure->code;
  }
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  Key* target = nullptr;
  REGSAM access = 0;
  if (!Resolve(key, target, access)) return ERROR_INVALID_HANDLE;
  if (target->deleted) return ERROR_KEY_DELETED;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  const std::string_view name = valueName ? valueName : "";
  auto it = target->values.find(name);
  if (it == target->values.end()) it = target->values.emplace(Fold(name), RegValue{}).first;
  it->second.type = type;
  it->second.data.assign(data, data + dataSize);
  ++reg().writes;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  const auto failure = detail::Enter(Call::RegCloseKey, [&] { return HandlePath(key); });
  if (RootKey(key) != nullptr) return failure ? failure->code : ERROR_SUCCESS;
  if (!reg().handles.Remove(key)) return ERROR_INVALID_HANDLE;
  return failure ? failure->code : ERROR_SUCCESS;
}
