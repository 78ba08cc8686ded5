// The fuzz targets' operator new and delete, and the size of the sanitizer's quarantine.
//
// Blocks of up to 1 KiB come from free lists over large chunks, one list per 16-byte size
// class; larger blocks go to malloc. Under AddressSanitizer every malloc records the stack
// that made it, which made the simulated station's many small nodes (keys, values, services,
// file names) most of an input's cost.
//
// The library under test never calls operator new: its heap memory is LocalAlloc's, which the
// simulated platform takes from malloc, so each of its blocks keeps the sanitizer's red zones
// and quarantine. What the free lists hold are the simulated platform's and the targets' own
// objects, whose memory errors the sanitizer suite finds (it runs the same code on the
// sanitizer's own heap). The chunks come from malloc too, and stay listed for as long as the
// process runs, so that the leak checker still scans what they hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kGranule = 16;  // the alignment operator new promises
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Before each block: its size class, or kClasses for a block of malloc's own.
struct alignas(kGranule) Header {
  std::size_t sizeClass;
};

struct FreeBlock {
  FreeBlock* next;
};

struct Chunk {
  Chunk* previous;  // every chunk stays reachable from the last one
};

struct Heap {
  FreeBlock* free[kClasses] = {};
  Chunk* chunks = nullptr;
  std::byte* next = nullptr;
  std::byte* end = nullptr;

  void* Carve(std::size_t bytes) {
    if (static_cast<std::size_t>(end - next) < bytes) {
      auto* chunk = static_cast<Chunk*>(std::malloc(kChunk));
      if (chunk == nullptr) return nullptr;
      chunk->previous = chunks;
      chunks = chunk;
      next = reinterpret_cast<std::byte*>(chunk) + kGranule;
      end = reinterpret_cast<std::byte*>(chunk) + kChunk;
    }
    void* block = next;
    next += bytes;
    return block;
  }
};

// One heap per thread, never destroyed: objects of other static and thread-local storage are
// freed into it up to the end of the process.
Heap& ThisThreadsHeap() {
  thread_local Heap* heap = new (std::malloc(sizeof(Heap))) Heap;
  return *heap;
}

void* Allocate(std::size_t size) {
  const std::size_t sizeClass = size == 0 ? 0 : (size - 1) / kGranule;
  Header* header;
  if (sizeClass < kClasses) {
    Heap& heap = ThisThreadsHeap();
    if (FreeBlock* block = heap.free[sizeClass]) {
      heap.free[sizeClass] = block->next;
      header = reinterpret_cast<Header*>(block);
    } else {
      header = static_cast<Header*>(heap.Carve(sizeof(Header) + (sizeClass + 1) * kGranule));
    }
  } else {
    header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  }
  if (header == nullptr) throw std::bad_alloc();
  header->sizeClass = sizeClass < kClasses ? sizeClass : kClasses;
  return header + 1;
}

void Free(void* pointer) noexcept {
  if (pointer == nullptr) return;
  Header* header = static_cast<Header*>(pointer) - 1;
  const std::size_t sizeClass = header->sizeClass;
  if (sizeClass == kClasses) {
    std::free(header);
    return;
  }
  Heap& heap = ThisThreadsHeap();
  auto* block = reinterpret_cast<FreeBlock*>(header);
  block->next = heap.free[sizeClass];
  heap.free[sizeClass] = block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }

// The sanitizer keeps freed memory poisoned in a quarantine, so that a use after free is
// caught, and by default lets 256 MiB pass through it before a block is used again: every
// zeroed block then comes from memory out of the processor's caches. The library keeps nothing
// between calls, so each of its blocks (an input frees about 200 KiB) can only be used after
// free within the call that freed it; 4 MiB holds the blocks of some twenty inputs.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
