/*
 * Reads, saves and guards the answer files that an AI agent writes. read_output reads an answer
 * with a size limit and without following links, then turns CRLF into LF and trims it. saved_form
 * and save_answer write text back with LF, or with CRLF when the file being replaced used CRLF on
 * every line. AnswerLock takes one folder lock per folder and counts nested holds in a
 * process-wide list, so the same process can lock a folder again while another command is refused.
 * agent_pass runs every check and takes the lock before it removes a stale answer and runs the
 * agent, then hands the written file over in an AnswerFile whose destructor keeps it and says
 * where it is.
 */
#include "vemtora/core/answers.hpp"

#include <memory>
#include <utility>

#include "brenkit/fileIO.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/folder_lock.hpp"
#include "support/interrupt.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

#include "vemtora/core/prompt_text.hpp"
#include "vemtora/core/staging.hpp"
#include "vemtora/core/output_places.hpp"
#include "vemtora/core/run_lines.hpp"

namespace vemtora::exchange {

namespace fileIO = brenkit::fileIO;

support::Result read_output(const fs::path& output_path, const std::string& label, const Logger& logger) {
    // The read is limited to max_answer_bytes and does not follow links, so a link left in the
    // answer's place is not read through.
    auto file = fileIO::read_local_file(output_path, {.limit = fileIO::max_answer_bytes, .follow_links = false});
    if (file.outcome == fileIO::LocalFile::Outcome::refused) {
        const std::string reason =
            fileIO::read_refused(label, support::path_from_utf8(support::reference_form(output_path)), file.reason);
        logger.error("❌ " + reason);
        return support::Result::failure(reason);
    }
    const bool missing = file.outcome == fileIO::LocalFile::Outcome::missing;
    const fs::path named = support::path_from_utf8(support::reference_form(output_path));
    // A missing file is reported under its own path, and any other file under its reference form.
    // When a missing file yields no text, the result is an empty success.
    const auto text = fileIO::local_text(std::move(file), missing ? output_path : named, label, &logger);
    if (!text && !missing) return support::Result::failure(fileIO::not_text_line(label, named));
    return support::Result::success(
        std::string(support::strip(support::replace_all(text.value_or(""), "\r\n", "\n"))));
}

namespace {

// Whether every line of the text ends with CRLF (and it has a line end at all).
bool crlf_lines(std::string_view text) {
    // Trace "a\r\nb" gives true and "a\r\nb\n" gives false; "" gives false. The lf == 0 check
    // keeps text[lf - 1] in range.
    size_t lines = 0;
    for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1), ++lines)
        if (lf == 0 || text[lf - 1] != '\r') return false;
    return lines > 0;
}

}  // namespace

std::string saved_form(const fs::path& path, const std::string& text, LineEnds ends) {
    // The byte order mark goes and every CRLF becomes LF before any choice is made, so lf never
    // holds CR LF pairs.
    std::string lf = support::replace_all(fileIO::without_byte_order_mark(text), "\r\n", "\n");
    if (ends == LineEnds::lf) return lf;
    auto replaced = fileIO::read_local_file(path);
    // A file that cannot be read, including one not yet made, is written with LF; CRLF is used
    // only to match a file whose every line had it.
    if (replaced.outcome != fileIO::LocalFile::Outcome::read || !crlf_lines(replaced.bytes)) return lf;
    return support::replace_all(lf, "\n", "\r\n");
}

support::Result save_answer(const fs::path& path, const std::string& text, AnswerFile& answer,
                            const std::string& label, const Logger& logger, LineEnds ends) {
    auto saved = fileIO::save_local_file_content(path, saved_form(path, text, ends), label, &logger);
    // The answer is told only after a successful write.
    if (saved.ok) answer.saved();
    return saved;
}

