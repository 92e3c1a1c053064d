#pragma once
// What a commit holds: the user's work as it was shown, never the tool's own files, and
// nothing that changed after it was shown.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "vemtora/core/runwick.hpp"

namespace vemtora::exchange {

// The files this program keeps under `_agy/` of the working folder (an agent's answer
// kept after a failed run, the scratch inputs of a run), as glob patterns: they are the
// tool's, never part of the user's work.
inline constexpr const char* own_files[] = {"_agy/generated-*", "_agy/current-*", "_agy/pipeline-result.md"};
// A git query's words followed by "--" and the pathspecs of the user's work: the whole
// working tree without the tool's own files. For queries only: an exclusion that names an
// ignored folder makes `git add` fail, so stage_users_work unstages them instead.
std::vector<std::string> over_users_work(std::vector<std::string> words);
// Stages with `git add` and the words given (`check` says how git runs and how its failure
// is named), then takes the tool's own files that git did not track before back out of the
// index, so that a commit holds the user's work only, whether or not the user's ignore
// rules name the tool's folder. A tracked file with one of those names is the user's, and
// its change stays staged.
void stage_users_work(const std::vector<std::string>& add_words, const runwick::GitCheck& check);

// Names as one line shows them: the first ten, their control characters made visible,
// joined by "、", and "，另有 N 個" for the rest.
std::string listed_names(const std::vector<std::string>& names);

// The user's work as the diff shows it, taken before the agent's pass: what `git add -A`
// would stage (`git add -u` when the user keeps the untracked files out), without the
// tool's own files, staged into an index of its own. The agent works with the user's
// rights for as long as it likes, and a job it leaves behind may write later still, so
// the commit is made from this index, never from the working copy as it is by then:
// whatever changes meanwhile stays in the working copy, uncommitted. The user's index is
// not touched until a commit of the snapshot is made. The index is a copy of the user's,
// so that git's record of every unchanged file (and flags such as assume-unchanged)
// carries over and only what changed is read again; it goes with the object.
class Snapshot {
  public:
    // Raises runwick::GitFailed (named as `check` says), support::ProcessError, or
    // std::filesystem::filesystem_error when the user's index cannot be copied.
    // `kept_out`, when the user keeps the untracked files out: the untracked entries that
    // `git status` listed a moment before (from the top folder, as it names them), which
    // the user was shown; known so, they need no other walk of the whole tree.
    static Snapshot take(const runwick::GitCheck& check,
                         std::optional<std::vector<std::string>> kept_out = std::nullopt);
    Snapshot(Snapshot&& other) noexcept;
    Snapshot& operator=(Snapshot&& other) noexcept;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot();

    // Runs git with the words on the snapshot's index, as runwick::git and
    // runwick::git_checked do.
    support::ProcessResult git(const std::vector<std::string>& words,
                               support::Output output = support::Output::capture) const;
    support::ProcessResult git_checked(const std::vector<std::string>& words, const runwick::GitCheck& check = {}) const;

    // Puts `bytes` into the snapshot as the content of `file` (from the current folder),
    // where the file that a save of it writes stands once links in the working copy are
    // followed: a file this program wrote itself after the snapshot was taken.
    void put(const std::filesystem::path& file, const std::string& bytes);
    // Whether the snapshot differs from HEAD (or there is no commit yet).
    bool holds_changes() const;
    // What changed in the working copy since the snapshot was taken, by content (a file
    // saved again with the same bytes has not changed), as paths from the top folder in
    // order: changed or deleted files, and untracked files and folders that git does not
    // ignore, but for those the user kept out when the snapshot was taken. The tool's own
    // files are left out, and so is what changed inside a submodule's working tree.
    std::vector<std::string> changed_since() const;

    // `git commit -m message` of the snapshot's index, the user's hooks run as for any
    // commit (git hands them the index); the run as git_checked gives it, not checked.
    // An interrupt that ends git once the commit is made (in a slow post-commit hook, say)
    // still hands the index over, with a line that names the commit, before it goes on:
    // a user's index left behind the commit would undo it in their next commit.
    support::ProcessResult commit(const std::string& message, support::Output output, const runwick::Logger& logger);
    // After a commit made by `commit`: the user's index comes to hold the commit's tree,
    // with git's record of every file that did not change kept. Raises runwick::GitFailed,
    // or std::filesystem::filesystem_error when the index cannot be written.
    void hand_over_index() const;
    // After a commit made by `commit`: the paths (from the top folder) in which the commit
    // differs from the snapshot, which only the user's hooks can have changed.
    std::vector<std::string> changed_by_commit() const;

  private:
    Snapshot() = default;
    std::filesystem::path folder_;        // the temporary folder that holds the index
    std::string index_;                   // the index's absolute path
    std::filesystem::path users_index_;   // the user's own index, absolute
    std::string tree_;                    // the snapshot's tree
    std::vector<std::string> left_out_;  // untracked entries the user kept out, from the top folder
};

// Logs, when `names` is not empty, the line that names what changed in the working copy
// while the agent worked and was therefore not committed.
void name_uncommitted(const std::vector<std::string>& names, const runwick::Logger& logger);

// Whether to go on to `next` (the push that follows a commit of the snapshot, say): at
// once when the commit holds the snapshot as it was; when the user's hooks changed it,
// once the line that names what they changed has been logged and the user says yes.
bool hook_changes_accepted(const Snapshot& snapshot, const std::string& next, const runwick::Logger& logger);
// Whether the user still wants to go on to `next` ("💬 是否仍要進行 " + next + " (y/n)",
// no by default).
bool still_go_on(const std::string& next);

}  // namespace vemtora::exchange
