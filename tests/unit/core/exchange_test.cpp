#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "brenkit/app_logging.hpp"
#include "brenkit/fileIO_download.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "vemtora/core/answers.hpp"
#include "vemtora/core/instructions.hpp"
#include "vemtora/core/output_places.hpp"
#include "vemtora/core/prompt_text.hpp"

namespace fs = std::filesystem;
namespace ex = vemtora::exchange;
using brenkit::app_logging::Capture;
using brenkit::app_logging::Level;

namespace {

// Runs a test inside a fresh folder whose "repo" subfolder stands for the maker's
// repository.
class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
    }
    void TearDown() override { fs::current_path(previous_); }

    th::ScopedEnv repo_env() {
        return th::ScopedEnv({{"VEMTORA_REPO_BASE_URL", "file://" + (dir_ / "repo").string()}});
    }

    th::TempDir dir_;
    fs::path previous_;
    const brenkit::app_logging::Logger log_{"ExchangeTest"};
};

}  // namespace

TEST_F(ExchangeTest, GoalAndSkillAreFetchedByFileNameIntoTheirOwnFolders) {
    th::write_file(dir_ / "repo/_agy/goal/g.yaml", "goal: text\n");
    th::write_file(dir_ / "repo/_agy/skill/s.yaml", "skill: text\n");
    auto env = repo_env();
    Capture capture;

    // A goal configured outside _agy/goal/ keeps its location; only its name picks the download.
    auto failure = ex::fetch_goal_and_skill("custom/place/g.yaml", "_agy/skill/s.yaml", log_);

    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(th::read_file("custom/place/g.yaml"), "goal: text\n");
    EXPECT_EQ(th::read_file("_agy/skill/s.yaml"), "skill: text\n");
    EXPECT_FALSE(fs::exists("_agy/goal"));
}

// The goal and skill fetched by file name or from fixed repository files: either one
// missing fails the same way, with the one message.
TEST_F(ExchangeTest, AMissingSkillFailsLikeAMissingGoal) {
    th::write_file(dir_ / "repo/_agy/goal/g.yaml", "goal\n");
    auto env = repo_env();
    using Fetch = std::function<std::optional<support::Result>(const char* goal, const char* skill)>;
    const std::vector<std::pair<std::string, Fetch>> fetches = {
        {"by file name", [&](const char* goal, const char* skill) { return ex::fetch_goal_and_skill(goal, skill, log_); }},
        {"fixed", [&](const char* goal, const char* skill) {
             return ex::fetch_fixed({{goal, goal, "Goal 設定檔"}, {skill, skill, "Skill 設定檔"}}, log_);
         }}};
    for (const auto& [how, fetch] : fetches) {
        for (const auto& [goal, skill] : {std::pair{"_agy/goal/g.yaml", "_agy/skill/none.yaml"},
                                          std::pair{"_agy/goal/none.yaml", "_agy/skill/none.yaml"}}) {
            SCOPED_TRACE(how);
            Capture capture;
            auto failure = fetch(goal, skill);
            ASSERT_TRUE(failure.has_value()) << goal;
            EXPECT_FALSE(failure->ok);
            EXPECT_EQ(failure->text, "❌ 缺少必要的 Goal 或 Skill 設定檔");
            ASSERT_FALSE(capture.records().empty());
            EXPECT_EQ(capture.records().back().level, Level::error);
            EXPECT_EQ(capture.records().back().message, "❌ 錯誤：找不到必要的 Goal 或 Skill 設定檔，停止生成。");
            // A download that failed leaves no empty folder behind in the working copy.
            EXPECT_FALSE(fs::exists("_agy/skill")) << goal;
        }
    }
    EXPECT_TRUE(fs::is_regular_file("_agy/goal/g.yaml"));
}

TEST_F(ExchangeTest, TemplateIsOptional) {
    th::write_file(dir_ / "repo/template/t.md", "# T\n");
    auto env = repo_env();
    Capture capture;

    auto missing = ex::fetch_template("template/none.md", log_);
    EXPECT_FALSE(missing.has_value());
    EXPECT_EQ(ex::template_ref(missing), "");
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records().back().level, Level::warning);
    EXPECT_EQ(capture.records().back().message, "⚠️ 無法取得範本檔案 none.md，將繼續執行但不套用範本。");
    EXPECT_FALSE(fs::exists("template"));

    capture.clear();
    auto present = ex::fetch_template("template/t.md", log_);
    ASSERT_TRUE(present.has_value());
    EXPECT_EQ(capture.messages().back(), "✅ 已載入輸出範本：t.md");
    std::string cwd = fs::current_path().generic_string();
    EXPECT_EQ(ex::template_ref(present),
              "- 參考輸出範本 (請務必嚴格依照此範本結構與風格輸出)：@[" + cwd + "/template/t.md]\n");
}

