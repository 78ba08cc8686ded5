// Control of the simulated registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER trees with
// case-insensitive key and value names and typed values (type + bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_win32.h"

namespace sim {

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// Keys and values; every key on the path is created as needed. Paths use '\' separators.
void CreateKey(HKEY root, std::string_view path);
void SetValue(HKEY root, std::string_view path, std::string_view name, RegValue value);
void SetString(HKEY root, std::string_view path, std::string_view name, const std::string& text);
void SetDword(HKEY root, std::string_view path, std::string_view name, std::uint32_t data);
void DeleteValue(HKEY root, std::string_view path, std::string_view name);

bool KeyExists(HKEY root, std::string_view path);
std::optional<RegValue> GetValue(HKEY root, std::string_view path, std::string_view name);
RegValue StringValue(const std::string& text);  // REG_SZ with its terminator
RegValue DwordValue(std::uint32_t data);

// Rights that a key refuses: an open or create of it asking for read (query, enumerate,
// notify) or write (set value, create subkey, link, delete, DAC, owner) rights fails with
// ERROR_ACCESS_DENIED. Flags, combined with |.
enum class KeyRights : std::uint32_t { None = 0, Read = 1, Write = 2 };
constexpr KeyRights operator|(KeyRights a, KeyRights b) {
  return static_cast<KeyRights>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
void DenyKey(HKEY root, std::string_view path, KeyRights denied);

// Open key handles, and opens or creates that did not ask for the 64-bit view.
std::uint64_t OpenKeyHandles();
std::uint64_t OpensWithout64BitView();
// Values written through RegSetValueExA since the last reset.
std::uint64_t ValueWrites();

}  // namespace sim
