// The README is read by people who want to use the program: it shows the program at work
// before it shows how to build it, says how many jobs a build takes before the first one,
// and its set-up commands are the ones CI runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;

struct CodeLine {
    std::string text;
    size_t at;  // where it stands in the README
};

// The lines of the README's fenced code blocks, in order.
std::vector<CodeLine> code_lines(const std::string& text) {
    std::vector<CodeLine> lines;
    bool in_block = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        const size_t indent = line.find_first_not_of(' ');
        line = indent == std::string::npos ? "" : line.substr(indent);
        if (line.starts_with("```")) in_block = !in_block;
        else if (in_block) lines.push_back({line, at});
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(Readme, ShowsTheProgramAtWorkAndNamesJobsBeforeTheFirstBuild) {
    const std::string readme = th::read_file(th::source_dir() / "README.md");
    ASSERT_FALSE(readme.empty());
    const auto lines = code_lines(readme);

    // Runs to copy: a commit, a README and a page.
    for (const std::string run : {"vemtora sendrift", "vemtora quillary", "vemtora pressling "}) {
        bool shown = false;
        for (const auto& line : lines) shown = shown || line.text.starts_with(run);
        EXPECT_TRUE(shown) << "no run of " << run << " to copy";
    }

    // The set-up: make demo, then make test, which is what CI runs; JOBS is named first.
    std::vector<CodeLine> builds;
    for (const auto& line : lines)
        if (line.text.starts_with("make ")) builds.push_back(line);
    ASSERT_GE(builds.size(), 2u);
    EXPECT_TRUE(builds[0].text.starts_with("make demo ")) << builds[0].text;
    EXPECT_TRUE(builds[1].text.starts_with("make test ")) << builds[1].text;
    const size_t jobs = readme.find("`JOBS`");
    EXPECT_LT(jobs, builds[0].at) << "JOBS is not named before the first build command";
    EXPECT_THAT(th::read_file(th::source_dir() / ".ci/run"), HasSubstr("make test "));

    // Every command is in the commands table.
    for (const auto& name : th::command_names()) EXPECT_THAT(readme, HasSubstr("| `" + name + "` |")) << name;

    // What is for contributors has a page of its own.
    EXPECT_THAT(readme, HasSubstr("(CONTRIBUTING.md)"));
    EXPECT_TRUE(fs::exists(th::source_dir() / "CONTRIBUTING.md"));
}