TEST_F(ExchangeTest, PromptPiecesNameAbsolutePaths) {
    std::string cwd = fs::current_path().generic_string();
    EXPECT_EQ(ex::reference("./_agy/./current-log.txt"), "@[" + cwd + "/_agy/current-log.txt]");
    EXPECT_EQ(ex::reference("../up/x.md"), "@[" + cwd + "/../up/x.md]");
    EXPECT_EQ(ex::output_section("_agy/generated-readme.md"),
              "\n\n【輸出要求】：\n請務必使用 `write_to_file` 工具，將生成的 Markdown 內容\n直接寫入到絕對路徑：`" + cwd +
                  "/_agy/generated-readme.md` 檔案中。\n");
    EXPECT_EQ(ex::download_url("_agy/goal/", "elsewhere/deep/g.yaml"),
              brenkit::fileIO::repo_url("_agy/goal/g.yaml"));
}

TEST_F(ExchangeTest, OutputIsReadStrippedAndRemoved) {
    th::write_file("_agy/out.txt", "\n  feat: add x\n\nbody  \n\n");
    th::write_file("_agy/in.txt", "diff");
    Capture capture;
    EXPECT_EQ(ex::read_output("_agy/out.txt", "AI", log_).text, "feat: add x\n\nbody");
    EXPECT_EQ(ex::read_output("_agy/none.txt", "AI", log_).text, "");
    ex::remove_files({"_agy/in.txt", "_agy/none.txt", "_agy/out.txt"});
    EXPECT_FALSE(fs::exists("_agy/in.txt"));
    EXPECT_FALSE(fs::exists("_agy/out.txt"));
}

// An answer is text as the agent's tools save it: a UTF-8 mark is dropped, and UTF-16 with
// its mark (what Windows PowerShell's Out-File writes) is decoded rather than mangled.
TEST_F(ExchangeTest, AnAnswerInUtf16IsDecoded) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF# \xE6\x96\x87\r\nx\r\n", "# \xE6\x96\x87\nx"},
        {"UTF-16LE", std::string("\xFF\xFE#\0 \0\x87\x65\r\0\n\0x\0", 14), "# \xE6\x96\x87\nx"},
        {"UTF-16BE", std::string("\xFE\xFF\0#\0 \x65\x87\0\r\0\n\0x", 14), "# \xE6\x96\x87\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        th::write_file("_agy/answer.md", c.bytes);
        EXPECT_EQ(ex::read_output("_agy/answer.md", "AI", log_).text, c.text);
    }
}

