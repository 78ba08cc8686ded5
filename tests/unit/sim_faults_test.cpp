// The simulated platform's fault injection, as the sweep and the other tests rely on it: each
// site fails in the ways it lists, a close that fails still lets go, the partial failures do
// part of their work first, and the trace names what each call touched.
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Kalvor\\Test";

std::wstring Wide(const std::string& path) {
  std::wstring wide;
  for (char c : path) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

TEST(SimFaults, EverySiteHasItsWaysToFailAndItsName) {
  for (int kind = 0; kind < static_cast<int>(sim::Call::Count); ++kind) {
    const auto call = static_cast<sim::Call>(kind);
    SCOPED_TRACE(sim::CallName(call));
    EXPECT_STRNE(sim::CallName(call), "?");
    ASSERT_FALSE(sim::Failures(call).empty());
    // Only a failing HRESULT, a Win32 error or the no-code of a call that returns none.
    for (const sim::Failure& failure : sim::Failures(call)) {
      EXPECT_NE(sim::FailureName(call, failure).find_first_not_of(' '), std::string::npos);
      EXPECT_NE(sim::FailureName(call, failure), "?");
      if (failure.code == 0) {
        EXPECT_TRUE(call == sim::Call::Release || call == sim::Call::CoUninitialize ||
                    call == sim::Call::DeleteBoundaryDescriptor);
      }
    }
  }
}

TEST_F(SimTest, AFaultAnswersWithTheCodeItNamesOrTheSitesFirst) {
  sim::SetDword(HKEY_LOCAL_MACHINE, kKey, "Value", 7);
  HKEY key = nullptr;
  sim::FailCall(sim::Call::RegOpenKeyEx, 1, sim::FaultMode::Once, sim::Failure{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // A way this site does not have: its first.
  sim::FailCall(sim::Call::RegOpenKeyEx, 1, sim::FaultMode::Once, sim::Failure{ERROR_MORE_DATA});
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sim::FaultsInjected(), 2u);

  // More data than the buffer holds: the value grew, and the size needed is told.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  DWORD data = 0xdeadbeef;
  DWORD size = sizeof data;
  sim::FailCall(sim::Call::RegQueryValueEx, 1, sim::FaultMode::Once, sim::Failure{ERROR_MORE_DATA});
  EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size), ERROR_MORE_DATA);
  EXPECT_GT(size, sizeof data);
  EXPECT_EQ(data, 0xdeadbeefu) << "nothing written";

  // A close that fails still lets go: the handle is gone, nothing is held.
  sim::FailCall(sim::Call::RegCloseKey);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(sim::OpenKeyHandles(), 0u);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed already";
}

