// The README assistant end to end: the built binary in a real git working copy, the
// fake agent, the test editor and an interactive bash that knows the build alias.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <cstring>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

std::string answers(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

using ::testing::HasSubstr;
using ::testing::Not;

class QuillaryCli : public ::testing::Test {
  protected:
    th::TempDir tmp;
    fs::path repo = tmp / "repo";
    fs::path home = tmp / "home";
    fs::path script = tmp / "agy";
    bool capped = false;  // runs under the harness's time and memory cap
    std::optional<th::User> user;  // runs as this user

    // A released Python project: README with header fields, setup.py, the source
    // folder, the instruction files committed, the tag v1.2.3 and one commit after it.
    void SetUp() override {
        th::init_repo(repo);
        th::write_file(repo / "README.md", "# Tool\n\n**Project Name:** Tool\n**Author:** Dev Team\n");
        th::write_file(repo / "setup.py",
                       "from setuptools import setup\n"
                       "setup(name='tool', min_version='0.1', version = '1.2.3', author='Someone')\n");
        th::write_file(repo / "tool/cli.py", "print('one')\n");
        th::write_file(repo / "_agy/goal/dovud-readme-goal.yaml", "goal: readme\n");
        th::write_file(repo / "_agy/skill/dovud-readme-expert.yaml", "skill: readme\n");
        th::write_file(repo / "template/dovud_readme_template.md", "# {name}\n");
        commit("release");
        th::git(repo, {"tag", "v1.2.3"});
        th::write_file(repo / "tool/cli.py", "print('two')\n");
        commit("feature");
        fs::create_directories(home);
        fs::create_directories(script);
    }

    void commit(const std::string& message) {
        th::git(repo, {"add", "-A"});
        th::git(repo, {"commit", "-q", "-m", message});
    }
    void define_alias() {
        th::write_file(home / ".bashrc", "alias vezev-odir='printf \"%s\\n\" >>\"$HOME/vezev.log\"'\n");
    }
    void agent_writes(const std::string& text, int call = 0) {
        th::write_file(script / (call ? std::to_string(call) + ".out" : "out"), text);
    }

    th::Outcome run(const std::vector<std::string>& lines, decltype(th::Run::while_running) while_running = nullptr,
                    const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"quillary"};
        args.insert(args.end(), options.begin(), options.end());
        return th::run({.args = args,
                        .cwd = repo,
                        .input = answers(lines),
                        .env = {{"HOME", home.string()},
                                {"VISUAL", std::nullopt},
                                {"EDITOR", (th::fakes_dir() / "editor-append").string()},
                                {"EDITOR_TEXT", "請加上安裝說明\n"},
                                {"FAKE_AGY_ARGV", (tmp / "argv").string()},
                                {"FAKE_AGY_SCRIPT", script.string()}},
                        .fake_agy = true,
                        .user = user,
                        .while_running = while_running,
                        .capped = capped});
    }

    // A run whose standard input stays open after the answers, sent `sig` once it waits at
    // the question that `question` begins.
    th::Outcome signal_at(const std::vector<std::string>& lines, const std::string& question, int sig) {
        return th::run({.args = {"quillary"},
                        .cwd = repo,
                        .input = answers(lines),
                        .env = {{"HOME", home.string()},
                                {"VISUAL", std::nullopt},
                                {"EDITOR", (th::fakes_dir() / "editor-append").string()},
                                {"FAKE_AGY_SCRIPT", script.string()}},
                        .fake_agy = true,
                        .while_running =
                            [&question, sig](int pid, const std::function<std::string()>& out) {
                                if (th::wait_for_text(out, question) && th::wait_for_sleep(pid)) ::kill(pid, sig);
                            },
                        .open_stdin = true});
    }

    // Every recorded agent call's argument vector.
    std::vector<std::vector<std::string>> agent_calls() { return th::fake_agy_calls(tmp / "argv"); }

    std::string status() { return th::git(repo, {"status", "--porcelain"}); }
    std::string last_subject() { return th::git(repo, {"log", "-1", "--format=%s"}); }
    std::string ref(const std::string& rel) { return "@[" + (repo / rel).generic_string() + "]"; }
};

