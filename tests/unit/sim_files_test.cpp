// The simulated file system's set-up, as the tests and fuzz targets build profiles with it:
// every folder on the way is made, links on the way lead to the folders they name, and a file
// or a dangling link on the way is a mistake of the test.
#include <stdexcept>
#include <string>

#include "sim/files.h"
#include "sim_test.h"

namespace {

TEST_F(SimTest, MakeFolderMakesEveryFolderOnTheWayAndFollowsLinks) {
  sim::MakeFolder("/Outside/a/b/c");
  sim::WriteFile("/Outside/a/b/c/file.lnk", "entry");
  EXPECT_EQ(sim::ReadTree("/Outside/a"), (sim::Tree{{"b/", ""}, {"b/c/", ""}, {"b/c/file.lnk", "entry"}}));

  // Names compare without regard to case: the folders made are the ones there.
  sim::MakeFolder("/OUTSIDE/A/b/C/d");
  EXPECT_EQ(sim::ReadTree("/Outside/a/b/c/d"), sim::Tree{});

  // A link on the way leads into the folder it names.
  sim::MakeLink("/Outside/link", "/Outside/a/b");
  sim::MakeFolder("/Outside/link/c/e");
  EXPECT_EQ(sim::ReadTree("/Outside/a/b/c/e"), sim::Tree{});
  EXPECT_EQ(sim::ReadTree("/Outside/link/c/file.lnk"), (sim::Tree{{"", "entry"}}));
}

TEST_F(SimTest, MakeFolderRefusesAFileOrADanglingLinkOnTheWay) {
  sim::WriteFile("/Outside/file", "x");
  EXPECT_THROW(sim::MakeFolder("/Outside/file"), std::invalid_argument);
  EXPECT_THROW(sim::MakeFolder("/Outside/file/below"), std::invalid_argument);
  EXPECT_EQ(sim::ReadTree("/Outside/file"), (sim::Tree{{"", "x"}}));

  sim::MakeLink("/Outside/dangling", "/Outside/gone");
  EXPECT_THROW(sim::MakeFolder("/Outside/dangling/below"), std::invalid_argument);
  EXPECT_EQ(sim::ReadTree("/Outside/gone"), std::nullopt) << "the link's target is not made";
}

}  // namespace
