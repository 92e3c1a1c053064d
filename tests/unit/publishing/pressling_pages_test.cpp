// The page cases of tests/data/pages: each NAME.md is a Markdown text, NAME.html the article
// body the page gets for it, byte for byte. A case is added as two files; after a deliberate
// change of the pages, scripts/rewrite-page-cases writes the bodies anew and shows the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "brenkit/app_logging.hpp"
#include "harness.hpp"
#include "pressling_body.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(VEMTORA_SOURCE_DIR) / "tests" / "data" / "pages";

std::vector<std::string> names_with(const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kCases))
        if (entry.path().extension() == extension) names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A line as it reads in a report: blanks at its end and control characters made visible.
std::string shown(std::string_view line) {
    std::string out = "\"";
    for (char c : line) {
        if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Where two bodies part: the first line that differs, each side's as it is.
std::string first_difference(std::string_view expected, std::string_view actual) {
    std::vector<std::string_view> want = lines_of(expected), got = lines_of(actual);
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    std::ostringstream out;
    out << "line " << i + 1 << "\n  expected: " << (i < want.size() ? shown(want[i]) : "(no line)")
        << "\n  actual:   " << (i < got.size() ? shown(got[i]) : "(no line)");
    return out.str();
}

}  // namespace

TEST(PresslingPages, EachCaseGivesItsArticleBody) {
    std::vector<std::string> cases = names_with(".md");
    ASSERT_FALSE(cases.empty()) << "no cases in " << kCases.string();
    brenkit::app_logging::Capture quiet;  // the converter's progress lines would bury a report

    // Asked by scripts/rewrite-page-cases: the bodies as they are now, into the folder it names.
    if (const char* out = std::getenv("VEMTORA_PAGE_CASES_OUT")) {
        for (const auto& name : cases)
            th::write_file(fs::path(out) / (name + ".html"), pressling_test::article_body(th::read_file(kCases / (name + ".md"))));
        return;
    }
    for (const auto& name : cases) {
        const fs::path expected_file = kCases / (name + ".html");
        if (!fs::exists(expected_file)) {
            ADD_FAILURE() << name << ": no " << name << ".html (scripts/rewrite-page-cases writes it)";
            continue;
        }
        const std::string md = th::read_file(kCases / (name + ".md"));
        const std::string expected = th::read_file(expected_file);
        const std::string actual = pressling_test::article_body(md);
        if (actual != expected)
            ADD_FAILURE() << name << ": the body differs at " << first_difference(expected, actual)
                          << "\n--- markdown\n" << md << "\n--- expected\n" << expected << "\n--- actual\n" << actual;
    }
    // A body whose text is gone is a case that no longer runs.
    for (const auto& name : names_with(".html"))
        if (!std::binary_search(cases.begin(), cases.end(), name))
            ADD_FAILURE() << name << ".html has no " << name << ".md";
}
