// Last error, local memory and the invalid-parameter handler of the simulated platform.
#include "sim/runtime.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "sim_internal.h"

namespace sim {
namespace {

struct Runtime {
  _invalid_parameter_handler handler = nullptr;
  std::vector<void*> blocks;  // few at a time: a list is cheaper than a tree
};

Runtime& rt() {
  thread_local Runtime r;
  return r;
}

thread_local DWORD lastError = 0;

}  // namespace

_invalid_parameter_handler InstalledInvalidParameterHandler() { return rt().handler; }
std::uint64_t LiveAllocations() { return rt().blocks.size(); }

namespace detail {
struct SavedRuntime {
  _invalid_parameter_handler handler;
  DWORD lastError;
};

Saved SaveRuntime() { return std::make_shared<const SavedRuntime>(SavedRuntime{rt().handler, lastError}); }

void ResetRuntime() {
  for (void* block : rt().blocks) std::free(block);
  rt().blocks.clear();
  rt().handler = nullptr;
  lastError = 0;
}

void RestoreRuntime(const void* saved) {
  const auto& from = *static_cast<const SavedRuntime*>(saved);
  ResetRuntime();
  rt().handler = from.handler;
  lastError = from.lastError;
}

void* AllocateLocal(std::size_t bytes) {
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) rt().blocks.push_back(block);
  return block;
}

bool IsLocalBlock(const void* block) {
  const auto& blocks = rt().blocks;
  return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

}  // namespace detail

}  // namespace sim

using namespace sim;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (auto failure = detail::Enter(Call::LocalAlloc, [&] { return std::to_string(bytes) + " bytes"; })) {
    SetLastError(failure->code);
    return nullptr;
  }
  // Zeroed blocks come from calloc, which leaves the pages of a fresh block untouched until
  // they are used. Fresh memory is never zero by accident: other blocks are filled with a marker.
  const std::size_t size = bytes == 0 ? 1 : bytes;
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) return nullptr;
  if ((flags & LMEM_ZEROINIT) == 0) std::memset(block, 0xCD, bytes);
  rt().blocks.push_back(block);
  return block;
}

// A failure hands the block back, as the real call does; a failure that was injected has
// freed it all the same.
HLOCAL LocalFree(HLOCAL memory) {
  const auto failure = detail::Enter(Call::LocalFree);
  if (memory == nullptr) return nullptr;
  auto& blocks = rt().blocks;
  const auto it = std::find(blocks.begin(), blocks.end(), memory);
  if (it == blocks.end()) {  // not ours
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  blocks.erase(it);
  std::free(memory);
  if (failure) {
    SetLastError(failure->code);
    return memory;
  }
  return nullptr;
}

_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler) {
  _invalid_parameter_handler previous = rt().handler;
  rt().handler = handler;
  return previous;
}
