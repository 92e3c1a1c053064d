// What can be known before the agent runs stops a command before it asks anything, opens
// the editor or calls the agent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The goal, skill and template that krestel reads before its editor opens.
void give_krestel_its_inputs(const th::AgentWorkspace& ws) {
    for (const char* file : {"_agy/goal/krestel-automation.yaml", "_agy/skill/krestel-expert.yaml",
                             "template/krestel_template.sh"})
        th::write_file(ws.work / file, "text\n");
}

// A workspace whose configuration names the output folder `output_dir`, with what each
// command looks for before its output folder.
void configure_output_dir(const th::AgentWorkspace& ws, const std::string& output_dir) {
    th::write_file(ws.work / "config.yaml", "config:\n  output_dir: \"" + output_dir + "\"\n");
    th::write_file(ws.work / "_agy/goal/template-generator.yaml", "goal\n");
    th::write_file(ws.work / "_agy/skill/template-expert.yaml", "skill\n");
    th::write_file(ws.work / "notes.md", "# notes\n");
}

// Runs the command with every question answered: it must stop at once with the line that
// says why (once) and the failure `error`, asking nothing and calling neither the editor
// nor the agent.
void expect_stop_before_any_question(th::AgentWorkspace& ws, const std::string& command, const std::string& line,
                                     const std::string& error) {
    const fs::path seen = ws.tmp / "editor-seen";
    ws.agent_writes("answer\n");
    auto o = ws.run({command, "-c", "config.yaml"}, {"1", "1", "1", "1", "1", "1"}, "need\n",
                    {{"EDITOR_SEEN", seen.string()}});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_EQ(count(o.err, line), 1u) << o.err;
    EXPECT_TRUE(o.err.ends_with(error)) << o.err;
    EXPECT_THAT(o.out, Not(HasSubstr("請")));
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_TRUE(ws.calls().empty());
}

// What ends sendrift without the agent ends it so where there is no agent: a script that
// commits whenever something changed needs none on a clean tree. A change, an untracked
// file among them, still needs the agent before anything is asked or staged, and so does
// a folder that is no repository (the run says so once the agent is there).
TEST(EarlyChecks, SendriftEndsWithoutTheAgentWhereItNeedsNone) {
    const th::ProgramsOnly programs;
    struct Case {
        std::string name;
        std::function<void(const fs::path& work)> make;
        int status;
        std::string out, err_end;
    };
    const std::string missing = "Error: 系統中找不到 `agy` 指令\n";
    const std::vector<Case> cases{
        {"clean", [](const fs::path& work) { th::init_repo(work); }, 0, "Done: 沒有偵測到任何 git 變更\n", "(git diff HEAD 為空)。\n"},
        {"no commit yet", [](const fs::path& work) { th::git(work, {"init", "-q"}); }, 0, "Done: 沒有偵測到任何 git 變更\n",
         "(git diff HEAD 為空)。\n"},
        {"own scratch only",
         [](const fs::path& work) {
             th::init_repo(work);
             th::write_file(work / "_agy/generated-commit.txt", "old answer\n");
         },
         0, "Done: 沒有偵測到任何 git 變更\n", "(git diff HEAD 為空)。\n"},
        {"not a repository", [](const fs::path&) {}, 1, "", missing},
        {"changed", [](const fs::path& work) {
             th::init_repo(work);
             th::write_file(work / "README.md", "# Changed\n");
         }, 1, "", missing},
        {"staged", [](const fs::path& work) {
             th::init_repo(work);
             th::write_file(work / "README.md", "# Changed\n");
             th::git(work, {"add", "README.md"});
         }, 1, "", missing},
        {"untracked", [](const fs::path& work) {
             th::init_repo(work);
             th::write_file(work / "new.txt", "new\n");
         }, 1, "", missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::AgentWorkspace ws;
        c.make(ws.work);
        const bool repository = fs::exists(ws.work / ".git");
        const std::string status_before = repository ? th::git(ws.work, {"status", "--porcelain"}) : "";
        auto o = ws.run({"sendrift"}, {"y", "y", "y"}, "", {{"PATH", programs.path()}});
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_EQ(o.out, c.out) << o.err;
        EXPECT_TRUE(o.err.ends_with(c.err_end)) << o.err;
        EXPECT_THAT(o.out + o.err, Not(HasSubstr("未追蹤")));
        if (repository) {
            EXPECT_EQ(th::git(ws.work, {"status", "--porcelain"}), status_before);
        }
    }
}

// On a tree without changes sendrift still reads and checks its configuration first, agent
// or not: a wrong -c is said, not passed over by "Done".
TEST(EarlyChecks, SendriftChecksItsConfigurationBeforeItEndsOnACleanTree) {
    const th::ProgramsOnly programs;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"wrong.yaml", "❌ Error: Config file 'wrong.yaml' does not exist.\n"},
        {"", "❌ Error: No configuration file selected or found.\n"},
        {"broken.yaml", "❌ Error: Config file 'broken.yaml' could not be loaded.\n"},
    };
    for (const bool agent : {true, false}) {
        for (const auto& [config, line] : cases) {
            SCOPED_TRACE(config + (agent ? " with the agent" : " without the agent"));
            th::AgentWorkspace ws;
            th::init_repo(ws.work);
            th::write_file(ws.work / "broken.yaml", "config: [unclosed\n");
            th::git(ws.work, {"add", "broken.yaml"});
            th::git(ws.work, {"commit", "-q", "-m", "a broken configuration"});
            std::map<std::string, std::optional<std::string>> env;
            if (!agent) env["PATH"] = programs.path();
            auto o = ws.run({"sendrift", "-c", config}, {}, "", env);
            EXPECT_EQ(o.status, 1) << o.out << o.err;
            EXPECT_TRUE(o.err.ends_with(line)) << o.err;
            EXPECT_EQ(o.out, "");
        }
    }
}

}  // namespace