TEST_F(QuillaryCli, UpdatesReadmeAndBumpsSetupVersion) {
    agent_writes("\n# Tool\n\nNew README\n\n");
    // kind, release, a version with a quote (asked again), a beta as typed, confirm, menu option 6
    auto o = run({"", "", "1.3.0\"", "1.3.0b1", "", "6"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md"));
    EXPECT_THAT(o.err, HasSubstr("⚠️ 版本號不可含有引號、反斜線、換行或控制字元：「1.3.0\"」，請重新輸入。\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ 已確定下一版版本號: 1.3.0b1\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ 根據專案名稱自動匹配到 Source 目錄: "));
    EXPECT_THAT(o.err, HasSubstr("⚠️ 系統中尚未偵測到 vezev-odir 的別名 (alias) 設定！"));
    EXPECT_THAT(o.out, HasSubstr("--- 🔍 變更差異比對 (Diff: README.md (Original) -> README.md (Updated)) ---"));
    EXPECT_THAT(o.out, HasSubstr("+New README"));
    EXPECT_THAT(o.out, HasSubstr("發布與建置選項\n  1. 發布至github\n  2. 發布至github 並安裝editable mode\n"));

    EXPECT_EQ(th::read_file(repo / "README.md"), "# Tool\n\nNew README");
    EXPECT_EQ(th::read_file(repo / "setup.py"),
              "from setuptools import setup\n"
              "setup(name='tool', min_version='0.1', version=\"1.3.0b1\", author='Someone')\n");
    EXPECT_EQ(last_subject(), "chore: bump version to 1.3.0b1\n");
    // Only setup.py was committed; no scratch file is left behind.
    EXPECT_EQ(status(), " M README.md\n");

    auto calls = agent_calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& argv = calls[0];
    ASSERT_EQ(argv.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
              (std::vector<std::string>{"agy", "--add-dir", "_agy/goal", "--add-dir", "_agy/skill", "--add-dir", ".",
                                        "--model", "Gemini 3.5 Flash (Medium)", "--dangerously-skip-permissions",
                                        "--print"}));
    const std::string& prompt = argv.back();
    EXPECT_THAT(prompt, HasSubstr("`dovud-readme-refactor`"));
    EXPECT_THAT(prompt, HasSubstr("- 專案名稱 (project_name)：Tool\n- 專案版本：v1.3.0b1\n"));
    EXPECT_THAT(prompt, HasSubstr("- 作者：Dev Team\n- 原始碼目錄：有需要的時候可以參考原 " + ref("tool") + " 目錄下"));
    EXPECT_THAT(prompt, HasSubstr("- 使用者修改需求：請加上安裝說明\n- 自上次版本至今的程式碼變更已寫入至暫存檔：" +
                                      ref("_agy/current-diff.txt") + "\n"));
}

TEST_F(QuillaryCli, NewReadmeForMcuProjectAndEmptyAgentOutput) {
    th::git(repo, {"rm", "-q", "README.md"});
    commit("no readme");
    th::write_file(repo / "firmware/main.c", "int main(void) { return 0; }\n");
    commit("firmware");
    // kind 2, release, default version, a name (asked again after Enter), default
    // author, the first folder of the menu, confirm
    const std::vector<std::string> lines{"2", "", "", "", "x", "", "1", ""};

    // The agent succeeds but writes nothing: no README, not even an empty one.
    auto o = run(lines);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Error: AI 未產出任何 README 內容\n"));
    EXPECT_FALSE(fs::exists(repo / "README.md"));
    EXPECT_EQ(status(), "");

    agent_writes("# FW\n");
    o = run(lines);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md\n"));
    EXPECT_THAT(o.err, HasSubstr("⚠️ 無法取得範本檔案 c_mcu_project_readme_template.md，將繼續執行但不套用範本。"));
    EXPECT_THAT(o.err, HasSubstr("✅ 專案名稱: x, 作者: Orlen Vask\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ MCU C Project 不需要執行 vezev-odir 發布流程。"));
    EXPECT_THAT(o.out, Not(HasSubstr("發布與建置選項")));
    EXPECT_EQ(th::read_file(repo / "README.md"), "# FW");
    EXPECT_EQ(status(), "?? README.md\n");

    auto calls = agent_calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string& prompt = calls[1].back();
    EXPECT_THAT(prompt, HasSubstr("`dovud-quillary`"));
    EXPECT_THAT(prompt, HasSubstr("【重要指示】：請閱讀原 " + ref("firmware") + " 目錄下的原始 C 語言與標頭檔案"));
    EXPECT_THAT(prompt, HasSubstr("- 作者：Orlen Vask\n\n\n【Git Commit 歷史紀錄 (Git Commit Log)】:\n"));
    EXPECT_THAT(prompt, Not(HasSubstr("使用者修改需求")));
}

// A signal while the agent writes a new README ends the agent and leaves the tree as it
// was: no placeholder README, no scratch or answer file.
// The instruction paths are read once the README kind is chosen: a value of the wrong
// kind is named with the chosen kind's own default, which is what is used.
TEST_F(QuillaryCli, SettingsOfTheWrongKindNameTheChosenKindsDefault) {
    th::write_file(tmp / "config.yaml", "config:\n  goal_path: [a]\n  skill_path: {b: c}\n");
    const std::vector<std::pair<std::string, std::string>> kinds = {{"1", "dovud-readme"}, {"2", "c-mcu-readme"}};
    for (const auto& [answer, stem] : kinds) {
        SCOPED_TRACE(stem);
        auto o = run({answer}, nullptr, {"-c", (tmp / "config.yaml").string()});
        EXPECT_THAT(o.err, HasSubstr("⚠️ Config key 'goal_path' should be a text but holds a list; the default '_agy/goal/" +
                                         stem + "-goal.yaml' is used.\n"));
        EXPECT_THAT(o.err, HasSubstr("⚠️ Config key 'skill_path' should be a text but holds a mapping; the default "
                                     "'_agy/skill/" + stem + "-expert.yaml' is used.\n"));
    }
}

TEST_F(QuillaryCli, SignalWhileAgentWorksKeepsOnlyTheAnswer) {
    th::git(repo, {"rm", "-q", "README.md"});
    commit("no readme");
    th::write_file(repo / "firmware/main.c", "int main(void) { return 0; }\n");
    commit("firmware");
    agent_writes("# half\n");
    th::write_file(script / "hang", "wait");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(script / "pid");
        fs::remove(repo / "_agy/generated-readme.md");  // kept by the last round: a run wants a clean tree
        int agent = -1;
        auto o = run({"2", "", "", "", "x", "", "1", ""}, [&](int pid, const std::function<std::string()>&) {
            agent = th::wait_for_pid(script / "pid");
            ::kill(pid, sig);
        });
        EXPECT_EQ(o.status, -sig) << o.out << o.err;
        EXPECT_FALSE(th::process_exists(agent));
        if (th::process_exists(agent)) ::kill(agent, SIGKILL);
        EXPECT_FALSE(fs::exists(repo / "README.md"));
        // Only the agent's answer stays, and one line says where; the scratch files go.
        EXPECT_EQ(status(), "?? _agy/generated-readme.md\n");
        EXPECT_EQ(th::read_file(repo / "_agy/generated-readme.md"), "# half\n");
        EXPECT_THAT(o.err, HasSubstr("⚠️ AI 產出的內容已保留於：" + (repo / "_agy/generated-readme.md").string() + "\n"));
        if (HasFailure()) break;
    }
}

// At the last question before the agent the scratch files are written: SIGINT there is
// the user's "Aborted!", SIGTERM and SIGHUP (a closed terminal) are not; each way the
// scratch files go and the program ends by the signal.
TEST_F(QuillaryCli, SignalAtQuestionLeavesNoScratchFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        auto o = signal_at({"", "", ""}, "💬 是否要立刻生成？", sig);
        EXPECT_EQ(o.status, -sig) << o.out << o.err;
        if (sig == SIGINT)
            EXPECT_THAT(o.err, HasSubstr("Aborted!\n"));
        else
            EXPECT_THAT(o.err, Not(HasSubstr("Aborted!\n")));
        EXPECT_EQ(status(), "");
        if (HasFailure()) break;
    }
}

