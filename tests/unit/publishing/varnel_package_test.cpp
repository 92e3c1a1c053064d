#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "brenkit/app_logging.hpp"
#include "common/harness.hpp"
#include "support/interrupt.hpp"
#include "vemtora/publishing/varnel.hpp"

using namespace vemtora::varnel;
namespace fs = std::filesystem;

TEST(VarnelEntries, MapFollowsKeyOrderAndLastKeyWins) {
    auto config = YAML::Load(R"(
document3_title: "Three"
document1_file: "a.html"
Document2_file: "ignored.html"
document_2_file: "ignored.html"
document01_file: "b.html"
document1_filename: "c.html"
document4_description: [1, 2]
download_link: "#"
)");
    auto docs = extract_docs_and_find_actual_files(config).docs;
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(docs[0].key, "3");
    EXPECT_EQ(docs[0].title, "Three");
    EXPECT_FALSE(docs[0].file.has_value());
    EXPECT_EQ(docs[1].key, "1");
    EXPECT_EQ(docs[1].file, "c.html");
    EXPECT_EQ(docs[2].key, "4");
    EXPECT_FALSE(docs[2].description.has_value());
    EXPECT_TRUE(docs[3].is_download());
    EXPECT_EQ(docs[3].file, "#");

    auto no_link = extract_docs_and_find_actual_files(YAML::Load(R"({document1_title: "x", download_link: ""})")).docs;
    ASSERT_EQ(no_link.size(), 1u);
    EXPECT_EQ(no_link[0].key, "1");
}

TEST(VarnelScan, SkipsHiddenLinksIndexAndYamlSortedByName) {
    th::TempDir dir;
    for (const char* name : {"b.html", "A.txt", ".env", "index.html", "notes.YML", "config.yaml", "config.yaml.bak",
                             ".yaml", "a.html"})
        th::write_file(dir / name, "x");
    fs::create_directory(dir / "sub");
    th::write_file(dir / "sub" / "inner.html", "x");
    fs::create_symlink(dir / "a.html", dir / "link.html");
    fs::create_symlink("/etc/passwd", dir / "passwd.txt");

    auto found = find_actual_files(dir.path());
    std::vector<std::string> names;
    for (const auto& p : found) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.html", "b.html", "config.yaml.bak"}));
}

// The names that are no documents: the page itself in any letters' case where the file
// system takes names so (Windows: Index.html is index.html), and Explorer's own files in
// any case on Windows only; elsewhere they are files like any other.
TEST(VarnelScan, OwnAndExplorersNamesAreNoDocumentsWhereTheSystemSaysSo) {
    struct Case {
        const char* name;
        bool fold_case, windows, left_out;
    };
    const Case cases[] = {
        {"index.html", false, false, true},   {"Index.html", false, false, false},
        {"Index.html", true, true, true},     {"INDEX.HTML", true, false, true},
        {"index.html.bak", true, true, false}, {".env", false, false, true},
        {"Thumbs.db", true, true, true},      {"thumbs.DB", true, true, true},
        {"desktop.ini", true, true, true},    {"Desktop.INI", true, true, true},
        {"Thumbs.db", false, false, false},   {"desktop.ini", true, false, false},
        {"Thumbs.db.txt", true, true, false}, {"guide.html", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(not_a_document(c.name, c.fold_case, c.windows), c.left_out)
            << c.name << " fold " << c.fold_case << " windows " << c.windows;
}

TEST(VarnelPackage, PacksNewestOfEachFamilyWithDeflate) {
    th::TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"guide-v1.html", "guide_v2.html", "Package.ZIP", "package-v1.zip", "notes.txt"}) {
        th::write_file(dir / name, std::string(2000, 'x'));
        files.push_back((dir / name).string());
    }
    brenkit::app_logging::Capture capture;
    auto written = zip_latest_version_files(files, "docs/package.zip", (dir / "out").string());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (dir / "out" / "package.zip").generic_string());
    // No package of the archive's own family goes in: they are earlier releases of it.
    EXPECT_EQ(th::zip_listing(*written), (std::vector<std::string>{"guide_v2.html:deflate", "notes.txt:deflate"}));
    EXPECT_NE(capture.text().find("🎉 成功建立壓縮包，共打包 2 個檔案！"), std::string::npos);
}

