// How a program loads tal64.dll from a folder other than its own: with the search flags that
// the public header names, tal64.dll's import of orvsec64.dll is bound to the copy beside it,
// never to one planted in the current folder. This program lives in a folder of its own
// without either DLL; the library and its security library are copied into a third one.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "start_options.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// build/windows/load/app (this program), build/windows/load/planted, build/windows/bin.
fs::path PlantedFolder() { return ProgramFolder().parent_path() / L"planted"; }
fs::path LibraryFolder() { return ProgramFolder().parent_path() / L"library"; }
fs::path BuiltFolder() { return ProgramFolder().parent_path().parent_path() / L"bin"; }

std::wstring LoadedSecurityLibrary() {
  HMODULE module = GetModuleHandleW(L"orvsec64.dll");
  if (module == nullptr) return L"";
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).lexically_normal().wstring();
}

std::wstring Beside(const fs::path& folder) { return (folder / L"orvsec64.dll").lexically_normal().wstring(); }

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(PlantedFolder() / L"orvsec64.dll")) << "the planted DLL is built";
    fs::create_directories(LibraryFolder());
    for (const wchar_t* name : {L"tal64.dll", L"orvsec64.dll"}) {
      ASSERT_TRUE(CopyFileW((BuiltFolder() / name).c_str(), (LibraryFolder() / name).c_str(), FALSE)) << GetLastError();
    }
    ASSERT_EQ(LoadedSecurityLibrary(), L"") << "nothing of the library is loaded yet";
    ASSERT_TRUE(SetCurrentDirectoryW(PlantedFolder().c_str()));
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    EXPECT_EQ(LoadedSecurityLibrary(), L"") << "unloaded with tal64.dll";
    SetCurrentDirectoryW(ProgramFolder().c_str());
  }
  HMODULE module_ = nullptr;
};

TEST_F(Loading, SearchFlagsBindTheSecurityLibraryBesideTheDll) {
  const fs::path dll = LibraryFolder() / L"tal64.dll";
  module_ = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  EXPECT_EQ(LoadedSecurityLibrary(), Beside(LibraryFolder()));

  const auto get = reinterpret_cast<TalGetStartOptionsFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "TalGetStartOptions")));
  ASSERT_NE(get, nullptr);
  StartOptions word = 0xdeadbeef;
  const std::uint32_t result = get(&word, nullptr, 0);
  EXPECT_TRUE(result == TAL_STATUS_OK || result == TAL_STATUS_ADJUSTED || result == TAL_STATUS_ERROR);
}

// Why the header insists: with the default search a DLL loaded by its full path from another
// folder has its imports looked for in the program's folder, the system folders, the current
// folder and PATH, so the planted copy answers for the station.
TEST_F(Loading, DefaultSearchFindsAPlantedSecurityLibrary) {
  const fs::path dll = LibraryFolder() / L"tal64.dll";
  module_ = LoadLibraryW(dll.c_str());
  ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  const std::wstring loaded = LoadedSecurityLibrary();
  std::printf("[   NOTE   ] a plain LoadLibraryW bound orvsec64.dll from %ls\n", loaded.c_str());
  EXPECT_EQ(loaded, Beside(PlantedFolder())) << "the planted copy is found: the safe case above proves something";
}

}  // namespace