// A saved answer takes the line ends of the file it replaces: CRLF only where every line
// of that file ends so; LF for a new, empty, one-line or mixed file, and always LF where
// asked (a script).
TEST_F(ExchangeTest, SavedAnswerTakesTheLineEndsOfTheFileItReplaces) {
    struct Case {
        const char* name;
        std::optional<std::string> replaced;
        ex::LineEnds ends;
        std::string saved;
    };
    const Case cases[] = {
        {"new file", std::nullopt, ex::LineEnds::of_replaced_file, "a\nb"},
        {"LF file", "x\ny\n", ex::LineEnds::of_replaced_file, "a\nb"},
        {"CRLF file", "x\r\ny\r\n", ex::LineEnds::of_replaced_file, "a\r\nb"},
        {"CRLF file, LF asked", "x\r\ny\r\n", ex::LineEnds::lf, "a\nb"},
        {"mixed file", "x\r\ny\n", ex::LineEnds::of_replaced_file, "a\nb"},
        {"one line without an end", "x", ex::LineEnds::of_replaced_file, "a\nb"},
        {"empty file", "", ex::LineEnds::of_replaced_file, "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("doc.md");
        if (c.replaced) th::write_file("doc.md", *c.replaced);
        th::write_file("_agy/answer.md", "\xEF\xBB\xBF a\r\nb\r\n");
        ex::AnswerFile file("_agy/answer.md", log_);
        auto answer = ex::read_output("_agy/answer.md", "AI", log_);
        EXPECT_EQ(answer.text, "a\nb");
        EXPECT_TRUE(ex::save_answer("doc.md", answer.text, file, "doc", log_, c.ends).ok);
        EXPECT_EQ(th::read_file("doc.md"), c.saved);
        EXPECT_FALSE(fs::exists("_agy/answer.md"));
    }
}

// The agent's answer file stays until the caller has saved the answer; dropped unsaved it
// stays on disk, and one line says where.
TEST_F(ExchangeTest, AnAnswerStaysUntilItIsSaved) {
    th::ScopedEnv env({{"PATH", th::fakes_dir().string() + ":/usr/bin:/bin"},
                       {"FAKE_AGY_ARGV", (dir_ / "argv").string()},
                       {"FAKE_AGY_SCRIPT", (dir_ / "script").string()}});
    const fs::path answer = "_agy/answer.md";
    const std::string prompt = ex::output_section(answer);
    const std::string kept_line = "⚠️ AI 產出的內容已保留於：" + (dir_ / "work/_agy/answer.md").generic_string();
    auto agent = [&](const std::string& out, const std::string& status) {
        fs::remove_all(dir_ / "script");
        if (!out.empty()) th::write_file(dir_ / "script/out", out);
        th::write_file(dir_ / "script/status", status);
    };
    th::write_file(answer, "stale answer\n");

    struct Case {
        const char* name;
        std::string out, status;
        bool ok;
        std::string text;
        std::function<void(ex::AgentAnswer&)> then;  // what the caller does with the answer
        bool kept;
    };
    const Case cases[] = {
        {"saved: the file goes", "\n  new answer\n", "0", true, "new answer", [](auto& a) { a.file.saved(); }, false},
        {"not wanted: the file goes", "draft\n", "0", true, "draft", [](auto& a) { a.file.discard(); }, false},
        {"dropped unsaved: kept", "work\n", "0", true, "work", [](auto&) {}, true},
        {"a failed run's answer: kept", "partial\n", "3", false, "", [](auto&) {}, true},
        {"nothing written: no stale answer", "", "0", true, "", [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        agent(c.out, c.status);
        th::write_file(answer, "stale answer\n");
        Capture capture;
        {
            auto pass = ex::agent_pass(answer, {.prompt = prompt}, "AI", log_);
            EXPECT_EQ(pass.ok, c.ok) << c.name << ": " << pass.text;
            if (c.ok) {
                EXPECT_EQ(pass.text, c.text) << c.name;
            }
            if (!c.out.empty()) {
                EXPECT_EQ(th::read_file(answer), c.out) << c.name << ": kept until the caller decides";
            }
            c.then(pass);
        }
        EXPECT_EQ(fs::exists(answer), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(th::read_file(answer), c.out) << c.name;
        }
        EXPECT_EQ(capture.text().find(kept_line) != std::string::npos, c.kept) << c.name << "\n" << capture.text();
        fs::remove(answer);
    }
}

// An earlier answer that cannot be removed before the pass (here a folder in the file's
// place; on Windows also a read-only file, which is cleared and removed) would be read as
// the agent's new answer: the agent does not run, and the line gives the system's reason.
TEST_F(ExchangeTest, AStaleAnswerThatStaysStopsThePassBeforeTheAgent) {
    th::ScopedEnv env({{"PATH", th::fakes_dir().string() + ":/usr/bin:/bin"},
                       {"FAKE_AGY_ARGV", (dir_ / "argv").string()},
                       {"FAKE_AGY_SCRIPT", (dir_ / "script").string()}});
    th::write_file(dir_ / "script/out", "new answer\n");
    th::write_file(dir_ / "script/status", "0");
    const fs::path answer = "_agy/answer.md";
    th::write_file(answer / "old.md", "stale answer\n");
    Capture capture;
    auto pass = ex::agent_pass(answer, {.prompt = ex::output_section(answer)}, "AI", log_);
    EXPECT_FALSE(pass.ok);
    EXPECT_THAT(pass.text, testing::HasSubstr("無法刪除上次留下的 AI 輸出檔 " + (dir_ / "work/_agy/answer.md").generic_string()));
    EXPECT_THAT(pass.text, testing::HasSubstr("未執行 AI: Is a directory"));
    EXPECT_THAT(capture.text(), testing::HasSubstr("❌ " + pass.text));
    EXPECT_FALSE(fs::exists(dir_ / "argv")) << "the agent ran";
    EXPECT_EQ(th::read_file(answer / "old.md"), "stale answer\n");
}

// What the agent is handed, by an added folder or a folder its prompt names, holds no link,
// whoever made it (git, a build tool, an unpacked archive, the user), that exposes a
// secret: the home folder or a folder that holds it, a credential store or a folder that
// holds one, or a place its owner keeps from other users by its own mode. Every other link
// is the user's own doing and stays: other projects and caches in the home folder (npm
// link, Bazel, Flutter, Terraform), an interpreter, a link to nothing, a link into another
// folder of the same git working tree, a public place outside the home folder.
TEST_F(ExchangeTest, LinksAreJudgedByWhatTheyExpose) {
    const fs::path home = dir_ / "home";
    const fs::path key = home / ".ssh/id_rsa";
    // A file, or a folder where the path ends in "/", with its own mode whatever the umask.
    const auto make = [](const fs::path& p, fs::perms mode) {
        if (p.has_filename()) th::write_file(p, "x\n");
        else fs::create_directories(p);
        fs::permissions(p, mode);
    };
    constexpr auto shared = static_cast<fs::perms>(0644), own = static_cast<fs::perms>(0600),
                   open = static_cast<fs::perms>(0755), closed = static_cast<fs::perms>(0700);
    make(home / ".ssh/", closed);
    make(key, own);
    make(home / ".aws/credentials", own);
    make(home / ".netrc", own);
    make(home / ".docker/config.json", own);
    make(home / ".config/gh/hosts.yml", own);
    make(home / ".local/share/keyrings/login.keyring", own);
    make(home / "notes/diary.txt", own);
    // Caches that tools keep in the home folder, some behind a folder of the owner's alone.
    const fs::path bazel_out = home / ".cache/bazel/_bazel_me/1f2e/execroot/ws/bazel-out/";
    const fs::path pub_package = home / ".pub-cache/hosted/pub.dev/path_provider-2.1.0/";
    const fs::path provider = home / ".terraform.d/plugin-cache/registry.terraform.io/hashicorp/aws/5.0.0/linux_amd64/";
    for (const fs::path& cache : {bazel_out, pub_package, provider, home / "src/mylib/", home / "src/shared-config/"})
        make(cache, open);
    make(home / ".cache/", closed);
    make(pub_package / "pubspec.yaml", shared);
    const fs::path interpreter = home / ".pyenv/versions/3.11.7/bin/python3.11";
    make(interpreter, open);
    // Outside the home folder: one place everyone may read, one only its owner may, and one
    // that everyone may read in a folder only its owner may enter.
    const fs::path pub = dir_ / "public";
    make(pub / "doc/", open);
    make(pub / "own.txt", own);
    make(dir_ / "locked/notes.txt", shared);
    make(dir_ / "locked/", closed);
    th::init_repo(dir_ / "outside/project");
    th::plant_links(dir_ / "outside/project", {{"lib/key", key.string()}});
    th::ScopedEnv env({{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});

    const std::string why = "交給 AI 的資料夾中有符號連結指向私人位置，AI 讀取資料夾時會跟著連結讀到那裡的檔案，未執行 AI：";
    const std::string in_ssh = " → {home}/.ssh/id_rsa（憑證存放處 {home}/.ssh）";
    th::Links twelve;
    std::string ten;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "demo/k" + std::to_string(i / 10) + std::to_string(i % 10);
        twelve.push_back({name, key.string()});
        if (i <= 10) ten += (i > 1 ? "、" : "") + name + in_ssh;
    }
    struct Case {
        std::string name;
        th::Links tracked, untracked;
        std::vector<std::string> handed;  // after "agy"; "{work}" stands for the working copy
        std::string line;                 // "" when nothing is refused
        std::string in = ".";             // the current folder, in the working copy
    };
    std::vector<Case> cases = {
        {"a key, by an absolute link in a folder the prompt names", {}, {{"demo/config.py", key.string()}},
         {"--print", "請閱讀 @[{work}/demo] 目錄"}, why + "demo/config.py" + in_ssh},
        {"a key, by a relative link, a chain of links and a link to its folder",
         {{"demo/keys", "../../../.ssh"}, {"demo/a", "b"}}, {{"demo/b", "../../../.ssh/id_rsa"}},
         {"--add-dir", "demo", "--print", "x"},
         why + "demo/a" + in_ssh + "、demo/b" + in_ssh + "、demo/keys → {home}/.ssh（憑證存放處 {home}/.ssh）"},
        {"a key, in a folder whose name holds brackets", {}, {{"app/[slug]/key", key.string()}},
         {"--print", "@[{work}/app/[slug]] 與 @[{work}/app/[slug]/page.tsx]"}, why + "app/[slug]/key" + in_ssh},
        {"the other credential stores, and a folder that holds one",
         {},
         {{"demo/aws", (home / ".aws/credentials").string()},
          {"demo/config", (home / ".config").string()},
          {"demo/docker", (home / ".docker/config.json").string()},
          {"demo/keyring", (home / ".local/share/keyrings").string()},
          {"demo/netrc", (home / ".netrc").string()}},
         {"--add-dir", "demo"},
         why + "demo/aws → {home}/.aws/credentials（憑證存放處 {home}/.aws）、demo/config → {home}/.config（包含憑證存放處 "
               "{home}/.config/gh）、demo/docker → {home}/.docker/config.json（憑證存放處 {home}/.docker/config.json）、"
               "demo/keyring → {home}/.local/share/keyrings（憑證存放處 {home}/.local/share/keyrings）、demo/netrc → "
               "{home}/.netrc（憑證存放處 {home}/.netrc）"},
        {"the home folder, and a folder that holds it", {{"demo/home", home.string()}}, {{"demo/up", dir_.path().string()}},
         {"--add-dir", "demo"}, why + "demo/home → {home}（家目錄）、demo/up → {dir}（包含家目錄）"},
        {"files their owner keeps to themselves, outside the home folder and in it",
         {{"demo/own", (pub / "own.txt").string()}}, {{"demo/diary", (home / "notes/diary.txt").string()}},
         {"--add-dir", "demo"},
         why + "demo/diary → {home}/notes/diary.txt（權限 0600，其他使用者不能讀取）、demo/own → {dir}/public/own.txt（權限 "
               "0600，其他使用者不能讀取）"},
        {"a handed folder that is itself a link", {}, {{"_agy/goal", (home / ".ssh").string()}},
         {"--add-dir", "_agy/goal"}, why + "_agy/goal → {home}/.ssh（憑證存放處 {home}/.ssh）"},
        {"more than ten", twelve, {}, {"--add-dir", "demo"}, why + ten + "，另有 2 個"},
        {"npm link, a shared configuration and a virtual environment's interpreter", {},
         {{"node_modules/mylib", (home / "src/mylib").string()},
          {"shared-config", "../../src/shared-config"},
          {".venv/bin/python", interpreter.string()},
          {".venv/bin/python3", "python"}},
         {"--add-dir", "."}, ""},
        {"Bazel's, Flutter's and Terraform's links into their caches", {},
         {{"bazel-out", bazel_out.parent_path().string()},
          {"linux/flutter/ephemeral/.plugin_symlinks/path_provider", pub_package.parent_path().string()},
          {".terraform/providers/registry.terraform.io/hashicorp/aws/5.0.0/linux_amd64",
           provider.parent_path().string()}},
         {"--add-dir", "."}, ""},
        {"links that lead nowhere, in the home folder too", {},
         {{"demo/build", (dir_ / "nowhere").string()},
          {".venv/bin/python", (home / ".pyenv/versions/3.10.2/bin/python3.10").string()},
          {"demo/new-key", (home / ".ssh/id_ed25519").string()}},
         {"--add-dir", "."}, ""},
        {"a workspace package linking other folders of its git working tree, a private one too",
         {{"packages/app/node_modules/@acme/ui", "../../../ui"}}, {{"packages/app/.env", "../../.env"}},
         {"--add-dir", "."}, "", "packages/app"},
        {"public places outside the home folder, one in a folder its owner alone may enter",
         {{"demo/shared-doc", (pub / "doc").string()}}, {{"demo/notes", (dir_ / "locked/notes.txt").string()}},
         {"--add-dir", ".", "--print", "@[{work}/demo]"}, ""},
        {"links that stay inside", {{"demo/alias.py", "config.py"}, {"demo/up", "../README.md"}}, {},
         {"--add-dir", "demo"}, ""},
        {"a folder not handed", {{"other/key", key.string()}}, {}, {"--add-dir", "demo", "--print", "@[{work}/demo]"},
         ""},
        {"in .git", {}, {{".git/planted", key.string()}, {"demo/.git/x", key.string()}}, {"--add-dir", "."}, ""},
        {"a file named by itself", {{"demo/config.py", key.string()}}, {}, {"--print", "@[{work}/demo/config.py]"}, ""},
        {"a folder outside the working copy", {}, {},
         {"--add-dir", (dir_ / "outside/project").string(), "--print", "@[" + (dir_ / "outside/project").string() + "]"},
         ""},
    };
    // The same key through the system's own view of the root, and that view itself, from
    // which the agent reaches every folder.
    if (fs::is_symlink("/proc/self/root")) {
        cases.push_back({"a key, through /proc/self/root", {}, {{"demo/root-key", "/proc/self/root" + key.string()}},
                         {"--add-dir", "demo"}, why + "demo/root-key" + in_ssh});
        cases.push_back({"the process folder", {}, {{"demo/proc", "/proc"}, {"demo/self", "/proc/self"}},
                         {"--add-dir", "demo"},
                         why + "demo/proc → /proc（可由此讀到整個檔案系統的 /proc）、demo/self → /proc/{pid}（可由此讀到整個檔案系統的 /proc）"});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path work = home / "projects" / ("case" + std::to_string(i));
        th::init_repo(work);
        th::write_file(work / "demo/config.py", "x = 1\n");
        th::write_file(work / "app/[slug]/page.tsx", "x\n");
        th::write_file(work / "packages/ui/index.ts", "x\n");
        th::write_file(work / ".env", "TOKEN=x\n");
        fs::permissions(work / ".env", own);
        th::plant_links(work, c.tracked);
        for (const auto& [name, target] : c.tracked) th::git(work, {"add", name});
        th::plant_links(work, c.untracked);
        th::CurrentDir in(work / c.in);
        std::vector<std::string> argv{"agy"};
        for (const auto& arg : c.handed) argv.push_back(support::replace_all(arg, "{work}", work.generic_string()));
        Capture capture;
        const auto refused = ex::refuse_private_links(argv, log_);
        if (c.line.empty()) {
            EXPECT_FALSE(refused) << refused->text;
            EXPECT_TRUE(capture.records().empty());
            continue;
        }
        const std::string line = support::replace_all(
            support::replace_all(support::replace_all(c.line, "{home}", home.string()), "{dir}", dir_.path().string()),
            "{pid}", std::to_string(::getpid()));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->ok);
        EXPECT_EQ(refused->text, line);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"❌ " + line});
    }
}

