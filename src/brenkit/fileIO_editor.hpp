#pragma once
// What the user types in an editor.
#include <filesystem>
#include <optional>
#include <string>

#include "brenkit/app_logging.hpp"

namespace brenkit::fileIO {

namespace fs = std::filesystem;
using Logger = app_logging::Logger;

// Opens $VISUAL, else $EDITOR, else vi on the initial text (an editor whose program is
// known to be missing is named, with VISUAL and EDITOR, before anything is made or run);
// returns what was saved
// (a leading byte-order mark dropped) without the lines that begin with "#", stripped;
// "" when nothing was entered. Nothing (the reason logged) when the editor could not be
// run or ended with a non-zero status (vim's :cq, a crash): what the file held then is
// no answer. The file of a text that is not empty stays on disk until the command
// settles it with settle_typed_input; what was saved before the editor or the run ended
// badly stays too, and so does what the editor kept of text not saved (its recovery
// files), each with a line that says where. The folder is its owner's alone, and the
// editor runs as the terminal's foreground job. A file for the text that cannot be made
// throws std::filesystem::filesystem_error with the system's reason: no editor has run then.
std::optional<std::string> get_user_input_via_editor(const std::string& initial_text,
                                                     const std::string& label = "輸入",
                                                     const Logger* logger = nullptr);
// The editor get_user_input_via_editor opens, when its program is known to be missing: the
// line that names it as not found, with VISUAL and EDITOR, goes to the logger, and the
// failure's text is returned. Nothing when it can be found (or only running it can tell).
// A command asks before its first question, so that nothing the user answered is lost.
std::optional<std::string> missing_editor(const std::string& label = "輸入", const Logger* logger = nullptr);
// What the user typed in the editor so far: with `keep` (the command failed after it)
// each file stays, and one line through the editor's logger says where; otherwise the
// files go. Files never settled go when the program ends.
void settle_typed_input(bool keep);

}  // namespace brenkit::fileIO
