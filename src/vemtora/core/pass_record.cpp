#include "vemtora/core/pass_record.hpp"

#include <algorithm>
#include <string_view>

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "vemtora/core/runwick.hpp"
#include "vemtora/core/staging.hpp"

namespace vemtora::exchange {

namespace {

// The NUL-ended fields of git's -z output.
std::vector<std::string> fields(const std::string& out) {
    auto found = support::split(out, std::string_view("\0", 1));
    std::erase(found, std::string());
    return found;
}

// A one-line answer of git, as it printed it ("" when it failed).
std::string git_line(const std::vector<std::string>& words) {
    const auto run = runwick::git(words);
    if (run.status != 0) return "";
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The bytes of a small file of git's, with how the read went: a file that appears,
// disappears or changes by a single byte reads differently.
std::string file_bytes(const std::string& path) {
    constexpr std::uintmax_t limit = std::uintmax_t{16} << 20;
    const auto read = support::read_regular_file(support::path_from_utf8(path), limit);
    return std::to_string(static_cast<int>(read.outcome)) + ":" + read.bytes;
}

}  // namespace

PassRecord PassRecord::take() {
    PassRecord record;
    auto& items = record.items_;
    record.prefix_ = git_line({"rev-parse", "--show-prefix"});
    const std::string top = git_line({"rev-parse", "--show-cdup"});

    // What a commit would take: the index entries (mode, object and stage of each), and
    // the files of the working tree that `git add -A` would stage.
    // With -v each entry carries its flags too: a file marked skip-worktree or
    // assume-unchanged (a local secret) that the agent unmarks would be staged.
    const auto staged = runwick::git_checked({"ls-files", "-s", "-v", "-z", "--full-name", "--", ":/"});
    for (const auto& entry : fields(staged.out)) {
        const size_t tab = entry.find('\t');
        if (tab == std::string::npos) continue;
        std::string& identity = items[{Kind::file, entry.substr(tab + 1)}];
        identity += entry.substr(0, tab) + ";";
        // A submodule is staged by its HEAD, which a commit inside it moves.
        if (entry.find(" 160000 ") != std::string::npos)
            identity += git_line({"-C", top + entry.substr(tab + 1), "rev-parse", "--verify", "--quiet", "HEAD"}) + ";";
    }
    const auto untracked =
        runwick::git_checked(over_users_work({"ls-files", "-z", "--others", "--exclude-standard", "--full-name"}));
    for (const auto& name : fields(untracked.out)) items[{Kind::file, name}] += "untracked;";
    for (auto& [key, identity] : items) identity += support::file_identity(support::path_from_utf8(top + key.second));

    // What the commit is made on and the push sends from.
    items[{Kind::head, "HEAD"}] =
        git_line({"rev-parse", "--verify", "--quiet", "HEAD"}) + ";" + git_line({"symbolic-ref", "--quiet", "HEAD"});

    // The settings that a commit and a push obey. Read as git reads them, so that an
    // included file or the working tree's own configuration counts as well.
    const std::string config = git_line({"rev-parse", "--git-path", "config"});
    items[{Kind::config, config}] =
        file_bytes(config) + "\n" + runwick::git({"config", "--local", "--includes", "--list", "-z"}).out;
    const std::string worktree_config = git_line({"rev-parse", "--git-path", "config.worktree"});
    items[{Kind::config, worktree_config}] = file_bytes(worktree_config);
    // The user's own settings choose filters and programs too, and the attributes files
    // choose which files pass through them.
    items[{Kind::config, "git 的全域與系統設定"}] = runwick::git({"config", "--global", "--includes", "--list", "-z"}).out +
                                                   "\n" + runwick::git({"config", "--system", "--list", "-z"}).out;
    for (const std::string& attributes : {git_line({"rev-parse", "--git-path", "info/attributes"}),
                                          git_line({"config", "--type=path", "--get", "core.attributesFile"})})
        if (!attributes.empty()) items[{Kind::config, attributes}] = file_bytes(attributes);
    const auto hooks_path = runwick::git({"config", "--get", "core.hooksPath"});
    items[{Kind::hooks_path, "core.hooksPath"}] = std::to_string(hooks_path.status) + ":" + hooks_path.out;
    std::vector<std::string> hook_folders{git_line({"rev-parse", "--git-common-dir"}) + "/hooks",
                                          git_line({"rev-parse", "--git-path", "hooks"})};
    for (const auto& folder : hook_folders) {
        if (folder.empty()) continue;
        std::error_code ec;
        for (const auto& entry : support::list_folder(support::path_from_utf8(folder), ec))
            items[{Kind::hook, folder + "/" + support::utf8_text(entry.path.filename())}] =
                support::file_identity(entry.path);
    }
    const auto remotes = runwick::git_checked({"remote", "-v"});
    for (const auto& line : support::splitlines(remotes.out)) {
        const size_t tab = line.find('\t');
        items[{Kind::remote, line.substr(0, tab)}] += line + "\n";
    }
    return record;
}

std::vector<std::string> PassRecord::changed(const std::vector<std::string>& spared) const {
    const PassRecord now = take();
    std::vector<std::string> spared_names;
    for (const auto& name : spared)
        spared_names.push_back(
            support::generic_utf8_text((support::path_from_utf8(prefix_) / support::path_from_utf8(name)).lexically_normal()));
    auto named = [](Kind kind, const std::string& name) {
        if (kind == Kind::remote) return "遠端 " + name + " 的網址";
        return name;
    };
    std::vector<std::string> names;
    auto compare = [&](const auto& key, const std::string* was, const std::string* is) {
        if (was && is && *was == *is) return;
        if (key.first == Kind::file && std::find(spared_names.begin(), spared_names.end(), key.second) != spared_names.end())
            return;
        names.push_back(named(key.first, key.second));
    };
    auto a = items_.begin();
    auto b = now.items_.begin();
    while (a != items_.end() || b != now.items_.end()) {
        if (b == now.items_.end() || (a != items_.end() && a->first < b->first)) {
            compare(a->first, &a->second, nullptr);
            ++a;
        } else if (a == items_.end() || b->first < a->first) {
            compare(b->first, nullptr, &b->second);
            ++b;
        } else {
            compare(a->first, &a->second, &b->second);
            ++a;
            ++b;
        }
    }
    return names;
}

std::optional<support::Result> refuse_changes(const PassRecord& before, const std::vector<std::string>& spared,
                                              const std::string& withheld,
                                              const brenkit::app_logging::Logger& logger) {
    const auto names = before.changed(spared);
    if (names.empty()) return std::nullopt;
    constexpr size_t shown = 10;
    std::string list;
    for (size_t i = 0; i < names.size() && i < shown; ++i) list += (i ? "、" : "") + support::visible_line(names[i]);
    if (names.size() > shown) list += "，另有 " + std::to_string(names.size() - shown) + " 個";
    const std::string why = "AI 執行期間以下檔案或 git 設定被變更：" + list + "；" + withheld;
    logger.error("❌ " + why + "。");
    return support::Result::failure(why);
}

}  // namespace vemtora::exchange
