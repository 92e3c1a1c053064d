// Agent calls end to end, with krestel as the command: a signal while the agent or the
// editor works ends it, with whatever it started, and every clean-up runs; what the agent
// leaves running ends with its pass, and all of it with a killed run; a second run in the
// same working copy never takes the first one's answer, and a flood of agent output stays
// bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AgentRunCli : public ::testing::Test, public th::AgentWorkspace {
  protected:
    int agent_pid = -1;
    int spawned_pid = -1;  // what the agent left running in the background
    int editor_pid = -1;

    void SetUp() override {
        th::write_file(work / "_agy/goal/krestel-automation.yaml", "goal: bash\n");
        th::write_file(work / "_agy/skill/krestel-expert.yaml", "skill: bash\n");
        th::write_file(work / "template/krestel_template.sh", "#!/bin/bash\n");
    }
    void TearDown() override { end_agent(); }

    // A process left behind by a failed expectation must not outlive the test.
    void end_agent() {
        for (int pid : {agent_pid, spawned_pid, editor_pid})
            if (th::process_exists(pid)) ::kill(pid, SIGKILL);
    }
    // Enter at the script menu (generate mode), the requirement from the test editor.
    th::Outcome krestel() { return run_input({"krestel"}, "\n", "每天備份 home\n"); }
    // Every run sends `sig` to vemtora once the agent is at work.
    void signal_when_agent_works(int sig) {
        while_running = [this, sig](int pid, const std::function<std::string()>&) {
            agent_pid = th::wait_for_pid(agent_pid_file());
            ::kill(pid, sig);
        };
    }
    // Whether another run could take the working copy's answer folder now.
    bool answer_folder_free() {
        const int fd = ::open((work / "_agy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return true;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    std::vector<std::string> agy_entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work / "_agy")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct InterruptCase {
    int signal;
    bool stubborn;      // the agent ignores the signal: SIGKILL ends it
    std::string spawn;  // what the agent starts in the background ("child", "detached"), if anything
};

TEST_F(AgentRunCli, SignalWhileAgentWorksEndsItAndCleansUp) {
    for (const auto& c : {InterruptCase{SIGINT, false, ""}, InterruptCase{SIGTERM, true, "child"},
                          InterruptCase{SIGHUP, false, "detached"}, InterruptCase{SIGINT, true, "detached"},
                          InterruptCase{SIGQUIT, false, "holding"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.stubborn ? ", stubborn agent" : "") + " " + c.spawn);
        fs::remove(agent_pid_file());
        fs::remove(script / "spawned");
        fs::remove(script / "spawn");
        agent_writes("#!/bin/bash\n# Script Name: half.sh\n");
        agent_hangs(c.stubborn);
        if (!c.spawn.empty()) agent("spawn", c.spawn);
        signal_when_agent_works(c.signal);
        auto o = krestel();
        EXPECT_EQ(o.status, -c.signal) << o.out << o.err;
        EXPECT_GT(agent_pid, 0);
        EXPECT_FALSE(th::process_exists(agent_pid)) << "the agent outlived vemtora";
        if (!c.spawn.empty()) {
            spawned_pid = th::wait_for_pid(script / "spawned");
            EXPECT_FALSE(th::process_exists(spawned_pid)) << "what the agent started outlived vemtora";
        }
        // The interrupt is said first, on a line of its own (the terminal shows ^C where
        // the cursor stood), before the lines about what was kept.
        const auto said = o.err.find("\n\n⚠️ 執行已中斷，已停止 agy。\n");
        EXPECT_NE(said, std::string::npos) << o.err;
        EXPECT_LT(said, o.err.find("已保留於")) << o.err;
        // What the agent wrote stays where it is, and one line says where; nothing is
        // saved or reported as done.
        EXPECT_EQ(agy_entries(), (std::vector<std::string>{"generated-bash.sh", "goal", "skill"}));
        EXPECT_EQ(th::read_file(work / "_agy/generated-bash.sh"), "#!/bin/bash\n# Script Name: half.sh\n");
        EXPECT_THAT(o.err, testing::HasSubstr("⚠️ AI 產出的內容已保留於：" + abs("_agy/generated-bash.sh") + "\n"));
        EXPECT_FALSE(fs::exists(work / "gen-bash/half.sh"));
        EXPECT_THAT(o.out, Not(HasSubstr("Done:")));
        EXPECT_THAT(o.err, Not(HasSubstr("Error:")));
        end_agent();
        if (HasFailure()) break;
    }
}

// The agent is done when it has ended, and so is what it left running: a job in the
// background, one in a session of its own, and one holding the agent's output streams are
// ended with the pass, and none of them holds the run, which saves the answer.
TEST_F(AgentRunCli, WhatTheAgentLeftRunningEndsWithItsPass) {
    for (const std::string spawn : {"child", "detached", "holding"}) {
        SCOPED_TRACE(spawn);
        fs::remove(script / "spawned");
        fs::remove_all(work / "gen-bash");
        agent_writes("#!/bin/bash\n# Script Name: quick.sh\necho quick\n");
        agent("spawn", spawn);
        auto o = krestel();
        spawned_pid = th::wait_for_pid(script / "spawned");
        const bool left_running = th::process_exists(spawned_pid);
        end_agent();
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr("✅ Done: 成功產出: quick.sh\n"));
        EXPECT_EQ(th::read_file(work / "gen-bash/quick.sh"), "#!/bin/bash\n# Script Name: quick.sh\necho quick");
        EXPECT_FALSE(left_running) << "what the agent left running outlived its pass";
    }
}

// The editor itself gets the signal, not only the shell that starts it, and is gone
// when vemtora has ended; one that ignores the signal is killed. (Ctrl-C is the editor's
// own: see OnATerminalTheEditorIsTheForegroundJob.)
TEST_F(AgentRunCli, SignalWhileEditorIsOpenEndsTheEditor) {
    for (const auto& c : {InterruptCase{SIGTERM, false, ""}, InterruptCase{SIGHUP, true, ""}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.stubborn ? ", stubborn editor" : ""));
        const fs::path pid_file = tmp / "editor-pid";
        fs::remove(pid_file);
        while_running = [&](int pid, const std::function<std::string()>&) {
            editor_pid = th::wait_for_pid(pid_file);
            ::kill(pid, c.signal);
        };
        std::map<std::string, std::optional<std::string>> env{{"EDITOR_PID", pid_file.string()}};
        if (c.stubborn) env["EDITOR_STUBBORN"] = "1";
        auto o = run_input({"krestel"}, "\n", "每天備份 home\n", env);
        EXPECT_EQ(o.status, -c.signal) << o.out << o.err;
        EXPECT_GT(editor_pid, 0);
        EXPECT_FALSE(th::process_exists(editor_pid)) << "the editor outlived vemtora";
        EXPECT_TRUE(calls().empty());
        end_agent();
        if (HasFailure()) break;
    }
}