namespace {

// The answer folders this process holds, by absolute path, with their nesting count.
struct HeldFolder {
    std::string folder;
    std::unique_ptr<support::FolderLock> lock;
    // Incremented by each AnswerLock on the same folder and decremented by release; the entry and
    // its FolderLock go at zero.
    int holds = 0;
};
std::vector<HeldFolder>& held_folders() {
    // A function-local static: one list for the whole process, shared by every AnswerLock.
    static std::vector<HeldFolder> held;
    return held;
}

}  // namespace

AnswerLock::AnswerLock(const fs::path& answer_path, const Logger& logger) {
    fs::path folder = answer_path.parent_path();
    // A bare file name has no parent, so the current folder is locked.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fileIO::leaves_working_copy(answer_path, fileIO::Deed::write)) fs::create_directories(folder, ec);
    const fs::path absolute = support::absolute_path(folder, ec);
    // When the path cannot be made absolute, the object ends up neither held nor refused.
    if (ec) return;
    const std::string key = support::utf8_text(support::resolved_path(absolute));
    auto& held = held_folders();
    // A folder this process already holds just counts one more hold; no second FolderLock is made
    // on it.
    for (auto& entry : held)
        if (entry.folder == key) {
            ++entry.holds;
            held_ = key;
            return;
        }
    std::unique_ptr<support::FolderLock> lock;
    try {
        lock = std::make_unique<support::FolderLock>(folder);
    } catch (const fs::filesystem_error&) {
        // A FolderLock that throws leaves this lock empty, not refused, and the caller goes on.
        return;
    }
    // Another holder makes this object refused; held_ stays empty, so release does nothing.
    if (lock->busy()) {
        const std::string name = support::generic_utf8_text(folder);
        logger.error("❌ 另一個執行中的指令正在使用 " + name + " 資料夾，請等它結束後再試一次。");
        refused_ = support::Result::failure("另一個執行中的指令正在使用 " + name + " 資料夾");
        return;
    }
    held.push_back({key, std::move(lock), 1});
    held_ = key;
}

AnswerLock::AnswerLock(AnswerLock&& other) noexcept
    : held_(std::exchange(other.held_, std::string())), refused_(std::move(other.refused_)) {}

AnswerLock& AnswerLock::operator=(AnswerLock&& other) noexcept {
    if (this != &other) {
        // This object's own hold is given back before it takes the other's.
        release();
        held_ = std::exchange(other.held_, std::string());
        refused_ = std::move(other.refused_);
    }
    return *this;
}

AnswerLock::~AnswerLock() { release(); }

void AnswerLock::release() {
    if (held_.empty()) return;
    auto& held = held_folders();
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->folder == held_) {
            // Erasing the entry destroys its FolderLock; the break comes before the iterator, now
            // invalid, could be used again.
            if (--it->holds == 0) held.erase(it);
            break;
        }
    held_.clear();
}

AnswerFile::AnswerFile(AnswerFile&& other) noexcept
    : path_(std::exchange(other.path_, std::nullopt)),
      aside_(std::exchange(other.aside_, std::nullopt)),
      logger_(other.logger_),
      lock_(std::move(other.lock_)),
      held_(std::exchange(other.held_, false)) {}

