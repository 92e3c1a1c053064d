// The bash script command end to end: the built binary in a temporary working copy,
// the fake agent and the test editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "harness.hpp"
#include "vemtora/scripting/krestel.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class KrestelCli : public ::testing::Test, public th::AgentWorkspace {
  protected:
    void SetUp() override { write_instructions(); }

    // The goal, skill and template files; the template's text and the skill file's
    // presence are a test's to choose.
    void write_instructions(const std::string& template_text = "#!/bin/bash\n", bool skill = true) {
        th::write_file(work / "_agy/goal/krestel-automation.yaml", "goal: bash\n");
        if (skill) th::write_file(work / "_agy/skill/krestel-expert.yaml", "skill: bash\n");
        th::write_file(work / "template/krestel_template.sh", template_text);
    }

    th::Outcome run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& requirement = "每天備份 home\n") {
        std::vector<std::string> full{"krestel"};
        full.insert(full.end(), args.begin(), args.end());
        return run_input(full, input, requirement);
    }
    // The prompt of one run: `task` says what to do, `script_name` and `extra` (lines
    // after the template's) fill the task's settings.
    std::string prompt(const std::string& task, const std::string& script_name, const std::string& extra = "") {
        return "根據 " + ref("_agy/goal/krestel-automation.yaml") + " 裡的 `krestel-automation` 指示與 " +
               ref("_agy/skill/krestel-expert.yaml") + " 技能，\n" + task + "\n" +
               "\n"
               "【特定任務設定】:\n"
               "- script_name: " + script_name + "\n" +
               "- requirements: 每天備份 home\n"
               "- template_code: " + ref("template/krestel_template.sh") + "\n" + extra +
               "\n"
               "【輸出要求】：\n"
               "請務必使用 `write_to_file` 工具，將生成的腳本內容\n"
               "直接寫入到絕對路徑：`" + abs("_agy/generated-bash.sh") + "` 檔案中。\n";
    }
};

TEST_F(KrestelCli, GeneratesExecutableScriptNamedByItsTag) {
    agent_writes("\n#!/bin/bash\n# Script Name: sync_backup.sh\necho hi\n\n");
    // Enter at the script menu (it lists the template): generate mode
    auto o = run({"-m", "claude-opus-4.6-t", "-o", "./my-scripts"}, "\n");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("✅ Done: 成功產出: sync_backup.sh\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ 已手動指定 AI 模型：Claude Opus 4.6 (Thinking)"));
    EXPECT_THAT(o.err, HasSubstr("✅ 📝 偵測到腳本名稱標籤：sync_backup.sh"));
    EXPECT_THAT(o.out, HasSubstr("  1. krestel_template.sh\n"));

    fs::path saved = work / "my-scripts/sync_backup.sh";
    EXPECT_EQ(th::read_file(saved), "#!/bin/bash\n# Script Name: sync_backup.sh\necho hi");
    EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_FALSE(fs::exists(work / "_agy/generated-bash.sh"));

    auto argv = calls();
    ASSERT_EQ(argv.size(), 1u);
    ASSERT_GE(argv[0].size(), 4u);
    EXPECT_EQ(argv[0][argv[0].size() - 4], "Claude Opus 4.6 (Thinking)");
    EXPECT_EQ(argv[0].back(),
              prompt("請根據指示，根據模板與需求生成新的 Bash 腳本：",
                     "[請根據 requirements 需求，為此腳本決定一個合適的英文腳本名稱，例如: sync_backup.sh]"));
}

