// The agent launcher end to end: the built binary starts the fake agent, which records
// the argument vector it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Args = std::vector<std::string>;

class LaunchetCli : public ::testing::Test {
  protected:
    th::TempDir tmp;
    fs::path work = tmp / "work";
    fs::path script = tmp / "agy";

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(script);
    }

    th::Outcome run(const Args& args, std::map<std::string, std::optional<std::string>> env = {}) {
        Args full{"start"};
        full.insert(full.end(), args.begin(), args.end());
        env["FAKE_AGY_ARGV"] = (tmp / "argv").string();
        env["FAKE_AGY_SCRIPT"] = script.string();
        return th::run({.args = full, .cwd = work, .env = env, .fake_agy = true});
    }
    std::vector<Args> calls() { return th::fake_agy_calls(tmp / "argv"); }
};

TEST_F(LaunchetCli, StartsAgentWithCommandSetAndWorkspace) {
    th::write_file(work / "_agy/skill/agy-commands.yaml",
                   "name: tools\nglobal_rules: Always answer in Chinese.\ncommands:\n"
                   "  - cmd: /review\n    name: review\n    description: Review code\n    prompt: Review it.\n");
    auto o = run({});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("✅ 正在為您配置 [Linux/macOS] 環境並啟動 Agy TUI...\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ 權限設定 (skip_permissions): True\n"));
    EXPECT_TRUE(fs::exists(work / ".agents/AGENTS.md"));
    EXPECT_TRUE(fs::exists(work / ".agents/skills/agy-commands/SKILL.md"));

    auto argv = calls();
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0], (Args{"agy", "--add-dir", "./_agy/goal", "--add-dir", "./_agy/skill", "--add-dir", "./",
                             "--sandbox", "--dangerously-skip-permissions", "--prompt-interactive",
                             "/goal 載入 @[" + (work / "_agy/skill/agy-commands.yaml").generic_string() +
                                 "] 並強制中文回覆。確認已讀取該設定且更新 @.agents 設定。"}));
}

// The command set is named in the agent's first prompt as its path stands, brackets and
// all; a path the prompt cannot hold keeps the agent from starting and is named.
TEST_F(LaunchetCli, TheCommandSetsPathStandsInThePromptOrStopsTheStart) {
    for (const std::string folder : {"Projects [2024]", "work`x"}) {
        SCOPED_TRACE(folder);
        const fs::path here = tmp / folder;
        th::write_file(here / "_agy/skill/agy-commands.yaml", "name: tools\ncommands: []\n");
        fs::remove(tmp / "argv");
        const std::string commands = (here / "_agy/skill/agy-commands.yaml").generic_string();
        auto o = th::run({.args = {"start"},
                          .cwd = here,
                          .env = {{"FAKE_AGY_ARGV", (tmp / "argv").string()}, {"FAKE_AGY_SCRIPT", script.string()}},
                          .fake_agy = true});
        if (folder.find('`') == std::string::npos) {
            ASSERT_EQ(o.status, 0) << o.out << o.err;
            ASSERT_EQ(calls().size(), 1u);
            EXPECT_EQ(calls()[0].back(), "/goal 載入 @[" + commands + "] 並強制中文回覆。確認已讀取該設定且更新 @.agents 設定。");
            continue;
        }
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("❌ 路徑含有控制字元、換行、反引號或 AI 提示所用的括號，無法安全地寫進 AI 提示，未執行 AI：「" +
                                     commands + "」\n"));
        EXPECT_TRUE(calls().empty());
    }
}

TEST_F(LaunchetCli, WithoutCommandSetModelAndNoSkip) {
    auto o = run({"--no-skip-permissions", "-m", " GEMINI 3.1 PRO (HIGH) "}, {{"DOVUD_DEBUG", "1"}});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Debug mode is ON.\n"));
    EXPECT_THAT(o.err, HasSubstr("⚠️ 警告：找不到 agy-commands.yaml 檔案，將不使用 init_prompt 啟動 Agy。\n"));
    EXPECT_THAT(o.err, HasSubstr("✅ 已手動指定 AI 模型：Gemini 3.1 Pro (High)\n"));
    EXPECT_THAT(o.err, HasSubstr("', '--add-dir', './_agy/goal', '--add-dir', './_agy/skill', '--add-dir', './', "
                                 "'--sandbox', '--model', 'Gemini 3.1 Pro (High)']\n"));
    EXPECT_THAT(o.err, HasSubstr("base_cmd: ['" + (th::fakes_dir() / "agy").string() + "', "));
    EXPECT_THAT(o.err, HasSubstr("✅ 權限設定 (skip_permissions): False\n"));
    EXPECT_FALSE(fs::exists(work / ".agents"));
    EXPECT_TRUE(fs::is_directory(work / "_agy/skill"));

    auto argv = calls();
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0], (Args{"agy", "--add-dir", "./_agy/goal", "--add-dir", "./_agy/skill", "--add-dir", "./",
                             "--sandbox", "--model", "Gemini 3.1 Pro (High)"}));
}

