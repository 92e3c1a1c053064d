// Alias runner through a real interactive bash, git runs and queries on real
// repositories, and the README header fields.
#include <gtest/gtest.h>

#include "common/harness.hpp"
#include "vemtora/core/runwick.hpp"

namespace {

namespace fs = std::filesystem;
namespace app_logging = brenkit::app_logging;
namespace runwick = vemtora::runwick;

// Words made only of letters, digits and characters such as @%+=:,./-_ stay bare. Any other word
// is wrapped in single quotes. An empty word becomes '', and an inner single quote becomes '"'"',
// which closes the quotes, adds a double-quoted quote and reopens them. Non-ASCII words such as
// café, and a word holding a newline, are quoted.
TEST(ShellQuote, MatchesThePosixQuoter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vezev-odir", "vezev-odir"},
        {"-v", "-v"},
        {"1.2.3", "1.2.3"},
        {"a_b@c%d+e=f:g,h./i", "a_b@c%d+e=f:g,h./i"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\"'\"'s'"},
        {"$HOME", "'$HOME'"},
        {"*.py", "'*.py'"},
        {"café", "'café'"},
        {"版本", "'版本'"},
        {"a\nb", "'a\nb'"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(runwick::shell_quote(word), quoted) << word;
}

// HOME points at a temporary folder whose .bashrc defines two aliases: rec writes each argument in
// brackets to record.txt, and fails runs false. An interactive bash reads that .bashrc, so both
// aliases are available to it.
class AliasRunner : public ::testing::Test {
  protected:
    th::TempDir home;
    // Members are initialised in order, so home exists before home_env and record use its path.
    th::ScopedEnv home_env{{{"HOME", home.path().string()}}};
    fs::path record = home / "record.txt";
    app_logging::Logger logger{"Test"};

    void SetUp() override {
        // printf reuses its format for each argument, so every word lands on its own line, and an
        // empty argument still gives [].
        th::write_file(home / ".bashrc", "alias rec='printf \"[%s]\\n\" >" + record.string() +
                                             "'\nalias fails='false'\n");
    }
};

TEST_F(AliasRunner, RunsTheUsersAliasWithEveryWordIntact) {
    app_logging::Capture capture;
    // Words with a space, an empty word, a quote and $HOME must arrive unsplit and unexpanded.
    // That holds only if each word is quoted before being joined into the -c string.
    const auto r = runwick::run_alias_cmd_via_bash_interactive({"rec", "-v", "1.2.3", "two words", "", "it's", "$HOME"},
                                                               "rec", &logger);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "成功執行 rec");
    EXPECT_EQ(th::read_file(record), "[-v]\n[1.2.3]\n[two words]\n[]\n[it's]\n[$HOME]\n");
    // The first message shows the full command line. It begins with "/" because bash is named by
    // the absolute path found on PATH, and the words after -c appear as shell_quote gives them.
    const auto bash = capture.messages().at(0);
    EXPECT_TRUE(bash.starts_with("✅ 正在執行: /")) << bash;
    EXPECT_TRUE(bash.ends_with("bash -i -c rec -v 1.2.3 'two words' '' 'it'\"'\"'s' '$HOME'")) << bash;
    EXPECT_EQ(capture.messages().at(1), "🎉 成功執行 rec！");
}

TEST_F(AliasRunner, FailuresAndSilence) {
    app_logging::Capture capture;
    // The fails alias runs false, which exits with status 1. The result is a failure whose text
    // carries that status, and the last log line is that text prefixed with the error mark.
    auto r = runwick::run_alias_cmd_via_bash_interactive({"fails"}, "fails", &logger);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("執行 fails 失敗: ")) << r.text;
    EXPECT_NE(r.text.find("exit status 1"), std::string::npos) << r.text;
    EXPECT_EQ(capture.messages().back(), "❌ " + r.text);

