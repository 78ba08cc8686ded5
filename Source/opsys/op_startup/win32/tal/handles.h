// Small owners for what the library acquires from the platform, so that every path out of an
// operation releases it, early returns included.
#pragma once

#include "tal_platform.h"

namespace tal {

// A registry key opened or created by this owner; closed when it goes.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  LONG Open(HKEY root, const char* subKey, REGSAM access) {
    Close();
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(root, subKey, 0, access, &key);
    if (status == ERROR_SUCCESS) key_ = key;
    return status;
  }
  // Opens the key, creating it and any missing key on its path first.
  LONG Create(HKEY root, const char* subKey, REGSAM access) {
    Close();
    HKEY key = nullptr;
    const LONG status = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        access, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) key_ = key;
    return status;
  }
  void Close() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A handle of the service control manager, to the manager itself or to one service.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// Memory from LocalAlloc.
class LocalMemory {
 public:
  explicit LocalMemory(SIZE_T bytes, UINT flags = LMEM_FIXED) : block_(LocalAlloc(flags, bytes)) {}
  ~LocalMemory() {
    if (block_ != nullptr) LocalFree(block_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(block_);
  }

 private:
  HLOCAL block_;
};

// A kernel handle closed with CloseHandle, such as a process token.
class KernelHandle {
 public:
  KernelHandle() = default;
  ~KernelHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  HANDLE* put() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// An event source from RegisterEventSourceA.
class EventSource {
 public:
  explicit EventSource(HANDLE handle) : handle_(handle) {}
  ~EventSource() {
    if (handle_ != nullptr) DeregisterEventSource(handle_);
  }
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A COM interface pointer; released when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  // For functions that hand back an interface through a void**.
  void** put_void() { return reinterpret_cast<void**>(&object_); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace tal