// The editor runs as the terminal's foreground job, as a shell runs it: an editor that keeps
// Ctrl-C as a key of its own (nvi, ed) gets it and goes on, and what is typed after it
// reaches the agent.
TEST_F(AgentRunCli, OnATerminalTheEditorIsTheForegroundJob) {
    const fs::path editor = tmp / "editor";
    th::write_file(editor, R"(#!/bin/bash
for file; do :; done
trap 'echo editor-kept-ctrl-c' INT
echo editor-ready
until read -r line; do [ $? -gt 128 ] || break; done
printf '%s\n' "$line" >> "$file"
)");
    fs::permissions(editor, fs::perms::owner_all);
    agent_writes("#!/bin/bash\n# Script Name: typed.sh\necho typed\n");
    th::Terminal terminal(work, {{"EDITOR", editor.string()},
                                 {"VISUAL", ""},
                                 {"FAKE_AGY_ARGV", (tmp / "argv").string()},
                                 {"FAKE_AGY_SCRIPT", script.string()}});
    ASSERT_EQ(terminal.wait_for_prompt(), 0);
    terminal.type("vemtora krestel\n\n");  // Enter: a new script, not the template
    ASSERT_TRUE(terminal.wait_for("editor-ready"));
    terminal.type("\x03");
    ASSERT_TRUE(terminal.wait_for("editor-kept-ctrl-c"));
    terminal.type("back up home every day\n");
    ASSERT_TRUE(terminal.wait_for("✅ Done: 成功產出: typed.sh"));
    EXPECT_EQ(terminal.wait_for_prompt(), 0) << terminal.shown();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_THAT(calls()[0].back(), HasSubstr("back up home every day"));
}

