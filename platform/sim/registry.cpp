// The simulated registry.
#include "sim/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sim/faults.h"
#include "sim_text.h"

namespace sim {
namespace {

constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr REGSAM kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

struct Key {
  std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;
  std::map<std::string, RegValue, NoCaseLess> values;
  std::uint32_t denial = DenyNone;
  bool deleted = false;
};

struct OpenKey {
  Key* key;
  REGSAM access;
};

struct Registry {
  Key machine;
  Key user;
  std::set<OpenKey*> handles;
  std::vector<std::unique_ptr<Key>> graveyard;  // deleted keys that a handle may still name
  std::uint64_t without64 = 0;
  std::uint64_t writes = 0;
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
  auto* open = reinterpret_cast<OpenKey*>(handle);
  if (reg().handles.count(open) == 0) return false;
  key = open->key;
  access = open->access;
  return true;
}

std::vector<std::string> SplitPath(const char* path) {
  std::vector<std::string> parts;
  if (path == nullptr) return parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return parts;
}

Key* Walk(Key* from, const std::vector<std::string>& parts, bool create, LONG& error) {
  Key* key = from;
  for (const std::string& part : parts) {
    auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) {
      if (!create) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
      }
      if (key->denial & DenyWrite) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
      }
      it = key->subkeys.emplace(part, std::make_unique<Key>()).first;
    }
    key = it->second.get();
  }
  error = ERROR_SUCCESS;
  return key;
}

Key* WalkFromRoot(HKEY root, const std::string& path, bool create) {
  Key* base = RootKey(root);
  if (base == nullptr) return nullptr;
  LONG error = ERROR_SUCCESS;
  return Walk(base, SplitPath(path.c_str()), create, error);
}

bool Denied(const Key* key, REGSAM desired) {
  if ((key->denial & DenyRead) && (desired & kReadRights)) return true;
  if ((key->denial & DenyWrite) && (desired & kWriteRights)) return true;
  return false;
}

LONG OpenHandle(Key* key, REGSAM desired, PHKEY result) {
  if (Denied(key, desired)) return ERROR_ACCESS_DENIED;
  auto* open = new OpenKey{key, desired};
  reg().handles.insert(open);
  *result = reinterpret_cast<HKEY>(open);
  return ERROR_SUCCESS;
}

void NoteView(REGSAM desired) {
  if ((desired & KEY_WOW64_64KEY) == 0) ++reg().without64;
}

}  // namespace

void CreateKey(HKEY root, const std::string& path) { WalkFromRoot(root, path, true); }

void SetValue(HKEY root, const std::string& path, const std::string& name, RegValue value) {
  if (Key* key = WalkFromRoot(root, path, true)) key->values[name] = std::move(value);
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
  if (Key* key = WalkFromRoot(root, path, false)) key->values.erase(name);
}

void DeleteKey(HKEY root, const std::string& path) {
  std::vector<std::string> parts = SplitPath(path.c_str());
  if (parts.empty()) return;
  const std::string leaf = parts.back();
  parts.pop_back();
  LONG error = ERROR_SUCCESS;
  Key* parent = Walk(RootKey(root), parts, false, error);
  if (parent == nullptr) return;
  auto it = parent->subkeys.find(leaf);
  if (it == parent->subkeys.end()) return;
  it->second->deleted = true;
  reg().graveyard.push_back(std::move(it->second));
  parent->subkeys.erase(it);
}

bool KeyExists(HKEY root, const std::string& path) { return WalkFromRoot(root, path, false) != nullptr; }

std::optional<RegValue> GetValue(HKEY root, const std::string& path, const std::string& name) {
  Key* key = WalkFromRoot(root, path, false);
  if (key == nullptr) return std::nullopt;
  auto it = key->values.find(name);
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

void DenyKey(HKEY root, const std::string& path, std::uint32_t denial) {
  if (Key* key = WalkFromRoot(root, path, true)) key->denial = denial;
}

std::uint64_t OpenKeyHandles() { return reg().handles.size(); }
std::uint64_t OpensWithout64BitView() { return reg().without64; }
std::uint64_t ValueWrites() { return reg().writes; }

namespace detail {
void ResetRegistry() {
  Registry& r = reg();
  for (OpenKey* open : r.handles) delete open;
  r.handles.clear();
  r.machine = Key{};
  r.user = Key{};
  r.graveyard.clear();
  r.without64 = 0;
  r.writes = 0;
}
}  // namespace detail

}  // namespace sim

using namespace sim;

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (detail::ShouldFail(Call::RegOpenKeyEx)) return ERROR_ACCESS_DENIED;
  NoteView(desired);
  Key* base = nullptr;
  REGSAM baseAccess = 0;
  if (!Resolve(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
  if (base->deleted) return ERROR_KEY_DELETED;
  LONG error = ERROR_SUCCESS;
  Key* target = Walk(base, SplitPath(subKey), false, error);
  if (target == nullptr) return error;
  return OpenHandle(target, desired, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                     DWORD /*options*/, REGSAM desired, const SECURITY_ATTRIBUTES* /*security*/,
                     PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (detail::ShouldFail(Call::RegCreateKeyEx)) return ERROR_ACCESS_DENIED;
  NoteView(desired);
  Key* base = nullptr;
  REGSAM baseAccess = 0;
  if (!Resolve(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
  if (base->deleted) return ERROR_KEY_DELETED;
  const std::vector<std::string> parts = SplitPath(subKey);
  LONG error = ERROR_SUCCESS;
  const bool existed = Walk(base, parts, false, error) != nullptr;
  Key* target = Walk(base, parts, true, error);
  if (target == nullptr) return error;
  const LONG opened = OpenHandle(target, desired, result);
  if (opened == ERROR_SUCCESS && disposition != nullptr) {
    *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  }
  return opened;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  if (detail::ShouldFail(Call::RegQueryValueEx)) return ERROR_ACCESS_DENIED;
  Key* target = nullptr;
  REGSAM access = 0;
  if (!Resolve(key, target, access)) return ERROR_INVALID_HANDLE;
  if (target->deleted) return ERROR_KEY_DELETED;
  if ((access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  auto it = target->values.find(valueName ? valueName : "");
  if (it == target->values.end()) return ERROR_FILE_NOT_FOUND;
  const RegValue& value = it->second;
  if (type != nullptr) *type = value.type;
  const auto size = static_cast<DWORD>(value.data.size());
  if (data != nullptr) {
    if (size > *dataSize) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, value.data.data(), size);
  }
  if (dataSize != nullptr) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  if (detail::ShouldFail(Call::RegSetValueEx)) return ERROR_ACCESS_DENIED;
  Key* target = nullptr;
  REGSAM access = 0;
  if (!Resolve(key, target, access)) return ERROR_INVALID_HANDLE;
  if (target->deleted) return ERROR_KEY_DELETED;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  RegValue value{type, {}};
  if (dataSize != 0) value.data.assign(data, data + dataSize);
  target->values[valueName ? valueName : ""] = std::move(value);
  ++reg().writes;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (RootKey(key) != nullptr) return ERROR_SUCCESS;
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (reg().handles.erase(open) == 0) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}
