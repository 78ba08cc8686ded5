// The simulated private namespaces, as the station-wide lock relies on them: objects in one are
// named through an open namespace of their alias, a boundary is its name and its SIDs, and a
// platform without namespaces catches the calls that Wine would end the process for.
#include <string>

#include "sim_test.h"

namespace {

constexpr const char* kAdministrators = "S-1-5-32-544";

// Objects in a namespace are reached only through an open namespace of their alias; a boundary
// with other SIDs is another namespace; a descriptor moves as it grows; a namespace goes with its
// last handle, and the objects in it with it.
TEST_F(SimTest, NamespacesNameObjectsOnlyThroughAnOpenOne) {
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Orvane\\Thing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  HANDLE boundary = CreateBoundaryDescriptorW(L"Test", 0);
  ASSERT_NE(boundary, nullptr);
  HANDLE bare = CreatePrivateNamespaceW(nullptr, boundary, L"Orvane");
  ASSERT_NE(bare, nullptr);
  alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
  const HANDLE before = boundary;
  ASSERT_TRUE(AddSIDToBoundaryDescriptor(&boundary, sid));
  EXPECT_NE(boundary, before);
  EXPECT_EQ(CreatePrivateNamespaceW(nullptr, before, L"Orvane"), nullptr) << "the old descriptor is gone";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE bound = CreatePrivateNamespaceW(nullptr, boundary, L"Orvane");
  ASSERT_NE(bound, nullptr) << "another boundary, another namespace";
  EXPECT_EQ(CreatePrivateNamespaceW(nullptr, boundary, L"Orvane"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(ClosePrivateNamespace(bare, 0));

  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Orvane\\Thing");
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(sim::MutexExists(sim::PrivateNamespace{"Test", {kAdministrators}, "Orvane"}.Object("Thing")));
  EXPECT_FALSE(sim::MutexExists(sim::PrivateNamespace{"Test", {}, "Orvane"}.Object("Thing")));
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_TRUE(ClosePrivateNamespace(bound, 0));
  DeleteBoundaryDescriptor(boundary);
  // Both namespaces went with their last handles.
  EXPECT_FALSE(sim::NamespaceExists(sim::PrivateNamespace{"Test", {kAdministrators}, "Orvane"}.Name()));
  EXPECT_FALSE(sim::NamespaceExists(sim::PrivateNamespace{"Test", {}, "Orvane"}.Name()));
  EXPECT_FALSE(sim::MutexExists(sim::PrivateNamespace{"Test", {kAdministrators}, "Orvane"}.Object("Thing")));
}

// A name that an object of another kind holds refuses mutexes; an access list made from its text
// goes with the object made with it, and a descriptor freed is no descriptor.
TEST_F(SimTest, NamedObjectsOfOtherKindsAndAccessLists) {
  sim::PlantObject("Global\\Taken");
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(sim::MutexExists("Global\\Taken"));

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES access{sizeof access, descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&access, FALSE, L"Global\\Guarded");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(sim::AccessListOf("Global\\Guarded"), "D:(A;;GA;;;SY)");
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_EQ(LocalFree(descriptor), nullptr);
  EXPECT_EQ(CreateMutexW(&access, FALSE, L"Global\\Late"), nullptr) << "made with a descriptor already freed";
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Where the platform offers no namespaces, a call of them is a misuse that SimTest fails on.
TEST(SimNamespaces, ACallWhereNoneAreOfferedIsAMisuse) {
  sim::Reset();
  sim::OfferPrivateNamespaces(false);
  EXPECT_EQ(CreateBoundaryDescriptorW(L"Test", 0), nullptr);
  HANDLE boundary = nullptr;
  alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
  EXPECT_EQ(sim::PlatformMisuses(), "");
  EXPECT_FALSE(AddSIDToBoundaryDescriptor(&boundary, sid));
  EXPECT_EQ(sim::PlatformMisuses(), "AddSIDToBoundaryDescriptor called where the platform offers no private namespaces\n");
  sim::Reset();
  EXPECT_EQ(sim::PlatformMisuses(), "");
}

}  // namespace
