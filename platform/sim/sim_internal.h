// What the simulated platform's units share among themselves and nobody else sees: the entry
// of every site into fault injection and the trace, and the reset of each unit's state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"
#include "sim_win32.h"

namespace sim::detail {

// Counts the site call and traces it; the failure it must give, if any.
std::optional<Failure> Fault(Call call);
bool Tracing();
// Names what the site call just counted touched.
void NameSubject(std::string subject);

// The entry of every site: the failure to give, if any, with what the call touched traced
// when tracing is on (describe is only called then).
template <typename Describe>
std::optional<Failure> Enter(Call call, Describe&& describe) {
  std::optional<Failure> failure = Fault(call);
  if (Tracing()) NameSubject(std::forward<Describe>(describe)());
  return failure;
}
inline std::optional<Failure> Enter(Call call) {
  return Enter(call, [] { return std::string(); });
}

// The key and everything below it; a handle still open on it fails from then on.
void DeleteKey(HKEY root, const std::string& path);

// The simulated file system, for the shell's deletion: what is at a path (following a link at
// its end or not), the entries of a folder as paths in name order, removing an entry (a link
// itself, not what it names), and a path with every link resolved.
enum class EntryKind { Missing, Folder, File, Link };
EntryKind Kind(const std::string& path, bool follow);
std::vector<std::string> Children(const std::string& folder);
bool Remove(const std::string& path);
std::string Canonical(const std::string& path);

// The Linux path of a wide Windows-style path; false when the text is no valid Unicode.
bool LinuxPath(const wchar_t* path, std::string& linuxPath);

// Handles to objects of one kind, without an allocation per handle: an entry's slot is used
// again once it is closed, under a new generation, so that a handle closed before never names
// the object that took its slot. The tag tells the tables apart (1 to 15), so that no table
// takes another's handle for its own.
template <typename T>
class HandleTable {
 public:
  explicit HandleTable(std::uintptr_t tag) : tag_(tag) {}

  void* Add(T value) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& entry = slots_[slot];
    entry.value = std::move(value);
    entry.live = true;
    ++live_;
    const std::uintptr_t id = (static_cast<std::uintptr_t>(entry.generation) << 20) | (slot + 1);
    return reinterpret_cast<void*>((id << 4) | tag_);
  }
  // The live entry a handle stands for; null for anything else.
  T* Find(const void* handle) {
    Slot* entry = Lookup(handle);
    return entry != nullptr ? &entry->value : nullptr;
  }
  bool Remove(const void* handle) {
    Slot* entry = Lookup(handle);
    if (entry == nullptr) return false;
    entry->live = false;
    entry->value = T{};
    ++entry->generation;
    free_.push_back(static_cast<std::uint32_t>(entry - slots_.data()));
    --live_;
    return true;
  }
  std::size_t Live() const { return live_; }
  template <typename F>
  void ForEach(F&& visit) {
    for (Slot& entry : slots_) {
      if (entry.live) visit(entry.value);
    }
  }
  void Clear() {
    slots_.clear();
    free_.clear();
    live_ = 0;
  }

 private:
  struct Slot {
    T value{};
    std::uint32_t generation = 0;
    bool live = false;
  };
  Slot* Lookup(const void* handle) {
    const auto bits = reinterpret_cast<std::uintptr_t>(handle);
    if ((bits & 0xF) != tag_) return nullptr;
    const std::uintptr_t id = bits >> 4;
    const std::uintptr_t slot = (id & 0xFFFFF) - 1;
    if ((id & 0xFFFFF) == 0 || slot >= slots_.size()) return nullptr;
    Slot& entry = slots_[slot];
    if (!entry.live || entry.generation != (id >> 20)) return nullptr;
    return &entry;
  }

  std::uintptr_t tag_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
};

// A unit's state as it stands, for putting it back later (sim.cpp keeps the list of units, in
// sim_units.h, and wires each one's save, restore and reset).
using Saved = std::shared_ptr<const void>;

// A copy of state, and state put back from such a copy, for the units whose state copies as
// it is.
template <typename State>
Saved SaveCopy(const State& state) {
  return std::make_shared<const State>(state);
}
template <typename State>
void RestoreCopy(State& state, const void* saved) {
  state = *static_cast<const State*>(saved);
}

// A zeroed block of local memory that the platform hands out itself (a security descriptor),
// freed with LocalFree like one from LocalAlloc but made by no LocalAlloc site call; whether a
// block is live local memory.
void* AllocateLocal(std::size_t bytes);
bool IsLocalBlock(const void* block);

// The bytes of a binary SID at sid, or nothing when they do not form one.
std::vector<std::uint8_t> SidBytes(const void* sid);

// Whether handle is a mutex handle; CloseMutexHandle closes it, false when it was none.
bool IsMutexHandle(HANDLE handle);
bool CloseMutexHandle(HANDLE handle);

// The path a file handle was opened by, as the caller wrote it; null for any other handle.
// CloseFileHandle closes it, false when it was none.
const std::string* FileHandlePath(HANDLE handle);
bool CloseFileHandle(HANDLE handle);

}  // namespace sim::detail
