#include "vemtora/core/output_places.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "brenkit/fileIO.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"

#include "vemtora/core/prompt_text.hpp"
#include "vemtora/core/answers.hpp"
#include "vemtora/core/staging.hpp"
#include "vemtora/core/run_lines.hpp"

namespace vemtora::exchange {

namespace fileIO = brenkit::fileIO;

void make_parent(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (!parent.empty() && !fileIO::leaves_working_copy(path, fileIO::Deed::write)) fs::create_directories(parent);
}

namespace {

// The save's trial in a folder that the link rule lets the run write.
std::optional<support::Result> refuse_failed_trial(const fs::path& folder, const Logger& logger) {
    try {
        support::try_save_in(folder);
        return std::nullopt;
    } catch (const fs::filesystem_error& e) {
        const std::string name = support::utf8_text(folder);
        logger.error("❌ 無法寫入輸出資料夾 " + name + ": " + support::failure_reason(e));
        return support::Result::failure("無法寫入輸出資料夾: " + name);
    }
}

}  // namespace

std::optional<support::Result> prepare_output_dir(const fs::path& folder, const Logger& logger) {
    if (!fileIO::setup_output_dir(folder, &logger))
        return support::Result::failure("無法建立輸出資料夾: " + support::utf8_text(folder));
    return refuse_failed_trial(folder, logger);
}

std::optional<support::Result> refuse_unwritable(const fs::path& folder, const Logger& logger) {
    if (auto refused = refuse_link_out(folder, fileIO::Deed::write, logger)) return refused;
    return refuse_failed_trial(folder, logger);
}

std::optional<support::Result> refuse_link_out(const fs::path& path, fileIO::Deed deed, const Logger& logger) {
    auto reason = fileIO::leaves_working_copy(path, deed);
    if (!reason) return std::nullopt;
    logger.error("❌ " + *reason);
    return support::Result::failure(*reason);
}

namespace {

// The folders that an agent's command line hands it; a file that a prompt names is none.
std::vector<std::string> handed_folders(const std::vector<std::string>& agent_argv) {
    std::vector<std::string> folders;
    for (size_t i = 1; i < agent_argv.size(); ++i) {
        const std::string& arg = agent_argv[i];
        if (arg == "--add-dir" && i + 1 < agent_argv.size()) {
            folders.push_back(agent_argv[++i]);
            continue;
        }
        // A path in a prompt may hold "]" (a folder "[slug]"), but never "@[" or a line
        // break (prompt_path): the reference ends at one of the "]" before those, and each
        // of them that closes a folder's name counts.
        for (size_t at = arg.find("@["); at != std::string::npos;) {
            const size_t next = arg.find("@[", at + 2);
            const size_t limit = std::min(next, arg.find_first_of("\r\n", at + 2));
            for (size_t end = arg.find(']', at + 2); end < limit; end = arg.find(']', end + 1)) {
                const std::string named = arg.substr(at + 2, end - at - 2);
                std::error_code ec;
                if (!named.empty() && fs::is_directory(support::path_from_utf8(named), ec)) folders.push_back(named);
            }
            at = next;
        }
    }
    return folders;
}

// The top folder of the git working tree that holds the current folder (the nearest folder
// up from it with a ".git" of its own, as git finds it), resolved; the current folder itself
// outside any. A package folder of a workspace links into the tree's other folders.
std::optional<fs::path> working_tree() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) return std::nullopt;
    const fs::path current = support::resolved_path(here);
    for (fs::path at = current;; at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at / ".git", ec))) return at;
        if (at == at.parent_path()) return current;
    }
}

// What a link may expose, as the user's machine decides it. The agent reads with the
// user's own rights, so no list of files could hold it in; what is refused is a link that
// shows it a secret it was not handed.
class PrivatePlaces {
  public:
    PrivatePlaces() : working_tree_(working_tree()) {
        std::error_code ec;
        current_ = support::lexical_path(fs::current_path(ec));
        if (auto home = support::home_folder()) {
            const fs::path resolved = support::resolved_path(*home);
            // A home folder that is the whole file system (some service accounts) sets
            // nothing apart.
            if (!support::below_root(resolved).empty()) home_ = resolved;
        }
        // Those that are there: a link to a folder holds none of the others.
        for (const auto& store : support::credential_stores())
            if (fs::exists(store, ec)) stores_.push_back(support::resolved_path(store));
    }

    // A link found below a handed folder as the working copy names it; one the link rule
    // found is named so already.
    fs::path named(const fs::path& link) const {
        if (!support::is_absolute_path(link)) return support::lexical_path(link);
        const fs::path relative = support::lexical_path(link).lexically_relative(current_);
        return relative.empty() || *relative.begin() == ".." ? link : relative;
    }