TEST(EarlyChecks, AnOutputFolderThatCannotBeMadeStopsBeforeAnyQuestion) {
    for (const std::string command : {"krestel", "moldery", "tomebrook", "polywend", "flowkin"}) {
        SCOPED_TRACE(command);
        th::AgentWorkspace ws;
        th::write_file(ws.work / "blocker", "a file where the output folder should go\n");
        configure_output_dir(ws, "blocker/out");
        expect_stop_before_any_question(ws, command, "❌ 無法建立輸出資料夾 blocker/out: ",
                                        "Error: 無法建立輸出資料夾: blocker/out\n");
    }
}

// When the editor's text cannot even be given a temporary folder, the command ends with the
// system's own reason for it; no editor ran, so no line speaks of one.
TEST(EarlyChecks, AnEditorFolderThatCannotBeMadeEndsWithTheSystemsReason) {
    TH_UNPRIVILEGED_USER(user);
    th::AgentWorkspace ws;
    give_krestel_its_inputs(ws);
    const fs::path closed = ws.tmp / "closed-tmp";
    fs::create_directories(closed);
    ws.agent_writes("echo hi\n");
    ws.run_as(user);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    auto o = ws.run({"krestel"}, {""}, "need\n", {{"TMPDIR", closed.string()}});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Permission denied"));
    EXPECT_THAT(o.err, Not(HasSubstr("File exists")));
    EXPECT_THAT(o.err + o.out, Not(HasSubstr("編輯器")));
    EXPECT_TRUE(ws.calls().empty());
}

// An output folder that is there but cannot be written (a read-only mount, another
// user's folder) is found as a save would find it, before anything is asked, and the
// trial leaves nothing in it.
TEST(EarlyChecks, AnOutputFolderThatCannotBeWrittenStopsBeforeAnyQuestion) {
    TH_UNPRIVILEGED_USER(user);
    for (const std::string command : {"krestel", "moldery", "tomebrook", "polywend", "flowkin", "torvane"}) {
        SCOPED_TRACE(command);
        th::AgentWorkspace ws;
        configure_output_dir(ws, "out");
        fs::create_directories(ws.work / "out");
        ws.run_as(user);
        fs::permissions(ws.work / "out", static_cast<fs::perms>(0555), fs::perm_options::replace);
        expect_stop_before_any_question(ws, command, "❌ 無法寫入輸出資料夾 out: Permission denied\n",
                                        "Error: 無法寫入輸出資料夾: out\n");
        EXPECT_TRUE(fs::is_empty(ws.work / "out"));
    }
}

// An editor that ends with a failure (vim's :cq, a crash) ends the command: what it held
// is not taken, nor is a default requirement put in its place.
TEST(EarlyChecks, AFailingEditorEndsTheCommand) {
    struct Case {
        std::string command;
        std::vector<std::string> files;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"krestel", {"_agy/goal/krestel-automation.yaml", "_agy/skill/krestel-expert.yaml", "template/krestel_template.sh"},
         {""}},
        {"flowkin", {"_agy/goal/mermaid-chart.yaml", "_agy/skill/mermaid-chart-expert.yaml"}, {"", "1"}},
        {"polywend", {"_agy/goal/translate-i18n.yaml"}, {"1", "1", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        th::AgentWorkspace ws;
        for (const auto& file : c.files) th::write_file(ws.work / file, "text\n");
        th::write_file(ws.work / "notes.md", "# notes\n");
        ws.agent_writes("answer\n");
        auto o = ws.run({c.command}, c.answers, "typed before the crash\n", {{"EDITOR_STATUS", "1"}});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("執行失敗 (結束碼 1)"));
        EXPECT_THAT(o.err, HasSubstr("Error: 編輯器未正常結束，程序中斷。\n"));
        EXPECT_TRUE(ws.calls().empty());
    }
}

