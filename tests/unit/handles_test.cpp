// The owner of platform handles: what it holds is released exactly once, whichever way it
// leaves (going out of scope, reset, a put() that replaces it, a move onto an owner that
// already holds one), and release() gives it up without closing it.
#include <utility>

#include "handles.h"
#include "sim_test.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Kalvor\\HandleTest";
constexpr REGSAM kAccess = KEY_READ | KEY_WOW64_64KEY;

class Handles : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim::CreateKey(HKEY_LOCAL_MACHINE, kKey);
  }
  static HKEY OpenRaw() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, kAccess, &key), ERROR_SUCCESS);
    return key;
  }
};

TEST_F(Handles, ClosesWhenItGoesAndOnReset) {
  {
    const tal::RegKey key(OpenRaw());
    EXPECT_TRUE(key);
    EXPECT_EQ(sim::OpenKeyHandles(), 1u);
  }
  EXPECT_EQ(sim::OpenKeyHandles(), 0u);

  tal::RegKey key(OpenRaw());
  key.reset(OpenRaw());
  EXPECT_EQ(sim::OpenKeyHandles(), 1u) << "reset closes what it held";
  key.reset();
  EXPECT_FALSE(key);
  EXPECT_EQ(sim::OpenKeyHandles(), 0u);
}

TEST_F(Handles, PutReleasesWhatItHoldsFirst) {
  tal::RegKey key(OpenRaw());
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, kAccess, key.put()), ERROR_SUCCESS);
  EXPECT_EQ(sim::OpenKeyHandles(), 1u);
  EXPECT_TRUE(key);

  // OpenKey and CreateKey do the same, and hold nothing after a failure.
  EXPECT_EQ(tal::OpenKey(key, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kalvor\\Missing", kAccess), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key);
  EXPECT_EQ(sim::OpenKeyHandles(), 0u);
  EXPECT_EQ(tal::CreateKey(key, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kalvor\\Created", kAccess), ERROR_SUCCESS);
  EXPECT_TRUE(key);
  EXPECT_EQ(tal::OpenKey(key, HKEY_LOCAL_MACHINE, kKey, kAccess), ERROR_SUCCESS);
  EXPECT_EQ(sim::OpenKeyHandles(), 1u);
}

TEST_F(Handles, MovesHandOverOwnership) {
  tal::RegKey first(OpenRaw());
  const HKEY raw = first.get();
  tal::RegKey second(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from owner holds nothing
  EXPECT_EQ(second.get(), raw);
  EXPECT_EQ(sim::OpenKeyHandles(), 1u);

  tal::RegKey third(OpenRaw());
  third = std::move(second);
  EXPECT_EQ(third.get(), raw);
  EXPECT_EQ(sim::OpenKeyHandles(), 1u) << "the key the target held is closed";
  third = std::move(third);
  EXPECT_EQ(third.get(), raw) << "a move onto itself keeps the key";
}

TEST_F(Handles, ReleaseGivesUpWithoutClosing) {
  tal::RegKey key(OpenRaw());
  const HKEY raw = key.release();
  EXPECT_FALSE(key);
  EXPECT_EQ(sim::OpenKeyHandles(), 1u);
  EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
  EXPECT_EQ(sim::OpenKeyHandles(), 0u);
}

TEST_F(Handles, EveryAliasReleasesItsKind) {
  sim::AddService("HandleTest", SERVICE_DEMAND_START);
  {
    const tal::ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
    ASSERT_TRUE(manager);
    const tal::ServiceHandle service(OpenServiceA(manager.get(), "HandleTest", SERVICE_QUERY_CONFIG));
    EXPECT_TRUE(service);
    const tal::LocalMemory block(LocalAlloc(LPTR, 16));
    EXPECT_TRUE(block);
    tal::KernelHandle token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    EXPECT_TRUE(token);
    const tal::EventSource source(RegisterEventSourceA(nullptr, "Handle Test"));
    EXPECT_TRUE(source);
    sim::WriteFile("/HandleTest/file", "content");
    WIN32_FIND_DATAW data;
    const tal::FindHandle listing(FindFirstFileW(L"C:\\HandleTest\\*", &data));
    EXPECT_TRUE(listing);
    const tal::FileHandle file(CreateFileW(L"C:\\HandleTest\\file", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file);
    const tal::BoundaryDescriptor boundary(CreateBoundaryDescriptorW(L"HandleTest", 0));
    EXPECT_TRUE(boundary);
    const tal::NamespaceHandle space(CreatePrivateNamespaceW(nullptr, boundary.get(), L"HandleTest"));
    EXPECT_TRUE(space);
    EXPECT_NE(sim::Leaks(), "") << "all of them are held here";
  }
  // SimTest's tear-down checks that nothing is held any more.
}

// A listing or a file that failed to open is INVALID_HANDLE_VALUE, not null: nothing is held,
// and nothing is closed when its owner goes.
TEST_F(Handles, AFailedListingOrFileHoldsNothing) {
  {
    WIN32_FIND_DATAW data;
    const tal::FindHandle listing(FindFirstFileW(L"C:\\Missing\\*", &data));
    EXPECT_FALSE(listing);
    const tal::FileHandle file(CreateFileW(L"C:\\Missing\\file", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
    EXPECT_FALSE(tal::FileHandle());
  }
  EXPECT_EQ(sim::Calls(sim::Call::FindClose) + sim::Calls(sim::Call::CloseHandle), 0u);
}

}  // namespace