    bool outside_working_tree(const fs::path& target) const {
        return !working_tree_ || !support::path_within(target, *working_tree_);
    }

    // Why the target (every link followed) is private, or nothing when it exposes nothing:
    // the home folder or a folder that holds it (the agent enters all of it from there), a
    // credential store or a folder that holds one, wherever they lie; outside the working
    // tree, a place its owner keeps from other users by its own mode. A place that is not
    // there, or that this user cannot reach, shows the agent nothing.
    std::optional<std::string> why_private(const fs::path& target) const {
        std::error_code ec;
        if (!fs::exists(fs::status(target, ec))) return std::nullopt;
        if (home_ && support::path_within(*home_, target))
            return support::path_within(target, *home_) ? "家目錄" : "包含家目錄";
        for (const auto& view : support::whole_system_views())
            if (support::path_within(target, view))
                return "可由此讀到整個檔案系統的 " + support::utf8_text(view);
        for (const auto& store : stores_) {
            if (support::path_within(target, store)) return "憑證存放處 " + support::utf8_text(store);
            if (support::path_within(store, target)) return "包含憑證存放處 " + support::utf8_text(store);
        }
        if (!outside_working_tree(target)) return std::nullopt;
        if (auto mode = support::private_mode(target)) return fmt::format("權限 {:04o}，其他使用者不能讀取", *mode);
        return std::nullopt;
    }

  private:
    std::optional<fs::path> working_tree_;
    fs::path current_;
    std::optional<fs::path> home_;
    std::vector<fs::path> stores_;
};

// A link that exposes a private place, and why.
struct PrivateLink {
    fs::path link, target;
    std::string why;
};

}  // namespace

std::optional<support::Result> refuse_private_links(const std::vector<std::string>& agent_argv, const Logger& logger) {
    const PrivatePlaces places;
    std::vector<PrivateLink> out;
    auto judge = [&](const fs::path& link, const fs::path& target) {
        auto why = places.why_private(target);
        if (!why) return;
        const fs::path named = places.named(link);
        auto same = [&](const PrivateLink& seen) { return seen.link == named; };
        if (std::none_of(out.begin(), out.end(), same)) out.push_back({named, target, std::move(*why)});
    };
    std::vector<std::string> looked_at;
    for (const auto& folder : handed_folders(agent_argv)) {
        if (std::find(looked_at.begin(), looked_at.end(), folder) != looked_at.end()) continue;
        looked_at.push_back(folder);
        const fs::path path = support::path_from_utf8(folder);
        // The folder itself may be a link of the working copy (a goal folder that leads
        // elsewhere).
        if (auto leads = fileIO::link_leading_out(path)) judge(leads->link, leads->target);
        const fs::path real = support::resolved_path(path);
        if (places.outside_working_tree(real)) continue;
        auto below = support::links_below(path);
        std::sort(below.links.begin(), below.links.end());
        for (const auto& link : below.links) judge(link, support::link_target(support::absolute_path(link)));
    }
    if (out.empty()) return std::nullopt;
    constexpr size_t named_at_most = 10;
    std::vector<std::string> named;
    for (size_t i = 0; i < out.size() && i < named_at_most; ++i)
        named.push_back(support::visible_line(support::generic_utf8_text(out[i].link)) + " → " +
                        support::visible_line(support::utf8_text(out[i].target)) + "（" +
                        support::visible_line(out[i].why) + "）");
    std::string reason = "交給 AI 的資料夾中有符號連結指向私人位置，AI 讀取資料夾時會跟著連結讀到那裡的檔案，未執行 AI：" +
                         support::join(named, "、");
    if (out.size() > named_at_most) reason += "，另有 " + std::to_string(out.size() - named_at_most) + " 個";
    logger.error("❌ " + reason);
    return support::Result::failure(reason);
}

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

void remove_files(const std::vector<fs::path>& paths) {
    for (const auto& path : paths) fileIO::remove_file(path);
}

std::optional<fs::path> overwrite_target(const fs::path& out_path, const fs::path& output_dir, const Logger& logger) {
    if (!fs::exists(out_path)) return out_path;
    if (support::confirm("💬 檔案 " + support::utf8_text(out_path.filename()) + " 已存在，是否直接蓋寫？", true)) return out_path;
    auto free = fileIO::get_unique_path(output_dir, support::utf8_text(out_path.stem()), ".md", &logger);
    if (!free) return std::nullopt;
    fs::path target = fileIO::setup_output_file(output_dir, support::utf8_text(free->filename()), &logger);
    logger.info("✅ 將改為另存新檔：" + support::utf8_text(target.filename()));
    return target;
}

}  // namespace vemtora::exchange