// The picked script is only read: the refactored version goes to a free name in the
// output folder, even when a script of that name already lies there.
TEST_F(KrestelCli, RefactorsPickedScriptIntoNewFile) {
    th::write_file(work / "tools/backup.sh", "echo old\n");
    th::write_file(work / "gen-bash/backup.sh", "echo earlier result\n");
    agent_writes("echo new\n");
    // the menu lists gen-bash/backup.sh, the template, then tools/backup.sh
    auto o = run({}, "3\n");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("✅ Done: 成功產出: backup_1.sh\n"));
    EXPECT_THAT(o.out, HasSubstr("\n--- 📝 偵測到現有腳本，您可以選擇一個進行重構 (直接按 Enter 跳過並生成新腳本) ---\n"));
    EXPECT_THAT(o.out, HasSubstr("--- 🔍 變更差異比對 (Diff: backup.sh (Original) -> backup.sh (Refactored)) ---"));
    EXPECT_THAT(o.err, HasSubstr("✅ 🔄 已選取檔案，進入重構模式：backup.sh"));
    EXPECT_EQ(th::read_file(work / "gen-bash/backup_1.sh"), "echo new");
    EXPECT_EQ(th::read_file(work / "tools/backup.sh"), "echo old\n");
    EXPECT_EQ(th::read_file(work / "gen-bash/backup.sh"), "echo earlier result\n");

    auto argv = calls();
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0].back(), prompt("請根據指示，對現有的腳本進行重構：", "backup.sh",
                                     "- target_code: " + ref("tools/backup.sh") + "\n"));
}

// bash reads the script: it is saved with LF and without a byte-order mark, whatever
// the agent wrote and whatever line ends the refactored script had, so that it runs.
TEST_F(KrestelCli, SavedScriptHasLineFeedsAndRuns) {
    th::write_file(work / "tools/backup.sh", "#!/usr/bin/env bash\r\necho old\r\n");
    agent_writes("\xEF\xBB\xBF#!/usr/bin/env bash\r\n# Script Name: say_hi.sh\r\necho hi\r\n");
    // the menu lists the template, then tools/backup.sh
    auto o = run({}, "2\n");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fs::path saved = work / "gen-bash/say_hi.sh";
    EXPECT_EQ(th::read_file(saved), "#!/usr/bin/env bash\n# Script Name: say_hi.sh\necho hi");
    auto ran = th::run({.cwd = work, .program = saved.string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "hi\n");
}

TEST_F(KrestelCli, FailuresSaveNothing) {
    // Each row gives the agent's behaviour and the instruction files it runs with; the
    // files are written anew for every row.
    struct Case {
        std::string name;
        std::string requirement;
        std::string error;
        size_t agent_calls;
        std::optional<std::string> answer{};  // what the agent writes, if anything
        int agent_status = 0;
        std::string agent_stderr{};
        std::string template_text = "#!/bin/bash\n";
        bool skill = true;
    };
    const std::vector<Case> cases = {
        {.name = "agent fails", .requirement = "x\n", .error = "❌ Error: AI 執行失敗: boom\n", .agent_calls = 1,
         .agent_status = 2, .agent_stderr = " boom \n"},
        {.name = "blank output", .requirement = "x\n", .error = "❌ Error: 無法讀取 AI 產出的腳本內容。\n",
         .agent_calls = 1, .answer = " \n\n\t\n"},
        {.name = "no requirement", .requirement = "", .error = "❌ Error: 未獲取到有效需求，程序結束。\n", .agent_calls = 0},
        {.name = "empty template", .requirement = "x\n", .error = "❌ Error: 無法取得必要的模板檔案。\n",
         .agent_calls = 0, .template_text = ""},
        {.name = "missing skill", .requirement = "x\n", .error = "❌ Error: ❌ 缺少必要的 Goal 或 Skill 設定檔\n",
         .agent_calls = 0, .skill = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "_agy");
        write_instructions(c.template_text, c.skill);
        fs::remove_all(script);
        fs::create_directories(script);
        fs::remove(tmp / "argv");
        if (c.answer) agent_writes(*c.answer);
        if (c.agent_status) agent_fails(c.agent_status, c.agent_stderr);
        auto o = run({}, "\n", c.requirement);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.error));
        EXPECT_EQ(calls().size(), c.agent_calls);
        EXPECT_TRUE(fs::is_empty(work / "gen-bash"));
        // A blank answer's file goes with it; no other row leaves one.
        EXPECT_FALSE(fs::exists(work / "_agy/generated-bash.sh"));
    }
}