    capture.clear();
    // Without a display name, the result text uses a generic word; without a logger, nothing is
    // logged.
    r = runwick::run_alias_cmd_via_bash_interactive({"rec", "x"});
    EXPECT_EQ(r.text, "成功執行 指令");
    EXPECT_TRUE(capture.messages().empty());

    // With PATH pointing at an empty folder, bash cannot be found. The run still returns a failure
    // rather than throwing, and its start message names plain bash, because no absolute path was
    // resolved.
    th::ScopedEnv no_bash({{"PATH", (home / "nothing").string()}});
    r = runwick::run_alias_cmd_via_bash_interactive({"rec"}, "rec", &logger);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("執行 rec 失敗: ")) << r.text;
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"✅ 正在執行: bash -i -c rec", "❌ " + r.text}));
}

// A fresh repository serves as the current folder. The global config is /dev/null and the system
// config is off, so the user's own git settings cannot change what git prints.
class GitQueries : public ::testing::Test {
  protected:
    th::TempDir tmp;
    fs::path repo = tmp / "repo";
    app_logging::Logger logger{"Test"};
    // Optional, so that the folder is entered only in SetUp, after init_repo has created it.
    std::optional<th::CurrentDir> cwd;
    th::ScopedEnv no_global{{{"GIT_CONFIG_GLOBAL", "/dev/null"}}};
    th::ScopedEnv no_system{{{"GIT_CONFIG_NOSYSTEM", "1"}}};

    void SetUp() override {
        th::init_repo(repo);
        cwd.emplace(repo);
    }
    // The message is also written as the file's content, so every call really changes the file and
    // the commit is never empty.
    void commit(const std::string& file, const std::string& message) {
        th::write_file(repo / file, message);
        th::git(repo, {"add", "."});
        th::git(repo, {"commit", "-q", "-m", message});
    }
};

TEST_F(GitQueries, LatestTagLosesOneLowerCaseV) {
    app_logging::Capture capture;
    // With no tag at all, the result is nullopt and exactly one warning is logged.
    EXPECT_EQ(runwick::get_latest_git_tag(&logger), std::nullopt);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, app_logging::Level::warning);
    EXPECT_TRUE(capture.records()[0].message.starts_with("⚠️ 無法從 git tag 中偵測到版本資訊: "));

    // Only one leading lower-case v is removed: vv1.4.5 gives v1.4.5, V1.4.4 keeps its V, and
    // rel-1.4.6 is returned whole. Each tag sits on a newer commit, so the latest is always the
    // one just made.
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"v1.4.2", "1.4.2"}, {"1.4.3", "1.4.3"}, {"V1.4.4", "V1.4.4"}, {"vv1.4.5", "v1.4.5"}, {"rel-1.4.6", "rel-1.4.6"}};
    for (const auto& [tag, version] : tags) {
        commit("f.txt", tag);
        th::git(repo, {"tag", tag});
        capture.clear();
        EXPECT_EQ(runwick::get_latest_git_tag(&logger), version);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"✅ 從 git tag 偵測到目前最新版本號: " + version});
        // Without a logger the value is the same, and the check at the end shows nothing is
        // logged.
        EXPECT_EQ(runwick::get_latest_git_tag(), version);
    }
    capture.clear();
    EXPECT_EQ(runwick::get_latest_git_tag(), "rel-1.4.6");
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(GitQueries, CommitLogSinceARevision) {
    th::git(repo, {"tag", "v1.0.0"});
    commit("a.txt", "Add a\n\nBody line");
    // Paths are shown as they are, so a name that is not UTF-8 reaches the decoder.
    th::git(repo, {"config", "core.quotePath", "false"});
    // The 0xff byte makes the file name invalid UTF-8. The expected log lists it as b.txt, so that
    // byte is dropped when git's output is decoded.
    commit("b\xff.txt", "Second");
    auto short_hash = [this](const std::string& rev) {
        std::string h = th::git(repo, {"rev-parse", "--short", rev});
        return h.substr(0, h.find('\n'));
    };
    // --date=short prints YYYY-MM-DD, which is ten characters.
    const std::string date = th::git(repo, {"log", "-1", "--date=short", "--format=%ad"}).substr(0, 10);

    // Entries run newest first. Each has "---", the short hash, any decorations, the date, the
    // full message and name-status lines. The tagged commit itself is left out, and an undecorated
    // commit keeps only the spacing where a decoration would be.
    EXPECT_EQ(runwick::get_git_commit_log("v1.0.0"),
              "---\n" + short_hash("HEAD") + "  (HEAD -> main)  (" + date + ") \nMessage: Second\n\nA\tb.txt\n\n---\n" +
                  short_hash("HEAD~1") + "   (" + date + ") \nMessage: Add a\n\nBody line\n\nA\ta.txt");
    // With no revision, the whole history is listed, including the tag's decoration and the
    // initial commit made by init_repo. An empty revision means the same thing, and an unknown
    // revision gives an empty string.
    const std::string all = runwick::get_git_commit_log();
    EXPECT_NE(all.find("(tag: v1.0.0)"), std::string::npos) << all;
    EXPECT_TRUE(all.ends_with("Message: initial\n\nA\tREADME.md")) << all;
    EXPECT_EQ(runwick::get_git_commit_log(""), all);
    EXPECT_EQ(runwick::get_git_commit_log("no-such-tag"), "");
}