// What an editor keeps of text that was typed but not saved (vim's swap file, nano's .save
// file when the terminal closes or the editor is ended) stays with the editor's folder
// when the run ends, and one line says where.
TEST_F(AgentRunCli, AnEditorsRecoveryFileIsKept) {
    const fs::path tmpdir = tmp / "tmpdir";
    fs::create_directories(tmpdir);
    struct Case {
        std::string recovery;
        std::map<std::string, std::optional<std::string>> env;
        int status;
    };
    const Case cases[] = {
        {"input.md.save", {{"EDITOR_STATUS", "1"}}, 1},
        {".input.md.swp", {{"EDITOR_PID", (tmp / "editor-pid").string()}}, -SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recovery);
        fs::remove(tmp / "editor-pid");
        while_running = nullptr;
        if (c.env.count("EDITOR_PID"))
            while_running = [&](int pid, const std::function<std::string()>&) {
                editor_pid = th::wait_for_pid(tmp / "editor-pid");
                ::kill(pid, SIGHUP);
            };
        auto env = c.env;
        env["TMPDIR"] = tmpdir.string();
        env["EDITOR_RECOVERY"] = c.recovery;
        auto o = run_input({"krestel"}, "\n", "每天備份 home\n", env);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        const std::string line = "⚠️ 您輸入的Bash 腳本需求未存檔，編輯器的復原檔已保留於：";
        const auto at = o.err.find(line);
        ASSERT_NE(at, std::string::npos) << o.err;
        const auto start = at + line.size();
        const fs::path kept = o.err.substr(start, o.err.find('\n', start) - start);
        EXPECT_EQ(kept.filename(), c.recovery);
        EXPECT_EQ(th::read_file(kept), "每天備份 home\n");
        EXPECT_EQ(fs::status(kept.parent_path()).permissions(), fs::perms::owner_all);
    }
    while_running = nullptr;
    EXPECT_TRUE(calls().empty());
}

// What the user typed is kept on disk when the command fails after it, and one line says
// where; a run that succeeds leaves nothing behind. A prompt that the system cannot pass
// as one argument is refused before anything runs, naming its size and the limit.
TEST_F(AgentRunCli, TypedRequirementIsKeptWhenTheRunFails) {
    const std::string typed = "每天備份 home 到 /backup\n";
    const std::string kept_line = "⚠️ 您輸入的Bash 腳本需求已保留於：";
    const fs::path tmpdir = tmp / "tmpdir";
    fs::create_directories(tmpdir);
    const long limit = 32 * ::sysconf(_SC_PAGESIZE) - 1;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string editor_text;
        std::map<std::string, std::optional<std::string>> env;
        std::string error;  // part of the error line
        int status = 1;
    };
    const std::string huge = std::string(static_cast<size_t>(limit), 'x') + "\n";
    const std::vector<Case> cases = {
        {"agent fails", [&] { agent_fails(3, "quota exhausted\n"); }, typed, {}, "Error: AI 執行失敗: quota exhausted"},
        {"agent writes nothing", [&] { agent("status", "0"); }, typed, {}, "Error: 無法讀取 AI 產出的腳本內容。"},
        {"prompt too long", [&] { agent_writes("#!/bin/bash\n# Script Name: x.sh\n"); }, huge, {},
         "位元組，超過系統對單一命令列參數的上限 " + std::to_string(limit) + " 位元組"},
        // What the editor saved is the user's, however the editor or the run ended.
        {"editor fails after saving", [] {}, typed, {{"EDITOR_STATUS", "3"}}, "Error: 編輯器未正常結束，程序中斷。"},
        {"editor crashes after saving", [] {}, typed, {{"EDITOR_SIGNAL", "SEGV"}}, "Error: 編輯器未正常結束，程序中斷。"},
        {"terminal closes before the editor ends",
         [&] {
             while_running = [&](int pid, const std::function<std::string()>&) {
                 editor_pid = th::wait_for_pid(tmp / "editor-pid");
                 ::kill(pid, SIGHUP);
             };
         },
         typed, {{"EDITOR_PID", (tmp / "editor-pid").string()}}, "", -SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(script)) fs::remove_all(entry.path());
        while_running = nullptr;
        c.arrange();
        // Through a file: a variable cannot hold the longest text either.
        th::write_file(tmp / "typed.txt", c.editor_text);
        auto env = c.env;
        env["TMPDIR"] = tmpdir.string();
        env["EDITOR_TEXT_FILE"] = (tmp / "typed.txt").string();
        auto o = run_input({"krestel"}, "\n", "", env);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.error));
        const auto at = o.err.find(kept_line);
        ASSERT_NE(at, std::string::npos) << o.err;
        const auto start = at + kept_line.size();
        const fs::path kept = o.err.substr(start, o.err.find('\n', start) - start);
        EXPECT_THAT(th::read_file(kept), HasSubstr(c.editor_text)) << kept;
    }
    while_running = nullptr;
    EXPECT_EQ(calls().size(), 2u);  // not with the long prompt

    // Success: the answer is saved, the typed text is no longer needed.
    fs::remove_all(tmpdir);
    fs::create_directories(tmpdir);
    for (const auto& entry : fs::directory_iterator(script)) fs::remove_all(entry.path());
    agent_writes("#!/bin/bash\n# Script Name: backup.sh\n");
    auto o = run_input({"krestel"}, "\n", typed, {{"TMPDIR", tmpdir.string()}});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.err, Not(HasSubstr(kept_line)));
    EXPECT_TRUE(fs::is_empty(tmpdir));
}

