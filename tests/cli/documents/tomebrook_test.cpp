// The manual writer end to end: the built binary, the fake agent, the test editor and
// a file:// stand-in for the maker's repository.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class TomebrookCli : public ::testing::Test {
  protected:
    th::AgentWorkspace ws;

    // A Python package with one module and the repository files of the API and flow kinds.
    void SetUp() override {
        th::write_file(ws.work / "setup.py", "setup(name='tool', version='v0.4.0', author='Pkg Author')\n");
        th::write_file(ws.work / "src/tool.py", "def main(): pass\n");
        th::write_file(ws.work / "src/__init__.py", "");
        for (const char* name : {"_agy/goal/pyapi-manual.yaml", "_agy/skill/pyapi-manual-expert.yaml",
                                 "template/python_api_manual_template.md", "_agy/goal/flow-manual.yaml",
                                 "_agy/skill/flow-manual-expert.yaml", "template/c_code_flow_template.md"})
            th::write_file(ws.repo / name, std::string("fixture ") + name + "\n");
    }

    std::string prompt() {
        auto calls = ws.calls();
        return calls.empty() ? "" : calls.back().back();
    }
};

}  // namespace

TEST_F(TomebrookCli, GeneratesAnApiManualFromTheChosenSource) {
    ws.agent_writes("\n# tool manual\n\n");
    // Enter at the kind menu takes the Python API kind; src/tool.py follows setup.py in the list.
    const fs::path seen = ws.tmp / "editor-seen";
    auto o = ws.run({"tomebrook"}, {"", "2"}, "著重 main\n", {{"EDITOR_SEEN", seen.string()}});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(th::read_file(seen),
              "# 請在此輸入 Python API 手冊 (Python API) 生成需求 (例如: 著重說明特定模組，直接按 Enter 留空即可)。存檔並關閉編輯器以繼續。\n");
    EXPECT_THAT(o.out, HasSubstr("Done: "));
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/Python_API_Manual_tool.md"), "# tool manual");
    EXPECT_EQ(th::read_file(ws.work / "_agy/goal/pyapi-manual.yaml"), "fixture _agy/goal/pyapi-manual.yaml\n");
    EXPECT_FALSE(fs::exists(ws.work / "_agy/generated-zuvidadi.md"));
    // Everything was detected from setup.py: no question was asked.
    EXPECT_THAT(o.out, Not(HasSubstr("💬 未偵測到")));

    auto calls = ws.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& argv = calls[0];
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
              (std::vector<std::string>{"agy", "--add-dir", "_agy/goal", "--add-dir", "_agy/skill", "--add-dir",
                                        "gen-docs", "--add-dir", "src", "--add-dir", ".", "--model",
                                        "Gemini 3.5 Flash (Medium)", "--dangerously-skip-permissions", "--print"}));
    const std::string& p = argv.back();
    EXPECT_THAT(p, HasSubstr("根據 " + ws.ref("_agy/goal/pyapi-manual.yaml") + " 裡的 `pyapi-manual-gen` 指示與 " +
                                 ws.ref("_agy/skill/pyapi-manual-expert.yaml") + " 技能：\n"));
    EXPECT_THAT(p, HasSubstr("- 專案名稱 (project_name)：tool\n- 目標模組 (module_name)：tool\n- 專案版本 (version)：v0.4.0\n"));
    EXPECT_THAT(p, HasSubstr("- 作者 (author)：Pkg Author\n- 參考輸出範本 (請務必嚴格依照此範本結構與風格輸出)：" +
                                 ws.ref("template/python_api_manual_template.md") + "\n- 參考原始碼清單 (請自行讀取檔案內容)：\n- " +
                                 ws.ref("src/tool.py") + "\n\n- API 生成需求：\n著重 main\n\n【輸出要求】"));
}