TEST_F(LaunchetCli, EmptyModelAddsNothing) {
    auto o = run({"-m", ""});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, Not(HasSubstr("已手動指定 AI 模型")));
    auto argv = calls();
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0].back(), "--dangerously-skip-permissions");
}

// How the session ended is the agent's own affair: its exit status is not looked at. The
// terminal's interrupt keys that ended it end the command the same way, so that a loop
// around it stops; a crash (another signal) is said, and fails the command.
TEST_F(LaunchetCli, HowTheAgentEndedEndsTheCommand) {
    struct Case {
        const char* end;     // how the agent ends: its exit status, or the signal it ends by
        int command_status;  // minus a signal: the command ends by it
        const char* said;    // the failure said, if any
    };
    for (const Case& c : {Case{"exit 3", 0, ""}, Case{"exit 130", 0, ""}, Case{"INT", -SIGINT, ""},
                          Case{"QUIT", -SIGQUIT, ""}, Case{"KILL", 1, "died with signal 9."},
                          Case{"SEGV", 1, "died with signal 11."}}) {
        SCOPED_TRACE(c.end);
        // bash ignores SIGQUIT: the agent's process becomes `kill`, which ends itself.
        th::write_file(script / "tui", std::string(c.end).starts_with("exit")
                                           ? std::string(c.end) + "\n"
                                           : std::string("ulimit -c 0\nexec env kill -s ") + c.end + " $$\n");
        auto o = run({});
        EXPECT_EQ(o.status, c.command_status) << o.err;
        if (*c.said)
            EXPECT_THAT(o.err, HasSubstr(std::string("❌ Agy TUI 異常結束: Command '['agy']' ") + c.said + "\n"));
        else
            EXPECT_THAT(o.err, Not(HasSubstr("異常結束")));
    }
}

// The agent runs as it would when started by hand: what it left running when it ended by
// itself stays (a development server the user started from it), even in a session of its
// own; a killed program still takes the agent down.
TEST_F(LaunchetCli, WhatTheAgentLeftRunningStaysAndAKilledProgramTakesTheAgentDown) {
    for (const char* spawn : {"child", "detached"}) {
        SCOPED_TRACE(spawn);
        th::write_file(script / "spawn", spawn);
        auto o = run({});
        const int left = th::wait_for_pid(script / "spawned");
        const bool running = th::process_exists(left);
        if (running) ::kill(left, SIGKILL);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(running) << "what the agent left running ended with the session";
        fs::remove(script / "spawned");
        fs::remove(script / "spawn");
    }
    th::write_file(script / "hang", "stubborn");
    int agent = -1;
    auto o = th::run({.args = {"start"}, .cwd = work,
                      .env = {{"FAKE_AGY_ARGV", (tmp / "argv").string()}, {"FAKE_AGY_SCRIPT", script.string()}},
                      .fake_agy = true, .while_running = [&](int pid, const auto&) {
                          agent = th::wait_for_pid(script / "pid");
                          ::kill(pid, SIGKILL);
                      }});
    EXPECT_EQ(o.status, -SIGKILL);
    ASSERT_GT(agent, 0);
    EXPECT_TRUE(th::wait_until([&] { return !th::process_exists(agent); }));
}

// An agent that crashed leaves its last line unfinished: the failure is said on a line of
// its own.
TEST_F(LaunchetCli, AgentEndedBySignalIsReportedOnALineOfItsOwn) {
    th::write_file(script / "tui", "printf 'last words' >&2; kill -SEGV $$\n");
    auto o = run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("last words\n❌ Agy TUI 異常結束: Command '['agy']' died with signal 11.\n"));
}