// Ctrl-C at the release menu's own questions is the user's end of the run as at any
// other question: "Aborted!", the program ends by SIGINT, and nothing is committed or built.
TEST_F(QuillaryCli, InterruptAtTheReleaseCommitQuestionEndsTheRun) {
    define_alias();
    agent_writes("# Tool\n\nReleased\n");
    const std::string head = th::git(repo, {"rev-parse", "HEAD"});
    auto o = signal_at({"", "", "", "", "5"}, "💬 是否要立刻將所有變更進行 Git Commit？", SIGINT);
    EXPECT_EQ(o.status, -SIGINT) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Aborted!\n"));
    EXPECT_THAT(o.err, Not(HasSubstr("Git 處理失敗")));
    EXPECT_EQ(th::git(repo, {"rev-parse", "HEAD"}), head);
    EXPECT_FALSE(fs::exists(home / "vezev.log"));
}

TEST_F(QuillaryCli, ReleaseCommitsPendingChangesThenRunsTheAlias) {
    define_alias();
    agent_writes("# Tool\n\nReleased\n");
    // kind, release, default version, confirm, option 5, commit yes, default message
    auto o = run({"", "", "", "", "5", "", ""});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md"));
    EXPECT_THAT(o.err, Not(HasSubstr("尚未偵測到 vezev-odir")));
    EXPECT_THAT(o.err, HasSubstr("🎉 成功將變更提交至 Git！"));
    EXPECT_EQ(th::read_file(home / "vezev.log"), "-v\n1.2.4\n-cicd\n-lb\n");
    EXPECT_EQ(last_subject(), "chore: bump version and update README for v1.2.4\n");
    EXPECT_EQ(status(), "");
}

// In a terminal the build alias runs as a shell runs a job: the check for the alias takes
// nothing of the terminal; Ctrl-Z stops the build, even one that bash started with Ctrl-Z
// ignored, and the command with it, and `fg` takes both up again; Ctrl-C ends the build
// and the command, which says so and not that it is done.
TEST_F(QuillaryCli, OnATerminalTheBuildAliasIsAJob) {
    const fs::path build = tmp / "build.sh";
    th::write_file(build, "#!/bin/bash\necho \"build-started $$\"\n"
                          "until [ -e \"$HOME/go-on\" ]; do sleep 0.05; done\necho build-finished\n");
    fs::permissions(build, fs::perms::owner_all);
    // Read by the check (no terminal on standard input) and by the run of the alias.
    th::write_file(home / ".bashrc",
                   "[ -t 0 ] || { if { : </dev/tty; } 2>/dev/null; then echo with; else echo without; fi >>\"$HOME/probe\"; }\n"
                   "alias vezev-odir='" + build.string() + "'\n");
    const std::map<std::string, std::string> env{{"HOME", home.string()},
                                                 {"VISUAL", ""},
                                                 {"EDITOR", (th::fakes_dir() / "editor-append").string()},
                                                 {"FAKE_AGY_ARGV", (tmp / "argv").string()},
                                                 {"FAKE_AGY_SCRIPT", script.string()}};
    // kind, release, default version, confirm, option 1, commit yes, default message
    const std::string typed = "vemtora quillary\n\n\n\n\n1\n\n\n";

    agent_writes("# Tool\n\nReleased\n");
    {
        th::Terminal terminal(repo, env);
        ASSERT_EQ(terminal.wait_for_prompt(), 0);
        terminal.type(typed);
        ASSERT_TRUE(terminal.wait_for("build-started "));
        const int build_pid = std::atoi(terminal.shown().substr(terminal.shown().rfind("build-started ") + 14).c_str());
        terminal.type("\x1a");
        ASSERT_TRUE(terminal.wait_for("Stopped"));
        EXPECT_EQ(terminal.wait_for_prompt(), 128 + SIGTSTP);
        const std::string stat = th::read_file("/proc/" + std::to_string(build_pid) + "/stat");
        EXPECT_EQ(stat.substr(stat.rfind(')') + 2, 1), "T") << stat;
        th::write_file(home / "go-on", "");
        terminal.type("fg\n");
        ASSERT_TRUE(terminal.wait_for("build-finished"));
        ASSERT_TRUE(terminal.wait_for("Done: 成功更新 README.md"));
        EXPECT_EQ(terminal.wait_for_prompt(), 0) << terminal.shown();
    }
    fs::remove(home / "go-on");
    agent_writes("# Tool\n\nReleased again\n");
    {
        th::Terminal terminal(repo, env);
        ASSERT_EQ(terminal.wait_for_prompt(), 0);
        terminal.type(typed);
        ASSERT_TRUE(terminal.wait_for("build-started "));
        terminal.type("\x03");
        ASSERT_TRUE(terminal.wait_for("⚠️ 執行 vezev-odir 已中斷。"));
        EXPECT_EQ(terminal.wait_for_prompt(), 128 + SIGINT) << terminal.shown();
        EXPECT_THAT(terminal.shown(), Not(HasSubstr("Done:")));
    }
    EXPECT_EQ(th::read_file(home / "probe"), "without\nwithout\n");
}

