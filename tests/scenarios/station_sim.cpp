// The sim backend of the station: the library linked natively, on the simulated platform.
// Every station starts from a reset, and checks when it goes that the library left nothing
// held and opened every key in the 64-bit view.
#include <gtest/gtest.h>

#include <algorithm>

#include "root_key.h"
#include "sim/sim.h"
#include "station.h"

namespace station {
namespace {

class SimStation final : public Station {
 public:
  SimStation() { sim::Reset(); }
  // EXPECT rather than ASSERT, which would need to return from a destructor; both checks run even
  // when the first fails.
  ~SimStation() override {
    EXPECT_EQ(sim::Leaks(), "") << "what the library acquired is released";
    EXPECT_EQ(sim::OpensWithout64BitView(), 0u) << "every key is opened in the 64-bit view";
  }

  const char* Backend() const override { return "sim"; }

  void SetSecureStatus(int status) override { sim::SetSecureStatus(status); }
  void SetDomainController(int status) override { sim::SetDomainController(status); }

  void DeleteValue(Root root, const std::string& key, const std::string& name) override {
    sim::DeleteValue(RootKey(root), key, name);
  }
  void SetRaw(Root root, const std::string& key, const std::string& name, std::uint32_t type,
              const std::vector<std::uint8_t>& data) override {
    sim::SetValue(RootKey(root), key, name, sim::RegValue{type, data});
  }
  void SetService(const std::string& name, const std::optional<std::uint32_t>& startType) override {
    if (startType) {
      sim::AddService(name, *startType);
    } else {
      sim::RemoveService(name);
    }
  }

  std::optional<Value> GetValue(Root root, const std::string& key, const std::string& name) override {
    const std::optional<sim::RegValue> value = sim::GetValue(RootKey(root), key, name);
    if (!value) return std::nullopt;
    return Value{value->type, value->data};
  }
  std::optional<std::uint32_t> ServiceStartType(const std::string& name) override {
    return sim::ServiceStartType(name);
  }
  std::filesystem::path LocalAppData() override { return sim::LocalAppData(); }
  void MakeFolder(const std::filesystem::path& folder, const std::vector<std::string>& entries) override {
    sim::MakeFolder(folder.string());
    for (const std::string& entry : entries) {
      // The last character decides between folder and file, so an entry must not be empty.
      if (entry.back() == '/') {
        sim::MakeFolder((folder / entry).string());
      } else {
        sim::WriteFile((folder / entry).string(), "[InternetShortcut]\n");
      }
    }
  }
  Listing ListFolder(const std::filesystem::path& folder) override {
    const std::optional<sim::Tree> tree = sim::ReadTree(folder.string());
    if (!tree) return std::nullopt;
    // An entry with an empty relative path is the path itself, hence a file. The marker line keeps
    // that apart from a missing folder and from an empty one.
    if (tree->count("") != 0) return std::vector<std::string>{"<a file, not a folder>"};
    std::vector<std::string> entries;
    for (const auto& [path, content] : *tree) entries.push_back(path);
    return entries;  // in the tree's order, which sorts as names do
  }
  std::vector<std::string> Names(const std::filesystem::path& folder) override {
    std::vector<std::string> names;
    const std::optional<sim::Tree> tree = sim::ReadTree(folder.string());
    if (!tree) return names;
    for (const auto& [path, content] : *tree) {
      const std::size_t slash = path.find('/');
      // Keeps the top level only: "Group1/" has its slash at the end and gives "Group1", a plain
      // file name has none and is kept whole, and "Group1/01 - Run.lnk" is dropped.
      if (slash == std::string::npos || slash + 1 == path.size()) names.push_back(path.substr(0, slash));
    }
    // Cutting the slash can change the order: "WinX.TalBak/" sorts before "WinX/" because '.'
    // precedes '/', but "WinX" sorts before "WinX.TalBak".
    std::sort(names.begin(), names.end());
    return names;
  }
  void MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to) override {
    sim::MoveTree(from.string(), to.string());
  }

  void SetEnvironment(const std::string& name, const std::optional<std::string>& value) override {
    if (value) {
      sim::SetEnvironmentVariable(name, *value);
    } else {
      sim::RemoveEnvironmentVariable(name);
    }
  }
  void MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) override {
    sim::MakeLink(link.string(), target.string());
  }
  // The suffix extends the profile folder's own name, which makes this a sibling of the profile
  // and not a folder in it.
  std::filesystem::path OutsideProfile() override { return sim::UserProfile() + "-outside"; }
  std::string LibraryPath(const std::filesystem::path& path) override {
    std::string windows = "C:" + path.string();
    for (char& c : windows) {
      if (c == '/') c = '\\';
    }
    return windows;
  }

  std::uint32_t Get(std::uint32_t* options, char* text, std::uint32_t capacity) override {
    return TalGetStartOptions(options, text, capacity);
  }
  std::uint32_t Set(std::uint32_t requested, char* text, std::uint32_t capacity) override {
    return TalSetStartOptions(requested, text, capacity);
  }

  std::optional<std::vector<Record>> Records() override {
    std::vector<Record> records;
    for (const sim::EventRecord& r : sim::EventRecords()) {
      records.push_back(Record{r.type, r.category, r.eventId, r.source, r.strings, {}, r.userSid});
    }
    return records;
  }
  std::string Limitation() const override { return ""; }
};

}  // namespace

// The win32 backend defines the same function, so a test program links one of the two files.
std::unique_ptr<Station> MakeStation() { return std::make_unique<SimStation>(); }

}  // namespace station