// An agent that changed the terminal's modes leaves them to the command, which puts them
// back however the agent ended: killed (SIGKILL, which nothing can catch), by Ctrl-C, or
// by itself without putting them back.
TEST_F(LaunchetCli, TerminalModesComeBackHoweverTheAgentEnded) {
    struct Case {
        const char* modes;
        const char* end;
        const char* keys;
        int status;  // at the prompt after the command
    };
    for (const Case& c : {Case{"raw -echo", "kill -KILL $$", "", 1}, Case{"-echo -icanon", "read -r line", "\x03", 128 + SIGINT},
                          Case{"-echo -icanon", "exit 0", "", 0}}) {
        SCOPED_TRACE(c.modes);
        th::write_file(script / "tui", std::string("stty ") + c.modes + "\necho tui-ready\n" + c.end + "\n");
        th::Terminal terminal(work, {{"FAKE_AGY_SCRIPT", script.string()}});
        ASSERT_EQ(terminal.wait_for_prompt(), 0);
        const termios before = terminal.modes();
        ASSERT_TRUE(before.c_lflag & ECHO);
        terminal.type("vemtora start\n");
        ASSERT_TRUE(terminal.wait_for("tui-ready"));
        terminal.type(c.keys);
        EXPECT_EQ(terminal.wait_for_prompt(), c.status);
        const termios after = terminal.modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

// On a terminal the agent is the foreground job: the terminal's signals reach it once, from
// the terminal (one that handles Ctrl-\ (SIGQUIT) itself goes on working, and the session ends
// well), and an agent that suspends itself suspends the command, so that the shell gets
// the terminal back, and `fg` takes both up again.
TEST_F(LaunchetCli, OnATerminalTheAgentIsTheForegroundJob) {
    th::write_file(script / "tui", R"(trap 'echo quit >>"$script/quits"' QUIT
echo tui-ready
until read -r line; do [ $? -gt 128 ] || break; done
echo "tui-read:$line"
kill -TSTP $$
echo tui-resumed
)");
    th::Terminal terminal(work, {{"FAKE_AGY_SCRIPT", script.string()}});
    ASSERT_EQ(terminal.wait_for_prompt(), 0);
    terminal.type("vemtora start\n");
    ASSERT_TRUE(terminal.wait_for("tui-ready"));
    terminal.type("\x1c");
    ASSERT_TRUE(th::wait_until([&] { return th::read_file(script / "quits") == "quit\n"; }));
    terminal.type("bye\n");
    ASSERT_TRUE(terminal.wait_for("tui-read:bye"));
    ASSERT_TRUE(terminal.wait_for("Stopped"));
    EXPECT_EQ(terminal.wait_for_prompt(), 128 + SIGTSTP);
    terminal.type("fg\n");
    ASSERT_TRUE(terminal.wait_for("tui-resumed"));
    EXPECT_EQ(terminal.wait_for_prompt(), 0) << terminal.shown();
    EXPECT_EQ(th::read_file(script / "quits"), "quit\n");
}

// Rules written by hand in .agents/AGENTS.md are kept; the file the command set
// produced is brought up to date.
TEST_F(LaunchetCli, HandWrittenAgentsRulesAreKept) {
    auto command_set = [&](const std::string& name) {
        th::write_file(work / "_agy/skill/agy-commands.yaml",
                       "name: " + name + "\ncommands:\n  - cmd: /review\n    name: review\n    prompt: Review it.\n");
    };
    command_set("first");
    th::write_file(work / ".agents/AGENTS.md", "# Our team's rules\nNever push on Fridays.\n");
    auto o = run({});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("⚠️ .agents/AGENTS.md 不是由 agy-commands 產生的檔案，已保留原內容，未更新。\n"));
    EXPECT_EQ(th::read_file(work / ".agents/AGENTS.md"), "# Our team's rules\nNever push on Fridays.\n");
    EXPECT_TRUE(fs::exists(work / ".agents/skills/agy-commands/SKILL.md"));

    fs::remove(work / ".agents/AGENTS.md");
    o = run({});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(th::read_file(work / ".agents/AGENTS.md").starts_with("# Workspace Rules: first\n"));
    command_set("second");
    o = run({});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, Not(HasSubstr("已保留原內容")));
    EXPECT_TRUE(th::read_file(work / ".agents/AGENTS.md").starts_with("# Workspace Rules: second\n"));
}

// The agent is handed the working copy and the instruction folders: a link in them, tracked
// or not, that leads out to a file only its owner may read keeps the agent from starting.
TEST_F(LaunchetCli, PrivateLinkOutOfTheWorkingCopyKeepsTheAgentFromStarting) {
    th::init_repo(work);
    th::write_file(tmp / "secret", "key\n");
    fs::permissions(tmp / "secret", fs::perms::owner_read | fs::perms::owner_write);
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked);
        th::plant_links(work, {{"_agy/skill/notes", "../../../secret"}});
        if (tracked) th::git(work, {"add", "_agy"});
        else th::git(work, {"rm", "-q", "--cached", "_agy/skill/notes"});
        auto o = run({});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("未執行 AI：_agy/skill/notes → " + fs::canonical(tmp / "secret").string() +
                                     "（權限 0600，其他使用者不能讀取）\n"));
        EXPECT_TRUE(calls().empty());
    }
}

TEST_F(LaunchetCli, MissingAgentCreatesNothing) {
    const th::ProgramsOnly programs;
    auto o = th::run({.args = {"start"}, .cwd = work, .env = {{"PATH", programs.path()}}});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "❌ 錯誤：找不到 agy CLI，請先執行 npm install -g @google/antigravity-cli\n");
    EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