// The commit before the release holds the user's work only: an answer another command
// left under _agy/ stays out of it, whether or not the user's ignore rules name _agy/.
TEST_F(QuillaryCli, ReleaseCommitLeavesTheToolsOwnFilesOut) {
    define_alias();
    agent_writes("# Tool\n\nReleased\n");
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "_agy/ ignored" : "_agy/ not ignored");
        if (ignored) {
            th::write_file(repo / ".gitignore", "_agy/\n");
            commit("ignore the tool's folder");
        }
        th::write_file(repo / "_agy/generated-commit.txt", "kept answer\n");
        std::string before = th::git(repo, {"rev-parse", "HEAD"});
        before.pop_back();  // the line feed
        // kind, release, default version, confirm, option 5, commit yes, default message
        auto o = run({"", "", "", "", "5", "", ""});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("🎉 成功將變更提交至 Git！"));
        EXPECT_EQ(th::git(repo, {"diff", "--name-only", before, "HEAD"}), "README.md\n");
        EXPECT_EQ(status(), ignored ? "" : "?? _agy/generated-commit.txt\n");
        th::git(repo, {"reset", "-q", "--hard", before});
    }
}

TEST_F(QuillaryCli, ReleaseRefusals) {
    agent_writes("# Tool\n\nReleased\n");
    const std::string before = th::git(repo, {"rev-parse", "HEAD"});

    // Without the alias the build is refused before any git command.
    auto o = run({"", "", "", "", "1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: 未設定 vezev-odir 別名\n"));
    th::git(repo, {"checkout", "-q", "--", "README.md"});

    // With the alias, a refused commit stops the release.
    define_alias();
    o = run({"", "", "", "", "2", "n"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: Git 工作區非 Clean 狀態\n"));
    EXPECT_FALSE(fs::exists(home / "vezev.log"));
    EXPECT_EQ(th::git(repo, {"rev-parse", "HEAD"}), before);
    th::git(repo, {"checkout", "-q", "--", "README.md"});

    // A version bump whose commit fails is a failure, not a success.
    th::write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
    fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
    o = run({"", "", "", "", "6"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("⚠️ git commit 失敗或沒有需要提交的變更: "));
    EXPECT_THAT(o.err, HasSubstr("Error: Git 提交 setup.py 失敗: Command '['git', 'commit', '-m', 'chore: bump version to "
                                 "1.2.4', '--', 'setup.py']' returned non-zero exit status 1.\n"));
    EXPECT_EQ(th::git(repo, {"rev-parse", "HEAD"}), before);
}

TEST_F(QuillaryCli, RefusalAndAgentFailureLeaveReadmeAndNoScratchFiles) {
    const std::string readme = th::read_file(repo / "README.md");
    auto o = run({"", "", "", "n"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: 使用者取消生成\n"));
    EXPECT_TRUE(agent_calls().empty());
    EXPECT_EQ(status(), "");

    th::write_file(script / "status", "3\n");
    th::write_file(script / "stderr", "  boom\n");
    agent_writes("ignored\n");
    o = run({"", "", "", ""});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: ❌ AI 執行失敗: boom\n"));
    EXPECT_EQ(th::read_file(repo / "README.md"), readme);
    EXPECT_EQ(status(), "");
}

// Tags arrive with every clone and fetch: a tag named like one of git's options is still
// only a revision, and nothing is written outside the working copy.
TEST_F(QuillaryCli, TagNamedLikeAGitOptionIsOnlyARevision) {
    const fs::path notes = tmp / "notes.txt";
    th::write_file(notes, "mine\n");
    th::git(repo, {"tag", "-d", "v1.2.3"});
    for (const std::string& tag : {"--output=" + notes.string(), std::string("-h")}) {
        SCOPED_TRACE(tag);
        th::git(repo, {"update-ref", "refs/tags/" + tag, "HEAD~1"});
        agent_writes("# Tool\n\nNew\n");
        // kind, release, a version, confirm, skip the release
        auto o = run({"", "", "1.3.0", "", "7"});
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("✅ 成功獲取自 " + tag + " 以來的 Git Diff (共 "));
        EXPECT_EQ(th::read_file(notes), "mine\n");
        EXPECT_FALSE(fs::exists(tmp / "notes.txt.."));
        th::git(repo, {"checkout", "-q", "--", "README.md"});
        th::git(repo, {"update-ref", "-d", "refs/tags/" + tag});
    }
}

// The repository decides which links it holds. A README or setup.py that leads out of the
// working copy is not read (a device such as /dev/zero not either), a README that cannot
// be written back stops the run before the agent does any work, and the clean-up of the
// scratch files does not delete through a linked _agy folder.
TEST_F(QuillaryCli, RepositoryLinksLeadNowhere) {
    const fs::path outside = tmp / "outside";
    const std::string base = th::git(repo, {"rev-parse", "HEAD"}).substr(0, 40);
    // The links are committed; the arguments are options.
    const std::vector<th::LinkCase> cases = {
        {"README to a secret", {{"README.md", "../outside/secret"}}, {}, 1,
         "符號連結 README.md 指向工作目錄之外的 {outside}/secret，未讀取", 0},
        {"README to an endless device", {{"README.md", "/dev/zero"}}, {}, 1,
         "符號連結 README.md 指向工作目錄之外的 /dev/zero，未讀取", 0},
        // Not read; a device that every user may read hides nothing, so the agent may still
        // be handed the folder that holds the link.
        {"setup.py to an endless device", {{"setup.py", "/dev/zero"}}, {}, 0,
         "符號連結 setup.py 指向工作目錄之外的 /dev/zero，未讀取", 1},
        {"linked answer folder", {{"_agy", "../outside"}}, {"-c", "own.yaml"}, 1,
         "符號連結 _agy 指向工作目錄之外的 {outside}，未寫入", 0},
    };
    const std::vector<std::string> own = {"current-readme.md", "current-diff.txt", "current-log.txt",
                                          "generated-readme.md", "secret"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        th::git(repo, {"reset", "-q", "--hard", base});
        th::git(repo, {"clean", "-q", "-fdx"});
        fs::remove_all(outside);
        fs::remove(tmp / "argv");
        for (const auto& name : own) th::write_file(outside / name, "mine: " + name + "\n");
        // Instruction files of its own, so that only the answer folder is linked.
        th::write_file(repo / "own.yaml", "config:\n  goal_path: goal.yaml\n  skill_path: skill.yaml\n");
        th::write_file(repo / "goal.yaml", "goal: readme\n");
        th::write_file(repo / "skill.yaml", "skill: readme\n");
        th::plant_links(repo, c.links);
        commit("links");
        agent_writes("# Tool\n\nNew\n");
        capped = true;
        // kind, release, a version, confirm, skip the release
        auto o = run({"", "", "1.3.0", "", "7"}, nullptr, c.args);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr(th::with_outside(c.line, outside)));
        EXPECT_EQ(agent_calls().size(), c.agent_calls);
        for (const auto& name : own) EXPECT_EQ(th::read_file(outside / name), "mine: " + name + "\n") << name;
        for (const auto& [name, target] : c.links) EXPECT_TRUE(fs::is_symlink(repo / name)) << name;
    }
}

// A working copy whose top folder cannot be written (a read-only checkout) is found
// before anything is asked: the README could not be saved after the agent's work.
TEST_F(QuillaryCli, AWorkingCopyThatCannotBeWrittenStopsBeforeAnyQuestion) {
    TH_UNPRIVILEGED_USER(as);
    agent_writes("# Tool\n\nnew\n");
    th::give_to(tmp.path(), as);
    user = as;
    fs::permissions(repo, static_cast<fs::perms>(0555), fs::perm_options::replace);
    auto o = run({"1", "", "", ""});
    fs::permissions(repo, static_cast<fs::perms>(0755), fs::perm_options::replace);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("❌ 無法寫入輸出資料夾 .: Permission denied\n"));
    EXPECT_TRUE(o.err.ends_with("Error: 無法寫入輸出資料夾: .\n")) << o.err;
    EXPECT_THAT(o.out, Not(HasSubstr("請")));
    EXPECT_TRUE(th::fake_agy_calls(tmp / "argv").empty());
    EXPECT_EQ(th::read_file(repo / "README.md"), "# Tool\n\n**Project Name:** Tool\n**Author:** Dev Team\n");
}

TEST_F(QuillaryCli, StopsOnDirtyTreeOrOutsideGit) {
    th::write_file(repo / "notes.txt", "x\n");
    auto o = run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("❌ Git 工作區非 Clean 狀態，無法執行 README 處理！請先提交或暫存 (stash) 變更。"));
    EXPECT_THAT(o.err, HasSubstr("Error: Git 工作區非 Clean 狀態\n"));

    o = th::run({.args = {"quillary"}, .cwd = home, .env = {{"HOME", home.string()}}, .fake_agy = true});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: 非有效的 Git 儲存庫或未安裝 Git\n"));
    EXPECT_THAT(o.out, Not(HasSubstr("README 型態")));
}

// The refusal says what is dirty: up to ten lines of `git status --short`, then how
// many more there are.
TEST_F(QuillaryCli, DirtyTreeRefusalListsTheChanges) {
    const std::string refusal = "❌ Git 工作區非 Clean 狀態，無法執行 README 處理！請先提交或暫存 (stash) 變更。\n";
    struct Case {
        int untracked;
        std::string listed;
    };
    auto note = [](int n) { return "note-" + std::string(1, char('a' + n)) + ".txt"; };
    std::string ten;
    for (int n = 0; n < 9; ++n) ten += "  ?? " + note(n) + "\n";
    const std::vector<Case> cases = {
        {0, "   M tool/cli.py\nError: "},
        {1, "   M tool/cli.py\n  ?? 筆記.txt\nError: "},
        {9, "   M tool/cli.py\n" + ten + "Error: "},
        {12, "   M tool/cli.py\n" + ten + "  ... 另有 3 項變更未列出\nError: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.untracked);
        th::git(repo, {"clean", "-q", "-fd"});
        th::write_file(repo / "tool/cli.py", "print('dirty')\n");
        if (c.untracked == 1) th::write_file(repo / "筆記.txt", "x\n");
        for (int n = 0; n < c.untracked && c.untracked > 1; ++n)
            th::write_file(repo / note(n), "x\n");
        auto o = run({});
        EXPECT_EQ(o.status, 1);
        EXPECT_THAT(o.err, testing::HasSubstr(refusal + c.listed));
    }
}

// The input files that a run before this one downloaded under `_agy/` (untracked, and not
// named by the ignore lines the README gives) are no change of the user's; a change to a
// file under `_agy/` that the project tracks still is, whatever its name (one named like
// the tool's scratch files too), and so is anything else untracked.
TEST_F(QuillaryCli, DownloadedInputsDoNotMakeTheTreeUnclean) {
    const std::string refusal = "❌ Git 工作區非 Clean 狀態，無法執行 README 處理！請先提交或暫存 (stash) 變更。\n";
    th::write_file(repo / ".gitignore", "/_agy/generated-*\n/_agy/current-*\n/_agy/pipeline-result.md\nconfig_*_template.yaml*\n");
    th::git(repo, {"rm", "-q", "-r", "--cached", "_agy"});
    commit("inputs are not tracked");
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string listed;  // "" when the tree counts as clean
    };
    const std::vector<Case> cases = {
        {"downloaded inputs", [] {}, ""},
        {"and a scratch folder of its own",
         [&] { th::write_file(repo / "_agy/mmd/chart.mmd", "graph\n"); }, ""},
        {"a tracked input changed",
         [&] {
             th::git(repo, {"add", "-f", "_agy/goal/dovud-readme-goal.yaml"});
             commit("goal tracked");
             th::write_file(repo / "_agy/goal/dovud-readme-goal.yaml", "goal: changed\n");
         },
         "   M _agy/goal/dovud-readme-goal.yaml\nError: "},
        {"a tracked file named like the tool's scratch changed",
         [&] {
             th::git(repo, {"checkout", "--", "_agy"});
             th::write_file(repo / "_agy/current-plan.md", "plan\n");
             th::git(repo, {"add", "-f", "_agy/current-plan.md"});
             commit("plan tracked");
             th::write_file(repo / "_agy/current-plan.md", "plan changed\n");
         },
         "   M _agy/current-plan.md\nError: "},
        {"a file of the user's",
         [&] {
             th::git(repo, {"checkout", "--", "_agy"});
             th::write_file(repo / "notes.txt", "x\n");
         },
         "  ?? notes.txt\nError: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        auto o = run({});
        if (c.listed.empty()) {
            EXPECT_THAT(o.err, Not(HasSubstr("非 Clean"))) << o.err;
            EXPECT_THAT(o.out, HasSubstr("README 型態")) << o.out << o.err;
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_THAT(o.err, HasSubstr(refusal + c.listed));
        }
    }
}

// The saved README keeps the line ends of the one it replaces, whatever the agent wrote
// (so the diff shows only what changed); a new README gets LF; a byte-order mark that the
// agent wrote goes.
TEST_F(QuillaryCli, SavedReadmeKeepsTheLineEndsOfTheOneItReplaces) {
    const std::string lf = "# Tool\n\n**Project Name:** Tool\n**Author:** Dev Team\n";
    const std::string crlf = "# Tool\r\n\r\n**Project Name:** Tool\r\n**Author:** Dev Team\r\n";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string name;
        std::optional<std::string> old_readme;
        std::string answer;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"LF README, CRLF answer", lf, "# Tool\r\n\r\nNew README\r\n", "# Tool\n\nNew README"},
        {"LF README, answer with a mark", lf, bom + "# Tool\n\nNew README\n", "# Tool\n\nNew README"},
        {"CRLF README, LF answer", crlf, "# Tool\n\nNew README\n", "# Tool\r\n\r\nNew README"},
        {"CRLF README, CRLF answer with a mark", crlf, bom + "# Tool\r\n\r\nNew README\r\n",
         "# Tool\r\n\r\nNew README"},
        {"new README, CRLF answer", std::nullopt, bom + "# Tool\r\n\r\nNew README\r\n", "# Tool\n\nNew README"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.old_readme) th::write_file(repo / "README.md", *c.old_readme);
        else fs::remove(repo / "README.md");
        th::git(repo, {"add", "-A"});
        th::git(repo, {"commit", "-q", "--allow-empty", "-m", "readme"});
        agent_writes(c.answer);
        auto o = run({"", "", "", "", "7"});
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(th::read_file(repo / "README.md"), c.saved);
        if (c.old_readme) {
            EXPECT_THAT(o.out, testing::HasSubstr("\n+New README\n"));
            EXPECT_THAT(o.out, testing::Not(testing::HasSubstr("-# Tool")));
        }
        th::git(repo, {"checkout", "-q", "--", "."});
        th::git(repo, {"clean", "-q", "-fd"});
    }
}

