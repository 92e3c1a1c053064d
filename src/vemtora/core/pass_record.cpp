#include "vemtora/core/pass_record.hpp"

#include <algorithm>
#include <system_error>

#include "support/env.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "vemtora/core/runwick.hpp"
#include "vemtora/core/staging.hpp"

namespace vemtora::exchange {

namespace {

// The lines of git's answer, as it printed them ("" when it failed).
std::vector<std::string> git_lines(const std::vector<std::string>& words) {
    const auto run = runwick::git(words);
    if (run.status != 0) return {};
    return support::splitlines(run.out);
}

std::string git_line(const std::vector<std::string>& words) {
    const auto lines = git_lines(words);
    return lines.empty() ? "" : lines.front();
}

// A file of git's by its bytes, with how the read went: a file that appears, disappears,
// becomes a folder or changes by a single byte reads differently, and one saved again
// with the same bytes reads the same. Links are followed, as git follows them.
std::string file_content(const std::string& path) {
    constexpr std::uintmax_t limit = std::uintmax_t{16} << 20;
    auto read = support::read_regular_file(support::path_from_utf8(path), limit);
    return std::to_string(static_cast<int>(read.outcome)) + ":" + std::move(read.bytes);
}

// Each file of the folder by its bytes, under the folder's name and its own.
void folder_contents(const std::string& folder, PassRecord::Contents& contents) {
    std::error_code ec;
    for (const auto& entry : support::list_folder(support::path_from_utf8(folder), ec)) {
        const std::string name = folder + "/" + support::utf8_text(entry.path.filename());
        contents[name] = file_content(name);
    }
}

// The git folders of submodules below a `modules` folder (a submodule's name may hold
// slashes, so one may stand deeper), each with what git obeys there, and theirs below it.
// A git folder is known by its HEAD; objects and refs are never walked.
void module_contents(const std::string& modules, PassRecord::Contents& contents, int depth = 0) {
    constexpr int max_depth = 32;
    if (depth > max_depth) return;
    std::error_code ec;
    for (const auto& entry : support::list_folder(support::path_from_utf8(modules), ec)) {
        if (entry.kind != support::FolderEntry::Kind::folder || entry.link) continue;
        const std::string folder = modules + "/" + support::utf8_text(entry.path.filename());
        std::error_code none;
        if (!std::filesystem::exists(support::os_path(entry.path / "HEAD"), none)) {
            module_contents(folder, contents, depth + 1);
            continue;
        }
        for (const char* file : {"config", "config.worktree", "info/attributes", "info/exclude"})
            contents[folder + "/" + file] = file_content(folder + "/" + file);
        folder_contents(folder + "/hooks", contents);
        module_contents(folder + "/modules", contents, depth + 1);
    }
}

// The files and folders as they are now.
PassRecord::Contents read_contents(const std::vector<std::string>& files, const std::vector<std::string>& folders,
                                   const std::vector<std::string>& module_roots) {
    PassRecord::Contents contents;
    for (const auto& file : files) contents[file] = file_content(file);
    for (const auto& folder : folders) folder_contents(folder, contents);
    for (const auto& modules : module_roots) module_contents(modules, contents);
    return contents;
}

// What HEAD is, and the branch it names ("" for none).
std::string head_line(const std::string& branch) {
    return git_line({"rev-parse", "--verify", "--quiet", "HEAD"}) + ";" + branch;
}

// The settings of every scope as git reads them (files that an include names too), each
// key with its values and where each came from; and what HEAD is and names. `files`, when
// given, gets the files the settings came from.
PassRecord::Contents read_settings(std::vector<std::string>* files = nullptr) {
    PassRecord::Contents settings;
    const auto listed = runwick::git_checked({"config", "--list", "--includes", "--show-origin", "-z"});
    const auto parts = runwick::z_fields(listed.out);
    std::string follow_tags;  // the last value of push.followTags, as git takes the last one
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& origin = parts[i];
        const std::string& entry = parts[i + 1];
        const size_t end = std::min(entry.find('\n'), entry.size());
        const std::string key = entry.substr(0, end);
        settings[key] += origin + "\n" + entry + "\n";
        if (files && origin.starts_with("file:")) files->push_back(origin.substr(5));
        if (key == "push.followtags") follow_tags = end < entry.size() ? support::ascii_lower(entry.substr(end + 1)) : "true";
    }
    const std::string branch = git_line({"symbolic-ref", "--quiet", "HEAD"});
    settings["HEAD"] = head_line(branch);
    // What a push may send besides the commit made on HEAD's branch: the other branches (a
    // matching push, or a push refspec of the user's, sends each), and the tags where a
    // push follows them.
    std::vector<std::string> refs{"for-each-ref", "--format=%(refname)%00%(objectname)", "refs/heads"};
    if (!follow_tags.empty() && follow_tags != "false" && follow_tags != "no" && follow_tags != "off" && follow_tags != "0")
        refs.push_back("refs/tags");
    for (const auto& line : git_lines(refs)) {
        const size_t nul = line.find('\0');
        if (nul != std::string::npos && line.compare(0, nul, branch) != 0) settings[line.substr(0, nul)] = line.substr(nul + 1);
    }
    return settings;
}

// The names under which `now` differs from `was`.
std::vector<std::string> differences(const PassRecord::Contents& was, const PassRecord::Contents& now) {
    std::vector<std::string> names;
    for (const auto& [name, content] : was) {
        const auto found = now.find(name);
        if (found == now.end() || found->second != content) names.push_back(name);
    }
    for (const auto& [name, content] : now)
        if (!was.contains(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

PassRecord PassRecord::take() {
    PassRecord record;
    // Where git keeps them, as it says itself (core.hooksPath is the hooks folder it names).
    const auto places = git_lines({"rev-parse", "--git-common-dir", "--git-dir", "--git-path", "config", "--git-path",
                                   "config.worktree", "--git-path", "info/attributes", "--git-path", "info/exclude",
                                   "--git-path", "hooks"});
    if (places.size() != 7) throw runwick::GitFailed("git 無法指出其設定檔的位置");
    const std::string& common = places[0];
    record.files_ = {places[2], places[3], places[4], places[5]};
    record.folders_ = {places[6], common + "/remotes", common + "/branches"};
    record.module_roots_ = {common + "/modules"};
    // A linked worktree keeps its own; git names the two folders in different forms.
    if (support::normal_absolute_path(support::path_from_utf8(places[1])) !=
        support::normal_absolute_path(support::path_from_utf8(common)))
        record.module_roots_.push_back(places[1] + "/modules");

    // The user's own files: the global settings, and the attributes and ignore files that
    // git reads from ~/.config/git when no setting names others.
    const auto home = support::home_folder();
    const std::string home_text = home ? support::generic_utf8_text(*home) : "";
    const auto xdg = support::get_env("XDG_CONFIG_HOME");
    const std::string xdg_git = (xdg && !xdg->empty() ? *xdg : home_text + "/.config") + "/git/";
    if (const auto global = support::get_env("GIT_CONFIG_GLOBAL")) {
        record.files_.push_back(*global);
    } else if (home) {
        record.files_.insert(record.files_.end(), {home_text + "/.gitconfig", xdg_git + "config"});
    }
    if (const auto system = support::get_env("GIT_CONFIG_SYSTEM"); system && !support::get_env("GIT_CONFIG_NOSYSTEM"))
        record.files_.push_back(*system);
    const std::string attributes = git_line({"config", "--type=path", "--get", "core.attributesFile"});
    record.files_.push_back(attributes.empty() ? xdg_git + "attributes" : attributes);
    const std::string excludes = git_line({"config", "--type=path", "--get", "core.excludesFile"});
    record.files_.push_back(excludes.empty() ? xdg_git + "ignore" : excludes);

    // Every file that a setting came from: the system's, and what the configuration includes.
    record.settings_ = read_settings(&record.files_);
    std::sort(record.files_.begin(), record.files_.end());
    record.files_.erase(std::unique(record.files_.begin(), record.files_.end()), record.files_.end());

    record.contents_ = read_contents(record.files_, record.folders_, record.module_roots_);
    return record;
}

void PassRecord::committed() { settings_["HEAD"] = head_line(git_line({"symbolic-ref", "--quiet", "HEAD"})); }

std::vector<std::string> PassRecord::changed() const {
    auto names = differences(contents_, read_contents(files_, folders_, module_roots_));
    if (!names.empty()) return names;
    return differences(settings_, read_settings());
}

support::Result stopped_for_changes(const std::vector<std::string>& names, const std::string& withheld,
                                    const brenkit::app_logging::Logger& logger) {
    const std::string why = "AI 執行期間以下檔案或 git 設定被變更：" + listed_names(names) + "；" + withheld;
    logger.error("❌ " + why + "。");
    return support::Result::failure(why);
}

std::optional<support::Result> refuse_changes(const PassRecord& before, const std::string& withheld,
                                              const brenkit::app_logging::Logger& logger) {
    const auto names = before.changed();
    if (names.empty()) return std::nullopt;
    return stopped_for_changes(names, withheld, logger);
}

}  // namespace vemtora::exchange