// The repository decides which links it holds. A linked answer folder or output folder is
// refused before the agent runs (and nothing is deleted through it), a script linked out of
// the working copy is not offered, and an output folder the user names is the user's.
TEST_F(KrestelCli, RepositoryLinksLeadNowhere) {
    const fs::path outside = tmp / "outside";
    const std::vector<th::LinkCase> cases = {
        {"linked answer folder", {{"_agy", "../outside"}}, {"-c", "own.yaml"}, 1,
         "符號連結 _agy 指向工作目錄之外的 {outside}，未寫入", 0},
        {"linked output folder", {{"gen-bash", "../outside"}}, {}, 1,
         "符號連結 gen-bash 指向工作目錄之外的 {outside}，未寫入", 0},
        {"script linked to a secret", {{"tools/key.sh", "../../outside/secret"}}, {}, 0,
         "⚠️ 符號連結 tools/key.sh 指向工作目錄之外的 {outside}/secret，已略過", 1},
        {"output folder named by the user", {{"gen-bash", "../outside"}}, {"-o", "gen-bash"}, 0,
         "🎉 成功完成生成！檔案已更新：gen-bash/named.sh", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"_agy", "gen-bash", "tools"}) fs::remove_all(work / name);
        write_instructions();
        fs::remove_all(script);
        fs::remove(tmp / "argv");
        fs::remove_all(outside);
        th::write_file(outside / "generated-bash.sh", "mine\n");
        th::write_file(outside / "secret", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        // Instruction files of its own, so that only the answer folder is linked.
        th::write_file(work / "own.yaml", "config:\n  goal_path: goal.yaml\n  skill_path: skill.yaml\n");
        th::write_file(work / "goal.yaml", "goal: bash\n");
        th::write_file(work / "skill.yaml", "skill: bash\n");
        th::plant_links(work, c.links);
        agent_writes("#!/bin/bash\n# Script Name: named.sh\n");
        auto o = run(c.args, "\n");
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr(th::with_outside(c.line, outside)));
        EXPECT_EQ(calls().size(), c.agent_calls);
        EXPECT_EQ(th::read_file(outside / "generated-bash.sh"), "mine\n");
        EXPECT_THAT(o.out + o.err, Not(HasSubstr("PRIVATE KEY")));
        EXPECT_THAT(calls().empty() ? "" : calls().back().back(), Not(HasSubstr("key.sh")));
    }
    EXPECT_EQ(th::read_file(outside / "named.sh"), "#!/bin/bash\n# Script Name: named.sh");
}

TEST_F(KrestelCli, GenerateConfigWritesTemplateOnly) {
    auto o = run({"--generate-config", "-c", "missing.yaml", "-o", "elsewhere"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("✅ Success! Template file created at: "));
    EXPECT_EQ(th::read_file(work / "config_krestel_template.yaml"),
              std::string(vemtora::krestel::DEFAULT_YAML_CONTENT));  // its text is pinned in HostCli
    EXPECT_FALSE(fs::exists(work / "elsewhere"));
    EXPECT_TRUE(calls().empty());
}

}  // namespace

// The agent's script is kept when it cannot be saved: here its name is longer than the
// file system allows.
TEST_F(KrestelCli, AScriptThatCannotBeSavedStaysInTheAnswerFile) {
    const std::string answer = "#!/bin/bash\n# Script Name: " + std::string(300, 'a') + ".sh\necho hi";
    agent_writes(answer);
    auto o = run({}, "\n");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("❌ 儲存腳本失敗: 無法寫入Bash 腳本 "));
    EXPECT_THAT(o.err, HasSubstr(": File name too long\n"));
    EXPECT_THAT(o.err, HasSubstr("⚠️ AI 產出的內容已保留於：" + abs("_agy/generated-bash.sh") + "\n"));
    EXPECT_EQ(th::read_file(work / "_agy/generated-bash.sh"), answer);
}