// Deflate at zlib's default level, as zip and Python's zipfile write: bits 1 and 2 of an
// entry's flags name the level's class, 0 for the normal levels, 1 for the maximum ones.
TEST(VarnelPackage, DeflatesAtTheUsualLevel) {
    th::TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"guide.html", "notes.txt"}) {
        th::write_file(dir / name, std::string(5000, 'x'));
        files.push_back((dir / name).string());
    }
    brenkit::app_logging::Capture quiet;
    auto written = zip_latest_version_files(files, "package.zip", dir.path().string());
    ASSERT_TRUE(written);
    const std::string zip = th::read_file(*written);
    size_t entries = 0;
    for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos && at + 8 <= zip.size(); at = zip.find("PK\x03\x04", at + 4)) {
        unsigned flags = static_cast<unsigned char>(zip[at + 6]) | static_cast<unsigned char>(zip[at + 7]) << 8;
        EXPECT_EQ(flags & 6u, 0u) << "entry " << entries;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

// What is compressed already (known by its kind: pictures, video, archives) is stored as it
// is, which deflate would only make larger; so is a file whose first block deflate does not
// shrink (random bytes under any name, or a file too small to gain). The rest is deflated,
// each member by the package's one compressor in turn, and past its first block as well.
// Every member reads back whole, with its file's time and mode, whatever the members before
// it were.
TEST(VarnelPackage, StoresWhatIsCompressedAlreadyAndDeflatesTheRest) {
    th::TempDir dir;
    std::mt19937 random(7);
    auto noise = [&random](size_t size) {
        std::string bytes(size, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    std::string page;
    for (int i = 0; page.size() < 300000; ++i) page += "<p>Paragraph " + std::to_string(i * 7919 % 1000) + " of the page.</p>\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"photo.PNG", noise(100000)}, {"page.html", page},          {"empty.txt", ""},
        {"clip.mp4", noise(3000)},    {"one.txt", "x"},             {"bundle.zip", noise(70000)},
        {"noise.bin", noise(70000)},  {"notes.md", page.substr(0, 5000)},
        {"report.pdf", noise(200000)}, {"small.pdf", noise(3000)}, {"exact.txt", page.substr(0, 65536)},
        {"text-then-noise.log", page.substr(0, 70000) + noise(150000)},
        {"noise-then-text.log", noise(70000) + page},
    };
    const std::map<std::string, std::string> methods = {
        {"photo.PNG", "stored"},  {"clip.mp4", "stored"},   {"bundle.zip", "stored"},   {"page.html", "deflate"},
        {"empty.txt", "stored"},  {"one.txt", "stored"},    {"noise.bin", "stored"},    {"notes.md", "deflate"},
        {"report.pdf", "stored"}, {"small.pdf", "stored"},  {"exact.txt", "deflate"},   {"text-then-noise.log", "deflate"},
        {"noise-then-text.log", "stored"}};
    std::vector<std::string> paths;
    const auto time = std::chrono::file_clock::now() - std::chrono::hours(24 * 400);
    for (const auto& [name, content] : files) {
        th::write_file(dir / name, content);
        fs::last_write_time(dir / name, time);
        paths.push_back((dir / name).string());
    }
    fs::permissions(dir / "page.html", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(dir / "photo.PNG", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    brenkit::app_logging::Capture quiet;
    auto written = zip_latest_version_files(paths, "package.zip", (dir / "out").string());
    ASSERT_TRUE(written);
    auto members = th::zip_members(*written);
    ASSERT_TRUE(members) << "the package does not read back whole";
    ASSERT_EQ(members->size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, content] = files[i];
        const auto& member = (*members)[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(member.name, name);
        EXPECT_EQ(member.method, methods.at(name));
        EXPECT_TRUE(member.content == content);
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(member.mode, st.st_mode);
        EXPECT_LE(std::abs(member.mtime - st.st_mtime), 2);  // the archive keeps even seconds
    }
}

TEST(VarnelPackage, NothingToPackWritesNothing) {
    th::TempDir dir;
    th::write_file(dir / "PACKAGE.zip", "old");
    brenkit::app_logging::Capture capture;
    EXPECT_FALSE(zip_latest_version_files({(dir / "PACKAGE.zip").string()}, "package.zip", (dir / "new").string()));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_NE(capture.text().find("⚠️ 沒有任何需要打包的檔案。"), std::string::npos);
}

TEST(VarnelPackage, FailedPackingLeavesNoPartialArchive) {
    th::TempDir dir;
    th::write_file(dir / "a.txt", "a");
    th::write_file(dir / "c.txt", "c");
    const std::vector<std::string> files = {(dir / "a.txt").string(), (dir / "b-vanished.txt").string(),
                                            (dir / "c.txt").string()};
    brenkit::app_logging::Capture capture;
    EXPECT_FALSE(zip_latest_version_files(files, "package.zip", dir.path().string()));
    EXPECT_FALSE(fs::exists(dir / "package.zip"));
    EXPECT_NE(capture.text().find("❌ 打包壓縮檔失敗: "), std::string::npos);

    // An older package stays as it was.
    th::write_file(dir / "package.zip", "previous");
    EXPECT_FALSE(zip_latest_version_files(files, "package.zip", dir.path().string()));
    EXPECT_EQ(th::read_file(dir / "package.zip"), "previous");
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(dir.path())) leftovers.push_back(e.path().filename().string());
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{"a.txt", "c.txt", "package.zip"}));
}

namespace {

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `pack` in a child process under the limit `set_limit` sets, and gives the child's
// exit status (0: packed; -1: it did not end by itself).
int exit_status_of_child(const std::function<void()>& set_limit, const std::function<bool()>& pack) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        set_limit();
        brenkit::app_logging::Capture quiet;
        bool packed = false;
        try {
            packed = pack();
        } catch (...) {
        }
        ::_exit(packed ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A write that the file system refuses half-way through the package (a full disk, here a
// limit on a file's size) fails the packing as any other failure does: no partial archive
// and the older package as it was.
TEST(VarnelPackage, RefusedWriteLeavesNoPartialArchive) {
    th::TempDir dir;
    std::mt19937 random(11);
    std::string noise(300000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    th::write_file(dir / "a.log", std::string(100000, 'a'));
    th::write_file(dir / "b.pdf", noise);
    th::write_file(dir / "package.zip", "previous");
    const std::vector<std::string> files = {(dir / "a.log").string(), (dir / "b.pdf").string()};
    const int status = exit_status_of_child(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200000, 200000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        [&] { return zip_latest_version_files(files, "package.zip", dir.path().string()).has_value(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(th::read_file(dir / "package.zip"), "previous");
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a.log", "b.pdf", "package.zip"}));
}

// The package is written as it is packed: the memory packing takes does not grow with the
// files it packs. Two files of 40 MB, one stored and one deflated, are packed with 32 MB of
// address space to spare; holding the package in memory would take more than twice that.
TEST(VarnelPackage, PacksInMemoryBoundedWhateverTheSize) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__linux__)
    GTEST_SKIP() << "the address space is measured from /proc, without the sanitizer's own reservations";
#else
    th::TempDir dir;
    brenkit::app_logging::Capture quiet;
    // The libraries are loaded before the limit, as a run has them once it packs.
    th::write_file(dir / "warm.txt", "warm");
    ASSERT_TRUE(zip_latest_version_files({(dir / "warm.txt").string()}, "warm.zip", dir.path().string()));
    // Sparse files: as large as wanted at no cost, one stored for its kind, one deflated.
    constexpr std::uintmax_t size = std::uintmax_t{40} << 20;
    for (const char* name : {"picture.png", "zeros.log"}) {
        th::write_file(dir / name, "");
        fs::resize_file(dir / name, size);
    }
    th::write_file(dir / "page.html", std::string(200000, 'p'));
    const std::vector<std::string> files = {(dir / "picture.png").string(), (dir / "zeros.log").string(),
                                            (dir / "page.html").string()};
    const int status = exit_status_of_child(
        [] {
            // The address space in use now, from the first field of statm (in pages).
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const rlim_t room = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (std::uint64_t{32} << 20);
            const rlimit limit{room, room};
            ::setrlimit(RLIMIT_AS, &limit);
        },
        [&] { return zip_latest_version_files(files, "package.zip", dir.path().string()).has_value(); });
    ASSERT_EQ(status, 0);
    auto members = th::zip_members(dir / "package.zip");
    ASSERT_TRUE(members) << "the package does not read back whole";
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].method, "stored");
    EXPECT_EQ((*members)[1].method, "deflate");
    EXPECT_EQ((*members)[2].method, "deflate");
    for (int i : {0, 1}) {
        const std::string& content = (*members)[static_cast<size_t>(i)].content;
        EXPECT_TRUE(content.size() == size && content.find_first_not_of('\0') == std::string::npos) << i;
    }
#endif
}

// What an earlier run left when it was killed while writing the archive (the writer's
// scratch copy, empty or without the archive's end) goes on the next run; a file of the
// user's that only looks like one, a whole archive or another text, stays.
TEST(VarnelPackage, ScratchOfAKilledRunIsRemovedOnTheNextRun) {
    th::TempDir dir;
    th::write_file(dir / "a.txt", std::string(5000, 'a'));
    brenkit::app_logging::Capture capture;
    ASSERT_TRUE(zip_latest_version_files({(dir / "a.txt").string()}, "package.zip", dir.path().string()));
    const std::string whole = th::read_file(dir / "package.zip");
    ASSERT_GT(whole.size(), 100u);

    th::write_file(dir / "package.zip.k3x9qa", whole.substr(0, whole.size() / 2));  // cut off before its end
    th::write_file(dir / "PACKAGE.ZIP.000000", "");                                  // killed before a byte
    th::write_file(dir / "package.zip.backup", whole);                               // a whole archive
    th::write_file(dir / "package.zip.notes1", "the user's notes");
    th::write_file(dir / "package.zip.bak", whole.substr(0, 10));
    ASSERT_TRUE(zip_latest_version_files({(dir / "a.txt").string()}, "package.zip", dir.path().string()));
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a.txt", "package.zip", "package.zip.backup",
                                                                "package.zip.bak", "package.zip.notes1"}));
}

// A member that is no regular file is never read: a pipe would hold the run until
// someone writes into it, a device never ends. The run fails and the older package stays.
TEST(VarnelPackage, AMemberThatIsNoRegularFileFailsAtOnce) {
    th::TempDir dir;
    const fs::path pipe = dir / "a.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    th::write_file(dir / "package.zip", "the older package");
    brenkit::app_logging::Capture capture;
    for (const std::string& member : {pipe.string(), std::string("/dev/zero")})
        EXPECT_FALSE(zip_latest_version_files({member}, "package.zip", dir.path().string())) << member;
    EXPECT_THAT(capture.text(), testing::HasSubstr(pipe.string() + ": not a regular file"));
    EXPECT_EQ(th::read_file(dir / "package.zip"), "the older package");
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a.txt", "package.zip"}));
}

// An interrupt while the archive is written stops the writing: the run unwinds, the
// older package stays as it was, and the writer's scratch copy goes. A first member of
// 64 GB (sparse: nothing on the disk) holds the writing where the test can interrupt it,
// once the scratch copy stands beside the package.
TEST(VarnelPackage, InterruptWhileWritingKeepsTheOlderPackage) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        th::TempDir dir;
        const fs::path large = dir / "a.txt";
        th::write_file(large, "");
        fs::resize_file(large, std::uintmax_t{64} << 30);
        th::write_file(dir / "b.txt", std::string(5000, 'b'));
        th::write_file(dir / "package.zip", "the older package");
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            support::install_interrupt_handlers();
            brenkit::app_logging::Capture quiet;
            try {
                zip_latest_version_files({large.string(), (dir / "b.txt").string()}, "package.zip", dir.path().string());
            } catch (const support::Interrupted& interrupted) {
                ::_exit(interrupted.exit_status());
            }
            ::_exit(0);
        }
        th::wait_until([&] { return entries_of(dir.path()).size() > 3; });
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
        EXPECT_EQ(th::read_file(dir / "package.zip"), "the older package");
        EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "package.zip"}));
    }
}