// Tags arrive with every clone and fetch: whatever a tag is called, git reads it as a
// revision, never as one of its own options.
TEST_F(GitQueries, TagNamesAreNeverReadAsOptions) {
    // notes.txt lies outside the repository; an --output= option aimed at it would overwrite it.
    const fs::path notes = tmp / "notes.txt";
    th::write_file(notes, "mine\n");
    // Each name would be a git option if passed bare: --output= writes to a file, -h prints help,
    // and --stat and --all change what log and diff show.
    for (const std::string& name : {"--output=" + notes.string(), std::string("-h"), std::string("--stat"),
                                   std::string("--all")}) {
        SCOPED_TRACE(name);
        commit("src/a.py", "one\n");
        // update-ref writes the ref directly, so a name beginning with dashes is never parsed by
        // the tag command as its own option. The tag marks the first commit, followed by one
        // commit and one uncommitted edit.
        th::git(repo, {"update-ref", "refs/tags/" + name, "HEAD"});
        commit("src/a.py", "one\ntwo\n");
        th::write_file(repo / "src/a.py", "one\ntwo\nthree\n");

        // The diff runs from the tag to the working tree, so it holds both the committed +two and
        // the uncommitted +three.
        auto [diff, base] = runwick::get_git_diff_since_last_tag("src");
        EXPECT_EQ(base, name);
        EXPECT_NE(diff.find("+two\n+three\n"), std::string::npos) << diff;
        const std::string log = runwick::get_git_commit_log(base);
        EXPECT_TRUE(log.starts_with("---\n")) << log;
        // No second "---" after the first one means the log started at the tag and holds a single
        // commit.
        EXPECT_EQ(log.find("---", 1), std::string::npos) << log;  // one commit since the tag

        // Had the name been read as an option, writing the range name.. would have created
        // notes.txt.. or rewritten notes.txt.
        EXPECT_EQ(th::read_file(notes), "mine\n");
        EXPECT_FALSE(fs::exists(tmp / "notes.txt.."));
        // Deleting the tag makes the next name the only one. The checkout throws away the
        // uncommitted edit.
        th::git(repo, {"update-ref", "-d", "refs/tags/" + name});
        th::git(repo, {"checkout", "-q", "--", "."});
    }
}