// No tree is refused for its size: a handed folder deeper than any bound a walk would set
// is judged to its bottom, and the walk looks at each entry of the tree once, entering no
// link (one to a large folder outside adds one entry, not the folder's).
TEST_F(ExchangeTest, AHandedFolderIsJudgedWhateverItsSize) {
    th::init_repo("work");
    fs::path deep = "work/deep";
    for (int level = 0; level < 200; ++level) deep /= "d";
    th::write_file(deep / "file.txt", "x\n");
    for (int i = 0; i < 50; ++i) th::write_file(dir_ / "big" / std::to_string(i), "x\n");
    th::plant_links("work/deep", {{"big", (dir_ / "big").string()}, {"loop", "."}});
    const fs::path home = dir_ / "home";
    th::write_file(home / ".ssh/id_rsa", "key\n");
    th::ScopedEnv env({{"HOME", home.string()}});
    th::CurrentDir in("work");

    const auto below = support::links_below("deep");
    EXPECT_EQ(below.entries, 200u + 1u + 2u);  // the folders, the file and the two links
    EXPECT_EQ(below.links.size(), 2u);

    Capture capture;
    EXPECT_FALSE(ex::refuse_private_links({"agy", "--add-dir", "deep"}, log_));
    th::plant_links(".", {{(deep.lexically_relative("work") / "key").string(), (home / ".ssh/id_rsa").string()}});
    const auto refused = ex::refuse_private_links({"agy", "--add-dir", "deep"}, log_);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->text.find("/d/d/key → " + (home / ".ssh/id_rsa").string() + "（憑證存放處 " +
                                 (home / ".ssh").string() + "）"),
              std::string::npos)
        << refused->text;
}
