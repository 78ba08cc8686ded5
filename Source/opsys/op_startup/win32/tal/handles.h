// Owners for what the library acquires from the platform, so that every path out of an
// operation releases it, early returns included.
//
// One template, UniqueHandle<Traits>, owns one value of the platform (a key, a handle, a block
// of memory, an interface pointer): it releases it when it goes, can be moved but not copied,
// and hands it out through get(), put() (for functions that write one back; whatever was held
// is released first), reset() and release(). A traits type names the value's type, the value
// that means "nothing held", and how it is released.
#pragma once

#include <utility>

#include "tal_platform.h"

namespace tal {

template <typename Traits>
class UniqueHandle {
 public:
  using pointer = typename Traits::pointer;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(pointer value) noexcept : value_(value) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // Releases what is held, if anything, and holds value instead.
  void reset(pointer value = Traits::Invalid()) noexcept {
    const pointer old = std::exchange(value_, value);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // Gives up ownership without releasing.
  [[nodiscard]] pointer release() noexcept { return std::exchange(value_, Traits::Invalid()); }
  // For functions that hand back a value through an out-parameter; releases what is held first.
  pointer* put() noexcept {
    reset();
    return &value_;
  }
  // The same, for functions that hand back an interface through a void**.
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  pointer get() const noexcept { return value_; }
  pointer operator->() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }

 private:
  pointer value_ = Traits::Invalid();
};

// Traits whose "nothing held" is a null pointer and whose release is one function.
template <typename Pointer, auto CloseFunction>
struct NullIsInvalid {
  using pointer = Pointer;
  static constexpr pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer value) noexcept { CloseFunction(value); }
};

// Traits whose "nothing held" is INVALID_HANDLE_VALUE, as for what CreateFileW and
// FindFirstFileW give: a null handle from them would be a value like any other.
template <auto CloseFunction>
struct InvalidValueIsInvalid {
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(pointer value) noexcept { CloseFunction(value); }
};

// Traits for a state that is either held or not, such as COM initialised on this thread: true
// while held, and released by one function of no argument.
template <auto ReleaseFunction>
struct FalseIsInvalid {
  using pointer = bool;
  static constexpr pointer Invalid() noexcept { return false; }
  static void Close(pointer) noexcept { ReleaseFunction(); }
};

inline void CloseRegKey(HKEY key) noexcept { RegCloseKey(key); }
inline void CloseService(SC_HANDLE handle) noexcept { CloseServiceHandle(handle); }
inline void FreeLocal(HLOCAL block) noexcept { LocalFree(block); }
inline void CloseKernelHandle(HANDLE handle) noexcept { CloseHandle(handle); }
inline void CloseEventSource(HANDLE handle) noexcept { DeregisterEventSource(handle); }
inline void ReleaseHeldMutex(HANDLE mutex) noexcept { ReleaseMutex(mutex); }
inline void CloseListing(HANDLE find) noexcept { FindClose(find); }
inline void DeleteBoundary(HANDLE boundary) noexcept { DeleteBoundaryDescriptor(boundary); }
inline void ClosePrivateSpace(HANDLE space) noexcept { ClosePrivateNamespace(space, 0); }
template <typename T>
void ReleaseInterface(T* object) noexcept {
  object->Release();
}

// A registry key opened or created through OpenKey or CreateKey (or put()).
using RegKey = UniqueHandle<NullIsInvalid<HKEY, CloseRegKey>>;
// A handle of the service control manager, to the manager itself or to one service.
using ServiceHandle = UniqueHandle<NullIsInvalid<SC_HANDLE, CloseService>>;
// Memory from LocalAlloc.
using LocalMemory = UniqueHandle<NullIsInvalid<HLOCAL, FreeLocal>>;
// A kernel handle closed with CloseHandle, such as a process token.
using KernelHandle = UniqueHandle<NullIsInvalid<HANDLE, CloseKernelHandle>>;
// An event source from RegisterEventSourceA.
using EventSource = UniqueHandle<NullIsInvalid<HANDLE, CloseEventSource>>;
// A mutex this thread waited for and was granted (it does not own the handle): released with
// ReleaseMutex when it goes. Declared after the owner of the handle, so that it goes first.
using MutexHold = UniqueHandle<NullIsInvalid<HANDLE, ReleaseHeldMutex>>;
// A listing of a folder from FindFirstFileW, closed with FindClose.
using FindHandle = UniqueHandle<InvalidValueIsInvalid<CloseListing>>;
// A file opened with CreateFileW, closed with CloseHandle.
using FileHandle = UniqueHandle<InvalidValueIsInvalid<CloseKernelHandle>>;
// A boundary descriptor from CreateBoundaryDescriptorW.
using BoundaryDescriptor = UniqueHandle<NullIsInvalid<HANDLE, DeleteBoundary>>;
// A private namespace made or opened; closed without destroying it, as others may still be
// using it: it goes with its last handle.
using NamespaceHandle = UniqueHandle<NullIsInvalid<HANDLE, ClosePrivateSpace>>;
// COM initialised on the calling thread (CoInitializeEx succeeded, S_FALSE included): balanced
// by CoUninitialize when it goes.
inline void UninitializeCom() noexcept { CoUninitialize(); }
using ComApartment = UniqueHandle<FalseIsInvalid<UninitializeCom>>;
// A COM interface pointer.
template <typename T>
using ComPtr = UniqueHandle<NullIsInvalid<T*, ReleaseInterface<T>>>;

// Opens a key into owner, which releases what it held first; the key is held only on success.
inline LONG OpenKey(RegKey& owner, HKEY root, const char* subKey, REGSAM access) {
  owner.reset();
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExA(root, subKey, 0, access, &key);
  if (status == ERROR_SUCCESS) owner.reset(key);
  return status;
}

// The same, creating the key and any missing key on its path first.
inline LONG CreateKey(RegKey& owner, HKEY root, const char* subKey, REGSAM access) {
  owner.reset();
  HKEY key = nullptr;
  const LONG status = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                      nullptr);
  if (status == ERROR_SUCCESS) owner.reset(key);
  return status;
}

}  // namespace tal