// The agent reads the folders it is handed with the user's rights and follows their links:
// a link, tracked or not, that exposes a secret (a key in ~/.ssh, the home folder) stops the
// run before the agent starts, and the line says why each place is private. A link to a
// place that hides nothing, such as a virtual environment's interpreter or a shared
// documentation folder, does not, tracked or not.
TEST_F(AgentRunCli, PrivateLinkOutOfAHandedFolderStopsTheRunBeforeTheAgent) {
    const fs::path key = tmp / "home/.ssh/id_rsa";
    th::write_file(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const fs::path shared = tmp / "share/doc";
    th::write_file(shared / "README", "doc\n");
    const auto all_read = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path& folder : {tmp.path(), tmp / "share", shared}) fs::permissions(folder, all_read);
    fs::permissions(shared / "README", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    th::init_repo(work);
    th::plant_links(work, {{".venv/bin/python", "/usr/bin/python3"}, {"docs/latest.md", "v2.md"},
                           {"shared-doc", shared.string()}});
    th::git(work, {"add", "docs/latest.md", "shared-doc"});
    agent_writes("#!/bin/bash\n# Script Name: ok.sh\n");
    const std::map<std::string, std::optional<std::string>> env{{"HOME", (tmp / "home").string()}};
    auto o = run_input({"krestel"}, "\n", "每天備份 home\n", env);
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    th::plant_links(work, {{"demo/config.py", key.string()}, {"demo/home", "../../home"}});
    th::git(work, {"add", "demo/home"});
    o = run_input({"krestel"}, "\n", "每天備份 home\n", env);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string home = fs::canonical(tmp / "home").string();
    EXPECT_THAT(o.err, HasSubstr("❌ 交給 AI 的資料夾中有符號連結指向私人位置，AI 讀取資料夾時會跟著連結讀到那裡的檔案，"
                                 "未執行 AI：demo/config.py → " + home + "/.ssh/id_rsa（憑證存放處 " + home +
                                 "/.ssh）、demo/home → " + home + "（家目錄）\n"));
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("PRIVATE KEY")));
}

// An `agy` that the working copy carries is never taken for the agent, whatever PATH
// says of the current folder (an empty entry, ".", a relative one).
TEST_F(AgentRunCli, WorkingCopysOwnAgyIsNeverRun) {
    const fs::path ran = tmp / "ran";
    for (const fs::path& planted : {work / "agy", work / "bin/agy"}) {
        th::write_file(planted, "#!/bin/sh\necho ran >>'" + ran.string() + "'\n");
        fs::permissions(planted, fs::perms::owner_all);
    }
    const th::ProgramsOnly programs;
    const std::string p = programs.path();
    for (const std::string& path : {p + ":", ":" + p, p + "::" + p, ".:" + p, "bin:" + p}) {
        SCOPED_TRACE(path);
        auto o = run_input({"krestel"}, "\n", "每天備份 home\n", {{"PATH", path}});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("系統中找不到 `agy` 指令"));
        EXPECT_FALSE(fs::exists(ran));
    }
}