TEST_F(SimTest, ASizeProbeToldOfMoreRoomAndFailingReleases) {
  sim::AddService("Probe", SERVICE_AUTO_START);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
  SC_HANDLE service = OpenServiceA(manager, "Probe", SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  DWORD needed = 0;
  EXPECT_FALSE(QueryServiceConfigA(service, nullptr, 0, &needed));
  const DWORD exact = needed;
  sim::FailCall(sim::Call::QueryServiceConfig, 1, sim::FaultMode::Once, sim::Failure{ERROR_INSUFFICIENT_BUFFER});
  EXPECT_FALSE(QueryServiceConfigA(service, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(needed, exact) << "the configuration grew";

  sim::FailCall(sim::Call::CloseServiceHandle, 1, sim::FaultMode::FromThenOn);
  EXPECT_FALSE(CloseServiceHandle(service));
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(sim::OpenServiceHandles(), 0u);

  sim::FailCall(sim::Call::LocalFree);
  HLOCAL block = LocalAlloc(LPTR, 16);
  EXPECT_EQ(LocalFree(block), block) << "a failure hands the block back";
  EXPECT_EQ(sim::LiveAllocations(), 0u) << "and it is freed all the same";
}

TEST_F(SimTest, PartialFailuresDoPartOfTheirWorkFirst) {
  const std::string windows = sim::LocalAppData() + "/Microsoft/Windows";
  sim::WriteFile(windows + "/Doomed/A/1.lnk", "a");
  sim::WriteFile(windows + "/Doomed/B/2.lnk", "b");
  sim::MakeFolder(windows + "/Source");

  // A move that takes the destination's name, then fails.
  sim::FailCall(sim::Call::MoveFileEx, 1, sim::FaultMode::Once, sim::Failure{ERROR_ACCESS_DENIED, true});
  EXPECT_FALSE(MoveFileExW(Wide(windows + "/Source").c_str(), Wide(windows + "/Target").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(sim::ReadTree(windows + "/Target"), sim::Tree{});
  EXPECT_EQ(sim::ReadTree(windows + "/Source"), sim::Tree{});

  // A shell deletion that removes the first entry of the tree, then fails.
  sim::JoinApartment(sim::Apartment::SingleThreaded);
  IShellItem* item = nullptr;
  IFileOperation* operation = nullptr;
  ASSERT_EQ(SHCreateItemFromParsingName(Wide(windows + "/Doomed").c_str(), nullptr, IID_IShellItem,
                                        reinterpret_cast<void**>(&item)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                             reinterpret_cast<void**>(&operation)),
            S_OK);
  ASSERT_EQ(operation->DeleteItem(item, nullptr), S_OK);
  sim::FailCall(sim::Call::PerformOperations, 1, sim::FaultMode::Once, sim::Failure{E_FAIL, true});
  EXPECT_EQ(operation->PerformOperations(), E_FAIL);
  EXPECT_EQ(sim::ReadTree(windows + "/Doomed"), (sim::Tree{{"B/", ""}, {"B/2.lnk", "b"}}));
  // A release that fails answers a count nobody may trust, and lets go all the same.
  sim::FailCall(sim::Call::Release, 1, sim::FaultMode::FromThenOn);
  EXPECT_EQ(operation->Release(), 0u);
  EXPECT_EQ(item->Release(), 0u);
  EXPECT_EQ(sim::LiveComObjects(), 0u);
}

TEST_F(SimTest, TheTraceNamesWhatEachCallTouched) {
  sim::SetDword(HKEY_CURRENT_USER, kKey, "Value", 1);
  sim::AddService("Traced", SERVICE_DISABLED);
  sim::ResetCallCounters();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  DWORD data = 0;
  DWORD size = sizeof data;
  sim::FailCall(sim::Call::RegQueryValueEx);
  RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
  SC_HANDLE service = OpenServiceA(manager, "traced", SERVICE_QUERY_CONFIG);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  PathFileExistsW(L"C:\\Users\\Station\\Nowhere");

  const std::vector<sim::TracedCall>& trace = sim::Trace();
  ASSERT_EQ(trace.size(), 8u) << sim::CallTrace();
  EXPECT_EQ(trace[0].subject, "HKCU\\SOFTWARE\\Kalvor\\Test");
  EXPECT_EQ(trace[1].call, sim::Call::RegQueryValueEx);
  EXPECT_EQ(trace[1].subject, "HKCU\\SOFTWARE\\Kalvor\\Test \"Value\"");
  EXPECT_TRUE(trace[1].failed);
  EXPECT_FALSE(trace[0].failed);
  EXPECT_EQ(trace[2].call, sim::Call::RegCloseKey);
  EXPECT_EQ(trace[4].subject, "traced");
  EXPECT_EQ(trace[5].subject, "Traced") << "a service handle is named as the service was added";
  EXPECT_EQ(trace[7].subject, "C:\\Users\\Station\\Nowhere");
  EXPECT_EQ(sim::CallTrace(),
            "RegOpenKeyEx#1 RegQueryValueEx#1 RegCloseKey#1 OpenSCManager#1 OpenService#1 CloseServiceHandle#1 "
            "CloseServiceHandle#2 PathFileExists#1");

  // Tracing off: the calls are counted, nothing is kept.
  sim::SetTracing(false);
  PathFileExistsW(L"C:\\Users\\Station");
  EXPECT_TRUE(sim::Trace().empty());
  EXPECT_EQ(sim::Calls(sim::Call::PathFileExists), 2u);
}

}  // namespace
