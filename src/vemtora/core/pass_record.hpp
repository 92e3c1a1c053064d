#pragma once
// What the agent changed while it worked. It runs with the user's rights and may change
// any file, `.git` included; a commit, a push or a build that follows its pass must act on
// what the user was shown and what the agent was given, and obey the git settings the
// user had, so everything they would take or obey is recorded before the pass and
// compared after it.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenkit/app_logging.hpp"
#include "support/result.hpp"

namespace vemtora::exchange {

class PassRecord {
  public:
    // The working copy as git sees it now: the index; every tracked file and every
    // untracked file that git does not ignore (the tool's own files under `_agy` left
    // out), each by what the file system says of it; HEAD; and the git settings that a
    // commit and a push obey: the repository's configuration file (with what it
    // includes), its hooks folder, core.hooksPath and the folder it names, and the
    // remotes' addresses. Raises runwick::GitFailed or support::ProcessError when git
    // cannot list the working copy.
    static PassRecord take();

    // What differs now from this record, by name: files as paths from the working copy's
    // top folder, then HEAD, the configuration, hooks and remotes. `spared` are files (paths
    // from the current folder) that the caller itself writes, such as the answer it saved.
    std::vector<std::string> changed(const std::vector<std::string>& spared = {}) const;

  private:
    enum class Kind { file, head, config, hooks_path, hook, remote };
    std::map<std::pair<Kind, std::string>, std::string> items_;
    std::string prefix_;  // the current folder from the top folder, as git gives it ("" or "sub/")
};

// Compares the working copy with `before`. When anything changed, logs one line that names
// up to ten of the changes and what was therefore not done (`withheld`, such as that
// nothing was committed) and gives the failure; nothing when all is as recorded.
std::optional<support::Result> refuse_changes(const PassRecord& before, const std::vector<std::string>& spared,
                                              const std::string& withheld,
                                              const brenkit::app_logging::Logger& logger);

}  // namespace vemtora::exchange