// At a question the interrupt is the user's answer: "Aborted!", and then the program ends
// by the signal, as an interrupt anywhere else ends it, so that a shell loop around the
// command stops instead of going on to its next round. Ctrl-C typed in a terminal too.
TEST_F(AgentRunCli, InterruptAtQuestionAbortsAndEndsByTheSignal) {
    th::Outcome o = th::run({.args = {"krestel"},
                             .cwd = work,
                             .env = {{"VEMTORA_REPO_BASE_URL", "file://" + repo.string()}},
                             .fake_agy = true,
                             .while_running =
                                 [](int pid, const std::function<std::string()>& out) {
                                     if (th::wait_for_text(out, "請輸入編號（") && th::wait_for_sleep(pid))
                                         ::kill(pid, SIGINT);
                                 },
                             .open_stdin = true});
    EXPECT_EQ(o.status, -SIGINT) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("Aborted!\n"));

    th::Terminal terminal(work, {{"VEMTORA_REPO_BASE_URL", "file://" + repo.string()}});
    ASSERT_EQ(terminal.wait_for_prompt(), 0);
    terminal.type("for round in 1 2; do vemtora krestel; done\n");
    ASSERT_TRUE(terminal.wait_for("請輸入編號（"));
    terminal.type("\x03");
    ASSERT_TRUE(terminal.wait_for("Aborted!"));
    EXPECT_EQ(terminal.wait_for_prompt(), 128 + SIGINT) << terminal.shown();
    EXPECT_EQ(terminal.shown().find("請輸入編號（"), terminal.shown().rfind("請輸入編號（")) << terminal.shown();
}

// Two runs a moment apart in one working copy: the second is refused at once while the
// first one's agent works, and the first one saves its own answer.
TEST_F(AgentRunCli, SecondRunWhileAgentWorksIsRefused) {
    agent_writes("#!/bin/bash\n# Script Name: first.sh\necho first\n", 1);
    agent_hangs(false, 1);
    agent_writes("#!/bin/bash\n# Script Name: second.sh\necho second\n", 2);
    th::Outcome second;
    std::vector<std::string> entries_meanwhile;
    while_running = [&](int, const std::function<std::string()>&) {
        agent_pid = th::wait_for_pid(agent_pid_file());
        while_running = nullptr;
        second = krestel();
        entries_meanwhile = agy_entries();
        release_agent();
    };
    auto first = krestel();

    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_THAT(second.err, HasSubstr("❌ 另一個執行中的指令正在使用 _agy 資料夾，請等它結束後再試一次。\n"));
    EXPECT_THAT(second.err, HasSubstr("Error: AI 執行失敗: 另一個執行中的指令正在使用 _agy 資料夾\n"));
    EXPECT_EQ(calls().size(), 1u);
    // The lock leaves no file of its own behind in the working copy.
    EXPECT_EQ(entries_meanwhile, (std::vector<std::string>{"generated-bash.sh", "goal", "skill"}));

    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_THAT(first.out, HasSubstr("✅ Done: 成功產出: first.sh\n"));
    EXPECT_EQ(th::read_file(work / "gen-bash/first.sh"), "#!/bin/bash\n# Script Name: first.sh\necho first");
    EXPECT_FALSE(fs::exists(work / "gen-bash/second.sh"));
}