TEST_F(TomebrookCli, RefactorsAChosenManualAndKeepsItWhenOverwriteIsDeclined) {
    const std::string old_manual = "# Old\n\n**Author:** `Ann Lee`\n**Version:** `v9.9`\n";
    th::write_file(ws.work / "gen-docs/Python_API_Manual_tool.md", old_manual);
    th::write_file(ws.work / "_ref/change.diff", "+x\n");
    ws.agent_writes("# New\n\n**Author:** `Ann Lee`\n");
    // kind, source, the manual, the diff file, then "no" at the overwrite question
    auto o = ws.run({"tomebrook"}, {"2", "2", "1", "1", "n"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("--- 🔍 變更差異比對 (Diff: Python_API_Manual_tool.md (Old) -> Python_API_Manual_tool.md (New)) ---"));
    EXPECT_THAT(o.out, HasSubstr("💬 檔案 Python_API_Manual_tool.md 已存在，是否直接蓋寫？ [Y/n]: "));
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/Python_API_Manual_tool.md"), old_manual);
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/Python_API_Manual_tool_1.md"), "# New\n\n**Author:** `Ann Lee`");

    const std::string p = prompt();
    // The manual's author replaces the package's; the package version stays.
    EXPECT_THAT(p, HasSubstr("`pyapi-manual-refactor`"));
    EXPECT_THAT(p, HasSubstr("- 專案版本 (version)：v0.4.0\n- 生成日期 (date)："));
    EXPECT_THAT(p, HasSubstr("- 作者 (author)：Ann Lee\n- 現有手冊檔案 (請自行讀取內容)：" +
                                 ws.ref("gen-docs/Python_API_Manual_tool.md") + "\n\n"));
    EXPECT_THAT(p, HasSubstr("- API 修改需求：\n請參考 " + ws.ref("_ref/change.diff") + " 更新現有文件。\n\n【輸出要求】"));
}

// A manual chosen for refactoring in a folder that cannot be written (a read-only
// mount, another user's folder) is found before the agent runs, or anything more is
// asked.
TEST_F(TomebrookCli, AManualInAFolderThatCannotBeWrittenStopsBeforeTheAgent) {
    TH_UNPRIVILEGED_USER(user);
    const std::string old_manual = "# Old\n";
    th::write_file(ws.work / "gen-docs/old/Python_API_Manual_tool.md", old_manual);
    ws.agent_writes("# New\n");
    ws.run_as(user);
    fs::permissions(ws.work / "gen-docs/old", static_cast<fs::perms>(0555), fs::perm_options::replace);
    const fs::path seen = ws.tmp / "editor-seen";
    auto o = ws.run({"tomebrook"}, {"2", "2", "1", "", ""}, "need\n", {{"EDITOR_SEEN", seen.string()}});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("❌ 無法寫入輸出資料夾 ./gen-docs/old: Permission denied\n"));
    EXPECT_TRUE(o.err.ends_with("Error: 無法寫入輸出資料夾: ./gen-docs/old\n")) << o.err;
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_TRUE(ws.calls().empty());
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/old/Python_API_Manual_tool.md"), old_manual);
}

// A manual whose bytes are not UTF-8 gives no facts: the package's stand, the debug line
// says why, and the refactoring goes on.
TEST_F(TomebrookCli, FactsOfAManualThatIsNotUtf8AreLeftOut) {
    th::write_file(ws.work / "gen-docs/Python_API_Manual_tool.md", "# Old\n\n**Author:** `Ann \xff Lee`\n");
    ws.agent_writes("# New\n");
    auto o = ws.run({"tomebrook", "--debug"}, {"2", "2", "1", ""});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("無法從現有手冊讀取資訊: 'utf-8' codec can't decode the file\n"));
    EXPECT_THAT(prompt(), HasSubstr("- 作者 (author)：Pkg Author\n"));
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/Python_API_Manual_tool.md"), "# New");
}

TEST_F(TomebrookCli, CFlowAsksEverythingAndReplacesAnExistingManualOnEnter) {
    th::write_file(ws.work / "gen-docs/cFlow_Manual_tool.md", "old\n");
    ws.agent_writes("flow manual\n");
    // kind 5, source, Enter at the manual list (generate), three answers, Enter to overwrite
    auto o = ws.run({"tomebrook"}, {"5", "2", "", "Firmware", "V3.1", "Me", ""});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("💬 請手動輸入專案/系統名稱 (Project/Package Name): "));
    EXPECT_EQ(th::read_file(ws.work / "gen-docs/cFlow_Manual_tool.md"), "flow manual");
    const std::string p = prompt();
    EXPECT_THAT(p, HasSubstr("- 專案名稱 (project_name)：Firmware (請替換範本中的 `{project_name}`)\n"));
    EXPECT_THAT(p, HasSubstr("- 專案版本 (version)：v3.1 (請替換範本中的 `{version}`)\n"));
    EXPECT_THAT(p, HasSubstr("- 作者 (author)：Me (請替換範本中的 `{author}`)\n"));
    EXPECT_THAT(p, HasSubstr("`{c_source_filepath}`"));
}

