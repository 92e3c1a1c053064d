#include "vemtora/core/staging.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "support/console.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/interrupt.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"

namespace vemtora::exchange {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> own_pathspecs(std::vector<std::string> specs, const std::string& magic) {
    for (const char* pattern : own_files) specs.push_back(":(" + magic + ")" + pattern);
    return specs;
}

// git's one-line answer without its line end.
std::string first_line(const support::ProcessResult& run) {
    std::string text = run.out;
    text.erase(std::min(text.find('\n'), text.size()));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// GIT_INDEX_FILE names the snapshot's index while the object lives, so that every git
// run meanwhile (and every hook such a run starts) works on it; the variable is as it was
// afterwards.
class IndexFile {
  public:
    explicit IndexFile(const std::string& index) : previous_(support::get_env("GIT_INDEX_FILE")) {
        support::set_env("GIT_INDEX_FILE", index);
    }
    ~IndexFile() {
        if (previous_) support::set_env("GIT_INDEX_FILE", *previous_);
        else support::unset_env("GIT_INDEX_FILE");
    }
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

  private:
    std::optional<std::string> previous_;
};

// A copy of the user's index (when there is one yet) at `to`, read as the regular file
// it is, piece by piece.
void copy_index(const fs::path& from, const fs::path& to) {
    constexpr std::uintmax_t limit = std::uintmax_t{8} << 30;
    support::FileReader reader(from, limit);
    if (reader.outcome() == support::BoundedRead::Outcome::missing) return;
    auto refused = [&from, &reader] {
        return fs::filesystem_error("cannot read git's index",
                                    from, std::make_error_code(reader.outcome() == support::BoundedRead::Outcome::failed
                                                                   ? std::errc::io_error
                                                                   : std::errc::invalid_argument));
    };
    if (reader.outcome() != support::BoundedRead::Outcome::read) throw refused();
    support::SaveStream copy(to);
    std::string piece(std::size_t{1} << 16, '\0');
    while (true) {
        const auto got = reader.read(piece.data(), piece.size());
        if (!got) throw refused();
        if (*got == 0) break;
        copy.write(std::string_view(piece.data(), *got));
    }
    copy.commit();
}

}  // namespace

std::vector<std::string> over_users_work(std::vector<std::string> words) {
    words.insert(words.end(), {"--", ":/"});
    return own_pathspecs(std::move(words), "exclude,glob");
}

void stage_users_work(const std::vector<std::string>& add_words, const runwick::GitCheck& check) {
    // A file with one of the tool's names that git tracks already (in the index, or in
    // HEAD with its deletion staged) is the user's: its change was in the diff, and the
    // commit takes it.
    auto own = own_pathspecs({"ls-files", "-z", "--cached", "--with-tree=HEAD", "--"}, "glob");
    auto tracked = runwick::git(own);
    if (tracked.status != 0) {  // no commit yet: the index alone
        own.erase(own.begin() + 3);
        tracked = runwick::git_checked(own, {.naming = check.naming});
    }
    std::vector<std::string> add{"add"};
    add.insert(add.end(), add_words.begin(), add_words.end());
    runwick::git_checked(add, check);
    // Left out of the add itself they would not be: git refuses any pathspec, an exclusion
    // too, that names an ignored path. Those the add took are taken out again, one by one,
    // so that the rest of the index is not read against HEAD once more.
    const auto was_tracked = runwick::z_fields(tracked.out);
    const auto now_tracked =
        runwick::git_checked(own_pathspecs({"ls-files", "-z", "--cached", "--"}, "glob"), {.naming = check.naming});
    std::vector<std::string> remove{"update-index", "--force-remove", "--"};
    for (auto& name : runwick::z_fields(now_tracked.out))
        if (std::find(was_tracked.begin(), was_tracked.end(), name) == was_tracked.end()) remove.push_back(std::move(name));
    if (remove.size() > 3) runwick::git_checked(remove, {.naming = check.naming});
}

std::string listed_names(const std::vector<std::string>& names) {
    constexpr size_t shown = 10;
    std::string list;
    for (size_t i = 0; i < names.size() && i < shown; ++i) list += (i ? "、" : "") + support::visible_line(names[i]);
    if (names.size() > shown) list += "，另有 " + std::to_string(names.size() - shown) + " 個";
    return list;
}

Snapshot Snapshot::take(const runwick::GitCheck& check, std::optional<std::vector<std::string>> kept_out) {
    const std::string users_index =
        first_line(runwick::git_checked({"rev-parse", "--git-path", "index"}, {.naming = check.naming}));
    Snapshot snapshot;
    // Owner-only, as what it holds names the user's files.
    snapshot.folder_ = support::make_temp_dir("vemtora-snapshot-");
    const fs::path index = snapshot.folder_ / "index";
    snapshot.index_ = support::utf8_text(support::absolute_path(index));
    snapshot.users_index_ = support::absolute_path(support::path_from_utf8(users_index));
    copy_index(snapshot.users_index_, index);

    const IndexFile on_snapshot(snapshot.index_);
    stage_users_work({kept_out ? "-u" : "-A", "--", ":/"}, check);
    snapshot.tree_ = first_line(runwick::git_checked({"write-tree"}, {.naming = check.naming}));
    if (kept_out) snapshot.left_out_ = std::move(*kept_out);
    return snapshot;
}

Snapshot::Snapshot(Snapshot&& other) noexcept { *this = std::move(other); }

Snapshot& Snapshot::operator=(Snapshot&& other) noexcept {
    if (this != &other) {
        std::swap(folder_, other.folder_);
        std::swap(index_, other.index_);
        std::swap(users_index_, other.users_index_);
        std::swap(tree_, other.tree_);
        std::swap(left_out_, other.left_out_);
    }
    return *this;
}

Snapshot::~Snapshot() {
    if (folder_.empty()) return;
    std::error_code ec;
    support::remove_tree(folder_, ec);
}

support::ProcessResult Snapshot::git(const std::vector<std::string>& words, support::Output output) const {
    const IndexFile on_snapshot(index_);
    return runwick::git(words, output);
}

support::ProcessResult Snapshot::git_checked(const std::vector<std::string>& words, const runwick::GitCheck& check) const {
    const IndexFile on_snapshot(index_);
    return runwick::git_checked(words, check);
}

void Snapshot::put(const fs::path& file, const std::string& bytes) {
    // The name git files it under: where a save writes once links are followed, from the
    // current folder (git takes a path from there, and ".." leads up to the top folder).
    const std::string name = support::generic_utf8_text(
        support::resolved_path(file).lexically_relative(support::resolved_path(support::path_from_utf8("."))));
    const fs::path content = folder_ / "put";
    support::write_file_atomic(content, bytes);
    // Stored as `git add` would store the file at that place: its filters and line-end
    // settings apply.
    const std::string blob = first_line(runwick::git_checked(
        {"hash-object", "-w", "--path=" + name, "--", support::utf8_text(support::absolute_path(content))}));
    std::string mode = "100644";
    const auto entry = git_checked({"ls-files", "-s", "-z", "--", ":(literal)" + name});
    if (entry.out.size() > 6 && !entry.out.starts_with("120000")) mode = entry.out.substr(0, 6);
    git_checked({"update-index", "--add", "--cacheinfo", mode + "," + blob + "," + name});
    tree_ = first_line(git_checked({"write-tree"}));
}

bool Snapshot::holds_changes() const {
    return first_line(runwick::git({"rev-parse", "--verify", "--quiet", "HEAD^{tree}"})) != tree_;
}

std::vector<std::string> Snapshot::changed_since() const {
    // A submodule counts by the commit it stands at, which is what a commit takes of it;
    // what changed in its working tree no commit here could hold.
    const auto status = git_checked(over_users_work(
        {"status", "--porcelain", "-z", "--no-renames", "--untracked-files=normal", "--ignore-submodules=dirty"}));
    std::vector<std::string> names;
    for (const auto& entry : runwick::z_fields(status.out)) {
        if (entry.size() < 4) continue;
        std::string name = entry.substr(3);
        const bool untracked = entry.starts_with("??");
        if (untracked ? std::find(left_out_.begin(), left_out_.end(), name) != left_out_.end() : entry[1] == ' ')
            continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

support::ProcessResult Snapshot::commit(const std::string& message, support::Output output,
                                        const runwick::Logger& logger) {
    const auto head = [] { return first_line(runwick::git({"rev-parse", "--verify", "--quiet", "HEAD"})); };
    const std::string before = head();
    try {
        return git({"commit", "-m", message}, output);
    } catch (const support::Interrupted&) {
        if (head() != before) {
            try {
                hand_over_index();
                logger.warning("⚠️ 中斷前 git commit 已完成（commit " +
                               first_line(runwick::git({"rev-parse", "--short", "HEAD"})) +
                               "），暫存區已更新為此 commit；之後的步驟未進行。");
            } catch (const std::exception& e) {
                logger.warning(std::string("⚠️ 中斷前 git commit 已完成，但暫存區未能更新為此 commit: ") + e.what());
            }
        }
        throw;
    }
}

void Snapshot::hand_over_index() const {
    // The snapshot's index is the commit's, with git's record of every file: put in place
    // of the user's as git replaces its index, under git's lock file, which keeps a git
    // that runs meanwhile from writing it too. Held by such a git, the index is brought to
    // the commit by git itself, which waits for nothing and says what holds it.
    const fs::path lock = support::path_from_utf8(support::utf8_text(users_index_) + ".lock");
    if (!support::create_new_file(lock)) {
        runwick::git_checked({"reset", "-q", "--no-refresh", "HEAD", "--"}, {.explain = true});
        return;
    }
    const support::RemoveOnSignal interrupted(lock);
    struct Unlock {
        const fs::path& lock;
        ~Unlock() { support::remove_own_file(lock); }
    } unlock{lock};
    copy_index(support::path_from_utf8(index_), users_index_);
}
std::vector<std::string> Snapshot::changed_by_commit() const {
    const auto changed = runwick::git_checked({"diff-tree", "-r", "-z", "--no-renames", "--name-only", tree_, "HEAD"});
    return runwick::z_fields(changed.out);
}

void name_uncommitted(const std::vector<std::string>& names, const runwick::Logger& logger) {
    if (names.empty()) return;
    logger.warning("⚠️ 以下檔案在 AI 執行期間被變更，未納入此次 commit，仍留在工作目錄：" + listed_names(names));
}

bool hook_changes_accepted(const Snapshot& snapshot, const std::string& next, const runwick::Logger& logger) {
    const auto changed = snapshot.changed_by_commit();
    if (changed.empty()) return true;
    logger.warning("⚠️ git commit 的 hook 變更了以下檔案，commit 的內容與確認時不同：" + listed_names(changed));
    return still_go_on(next);
}

bool still_go_on(const std::string& next) {
    const std::string answer = support::prompt_choice("💬 是否仍要進行 " + next + " (y/n)", {"y", "n"}, std::string("n"), false);
    return support::ascii_lower(answer) == "y";
}

}  // namespace vemtora::exchange