// The status, diff and log queries run git as the user's own git runs: a file system
// monitor runs, while the diff that is read is git's own patch, never an external tool's
// output (empty, it would read as "no changes"), wherever the tool is configured.
TEST_F(GitQueries, TheDiffReadIsGitsOwnPatch) {
    // The program appends its arguments to ran, so its presence shows whether git ran it.
    const fs::path ran = tmp / "ran";
    const fs::path program = tmp / "program";
    th::write_file(program, "#!/bin/sh\necho \"$*\" >>'" + ran.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    // Gives .py files the diff driver named tool, whose command is what diff.tool.command sets.
    th::write_file(repo / ".gitattributes", "*.py diff=tool\n");
    commit("src/a.py", "one\n");
    th::git(repo, {"tag", "v1.0.0"});
    commit("src/a.py", "one\ntwo\n");
    th::write_file(repo / "src/a.py", "one\ntwo\nthree\n");
    // Each key in turn names the program as the file system monitor, as the external diff program,
    // and as the command of the .py files' diff driver.
    for (const std::string key : {"core.fsmonitor", "diff.external", "diff.tool.command"}) {
        SCOPED_TRACE(key);
        th::git(repo, {"config", key, program.string()});
        runwick::git({"status", "--porcelain"});
        // git_checked throws on a non-zero exit; git_text decodes the captured output as text.
        const std::string head_diff = runwick::git_text(runwick::git_checked({"diff", "HEAD"}));
        EXPECT_NE(head_diff.find("+three\n"), std::string::npos) << head_diff;
        const auto [tag_diff, base] = runwick::get_git_diff_since_last_tag("src");
        EXPECT_NE(tag_diff.find("+two\n+three\n"), std::string::npos) << tag_diff;
        EXPECT_NE(runwick::get_git_commit_log(base).find("M\tsrc/a.py"), std::string::npos);
        // the monitor is asked, as by the user's own git status; no diff tool runs
        EXPECT_EQ(th::read_file(ran).empty(), key != "core.fsmonitor") << th::read_file(ran);
        th::git(repo, {"config", "--unset", key});
        fs::remove(ran);
    }
}

// Wherever a program is configured (the repository's .git/config, a file it includes,
// the worktree's own file, the user's global file), git runs it as it runs it for the
// user: filters, text conversions and the file system monitor alike, whether git reads
// (status, diff, log, show) or writes (add, commit). A conversion the repository names
// for one kind of file leaves the user's own for another kind working.
TEST_F(GitQueries, ProgramsRunWhereverGitFindsThem) {
    // The program logs its arguments, then acts by its first argument: textconv upper-cases the
    // file named by the second argument, clean and smudge pass input through, and anything else
    // fails.
    const fs::path ran = tmp / "ran";
    const fs::path program = tmp / "program";
    th::write_file(program, "#!/bin/sh\necho \"$*\" >>'" + ran.string() +
                                "'\ncase \"$1\" in textconv) tr a-z A-Z <\"$2\" ;; clean|smudge) cat ;; *) exit 1 ;; esac\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path global = tmp / "global.gitconfig";
    // A global file this test controls replaces the fixture's /dev/null for this test only.
    const th::ScopedEnv user_config({{"GIT_CONFIG_GLOBAL", global.string()}});
    commit("src/a.py", "one\n");
    commit("src/a.py", "one\ntwo\n");
    // .py files get diff driver x and filter x, and .c files get diff driver y. No driver or
    // filter is configured until a case adds one.
    th::write_file(repo / ".git/info/attributes", "*.py diff=x filter=x\n*.c diff=y\n");

    enum class Where { local, included, worktree, global };
    struct Case {
        Where where;
        // section and key form the configuration line. ran is text that must appear in the
        // program's log after the reads and writes.
        std::string section, key, ran;  // what the program's log holds after the reads and writes
    };
    // The program path in single quotes, then a space, so the configured command is the program
    // with the key word as its first argument, e.g. 'program' clean.
    const std::string quoted = std::string("'").append(program.string()).append("' ");
    for (const auto& c : std::vector<Case>{
             {Where::local, "filter \"x\"", "clean", "clean\n"},
             {Where::local, "diff \"x\"", "textconv", "textconv"},
             {Where::local, "core", "fsmonitor", "2 "},  // the hook's protocol version
             {Where::included, "filter \"x\"", "clean", "clean\n"},
             {Where::included, "core", "fsmonitor", "2 "},
             {Where::worktree, "filter \"x\"", "clean", "clean\n"},
             {Where::worktree, "diff \"x\"", "textconv", "textconv"},
             {Where::global, "filter \"x\"", "clean", "clean\n"},
             {Where::global, "diff \"x\"", "textconv", "textconv"},
             {Where::global, "core", "fsmonitor", "2 "},
         }) {
        // fsmonitor takes the bare path, because git passes its own arguments, starting with the
        // protocol version 2; hence the expected "2 ".
        const std::string value = c.key == "fsmonitor" ? program.string() : quoted + c.key;
        const std::string text = "[" + c.section + "]\n\t" + c.key + " = " + value + "\n";
        SCOPED_TRACE(text);
        // The unchanged config, restored at the end of each case.
        const std::string config = th::read_file(repo / ".git/config");
        switch (c.where) {
            case Where::local: th::write_file(repo / ".git/config", th::read_file(repo / ".git/config") + text); break;
            case Where::included:
                th::write_file(tmp / "included", text);
                // The setting lives only in a file that .git/config reaches through include.path.
                th::write_file(repo / ".git/config", config + "[include]\n\tpath = " + (tmp / "included").string() + "\n");
                break;
            case Where::worktree:
                // worktreeConfig needs repository format version 1. With it set, git also reads
                // .git/config.worktree.
                th::write_file(repo / ".git/config",
                               config + "[core]\n\trepositoryformatversion = 1\n[extensions]\n\tworktreeConfig = true\n");
                th::write_file(repo / ".git/config.worktree", text);
                break;
            case Where::global: th::write_file(global, text); break;
        }
        th::write_file(repo / "src/a.py", "one\ntwo\nthree\n");
        // The same reads and writes run in every case (status, diff, add, commit, show and log),
        // so whichever of them calls the program is covered.
        runwick::git({"status", "--porcelain"});
        const std::string diff = runwick::git_text(runwick::git_checked({"diff", "HEAD"}));
        runwick::git_checked({"add", "--", "src/a.py"});
        runwick::git_checked({"commit", "-q", "-m", "three"});
        runwick::git_checked({"show", "HEAD"});
        runwick::get_git_commit_log("HEAD~1");
        const std::string log = th::read_file(ran);
        EXPECT_NE(log.find(c.ran), std::string::npos) << log;
        // the diff is git's own text, converted by the configured conversion
        EXPECT_NE(diff.find(c.ran == "textconv" ? "+THREE\n" : "+three\n"), std::string::npos) << diff;

        th::write_file(repo / ".git/config", config);
        th::write_file(global, "");
        fs::remove(repo / ".git/config.worktree");
        // The reset drops the commit and the edit, so every case starts from the same two commits
        // with a fresh program log.
        th::git(repo, {"reset", "-q", "--hard", "HEAD~1"});
        fs::remove(ran);
    }

    // the repository's conversion of C files beside the user's own of Python files
    th::write_file(global, "[diff \"x\"]\n\ttextconv = " + quoted + "textconv\n");
    // The repository adds driver y for .c files while the global file sets driver x for .py. The
    // .py diff still comes out upper-cased, so the repository's own diff section does not hide the
    // user's.
    th::write_file(repo / ".git/config", th::read_file(repo / ".git/config") + "[diff \"y\"]\n\ttextconv = " + quoted +
                                             "textconv\n");
    th::write_file(repo / "src/a.py", "one\ntwo\nthree\n");
    const std::string diff = runwick::git_text(runwick::git_checked({"diff", "HEAD"}));
    EXPECT_NE(diff.find("+THREE\n"), std::string::npos) << diff;
}

// Which current branch names may be pushed by name: those git accepts as branch names,
// taken as they are (git expands "@{-1}" to the branch checked out before).
TEST_F(GitQueries, BranchNamesAreCheckedAsGitDoes) {
    // feature is created so that @{-1} names a real branch; then main is checked out again.
    th::git(repo, {"checkout", "-q", "-b", "feature"});
    th::git(repo, {"checkout", "-q", "main"});
    // Rejected: leading dashes, spaces, .., newlines, the empty name, HEAD and @{-1}, even though
    // git can expand the last. Non-ASCII names such as 版本 are accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"main", true},       {"feature/x-1", true}, {"版本", true},      {"--mirror", false},
        {"--receive-pack=x", false}, {"-h", false},  {"a b", false},      {"@{-1}", false},
        {"", false},          {"x..y", false},       {"HEAD", false},     {"a\nb", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(runwick::is_branch_name(name), valid) << name;
}

TEST_F(GitQueries, CheckedRunsNameTheFailedCommandEitherWay) {
    // Commits a CRLF line end and a 0xff byte as raw file content.
    th::write_file(repo / "f.txt", "a\r\nb\xff\n");
    th::git(repo, {"add", "."});
    th::git(repo, {"commit", "-q", "-m", "crlf"});
    // Captured output as text: the undecodable byte dropped, line ends normalised.
    EXPECT_EQ(runwick::git_text(runwick::git_checked({"show", "HEAD:f.txt"})), "a\nb\n");
    // git() returns the exit status instead of throwing; 128 is git's status for a fatal error.
    EXPECT_EQ(runwick::git({"log", "no-such-rev"}).status, 128);

    struct Case {
        // check chooses how the failure names the command: by default as a list of quoted words,
        // with command_line as a single space-joined line. explain appends git's error output
        // after the fixed message.
        runwick::GitCheck check;
        std::string description;
        bool explained;
    };
    for (const auto& c : std::vector<Case>{
             {{}, "Command '['git', 'log', 'no-such-rev']' returned non-zero exit status 128.", false},
             {{.naming = runwick::GitNaming::command_line},
              "Command 'git log no-such-rev' returned non-zero exit status 128.",
              false},
             {{.naming = runwick::GitNaming::command_line, .explain = true},
              "Command 'git log no-such-rev' returned non-zero exit status 128. fatal: ",
              true},
         }) {
        try {
            runwick::git_checked({"log", "no-such-rev"}, c.check);
            // Reached only if git_checked returns instead of throwing.
            ADD_FAILURE() << c.description;
        } catch (const runwick::GitFailed& e) {
            const std::string what = e.what();
            if (c.explained) {
                EXPECT_TRUE(what.starts_with(c.description)) << what;
                // Git's own error text, which quotes the bad revision, must follow the fixed part.
                EXPECT_NE(what.find("no-such-rev", c.description.size()), std::string::npos) << what;
            } else {
                EXPECT_EQ(what, c.description);
            }
        }
    }
}

// The diff query works on the current folder.
TEST(GitDiffSinceLastTag, FallsBackToRootCommitThenNothing) {
    // A bare temporary repository outside the fixture, so each commit passes the user identity
    // with -c.
    th::TempDir dir;
    th::git(dir.path(), {"init", "-q", "-b", "main"});
    th::CurrentDir in(dir.path());
    // No commit at all: nothing to compare.
    auto [none_diff, none_base] = runwick::get_git_diff_since_last_tag("src");
    EXPECT_EQ(none_diff, "");
    EXPECT_FALSE(none_base);

    th::write_file(dir / "src/a.py", "one\n");
    th::write_file(dir / "other.txt", "x\n");
    th::git(dir.path(), {"-c", "user.name=T", "-c", "user.email=t@e", "add", "."});
    th::git(dir.path(), {"-c", "user.name=T", "-c", "user.email=t@e", "commit", "-q", "-m", "first"});
    const std::string root = th::git(dir.path(), {"rev-parse", "HEAD"});
    th::write_file(dir / "src/a.py", "one\ntwo\n");
    th::write_file(dir / "other.txt", "y\n");
    // Commits but no tag: compared with the root commit, only inside the folder.
    auto [diff, base] = runwick::get_git_diff_since_last_tag("src");
    // With commits but no tag, the base is the full hash of the root commit; the trailing newline
    // of rev-parse is cut off to compare.
    EXPECT_EQ(base, root.substr(0, root.find('\n')));
    EXPECT_NE(diff.find("+two\n"), std::string::npos);
    EXPECT_EQ(diff.find("other.txt"), std::string::npos);
    // The diff keeps git's final newline.
    EXPECT_EQ(diff.back(), '\n');

    th::git(dir.path(), {"tag", "v1.0.0"});
    // A "./src" path selects the same folder.
    auto [tag_diff, tag_base] = runwick::get_git_diff_since_last_tag("./src");
    EXPECT_EQ(tag_base, "v1.0.0");
    EXPECT_NE(tag_diff.find("+two\n"), std::string::npos);
    th::git(dir.path(), {"checkout", "-q", "--", "."});
    // After the checkout the working tree matches the tag, so the diff is empty but the base is
    // still reported.
    auto [clean_diff, clean_base] = runwick::get_git_diff_since_last_tag("src");
    EXPECT_EQ(clean_diff, "");
    EXPECT_EQ(clean_base, "v1.0.0");
}

TEST(ParseReadmeInfo, BoldLabelsAnywhere) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> author, project, version;
    };
    // Labels match in any case, may break across a line, and may have their value on a later line.
    // Backticks and &nbsp; separators are trimmed, and one leading v or V leaves the version (vv9
    // gives v9). An entity or only blanks after a label give an empty string; only line breaks
    // give no value.
    const std::vector<Case> cases = {
        {"plain and backticks", "**Author:** Dev Team\n**Project Name:** `tool`\n**Version:** `v2.0.1`\n", "Dev Team",
         "tool", "2.0.1"},
        {"one line with entities", "**Author:** Ann &nbsp; **Project Name:** P &nbsp; **Version:** V3.1 &nbsp;", "Ann", "P",
         "3.1"},
        {"case and line breaks in labels", "**project\nname:** lower\n**VERSION:** vv9\n", std::nullopt, "lower", "v9"},
        {"value on the next line", "**Author:**\n\n   Next Line\n", "Next Line", std::nullopt, std::nullopt},
        {"blank before an ampersand", "**Author:** &amp;", "", std::nullopt, std::nullopt},
        {"blanks to the end", "**Version:**   ", std::nullopt, std::nullopt, ""},
        {"label then only line breaks", "**Author:**\n\n", std::nullopt, std::nullopt, std::nullopt},
        {"CRLF line ends", "**Author:** Win\r\n**Version:** 1.0\r\n", "Win", std::nullopt, "1.0"},
        {"no labels", "# Title\n", std::nullopt, std::nullopt, std::nullopt},
    };
    th::TempDir tmp;
    app_logging::Logger logger{"Test"};
    app_logging::Capture capture;
    for (const auto& c : cases) {
        th::write_file(tmp / "README.md", c.text);
        const auto info = runwick::parse_readme_info(tmp / "README.md", &logger);
        EXPECT_EQ(info.author, c.author) << c.name;
        EXPECT_EQ(info.project_name, c.project) << c.name;
        EXPECT_EQ(info.version, c.version) << c.name;
    }
    EXPECT_TRUE(capture.messages().empty());

    // A missing README yields no fields and logs nothing.
    const auto missing = runwick::parse_readme_info(tmp / "none.md", &logger);
    EXPECT_FALSE(missing.author || missing.project_name || missing.version);
    EXPECT_TRUE(capture.messages().empty());

    // A folder in the README's place cannot be read as a file; it yields no fields and logs one
    // warning.
    const auto folder = runwick::parse_readme_info(tmp.path(), &logger);
    EXPECT_FALSE(folder.author || folder.project_name || folder.version);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("⚠️ 解析 README.md 失敗: "));
}

}  // namespace