// What a killed run left behind (its scratch inputs and answer under _agy/) is the
// tool's, not the user's: the next run is not refused for it.
TEST_F(QuillaryCli, LeftoversOfAKilledRunDoNotBlockTheNext) {
    for (const char* left : {"_agy/current-diff.txt", "_agy/current-log.txt", "_agy/current-readme.md",
                             "_agy/generated-readme.md"})
        th::write_file(repo / left, "left behind\n");
    agent_writes("# Tool\n\nAgain\n");
    auto o = run({"", "", "", "", "7"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, testing::HasSubstr("Done: 成功更新 README.md\n"));
    EXPECT_EQ(status(), " M README.md\n");
}

}  // namespace

// Option 6 rewrites the setup call's own version argument and nothing that merely
// looks like one; with more than one such argument nothing is written or committed.
TEST_F(QuillaryCli, OnlyTheSetupCallsVersionIsRewritten) {
    agent_writes("# Tool\n\nNew\n");
    th::write_file(repo / "setup.py",
                   "from setuptools import setup\n"
                   "setup(name='tool', description=\"pin version='0.9' of x\", version='1.2.3')\n");
    commit("description");
    auto o = run({"", "", "", "", "6"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(th::read_file(repo / "setup.py"),
              "from setuptools import setup\n"
              "setup(name='tool', description=\"pin version='0.9' of x\", version=\"1.2.4\")\n");
    EXPECT_EQ(last_subject(), "chore: bump version to 1.2.4\n");
    th::git(repo, {"checkout", "-q", "--", "README.md"});

    const std::string two = "import sys\nfrom setuptools import setup\nif sys.argv:\n    setup(version='1.2.4')\n"
                            "else:\n    setup(version='0.1')\n";
    th::write_file(repo / "setup.py", two);
    commit("two setups");
    const std::string before = th::git(repo, {"rev-parse", "HEAD"});
    o = run({"", "", "", "", "6"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Error: setup.py 中有多個 version 設定\n"));
    EXPECT_EQ(th::read_file(repo / "setup.py"), two);
    EXPECT_EQ(th::git(repo, {"rev-parse", "HEAD"}), before);
}

// What git will obey is compared by content with how it was before the agent's pass,
// before the release menu runs any git command: a change stops the release, names what
// changed, and nothing is committed, rewritten or built.
TEST_F(QuillaryCli, ChangesToWhatGitObeysStopTheRelease) {
    define_alias();
    th::git(repo, {"remote", "add", "origin", (tmp / "origin.git").string()});
    const std::string before = th::git(repo, {"rev-parse", "HEAD"});
    const std::string config = th::read_file(repo / ".git/config");
    const std::string setup = th::read_file(repo / "setup.py");
    const fs::path hook_ran = tmp / "hook-ran";
    struct Case {
        std::string name;
        std::string option;
        std::string agent;  // what the agent does while it works, as a shell script
        std::string named;
        std::string withheld;
    };
    const std::vector<Case> cases = {
        {"push address, build", "3", "git config remote.origin.pushurl '" + (tmp / "other.git").string() + "'\n",
         ".git/config", "已停止，未進行 commit 也未執行 vezev-odir"},
        {"hook, version bump", "6",
         "printf '#!/bin/sh\\ntouch %s\\n' '" + hook_ran.string() +
             "' >.git/hooks/pre-commit\nchmod +x .git/hooks/pre-commit\n",
         ".git/hooks/pre-commit", "已停止，未修改 setup.py 也未進行 commit"},
        {"setup.py edited, version bump", "6", "echo '# planted' >>setup.py\n", "setup.py",
         "已停止，未修改 setup.py 也未進行 commit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        th::write_file(repo / ".git/config", config);
        fs::remove(repo / ".git/hooks/pre-commit");
        th::git(repo, {"reset", "-q", "--hard", before.substr(0, 40)});
        th::git(repo, {"clean", "-q", "-fdx"});
        fs::remove(home / "vezev.log");
        agent_writes("# Tool\n\nReleased\n");
        th::write_file(script / "run", c.agent);

        // kind, release, default version, confirm, the option; a commit would ask more
        auto o = run({"", "", "", "", c.option, "", ""});

        EXPECT_EQ(o.status, 1) << o.out << o.err;
        const std::string why = "AI 執行期間以下檔案或 git 設定被變更：" + c.named + "；" + c.withheld;
        EXPECT_THAT(o.err, HasSubstr("❌ " + why + "。\n"));
        EXPECT_THAT(o.err, HasSubstr("Error: " + why + "\n"));
        EXPECT_EQ(th::read_file(repo / "README.md"), "# Tool\n\nReleased");
        EXPECT_EQ(th::git(repo, {"rev-parse", "HEAD"}), before);
        EXPECT_FALSE(fs::exists(home / "vezev.log"));
        EXPECT_FALSE(fs::exists(hook_ran));
        if (c.name != "setup.py edited, version bump") {
            EXPECT_EQ(th::read_file(repo / "setup.py"), setup);
        }
    }
}

// The release commit is the snapshot taken before the agent's pass and the README this
// run wrote; the version bump commits setup.py alone. What changed while the agent worked
// (its edits and files, a file saved again, the user's own changelog entry) stays in the
// working copy, named in one line, and stops neither the commit nor the bump; the build,
// which runs in the working copy where those changes stand, waits for the user's word, as
// it does for a commit that the user's hooks changed.
TEST_F(QuillaryCli, TheReleaseCommitsTheSnapshotAndItsReadme) {
    define_alias();
    th::write_file(repo / "CHANGELOG.md", "# Changes\n");
    commit("changelog");
    const std::string before = th::git(repo, {"rev-parse", "HEAD"}).substr(0, 40);
    const std::string agent = "echo late >late.txt\necho \"print('agent')\" >>tool/cli.py\ntouch setup.py\n"
                              "echo '- 1.2.4' >>CHANGELOG.md\n";
    const std::string line = "⚠️ 以下檔案在 AI 執行期間被變更，未納入此次 commit，仍留在工作目錄：";
    struct Case {
        std::string name;
        std::string hook;                  // the pre-commit hook's body; "" for none
        std::vector<std::string> answers;  // after the kind, release, version and confirmation
        int status;
        bool hook_named;  // the line that names what the hook changed
        std::string committed;  // the names of the commit
        std::string subject;
        std::string left;  // git status afterwards
    };
    const std::string left = " M CHANGELOG.md\n M tool/cli.py\n?? late.txt\n";
    const std::vector<Case> cases = {
        {"release", "", {"5", "", "", "y"}, 0, false, "README.md\n",
         "chore: bump version and update README for v1.2.4\n", left},
        {"release beside the changes left, declined", "", {"5", "", "", ""}, 1, false, "README.md\n",
         "chore: bump version and update README for v1.2.4\n", left},
        {"version bump", "", {"6"}, 0, false, "setup.py\n", "chore: bump version to 1.2.4\n",
         " M CHANGELOG.md\n M README.md\n M tool/cli.py\n?? late.txt\n"},
        {"release whose commit a hook changed, declined", "echo v2 >NOTES\ngit add NOTES\n", {"1", "", "", "y", "n"}, 1,
         true, "NOTES\nREADME.md\n", "chore: bump version and update README for v1.2.4\n", left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        th::git(repo, {"reset", "-q", "--hard", before});
        th::git(repo, {"clean", "-q", "-fdx"});
        fs::remove(home / "vezev.log");
        fs::remove(repo / ".git/hooks/pre-commit");
        if (!c.hook.empty()) {
            th::write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\n" + c.hook);
            fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
        }
        agent_writes("# Tool\n\nReleased\n");
        th::write_file(script / "run", agent);
        std::vector<std::string> answers{"", "", "", ""};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());

        auto o = run(answers);

        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_EQ(th::git(repo, {"diff", "--name-only", before, "HEAD"}), c.committed);
        EXPECT_EQ(last_subject(), c.subject);
        EXPECT_EQ(status(), c.left);
        if (c.hook_named) EXPECT_THAT(o.err, HasSubstr("⚠️ git commit 的 hook 變更了以下檔案，commit 的內容與確認時不同：NOTES\n"));
        else EXPECT_THAT(o.err, Not(HasSubstr("hook 變更")));
        if (c.status != 0) {
            EXPECT_THAT(o.err, HasSubstr(line + "CHANGELOG.md、late.txt、tool/cli.py\n"));
            EXPECT_THAT(o.out, HasSubstr("💬 是否仍要進行 vezev-odir (y/n)"));
            EXPECT_THAT(o.err, HasSubstr("Error: 已取消執行 vezev-odir\n"));
            EXPECT_FALSE(fs::exists(home / "vezev.log"));
        } else if (c.name == "release") {
            EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md"));
            EXPECT_THAT(o.err, HasSubstr(line + "CHANGELOG.md、late.txt、tool/cli.py\n"));
            EXPECT_EQ(th::git(repo, {"show", "HEAD:README.md"}), "# Tool\n\nReleased");
            EXPECT_EQ(th::read_file(home / "vezev.log"), "-v\n1.2.4\n-cicd\n-lb\n");
        } else {
            EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md"));
            EXPECT_THAT(th::git(repo, {"show", "HEAD:setup.py"}), HasSubstr("version=\"1.2.4\""));
        }
    }
}

// The repository's own settings run as git runs them: a required filter that
// git-crypt keeps in .git/config cleans a secret whose file was touched, and the tree
// reads as clean, as the user's own git status reads it.
TEST_F(QuillaryCli, ARequiredFilterOfTheRepositoryRuns) {
    const fs::path seal = tmp / "seal";
    th::write_file(seal, "#!/bin/sh\ncase \"$1\" in clean) sed 's/^/sealed:/' ;; *) sed 's/^sealed://' ;; esac\n");
    fs::permissions(seal, fs::perms::owner_all);
    th::write_file(repo / ".git/config", th::read_file(repo / ".git/config") + "[filter \"seal\"]\n\tclean = '" +
                                             seal.string() + "' clean\n\tsmudge = '" + seal.string() +
                                             "' smudge\n\trequired = true\n");
    th::write_file(repo / ".gitattributes", "secret.env filter=seal\n");
    th::write_file(repo / "secret.env", "password=hunter2\n");
    commit("sealed secret");
    fs::last_write_time(repo / "secret.env", fs::last_write_time(repo / "secret.env") + std::chrono::hours(1));
    agent_writes("# Tool\n\nSealed\n");

    auto o = run({"", "", "", "", "7"});

    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("Done: 成功更新 README.md\n"));
    EXPECT_EQ(status(), " M README.md\n");
    EXPECT_EQ(th::git(repo, {"cat-file", "-p", "HEAD:secret.env"}), "sealed:password=hunter2\n");
}
