// The starter input files in examples/agy-files get every AI command as far as its agent
// and its result, with that folder as the maker's repository and nothing in the working
// copy beforehand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;

const fs::path examples = th::source_dir() / "examples/agy-files";

// A working copy with one commit: a README, a Python tool and a Markdown note.
void plain_project(const fs::path& work) {
    th::init_repo(work);
    th::write_file(work / "tool.py", "def f():\n    return 1\n");
    th::write_file(work / "notes.md", "# Notes\n\ntext\n");
    th::git(work, {"add", "-A"});
    th::git(work, {"commit", "-q", "-m", "tool"});
}

struct Case {
    std::string command;
    std::function<void(th::AgentWorkspace& ws)> make;
    std::vector<std::string> args;
    std::vector<std::string> answers;
    std::vector<std::string> answer_of_call;  // what the agent writes, call by call
    std::string done;                         // the line that ends the run
};

TEST(Examples, EveryAiCommandRunsWithTheStarterFiles) {
    const std::string script_answer = "#!/usr/bin/env bash\n# Script Name: hello.sh\necho hi\n";
    const std::vector<Case> cases{
        {"quillary",
         [](th::AgentWorkspace& ws) {
             plain_project(ws.work);
             th::write_file(ws.work / "pkg/main.py", "print(1)\n");
             th::write_file(ws.work / "setup.py", "from setuptools import setup\nsetup(name='demo', version='0.1.0')\n");
             th::git(ws.work, {"add", "-A"});
             th::git(ws.work, {"commit", "-q", "-m", "setup"});
             th::git(ws.work, {"tag", "v0.1.0"});
             th::write_file(ws.work / "pkg/main.py", "print(2)\n");
             th::git(ws.work, {"commit", "-q", "-a", "-m", "feature"});
         },
         {},
         {"1", "", "", "Me", "1", "", ""},
         {"# Demo\n\nNew\n"},
         "Done: 成功更新 README.md\n"},
        {"sendrift",
         [](th::AgentWorkspace& ws) {
             plain_project(ws.work);
             th::git(ws.tmp.path(), {"init", "-q", "--bare", "remote.git"});
             th::git(ws.work, {"remote", "add", "origin", (ws.tmp / "remote.git").string()});
             th::write_file(ws.work / "tool.py", "def f():\n    return 2\n");
         },
         {},
         {"n", "y"},  // the downloaded inputs stay out of the commit
         {"Return 2 from f"},
         "Done: Commit & Push 成功完成\n"},
        {"sproutel",
         [](th::AgentWorkspace& ws) {
             fs::copy(th::fakes_dir() / "projtools-sample", ws.tmp / "src", fs::copy_options::recursive);
             th::git(ws.tmp / "src", {"init", "-q"});
             th::git(ws.tmp / "src", {"add", "-A"});
             th::git(ws.tmp / "src", {"commit", "-q", "-m", "sample"});
             th::git(ws.tmp.path(), {"clone", "-q", "--bare", "src", "Faldrun.git"});
             th::write_file(ws.work / "config.yaml",
                            "config:\n  template_repo: \"" + (ws.tmp / "Faldrun.git").string() + "\"\n");
         },
         {"-c", "config.yaml"},
         {"MyProject", "my-cli", "start-task"},
         {"\nimport click\n\ndef cmd_start_task():\n    pass\n", "import click\nfrom .start_task import cmd_start_task\n"},
         "初始化已順利完成"},
        {"graftwell",
         [](th::AgentWorkspace& ws) { th::write_click_project(ws.work); },
         {},
         {"my-feature", "1"},
         {"\nimport click\n\ndef cmd_my_feature():\n    pass\n\n", th::click_cli_py + "main.add_command(cmd_my_feature)\n"},
         "Graftwell 功能開發完成"},
        {"torvane",
         [](th::AgentWorkspace& ws) {
             th::write_click_project(ws.work);
             th::write_file(ws.work / "pkg/data_loader.py", "def load():\n    return 1\n");
         },
         {},
         {"", "2", ""},  // no manual: the examples hold none
         {"\ndef cmd_load():\n    return 2\n\n", th::click_cli_py + "main.add_command(cmd_load)\n"},
         "Done: "},
        {"tomebrook", [](th::AgentWorkspace& ws) { plain_project(ws.work); }, {}, {"", "1", "Demo", "0.1.0", "Me"},
         {"# Demo API\n"}, "Done: 已儲存API 手冊"},
        {"polywend", [](th::AgentWorkspace& ws) { plain_project(ws.work); }, {}, {"1", "2", "1"}, {"# 筆記\n"},
         "Done: 成功產出"},
        {"flowkin", [](th::AgentWorkspace& ws) { plain_project(ws.work); }, {}, {"", "", ""},
         {"```mermaid\nflowchart TD\n    a --> b\n```\n"}, "Done: 成功產出"},
        {"krestel", [](th::AgentWorkspace& ws) { plain_project(ws.work); }, {}, {""}, {script_answer},
         "Done: 成功產出: hello.sh\n"},
        {"moldery", [](th::AgentWorkspace& ws) { plain_project(ws.work); }, {}, {"1", "2"}, {"# {{title}}\n"},
         "Done: 範本檔案成功產出"},
    };
    std::set<std::string> covered{"start"};  // below, on its own: it hands the terminal to the agent
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        covered.insert(c.command);
        th::AgentWorkspace ws;
        c.make(ws);
        for (size_t call = 0; call < c.answer_of_call.size(); ++call)
            ws.agent_writes(c.answer_of_call[call], static_cast<int>(call + 1));
        std::vector<std::string> args{c.command};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto o = ws.run(args, c.answers, "need\n", {{"VEMTORA_REPO_BASE_URL", examples.string()}});
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr(c.done)) << o.err;
        EXPECT_EQ(ws.calls().size(), c.answer_of_call.size());
        // What the command fetched is the starter file as it is.
        size_t fetched = 0;
        for (const auto& entry : fs::recursive_directory_iterator(examples)) {
            const fs::path rel = fs::relative(entry.path(), examples);
            if (!entry.is_regular_file() || rel == "README.md" || !fs::exists(ws.work / rel)) continue;
            ++fetched;
            EXPECT_EQ(th::read_file(ws.work / rel), th::read_file(entry.path())) << rel;
        }
        EXPECT_GE(fetched, 1u);
    }

    th::AgentWorkspace ws;
    plain_project(ws.work);
    auto o = ws.run({"start"}, {}, "", {{"VEMTORA_REPO_BASE_URL", examples.string()}});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(th::read_file(ws.work / "_agy/skill/agy-commands.yaml"),
              th::read_file(examples / "_agy/skill/agy-commands.yaml"));
    EXPECT_THAT(th::read_file(ws.work / ".agents/skills/code-review/SKILL.md"), HasSubstr("/review"));
    EXPECT_EQ(ws.calls().size(), 1u);

    EXPECT_EQ(covered, th::command_names([](const vemtora::CommandDecl& d) { return d.runs_agent; }));
}

}  // namespace
