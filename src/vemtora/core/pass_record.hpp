#pragma once
// What git will obey, recorded around the agent's pass. The agent runs with the user's
// rights and may change any file, `.git` and the user's own git settings included; the
// commit and the push that follow its pass run git again, and git would obey whatever it
// planted there (a file system monitor, a filter, a hook, a push address) before the user
// could see it. So what git obeys is recorded by content before the pass and compared
// after it, before this program runs git again. The working copy itself is not recorded:
// what is committed is the snapshot the user was shown (exchange::Snapshot).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brenkit/app_logging.hpp"
#include "support/result.hpp"

namespace vemtora::exchange {

class PassRecord {
  public:
    // What git obeys as it stands now, each file by its bytes: the repository's
    // configuration, the worktree's own and every file they include; every submodule's
    // configuration, hooks and attributes under the `modules` folders; the user's global
    // and system settings; the attributes and ignore files that git reads by default
    // (info/attributes, info/exclude, the user's own under ~/.config/git) or by setting
    // (core.attributesFile, core.excludesFile); the hooks folder that git runs hooks from
    // (core.hooksPath); and the remotes' files. Then, as git reads them, the settings of
    // every scope, HEAD, the branches and, where a push follows tags, the tags. Raises
    // runwick::GitFailed or support::ProcessError when git cannot say where they are.
    static PassRecord take();

    // After this program's own commit: HEAD is taken as it is now, so that the commit is no
    // change and the push that follows is checked against everything else as it was
    // before the agent's pass.
    void committed();

    // What differs now from this record, by name. The files are read again first, and
    // git does not run for that: only when every file is as it was does git read the
    // settings and HEAD again (which runs none of the programs they name), and then a
    // changed setting is named by its key.
    std::vector<std::string> changed() const;

    using Contents = std::map<std::string, std::string>;

  private:
    std::vector<std::string> files_;         // single files, as git names them
    std::vector<std::string> folders_;       // folders whose every file counts (hooks, remotes)
    std::vector<std::string> module_roots_;  // `modules` folders, walked for submodules' git folders
    Contents contents_;                      // what the files held
    Contents settings_;                      // HEAD, and each setting with where it came from
};

// The failure of a stop for `names` that changed (files, settings) while the agent
// worked: one line logged that names up to ten of them and what was therefore not done
// (`withheld`, such as that nothing was committed), and the failure result.
support::Result stopped_for_changes(const std::vector<std::string>& names, const std::string& withheld,
                                    const brenkit::app_logging::Logger& logger);

// Compares what git obeys with `before`. When anything changed, stops as
// stopped_for_changes says; nothing when all is as recorded.
std::optional<support::Result> refuse_changes(const PassRecord& before, const std::string& withheld,
                                              const brenkit::app_logging::Logger& logger);

}  // namespace vemtora::exchange
