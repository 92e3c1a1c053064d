#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"
#include "vemtora/core/pass_record.hpp"

namespace fs = std::filesystem;
namespace ex = vemtora::exchange;

// Run from a folder below the top: files are named from the top folder, what the caller
// spares is named from where it runs, and what git ignores is no change.
TEST(PassRecord, NamesChangesFromTheTopFolderWhereverItRuns) {
    th::TempDir dir;
    const fs::path repo = dir / "repo";
    th::init_repo(repo);
    th::write_file(repo / "sub/code.py", "print(1)\n");
    th::write_file(repo / ".gitignore", ".cache/\n");
    th::git(repo, {"add", "."});
    th::git(repo, {"commit", "-q", "-m", "code"});
    th::ScopedEnv env({{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
    th::CurrentDir in_sub(repo / "sub");

    const auto before = ex::PassRecord::take();
    EXPECT_THAT(before.changed(), ::testing::IsEmpty());

    th::write_file(repo / ".cache/state", "cached\n");
    th::write_file(repo / "sub/answer.md", "# answer\n");
    th::write_file(repo / "README.md", "# changed by the agent, longer\n");
    th::write_file(repo / "sub/new.py", "print(2)\n");
    EXPECT_EQ(before.changed({"answer.md"}), (std::vector<std::string>{"README.md", "sub/new.py"}));
    EXPECT_EQ(before.changed({"./answer.md", "new.py", "../README.md"}), std::vector<std::string>{});
}