AnswerFile& AnswerFile::operator=(AnswerFile&& other) noexcept {
    if (this != &other) {
        keep();
        path_ = std::exchange(other.path_, std::nullopt);
        aside_ = std::exchange(other.aside_, std::nullopt);
        logger_ = other.logger_;
        lock_ = std::move(other.lock_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

AnswerFile::~AnswerFile() { keep(); }

void AnswerFile::set_aside(std::string text) {
    if (!path_) return;
    // The file goes at once, and keep later writes the text back to the same path. Without a path,
    // the text is dropped.
    fileIO::remove_own_file(*path_);
    aside_ = std::move(text);
}

void AnswerFile::remove() {
    // Text set aside means the file is already gone, so only the state is cleared.
    if (path_ && !aside_) fileIO::remove_own_file(*path_);
    path_.reset();
    aside_.reset();
    held_ = false;
}

void AnswerFile::keep() {
    if (!path_) return;
    try {
        if (aside_) fileIO::save_local_file_content(*path_, *aside_, "AI 產出的內容", logger_);
        if (!logger_) return;
        std::error_code ec;
        // Only a non-empty regular file is worth a warning; an error from either query suppresses
        // it.
        if (fs::is_regular_file(*path_, ec) && fs::file_size(*path_, ec) > 0 && !ec)
            logger_->warning("⚠️ AI 產出的內容已保留於：" + support::reference_form(*path_));
    } catch (...) {
        // Said on the way out of a failure: nothing more may go wrong here.
    }
}

// The checks all come before the lock and before anything is deleted or run. Each refusal returns
// an empty AnswerFile.
AgentAnswer agent_pass(const fs::path& output_path, const mindrel::RunAgyArgs& args, const std::string& label,
                       const Logger& logger) {
    // The folder decides where the agent writes; a stale answer, even a link, goes first.
    if (auto refused = refuse_link_out(output_path.parent_path(), fileIO::Deed::write, logger))
        return {*refused, AnswerFile(), true};
    const std::string named = support::reference_form(output_path);
    if (auto refused = refuse_prompt_value(named, "AI 輸出檔的路徑", logger)) return {*refused, AnswerFile(), true};
    if (auto refused = refuse_unnamed_paths(args.prompt, logger)) return {*refused, AnswerFile(), true};
    if (auto refused = refuse_private_links(mindrel::agy_command(args, false), logger))
        return {*refused, AnswerFile(), true};
    // Taken before the stale answer is removed and the agent runs, so both happen while the folder
    // is locked.
    AnswerLock lock(output_path, logger);
    if (lock.refused()) return {*lock.refused(), AnswerFile(), true};
    // A folder the answer cannot be written into would lose the agent's work.
    if (auto refused = refuse_unwritable(support::parent_or_dot(output_path), logger))
        return {*refused, AnswerFile(), true};
    // An answer left by an earlier run that stays (a read-only file, a folder in its place)
    // would be read as this pass's answer: the agent does not run.
    if (auto reason = fileIO::remove_own_file(output_path)) {
        const std::string line = "無法刪除上次留下的 AI 輸出檔 " + named + "，未執行 AI: " + *reason;
        logger.error("❌ " + line);
        return {support::Result::failure(line), AnswerFile(), true};
    }
    support::Result run;
    try {
        run = mindrel::run_agy(args);
    } catch (const support::Interrupted&) {
        // The agent has been ended: an answer it wrote stays, as after any other failure,
        // and one line says where (the agent may well have finished it); an empty or
        // irregular file goes.
        AnswerFile written(output_path, logger, std::move(lock));
        std::error_code ec;
        // symlink_status judges a link as itself rather than its target. An error from either
        // query also discards the file.
        if (!fs::is_regular_file(fs::symlink_status(output_path, ec)) || fs::file_size(output_path, ec) == 0 || ec)
            written.discard();
        throw;
    }
    AnswerFile file(output_path, logger, std::move(lock));
    // After a failed run the file stays with the AnswerFile as it is; it is read only after a
    // successful run.
    if (!run.ok) return {run, std::move(file)};
    auto answer = read_output(output_path, label, logger);
    if (!answer.ok) file.hold();
    else if (answer.text.empty()) file.discard();
    return {std::move(answer), std::move(file)};
}

support::Result save_document(const fs::path& path, const std::string& text, AnswerFile& answer,
                              const std::string& label, const std::string& done_line, const Logger& logger) {
    auto saved = save_answer(path, text, answer, label, logger);
    if (!saved.ok) return support::Result::failure(saved.text);
    // The done line is followed by the saved path; the result names only the file's name.
    logger.info(done_line + support::utf8_text(path));
    return produced(support::utf8_text(path.filename()));
}

}  // namespace vemtora::exchange