// An editor that cannot be found is named as missing, with the settings that choose one,
// before a shell is asked to run it: no shell's "not found", no temporary text left.
TEST(EarlyChecks, AMissingEditorIsNamedWithTheSettingsThatChooseIt) {
    const th::ProgramsOnly programs;  // no vi among them
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        std::string editor;
    };
    const Case cases[] = {
        {{{"EDITOR", std::nullopt}}, "vi"},
        {{{"EDITOR", "/nonexistent/editor --wait"}}, "/nonexistent/editor --wait"},
        {{{"VISUAL", "missing-editor"}}, "missing-editor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        th::AgentWorkspace ws;
        give_krestel_its_inputs(ws);
        const fs::path temp = ws.tmp / "temp";
        fs::create_directories(temp);
        auto env = c.env;
        env["PATH"] = th::fakes_dir().string() + ":" + programs.path();
        env["TMPDIR"] = temp.string();
        auto o = ws.run({"krestel"}, {""}, "need\n", env);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_EQ(count(o.err, "❌ 找不到編輯器 " + c.editor +
                                   "，未取得Bash 腳本需求。請以環境變數 VISUAL 或 EDITOR 指定已安裝的編輯器。\n"),
                  1u)
            << o.err;
        EXPECT_THAT(o.err, Not(HasSubstr("not found")));
        EXPECT_THAT(o.err + o.out, Not(HasSubstr("正在開啟編輯器")));
        EXPECT_TRUE(fs::is_empty(temp));
        EXPECT_TRUE(ws.calls().empty());
    }
}

// A command that opens the editor finds it before it asks anything, as it finds the agent:
// without one the run ends with the line that names it and nothing asked, so that no answer
// is given in vain. With -s, which skips the editor, or a graftwell configuration that names
// the sub-command (nothing left to describe), no editor is looked for.
TEST(EarlyChecks, AMissingEditorEndsTheRunBeforeAnyQuestion) {
    const th::ProgramsOnly programs;  // no vi among them
    const std::map<std::string, std::optional<std::string>> no_editor{
        {"PATH", th::fakes_dir().string() + ":" + programs.path()}, {"EDITOR", std::nullopt}, {"VISUAL", std::nullopt}};
    struct Case {
        std::vector<std::string> args;
        std::string label;  // empty: no editor is looked for
    };
    const Case cases[] = {
        {{"quillary"}, "README 更新需求"}, {{"graftwell"}, "功能描述"},  {{"torvane"}, "重構需求描述"},
        {{"tomebrook"}, "手冊需求"},        {{"polywend"}, "自訂要求"},   {{"flowkin"}, "圖表生成需求"},
        {{"krestel"}, "Bash 腳本需求"},     {{"moldery"}, "範本生成需求"}, {{"polywend", "-s"}, ""},
        {{"flowkin", "-s"}, ""},           {{"graftwell", "-c", "named.yaml"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        th::AgentWorkspace ws;
        th::init_repo(ws.work);
        th::write_file(ws.work / "named.yaml", "config:\n  sub_cli_name: \"my-feature\"\n");
        auto o = ws.run(c.args, {"1", "1", "1", "1", "1", "y", "y"}, "need\n", no_editor);
        if (c.label.empty()) {
            EXPECT_THAT(o.err + o.out, Not(HasSubstr("找不到編輯器")));
            continue;
        }
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_EQ(count(o.err, "❌ 找不到編輯器 vi，未取得" + c.label +
                                   "。請以環境變數 VISUAL 或 EDITOR 指定已安裝的編輯器。\n"),
                  1u)
            << o.err;
        EXPECT_TRUE(o.err.ends_with("Error: 找不到編輯器 vi\n")) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(ws.calls().empty());
    }
}

// Without `agy` every AI command ends before its first question, editor or change to the
// repository, with the agent runner's own line and failure; `start` has its own line.
TEST(EarlyChecks, AMissingAgentEndsEveryAiCommandBeforeAnythingElse) {
    const auto configured_ai = [](const vemtora::CommandDecl& c) { return c.runs_agent && !c.default_yaml.empty(); };
    const th::ProgramsOnly programs;
    for (const std::string& command : th::command_names(configured_ai)) {
        SCOPED_TRACE(command);
        th::AgentWorkspace ws;
        th::init_repo(ws.work);
        th::write_file(ws.work / "README.md", "# Changed\n");  // sendrift would stage it
        th::write_file(ws.work / "untracked.txt", "new\n");
        // The maker's repository holds what sendrift and flowkin need to get as far as
        // their questions, the editor and `git add`.
        for (const char* file : {"_agy/goal/sendrift-goal.yaml", "_agy/skill/sendrift-expert.yaml",
                                 "_agy/goal/mermaid-chart.yaml", "_agy/skill/mermaid-chart-expert.yaml"})
            th::write_file(ws.repo / file, "text\n");
        const std::string status_before = th::git(ws.work, {"status", "--porcelain", "--untracked-files=all"});
        const fs::path seen = ws.tmp / "editor-seen";
        auto o = ws.run({command}, {"y", "1", "1", "1", "1", "y", "y"}, "need\n",
                        {{"PATH", programs.path()}, {"EDITOR_SEEN", seen.string()}});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_EQ(count(o.err, "❌ 系統中找不到 `agy` 指令，請確認 agy CLI 是否已正確安裝並加入 PATH。\n"), 1u) << o.err;
        EXPECT_TRUE(o.err.ends_with("Error: 系統中找不到 `agy` 指令\n")) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(seen));
        EXPECT_EQ(th::git(ws.work, {"status", "--porcelain", "--untracked-files=all"}), status_before);
    }
}
