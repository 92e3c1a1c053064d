/*
 * Checks the release version arithmetic against tables of inputs. get_next_versions turns a
 * previous tag, or none, into the next release and release-candidate strings. parse_version splits
 * a tag into its three-piece base and its rc number. version_answer_refused decides whether a
 * typed version may be used. Any input that does not read as a version falls back to the starting
 * pair 0.0.1 and 0.0.1rc0.
 */
#include <gtest/gtest.h>

#include "vemtora/release/quillary_detail.hpp"

namespace q = vemtora::quillary;

// A patch of exactly 9 carries into the minor, and a minor of exactly 9 carries into the major.
// For example, 1.9.9 becomes 2.0.0, while 1.19.9 only raises the minor to 1.20.0. An rc tag
// instead releases its own base and raises the rc by one: 01.2.3rc07 gives 01.2.3 and 01.2.3rc8,
// with leading zeros in the base kept.
TEST(QuillaryVersion, NextVersionsTable) {
    // An empty optional stands for having no previous version at all.
    struct Case {
        std::optional<std::string> input;
        std::string release, rc;
    };
    // Only a bare, "v" or "CICD-v" prefix and a single trailing newline are accepted; spaces, a
    // fourth piece, a bare "rc" or two newlines fall back.
    const Case cases[] = {
        {"1.2.10", "1.2.11", "1.2.11rc0"},
        {"1.2.9", "1.3.0", "1.3.0rc0"},
        {"1.9.9", "2.0.0", "2.0.0rc0"},
        {"9.9.9", "10.0.0", "10.0.0rc0"},
        {"1.19.9", "1.20.0", "1.20.0rc0"},
        {"1.2.3rc4", "1.2.3", "1.2.3rc5"},
        {"1.2.3rc0", "1.2.3", "1.2.3rc1"},
        {"v1.2.3", "1.2.4", "1.2.4rc0"},
        {"CICD-v2.0.9", "2.1.0", "2.1.0rc0"},
        {"1.02.09", "1.3.0", "1.3.0rc0"},
        {"01.2.3rc07", "01.2.3", "01.2.3rc8"},
        {"1.2.3\n", "1.2.4", "1.2.4rc0"},
        // No bound on the numbers: nothing wraps or is cut.
        {"1.2.99999999999999999999", "1.2.100000000000000000000", "1.2.100000000000000000000rc0"},
        {"99999999999999999999.9.9", "100000000000000000000.0.0", "100000000000000000000.0.0rc0"},
        {"1.2.3rc18446744073709551615", "1.2.3", "1.2.3rc18446744073709551616"},
        // Not a version: the starting pair.
        {std::nullopt, "0.0.1", "0.0.1rc0"},
        {"", "0.0.1", "0.0.1rc0"},
        {"1.2", "0.0.1", "0.0.1rc0"},
        {"V1.2.3", "0.0.1", "0.0.1rc0"},
        {"1.2.3-beta", "0.0.1", "0.0.1rc0"},
        {"1.2.3rc", "0.0.1", "0.0.1rc0"},
        {" 1.2.3", "0.0.1", "0.0.1rc0"},
        {"1.2.3 ", "0.0.1", "0.0.1rc0"},
        {"1.2.3.4", "0.0.1", "0.0.1rc0"},
        {"CICD-vv1.2.3", "0.0.1", "0.0.1rc0"},
        {"1.2.3\n\n", "0.0.1", "0.0.1rc0"},
    };
    for (const auto& c : cases) {
        auto [release, rc] = q::get_next_versions(c.input);
        EXPECT_EQ(release, c.release) << c.input.value_or("<none>");
        EXPECT_EQ(rc, c.rc) << c.input.value_or("<none>");
    }
}

// Leading zeros of the rc number are dropped, as "007" reads "7". A bad tag leaves both base and
// rc empty rather than half filled.
TEST(QuillaryVersion, ParseVersion) {
    auto p = q::parse_version("1.2.3");
    EXPECT_EQ(p.base, "1.2.3");
    EXPECT_FALSE(p.rc);
    p = q::parse_version("CICD-v1.2.3rc2");
    EXPECT_EQ(p.base, "1.2.3");
    EXPECT_EQ(p.rc, "2");
    EXPECT_EQ(q::parse_version("1.2.3rc007").rc, "7");
    for (const char* bad : {"1.2.3.4", "1.2.3rc", ""}) {
        p = q::parse_version(std::string(bad));
        EXPECT_FALSE(p.base) << bad;
        EXPECT_FALSE(p.rc) << bad;
    }
}

// The version is taken as typed, a Python package's beta, post or development release
// too; only what would end setup.py's quoted value or a line of the prompt is refused.
TEST(QuillaryVersion, TypedVersionIsRefusedOnlyForQuotesBackslashesAndControls) {
    // Spaces, letters, non-ASCII text and version suffixes beyond rc all pass unchanged.
    for (const char* taken : {"1.2.3", "0.0.1rc0", "1.3.0b1", "1.2.4.post1", "2.0.0.dev3", " 1.2.3 ", "v2", "版本1",
                              "1.2.3-beta"})
        EXPECT_FALSE(q::version_answer_refused(taken)) << taken;
    // Refused are quotes, backslash, C0 controls, DEL, and the Unicode NEL and line separator,
    // each of which could end a quoted value or a line.
    for (const char* refused : {"1.2.3\"", "1.2.3'", "1.2\\3", "1.2.3\n", "1.2\r3", "1\t2", "\x1b[31m1.2.3", "1.2\x7f",
                                "1.2\u00853", "1.2\u20283"})
        EXPECT_TRUE(q::version_answer_refused(refused)) << refused;
}