// A run killed while its agent works (the OOM killer, a terminal that force-kills) takes
// the agent and all it started along: by the time the working copy is free for the next
// run, none of them runs, so no answer of theirs can come in under the next run. The
// system drops the lock however the run ended, and the next run is not refused.
TEST_F(AgentRunCli, RunAfterKilledRunIsNotRefused) {
    for (const std::string spawn : {"child", "detached"}) {
        SCOPED_TRACE(spawn);
        for (const auto& entry : fs::directory_iterator(script)) fs::remove_all(entry.path());
        agent_writes("#!/bin/bash\n# Script Name: lost.sh\n", 1);
        agent_hangs(false, 1);
        agent("spawn", spawn, 1);
        signal_when_agent_works(SIGKILL);
        EXPECT_EQ(krestel().status, -SIGKILL);
        spawned_pid = th::wait_for_pid(script / "spawned");
        th::wait_until([&] { return answer_folder_free(); });
        const bool agent_left = th::process_exists(agent_pid), spawned_left = th::process_exists(spawned_pid);
        end_agent();
        EXPECT_FALSE(agent_left) << "the agent outlived the killed run";
        EXPECT_FALSE(spawned_left) << "what the agent started outlived the killed run";

        while_running = nullptr;
        agent_writes("#!/bin/bash\n# Script Name: next.sh\n", 2);
        auto o = krestel();
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr("✅ Done: 成功產出: next.sh\n"));
        EXPECT_EQ(th::read_file(work / "gen-bash/next.sh"), "#!/bin/bash\n# Script Name: next.sh");
        fs::remove_all(work / "gen-bash");
    }
}

// The guardian itself killed (the OOM killer, a wrong `kill -9`) takes the agent along,
// and what the agent left running, handed to vemtora then, is ended before the working
// copy is free for another run: it can write no answer under the next one.
TEST_F(AgentRunCli, WhatTheAgentLeftRunningEndsWhenItsGuardianIsKilled) {
    for (const std::string spawn : {"child", "detached"}) {
        SCOPED_TRACE(spawn);
        for (const auto& entry : fs::directory_iterator(script)) fs::remove_all(entry.path());
        agent_writes("#!/bin/bash\n# Script Name: lost.sh\n");
        agent_hangs(false);
        agent("spawn", spawn);
        bool spawned_left_at_unlock = true;
        while_running = [&](int, const std::function<std::string()>&) {
            agent_pid = th::wait_for_pid(agent_pid_file());
            spawned_pid = th::wait_for_pid(script / "spawned");
            // The agent's parent is its guardian: "PID (NAME) S PPID ...".
            const std::string stat = th::read_file("/proc/" + std::to_string(agent_pid) + "/stat");
            const int guardian = std::atoi(stat.substr(stat.rfind(')') + 4).c_str());
            ASSERT_GT(guardian, 1);
            ::kill(guardian, SIGKILL);
            th::wait_until([&] { return answer_folder_free(); });
            spawned_left_at_unlock = th::process_exists(spawned_pid);
        };
        krestel();
        const bool agent_left = th::process_exists(agent_pid);
        end_agent();
        EXPECT_FALSE(agent_left) << "the agent outlived its guardian";
        EXPECT_FALSE(spawned_left_at_unlock) << "what the agent started outlived the lock";
        if (HasFailure()) break;
    }
}

// The folder the agent writes its answer into is tried as a save would try it before the
// agent runs: one that cannot be written would lose the agent's work.
TEST_F(AgentRunCli, AnAnswerFolderThatCannotBeWrittenStopsBeforeTheAgent) {
    TH_UNPRIVILEGED_USER(user);
    agent_writes("#!/bin/bash\n# Script Name: lost.sh\n");
    run_as(user);
    fs::permissions(work / "_agy", static_cast<fs::perms>(0555), fs::perm_options::replace);
    auto o = krestel();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr("❌ 無法寫入輸出資料夾 _agy: Permission denied\n"));
    EXPECT_THAT(o.err, HasSubstr("Error: AI 執行失敗: 無法寫入輸出資料夾: _agy\n"));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(agy_entries(), (std::vector<std::string>{"goal", "skill"}));
}

