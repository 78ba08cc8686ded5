// The simulated registry.
#include "sim/registry.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <map>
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

// Subkeys and values are held under their folded names.
struct Key {
  Key* parent = nullptr;
  std::string name;  // as first created, for the trace
  std::map<std::string, std::unique_ptr<Key>, NameOrder> subkeys;
  std::map<std::string, RegValue, NameOrder> values;
  KeyRights denied = KeyRights::None;
  bool deleted = false;
};

// The last walks made: the library opens the same few keys again and again. A walk is valid
// while no key was created or deleted since (the registry's shape).
struct CachedWalk {
  const struct Key* from = nullptr;
  std::string path;
  struct Key* key = nullptr;
  std::uint64_t shape = 0;
};
constexpr std::size_t kCachedWalks = 8;

struct OpenKey {
  Key* key = nullptr;
  REGSAM access = 0;
};

struct Registry {
  Key machine{nullptr, "HKLM"};
  Key user{nullptr, "HKCU"};
  detail::HandleTable<OpenKey> handles{1};
  std::vector<std::unique_ptr<Key>> graveyard;  // deleted keys that a handle may still name
  std::uint64_t without64 = 0;
  std::uint64_t writes = 0;
  std::uint64_t shape = 0;  // counts every key created or deleted
  std::array<CachedWalk, kCachedWalks> walks;
  std::size_t nextWalk = 0;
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

// Walks the '\'-separated path below from, creating missing keys when asked; empty parts (a
// leading, doubled or trailing separator) are skipped.
Key* Walk(Key* from, std::string_view path, bool create, LONG& error) {
  Registry& r = reg();
  for (const CachedWalk& cached : r.walks) {
    if (cached.shape == r.shape && cached.from == from && cached.path == path && (cached.key != nullptr || !create)) {
      error = cached.key != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
      return cached.key;
    }
  }
  const auto remember = [&](Key* key) {
    CachedWalk& slot = r.walks[r.nextWalk++ % kCachedWalks];
    slot.from = from;
    slot.path.assign(path);
    slot.key = key;
    slot.shape = r.shape;
    return key;
  };
  Key* key = from;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const Folded folded(part);
    auto it = key->subkeys.find(folded.view());
    if (it == key->subkeys.end()) {
      if (!create) {
        error = ERROR_FILE_NOT_FOUND;
        return remember(nullptr);
      }
      if (Has(key->denied, KeyRights::Write)) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
      }
      auto child = std::make_unique<Key>();
      child->parent = key;
      child->name = std::string(part);
      it = key->subkeys.emplace(std::string(folded.view()), std::move(child)).first;
      ++r.shape;
    }
    key = it->second.get();
  }
  error = ERROR_SUCCESS;
  return remember(key);
}

Key* WalkFromRoot(HKEY root, const std::string& path, bool create) {
  Key* base = RootKey(root);
  if (base == nullptr) return nullptr;
  LONG error = ERROR_SUCCESS;
  return Walk(base, path, create, error);
}

RegValue* FindValue(Key* key, const char* name) {
  const Folded folded(name ? name : "");
  auto it = key->values.find(folded.view());
  return it == key->values.end() ? nullptr : &it->second;
}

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

void CreateKey(HKEY root, const std::string& path) { WalkFromRoot(root, path, true); }

void SetValue(HKEY root, const std::string& path, const std::string& name, RegValue value) {
  if (Key* key = WalkFromRoot(root, path, true)) key->values[Fold(name)] = std::move(value);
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

void SetString(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
  SetValue(root, path, name, StringValue(text));
}

void SetDword(HKEY root, const std::string& path, const std::string& name, std::uint32_t data) {
  SetValue(root, path, name, DwordValue(data));
}

void DeleteValue(HKEY root, const std::string& path, const std::string& name) {
  if (Key* key = WalkFromRoot(root, path, false)) key->values.erase(Fold(name));
}

namespace detail {
void DeleteKey(HKEY root, const std::string& path) {
  Key* key = WalkFromRoot(root, path, false);
  if (key == nullptr || key->parent == nullptr) return;
  auto& siblings = key->parent->subkeys;
  auto it = siblings.find(Fold(key->name));
  if (it == siblings.end()) return;
  it->second->deleted = true;
  reg().graveyard.push_back(std::move(it->second));
  siblings.erase(it);
  ++reg().shape;
}
}  // namespace detail

bool KeyExists(HKEY root, const std::string& path) { return WalkFromRoot(root, path, false) != nullptr; }

std::optional<RegValue> GetValue(HKEY root, const std::string& path, const std::string& name) {
  Key* key = WalkFromRoot(root, path, false);
  if (key == nullptr) return std::nullopt;
  const RegValue* value = FindValue(key, name.c_str());
  if (value == nullptr) return std::nullopt;
  return *value;
}

void DenyKey(HKEY root, const std::string& path, KeyRights denied) {
  if (Key* key = WalkFromRoot(root, path, true)) key->denied = denied;
}

std::uint64_t OpenKeyHandles() { return reg().handles.Live(); }
std::uint64_t OpensWithout64BitView() { return reg().without64; }
std::uint64_t ValueWrites() { return reg().writes; }

namespace detail {
void ResetRegistry() {
  Registry& r = reg();
  r.handles.Clear();
  r.machine.subkeys.clear();
  r.machine.values.clear();
  r.machine.denied = KeyRights::None;
  r.user.subkeys.clear();
  r.user.values.clear();
  r.user.denied = KeyRights::None;
  r.graveyard.clear();
  ++r.shape;
  r.without64 = 0;
  r.writes = 0;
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
  const bool existed = Walk(base, path, false, error) != nullptr;
  Key* target = Walk(base, path, true, error);
  if (target == nullptr) return error;
  const LONG opened = OpenHandle(target, desired, result);
  if (opened == ERROR_SUCCESS && disposition != nullptr) {
    *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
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
  const Folded folded(valueName ? valueName : "");
  auto it = target->values.find(folded.view());
  if (it == target->values.end()) it = target->values.emplace(std::string(folded.view()), RegValue{}).first;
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
