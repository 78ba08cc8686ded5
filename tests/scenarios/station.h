// A station for scenario tests, with two backends behind one interface:
//   sim    the library linked natively against the simulated platform;
//   win32  the real tal64.dll loaded by name under Wine, on a station provisioned through the
//          real registry and service control manager of the Wine prefix.
// Scenario sources use only this header, start_options.h, the library's tables and registry
// paths (service_groups.h, shell_policies.h, registry_paths.h) and the standard library, so that
// the same source builds for both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry_paths.h"
#include "start_options.h"

namespace station {

enum class Root { Machine, User };

// Registry paths the library reads and writes.
using tal::kAutologonKey;
using tal::kUserProductKey;
using tal::kUsersMenuValue;
using tal::kWinlogonKey;

// Start types, as the service control manager numbers them.
inline constexpr std::uint32_t kBootStart = 0;
inline constexpr std::uint32_t kSystemStart = 1;
inline constexpr std::uint32_t kAutoStart = 2;
inline constexpr std::uint32_t kDemandStart = 3;
inline constexpr std::uint32_t kDisabled = 4;

// The entries below a folder (see ListFolder); nullopt for no folder.
using Listing = std::optional<std::vector<std::string>>;

// Value types, as the registry numbers them.
inline constexpr std::uint32_t kStringType = 1;  // REG_SZ
inline constexpr std::uint32_t kDwordType = 4;   // REG_DWORD

struct Record {
  std::uint16_t type = 0;
  std::uint16_t category = 0;
  std::uint32_t eventId = 0;
  std::string source;
  std::vector<std::string> strings;
  // Each string of which the backend shows only the start (Wine's debug channel cuts long ones).
  std::vector<bool> cut;
  std::vector<std::uint8_t> userSid;  // empty where the backend cannot see it

  // Whether string i reads as expected: whole, or as its start where only that is shown.
  bool Shows(std::size_t i, const std::string& expected) const {
    if (i >= strings.size()) return false;
    if (i < cut.size() && cut[i]) return strings[i].size() >= 64 && expected.rfind(strings[i], 0) == 0;
    return strings[i] == expected;
  }
};

class Station {
 public:
  virtual ~Station() = default;

  virtual const char* Backend() const = 0;

  // ---- provisioning: what each backend does its own way ----------------------------------
  virtual void SetSecureStatus(int status) = 0;
  virtual void SetDomainController(int status) = 0;
  // A value of any type with raw data, stored exactly as given; its key is made when missing.
  virtual void SetRaw(Root root, const std::string& key, const std::string& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) = 0;
  // Removes the value; nothing happens when it, or its key, does not exist.
  virtual void DeleteValue(Root root, const std::string& key, const std::string& name) = 0;
  // Installs the service with the start type, or removes it (nullopt).
  virtual void SetService(const std::string& name, const std::optional<std::uint32_t>& startType) = 0;

  // ---- provisioning built on those, the same for every backend ------------------------------
  // A REG_SZ value with its terminator; nullopt removes it.
  void SetString(Root root, const std::string& key, const std::string& name, const std::optional<std::string>& value) {
    if (!value) return DeleteValue(root, key, name);
    std::vector<std::uint8_t> data(value->begin(), value->end());
    data.push_back(0);
    SetRaw(root, key, name, kStringType, data);
  }
  // A REG_DWORD value, little-endian; nullopt removes it.
  void SetDword(Root root, const std::string& key, const std::string& name, const std::optional<std::uint32_t>& value) {
    if (!value) return DeleteValue(root, key, name);
    std::vector<std::uint8_t> data(4);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(*value >> (8 * i));
    SetRaw(root, key, name, kDwordType, data);
  }

  // ---- reading back --------------------------------------------------------------------
  // The value's type and data; nullopt when it does not exist.
  struct Value {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Value&) const = default;
  };
  virtual std::optional<Value> GetValue(Root root, const std::string& key, const std::string& name) = 0;
  virtual std::optional<std::uint32_t> ServiceStartType(const std::string& name) = 0;
  // The folder that %LOCALAPPDATA% names for the library, as a path of this process (as it was
  // when the station was made, whatever SetEnvironment did since).
  virtual std::filesystem::path LocalAppData() = 0;

  // ---- folders ---------------------------------------------------------------------------
  // Folders by their path in this process. MakeFolder makes the folder (and every folder on the
  // way) with the entries given, relative to it (an entry ending in '/' is a folder, any other
  // a file). ListFolder lists everything below it, sorted, folders ending in '/'; nullopt when
  // nothing is there, and the one entry "<a file, not a folder>" for a file where the folder
  // belongs. Names lists what is directly in a folder, sorted. MoveFolder renames a folder, as
  // another program on the station might.
  virtual void MakeFolder(const std::filesystem::path& folder, const std::vector<std::string>& entries) = 0;
  virtual Listing ListFolder(const std::filesystem::path& folder) = 0;
  virtual std::vector<std::string> Names(const std::filesystem::path& folder) = 0;
  virtual void MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // ---- the profile as a hostile or broken one may look -------------------------------------
  // Sets a variable of the environment the library expands its folder paths in, or removes it
  // (nullopt); a fresh station has the process's own values again.
  virtual void SetEnvironment(const std::string& name, const std::optional<std::string>& value) = 0;
  // Makes link a symbolic link to the folder target: a reparse point to the library.
  virtual void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) = 0;
  // A folder outside the user's profile, empty on a fresh station, where a link may point.
  virtual std::filesystem::path OutsideProfile() = 0;
  // The same path as the library names it (with a drive and '\\' separators).
  virtual std::string LibraryPath(const std::filesystem::path& path) = 0;

  // ---- the exports ---------------------------------------------------------------------
  virtual std::uint32_t Get(std::uint32_t* options, char* text, std::uint32_t capacity) = 0;
  virtual std::uint32_t Set(std::uint32_t requested, char* text, std::uint32_t capacity) = 0;

  // ---- what the platform can show --------------------------------------------------------
  // The event records written since the station was made; nullopt when this backend keeps
  // none (Limitation() then says why).
  virtual std::optional<std::vector<Record>> Records() = 0;
  // Why a check is not possible here, for the test output.
  virtual std::string Limitation() const = 0;
};

// A fresh station of the backend this binary was built for: every service, value and folder
// the library knows is absent; the security status answers 0 and 0.
std::unique_ptr<Station> MakeStation();

}  // namespace station