// An agent that floods its standard output and fails: the reason shown is the end of
// that output, bounded, not all of it, shown once; the summary line gives its last line.
TEST_F(AgentRunCli, FailingAgentFloodKeepsOnlyTheTail) {
    std::string flood = "first line\n";
    while (flood.size() < 8 * 1024 * 1024) flood += std::string(1023, 'x') + "\n";
    // Lines that no cut at a fixed size meets at their start.
    flood += "ending in module x\nlast line\n";
    agent("stdout", flood);
    agent("status", "1");
    auto o = krestel();
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("Error: AI 執行失敗: last line\n"));
    EXPECT_THAT(o.err, Not(HasSubstr("first line")));
    // The tail is shown once, whole lines only, after a line that says how much was left
    // out: with the shown lines, every byte the agent wrote is accounted for.
    const std::string marker = "⚠️ 錯誤訊息:\n…（前面 ";
    const auto at = o.err.find(marker);
    ASSERT_NE(at, std::string::npos) << o.err.substr(0, 2000);
    const size_t left_out = std::stoul(o.err.substr(at + marker.size()));
    const auto tail_at = o.err.find('\n', at + marker.size()) + 1;
    const auto tail_end = o.err.find("\nlast line\n", tail_at);
    ASSERT_NE(tail_end, std::string::npos);
    EXPECT_EQ(left_out + (tail_end - tail_at) + std::string("\nlast line\n").size(), flood.size());
    EXPECT_EQ(o.err.substr(tail_at, 1024), std::string(1023, 'x') + "\n");
    size_t copies = 0;
    for (auto p = o.err.find("ending in module x"); p != std::string::npos; p = o.err.find("ending in module x", p + 1))
        ++copies;
    EXPECT_EQ(copies, 1u);
    EXPECT_LT(o.err.size(), 512u * 1024);
}

// A flood without line ends (a minified dump), whole in what the runner keeps or more than
// it: its end is shown once, cut at a byte limit, after a line that says how much was left
// out, and the summary lines give only the very end of it.
TEST_F(AgentRunCli, FailingAgentFloodWithoutLineEndsIsShownOnce) {
    for (const size_t size : {size_t{256} * 1024, size_t{300} * 1024}) {
        SCOPED_TRACE(size);
        std::string flood(size - 700, 'x');
        flood += "MARK" + std::string(696, 'y');
        agent("stdout", flood);
        agent("status", "1");
        auto o = krestel();
        EXPECT_EQ(o.status, 1);
        EXPECT_THAT(o.err, HasSubstr("⚠️ 錯誤訊息:\n…（前面 " + std::to_string(size - 1024) + " 位元組的輸出已略去）\n" +
                                     flood.substr(size - 1024) + "\n"));
        EXPECT_THAT(o.err, HasSubstr("Error: AI 執行失敗: " + std::string(200, 'y') + "\n"));
        EXPECT_EQ(o.err.find("MARK"), o.err.rfind("MARK")) << o.err.size();
        EXPECT_LT(o.err.size(), 8u * 1024);
    }
}

// The agent's answer is read as the regular file of bounded size it should be, without
// following a link: an answer that is a link (a hard one too: another name of a file
// elsewhere) or too large is refused, stays where it is, and the line says where.
TEST_F(AgentRunCli, AnswerThatIsNoPlainFileIsRefusedAndKept) {
    th::write_file(tmp / "secret", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"link to a secret", [&] { agent("link", (tmp / "secret").string()); },
         "符號連結 _agy/generated-bash.sh 指向工作目錄之外的 " + fs::canonical(tmp / "secret").string() + "，未讀取"},
        {"link inside the working copy", [&] { agent("link", "../template/krestel_template.sh"); }, "是符號連結"},
        {"hard link to a secret", [&] { agent("hardlink", (tmp / "secret").string()); }, "是硬連結"},
        {"larger than the bound", [&] { agent_writes("# Script Name: big.sh\n" + std::string(9 << 20, 'x')); },
         "超過 8 MiB 上限"},
    };
    capped = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(script)) fs::remove_all(entry.path());
        c.arrange();
        auto o = krestel();
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.err, HasSubstr("❌ 無法讀取AI 產出的 Bash 腳本: " + abs("_agy/generated-bash.sh") + ": " + c.reason));
        EXPECT_THAT(o.err, HasSubstr("⚠️ AI 產出的內容已保留於：" + abs("_agy/generated-bash.sh") + "\n"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(work / "_agy/generated-bash.sh")));
        EXPECT_TRUE(!fs::exists(work / "gen-bash") || fs::is_empty(work / "gen-bash"));
        EXPECT_THAT(o.out + o.err, Not(HasSubstr("PRIVATE KEY")));
    }
}

}  // namespace