TEST_F(TomebrookCli, FailuresEndWithTheirMessageAndKeepTheManual) {
    const std::string manual = "# keep me\n";
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string error;
    };
    const Case cases[] = {
        {"agent fails", [&] { ws.agent_fails(2, "quota exceeded\n"); }, "Error: quota exceeded\n"},
        {"agent writes blanks", [&] { ws.agent_writes(" \n\n"); },
         "Error: ❌ AI 生成或重構 API 文件失敗，請檢查 API 設定。\n"},
    };
    for (const auto& c : cases) {
        fs::remove_all(ws.script);
        fs::create_directories(ws.script);
        th::write_file(ws.work / "gen-docs/Python_API_Manual_tool.md", manual);
        c.setup();
        // Enter at the manual list generates a manual of the same name.
        auto o = ws.run({"tomebrook"}, {"", "2", ""});
        EXPECT_EQ(o.status, 1) << c.what << o.out << o.err;
        EXPECT_TRUE(o.err.ends_with(c.error)) << c.what << "\n" << o.err;
        EXPECT_EQ(th::read_file(ws.work / "gen-docs/Python_API_Manual_tool.md"), manual) << c.what;
    }
}

TEST_F(TomebrookCli, StopsBeforeTheAgentWithoutInstructionsOrAnswers) {
    fs::remove_all(ws.repo / "_agy");
    auto o = ws.run({"tomebrook"}, {""});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.ends_with("Error: ❌ 缺少必要的 Goal 或 Skill 設定檔\n")) << o.err;

    // With the files present but no setup.py, the project name is asked and the input ends.
    th::write_file(ws.repo / "_agy/goal/pyapi-manual.yaml", "g\n");
    th::write_file(ws.repo / "_agy/skill/pyapi-manual-expert.yaml", "s\n");
    fs::remove(ws.work / "setup.py");
    o = ws.run({"tomebrook"}, {"", "1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.out, HasSubstr("💬 未偵測到專案名稱，請手動輸入專案/系統名稱 (Project/Package Name): "));
    EXPECT_THAT(o.err, HasSubstr("Aborted!"));
    EXPECT_TRUE(ws.calls().empty());
}

// The repository decides which links it holds. An output folder linked out of the working
// copy is refused before the agent runs, unless the user named it; a manual linked out is
// not offered for refactoring, and a setup.py that is an endless device is not read.
TEST_F(TomebrookCli, RepositoryLinksLeadNowhere) {
    const fs::path outside = ws.tmp / "outside";
    struct Case {
        std::string name;
        th::Links links;
        std::vector<std::string> args, answers;
        int status;
        std::string line;  // {outside} is the folder outside, canonical
        bool agent_runs;
    };
    const std::vector<Case> cases = {
        {"linked output folder", {{"gen-docs", "../outside"}}, {}, {"", "2"}, 1,
         "符號連結 gen-docs 指向工作目錄之外的 {outside}，未寫入", false},
        {"manual linked to a secret", {{"gen-docs/Python_API_Manual_old.md", "../../outside/secret"}}, {},
         {"", "2", "1"}, 0, "⚠️ 符號連結 gen-docs/Python_API_Manual_old.md 指向工作目錄之外的 {outside}/secret，已略過",
         true},
        {"setup.py to an endless device", {{"setup.py", "/dev/zero"}}, {}, {"", "1", "tool", "0.4.0", ""}, 0,
         "符號連結 setup.py 指向工作目錄之外的 /dev/zero，未讀取", true},
        {"new manual's name linked to a secret", {{"gen-docs/Python_API_Manual_tool.md", "../../outside/secret"}}, {},
         {"", "2"}, 1, "符號連結 gen-docs/Python_API_Manual_tool.md 指向工作目錄之外的 {outside}/secret，未寫入", false},
        {"output folder named by the user", {{"gen-docs", "../outside"}}, {"-o", "gen-docs"}, {"", "2"}, 0,
         "🆕 將進入生成模式。預計產出：gen-docs/Python_API_Manual_tool.md", true},
    };
    ws.capped = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws.script);
        fs::remove(ws.tmp / "argv");
        for (const char* name : {"gen-docs", "setup.py"}) fs::remove_all(ws.work / name);
        fs::remove_all(outside);
        SetUp();
        th::write_file(outside / "secret", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        th::plant_links(ws.work, c.links);
        ws.agent_writes("# tool manual\n");
        std::vector<std::string> args{"tomebrook"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto o = ws.run(args, c.answers);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr(th::with_outside(c.line, outside)));
        EXPECT_EQ(ws.calls().size(), c.agent_runs ? 1u : 0u);
        EXPECT_EQ(th::read_file(outside / "secret"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        EXPECT_THAT(o.out + o.err + prompt(), Not(HasSubstr("PRIVATE KEY")));
        EXPECT_THAT(prompt(), Not(HasSubstr("outside")));
    }
    EXPECT_EQ(th::read_file(outside / "Python_API_Manual_tool.md"), "# tool manual");  // the named folder's
}
