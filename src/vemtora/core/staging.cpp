#include "vemtora/core/staging.hpp"

#include <utility>

#include "brenkit/fileIO.hpp"
#include "support/text.hpp"

#include "vemtora/core/answers.hpp"
#include "vemtora/core/output_places.hpp"

namespace vemtora::exchange {

namespace fileIO = brenkit::fileIO;

namespace {

std::vector<std::string> own_pathspecs(std::vector<std::string> specs, const std::string& magic) {
    for (const char* pattern : own_files) specs.push_back(":(" + magic + ")" + pattern);
    return specs;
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
    // too, that names an ignored path.
    auto reset = own_pathspecs({"reset", "-q", "--"}, "glob");
    for (const auto& name : support::split(tracked.out, std::string_view("\0", 1)))
        if (!name.empty()) reset.push_back(":(exclude,literal)" + name);
    runwick::git_checked(reset, {.naming = check.naming});
}

}  // namespace vemtora::exchange
