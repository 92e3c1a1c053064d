// Document entries of the index configuration, the scan of the working folder and the
// offline package.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "brenkit/fileIO.hpp"
#include "brenkit/fileIO_menu.hpp"
#include "brenkit/fileIO_yaml.hpp"
#include "support/files.hpp"
#include "support/interrupt.hpp"
#include "support/library.hpp"
#include "support/paths.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"
#include "vemtora/publishing/varnel.hpp"

namespace vemtora::varnel {

namespace fileIO = brenkit::fileIO;

std::optional<DocumentKey> parse_document_key(std::string_view key) {
    static const support::Regex pattern(R"(document(\d+)_(title|file|description))");
    auto m = pattern.match(key);
    if (!m) return std::nullopt;
    auto number = decimal_digits(m->group(1));
    if (!number) return std::nullopt;
    return DocumentKey{*number, std::string(m->group(2))};
}

bool not_a_document(std::string_view name, bool fold_case, bool windows) {
    if (name.empty() || name.starts_with(".")) return true;
    const std::string lowered = support::ascii_lower(name);
    if (fold_case ? lowered == "index.html" : name == "index.html") return true;
    return windows && (lowered == "thumbs.db" || lowered == "desktop.ini");
}

std::vector<std::string> find_actual_files(const fs::path& folder) {
    fileIO::FindOptions options;
    options.recursive = false;
    options.exclude_paths = {"index.html"};
    // Hidden and system files (Explorer's own) are the system's, as dot files are.
    options.skip_hidden = true;
    options.logger = &log();
    auto found = fileIO::find_files_with_extensions(folder, options);
    const bool fold_case = support::names_fold_case(folder);
    std::vector<std::string> names;
    for (const auto& path : found.paths) {
        auto name = support::utf8_text(path.filename());
        // Hidden files (.env, editor state) and links to elsewhere never belong in the package.
        if (not_a_document(name, fold_case)) continue;
        if (fs::is_symlink(fs::symlink_status(path))) continue;
        auto extension = support::lower(split_extension(name).second);
        if (extension == ".yaml" || extension == ".yml") continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(normalize_path(support::generic_utf8_text(folder / support::path_from_utf8(name))));
    return paths;
}

Extracted extract_docs_and_find_actual_files(const YAML::Node& config_dict) {
    Extracted result;
    std::unordered_map<std::string, size_t> entry_of;  // entry number -> its place in docs
    if (config_dict.IsMap()) {
        for (const auto& item : config_dict) {
            if (!item.first.IsScalar()) continue;
            auto key = parse_document_key(item.first.Scalar());
            if (!key) continue;
            auto [slot, added] = entry_of.try_emplace(key->number, result.docs.size());
            if (added) result.docs.push_back(DocEntry{key->number});
            auto it = result.docs.begin() + static_cast<std::ptrdiff_t>(slot->second);
            // Lists and mappings are no texts: the entry exists but the field stays unset.
            if (!item.second.IsScalar() && !item.second.IsNull()) continue;
            auto value = fileIO::text_or(item.second, "");
            const auto& field = key->field;
            (field == "title" ? it->title : field == "file" ? it->file : it->description) = value;
        }
    }
    try {
        result.actual_files = find_actual_files("./");
    } catch (const std::exception& e) {
        log().warning(std::string("⚠️ 尋找實體檔案失敗: ") + e.what());
        result.actual_files.clear();
    }
    auto link = fileIO::text_or(fileIO::child(config_dict, std::string(download_key)), "");
    if (!link.empty()) result.docs.push_back(DocEntry{std::string(download_key), std::nullopt, link, std::nullopt});
    return result;
}

namespace {

// zlib's own default level, the one zip and Python's zipfile use; libzip's default (9)
// costs about twice the time for an archive a few percent smaller.
constexpr int kDeflateLevel = 6;

// What packing calls in libzip: it reads back what a killed run may have left.
struct Zip {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_discard) discard = nullptr;
};

// What packing calls in zlib: one deflate stream for every member of the package.
struct Zlib {
    decltype(&::deflateInit2_) init = nullptr;
    decltype(&::deflate) compress = nullptr;
    decltype(&::deflateReset) reset = nullptr;
    decltype(&::deflateEnd) end = nullptr;
    decltype(&::crc32) checksum = nullptr;
};

// libzip; nothing when it cannot be had, and `reason` says why. It brings in OpenSSL's
// libcrypto, bzip2 and zlib, a third of what every start of the program would load, and
// only packing needs it: it is had when the first package is written.
const Zip* zip_library(std::string& reason) {
    return support::load_once<Zip>(
        {"libzip.so.4", "libzip.so.5", "libzip.5.dylib", "libzip.4.dylib", "libzip.so", "libzip.dylib"},
        [](const support::Library& library, Zip& z) -> std::string {
            bool complete = SUPPORT_LIBRARY_FUNCTION(library, zip_open, z.open) &&
                            SUPPORT_LIBRARY_FUNCTION(library, zip_discard, z.discard);
            return complete ? "" : "libzip lacks a function that packing needs";
        },
        reason);
}

// zlib, which libzip brings in: had with it.
const Zlib* zlib_library(std::string& reason) {
    return support::load_once<Zlib>(
        {"libz.so.1", "libz.1.dylib", "libz.so", "libz.dylib"},
        [](const support::Library& library, Zlib& z) -> std::string {
            bool complete = SUPPORT_LIBRARY_FUNCTION(library, deflateInit2_, z.init) &&
                            SUPPORT_LIBRARY_FUNCTION(library, deflate, z.compress) &&
                            SUPPORT_LIBRARY_FUNCTION(library, deflateReset, z.reset) &&
                            SUPPORT_LIBRARY_FUNCTION(library, deflateEnd, z.end) &&
                            SUPPORT_LIBRARY_FUNCTION(library, crc32, z.checksum);
            return complete ? "" : "zlib lacks a function that packing needs";
        },
        reason);
}

// Kinds of file whose content is compressed already (pictures, sound, video, archives,
// office documents, fonts): deflate would spend most of the packing's time on them and
// make them no smaller, so they are stored as they are, as zip's -n list of suffixes does.
bool already_compressed(std::string_view file_name) {
    static const std::unordered_set<std::string_view> kinds = {
        ".7z",  ".aac",  ".apk",  ".avif", ".br",   ".bz2",  ".cab",  ".docx", ".epub", ".flac", ".gif",
        ".gz",  ".heic", ".jar",  ".jpeg", ".jpg",  ".lz",   ".lz4",  ".lzma", ".m4a",  ".m4v",  ".mkv",
        ".mov", ".mp3",  ".mp4",  ".odp",  ".ods",  ".odt",  ".oga",  ".ogg",  ".ogv",  ".opus", ".png",
        ".pptx", ".rar", ".tbz2", ".tgz",  ".txz",  ".webm", ".webp", ".whl",  ".woff", ".woff2", ".xlsx",
        ".xz",  ".z",    ".zip",  ".zst"};
    return kinds.count(support::ascii_lower(split_extension(file_name).second)) > 0;
}

// A file is read, checked and written a block at a time: what packing holds stays a few
// blocks, whatever the size of the files and of the archive.
constexpr size_t kBlock = size_t{1} << 16;
// The first block, which deflate is tried on: enough for a page or a log to show that it
// shrinks, small enough that a picture or a PDF of random-looking bytes costs little
// more than its copying.
constexpr size_t kTrialBlock = size_t{1} << 14;

// A deflate stream at zip's own level, set up once for the package and reset for each
// member it compresses: its state is allocated once, not once per file.
class Compressor {
  public:
    Compressor(const Zlib& zlib, int window_bits, int memory_level, size_t block) : zlib(zlib), input(block) {
        ready_ = zlib.init(&stream, kDeflateLevel, Z_DEFLATED, -window_bits, memory_level, Z_DEFAULT_STRATEGY,
                           ZLIB_VERSION, static_cast<int>(sizeof stream)) == Z_OK;
    }
    ~Compressor() {
        if (ready_) zlib.end(&stream);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    bool ready() const { return ready_; }

    const Zlib& zlib;
    z_stream stream{};
    std::vector<unsigned char> input;  // one block of the file

  private:
    bool ready_ = false;
};

// The package's compressors. A reset clears the stream's hash table, 64 KB at zip's
// sizes, which costs a file of a few bytes far more than its deflating: a file that fits
// in a 4 KB window goes to a stream sized for such files, whose table is a quarter of
// that and which finds the same matches in it.
struct Compressors {
    explicit Compressors(const Zlib& zlib) : small(zlib, 12, 6, 4096), large(zlib, MAX_WBITS, 8, kBlock) {}
    bool ready() const { return small.ready() && large.ready(); }
    Compressor& for_size(std::uintmax_t size) { return size <= small.input.size() ? small : large; }

    Compressor small, large;
};

// Little-endian fields, as the zip format lays them out.
struct Fields {
    Fields& u16(std::uint64_t v) { return put(v, 2); }
    Fields& u32(std::uint64_t v) { return put(v, 4); }
    Fields& u64(std::uint64_t v) { return put(v, 8); }
    Fields& text(std::string_view t) {
        bytes.append(t);
        return *this;
    }
    Fields& put(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string bytes;
};

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;  // a 32-bit field that says "see the 64-bit one"
constexpr std::uint16_t kStored = 0, kDeflated = 8;
constexpr std::uint16_t kMadeOnUnix = 3 << 8;  // the external attributes hold a Unix mode

// One member, as its headers name it.
struct Member {
    std::string name;
    std::uint16_t method = kStored;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, size = 0, offset = 0;
    std::uint16_t time = 0, date = 0;  // MS-DOS form, local time
    std::uint32_t mode = 0;            // the file's kind and permission bits
    bool zip64 = false;                // its local header has room for 64-bit sizes

    // A name beyond ASCII is flagged as UTF-8, as every name of the package is.
    std::uint16_t flags() const {
        return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
                   ? 0x800
                   : 0;
    }
    std::uint16_t needed(bool sizes64) const { return sizes64 ? 45 : method == kDeflated ? 20 : 10; }

    // The local header, sizes as known so far; `sizes` writes them over its own once the
    // data is written.
    std::string local_header() const {
        Fields f;
        f.u32(0x04034b50).u16(needed(zip64)).u16(flags()).u16(method).u16(time).u16(date);
        f.text(sizes()).u16(name.size()).u16(zip64 ? 20 : 0).text(name);
        if (zip64) f.u16(1).u16(16).u64(size).u64(compressed);
        return f.bytes;
    }
    std::string sizes() const {
        Fields f;
        f.u32(crc).u32(zip64 ? kMax32 : compressed).u32(zip64 ? kMax32 : size);
        return f.bytes;
    }
    std::string sizes64() const { return Fields().u64(size).u64(compressed).bytes; }

    std::string directory_entry() const {
        Fields extra;
        if (size >= kMax32) extra.u64(size);
        if (compressed >= kMax32) extra.u64(compressed);
        if (offset >= kMax32) extra.u64(offset);
        const bool big = !extra.bytes.empty();
        Fields f;
        f.u32(0x02014b50).u16(kMadeOnUnix | needed(big)).u16(needed(big)).u16(flags()).u16(method).u16(time).u16(date);
        f.u32(crc).u32(std::min(compressed, kMax32)).u32(std::min(size, kMax32));
        f.u16(name.size()).u16(big ? extra.bytes.size() + 4 : 0).u16(0).u16(0).u16(0).u32(std::uint64_t{mode} << 16);
        f.u32(std::min(offset, kMax32)).text(name);
        if (big) f.u16(1).u16(extra.bytes.size()).text(extra.bytes);
        return f.bytes;
    }
};

// The archive's end: its directory's place and size, in 64-bit records too where the
// 32-bit ones cannot hold them.
std::string archive_end(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size) {
    Fields f;
    if (entries >= 0xFFFF || directory_offset >= kMax32 || directory_size >= kMax32) {
        const std::uint64_t record = directory_offset + directory_size;
        f.u32(0x06064b50).u64(44).u16(kMadeOnUnix | 45).u16(45).u32(0).u32(0).u64(entries).u64(entries);
        f.u64(directory_size).u64(directory_offset);
        f.u32(0x07064b50).u32(0).u64(record).u32(1);
    }
    const std::uint64_t count = std::min<std::uint64_t>(entries, 0xFFFF);
    f.u32(0x06054b50).u16(0).u16(0).u16(count).u16(count);
    f.u32(std::min(directory_size, kMax32)).u32(std::min(directory_offset, kMax32)).u16(0);
    return f.bytes;
}

// The MS-DOS form of a local time, which cannot say a year before 1980.
void set_time(Member& member, const std::optional<std::tm>& local) {
    if (!local || local->tm_year < 80) {
        member.time = 0;
        member.date = (1 << 5) | 1;
        return;
    }
    member.time = static_cast<std::uint16_t>((local->tm_hour << 11) | (local->tm_min << 5) | (local->tm_sec / 2));
    member.date =
        static_cast<std::uint16_t>(((local->tm_year - 80) << 9) | ((local->tm_mon + 1) << 5) | local->tm_mday);
}

// Why a file to pack could not be opened for reading; nothing when it is open.
std::optional<std::string> refusal(const std::string& path, const support::FileReader& in) {
    using Outcome = support::BoundedRead::Outcome;
    switch (in.outcome()) {
        case Outcome::read: return std::nullopt;
        case Outcome::missing: return path + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message();
        case Outcome::failed: return path + ": " + in.reason();
        default: return path + ": not a regular file";
    }
}

// Writes the package into its save member by member: each member's data goes to the file
// as it is compressed, its header's sizes are written over once they are known, and only
// the directory's entries stay in memory until the end.
class Packer {
  public:
    Packer(support::SaveStream& out, Compressors& compressors, const support::InterruptWatch& interrupt)
        : out_(out), compressors_(compressors), interrupt_(interrupt), buffer_(3 * kBlock) {}

    // Adds the file at `path` as `name`: deflated when deflate shrinks its first block (or
    // the whole file, when it is that small), stored as it is otherwise, and stored at once
    // when its kind is compressed already. The reason, when it fails.
    std::optional<std::string> add(const std::string& path, const std::string& name, bool compressed_kind) {
        const fs::path native = support::path_from_utf8(path).make_preferred();
        // Read as a regular file only: a FIFO would block, a device never end.
        support::FileReader in(native, std::numeric_limits<std::uintmax_t>::max());
        if (auto refused = refusal(path, in)) return refused;
        const std::uintmax_t expected = in.size();
        std::error_code ec;
        const fs::file_status status = fs::status(native, ec);
        if (ec) return path + ": " + ec.message();
        Member member;
        member.name = name;
        member.offset = out_.size();
        member.mode = 0100000u | (static_cast<std::uint32_t>(status.permissions()) & 07777u);
        set_time(member, support::modified_local_time(native));
        // Room for 64-bit sizes where the data may reach 4 GB, deflate's growth on data it
        // cannot shrink included.
        member.zip64 = expected + (expected >> 10) + kBlock >= kMax32;

        Compressor& compressor = compressors_.for_size(expected);
        z_stream& stream = compressor.stream;
        const Zlib& zlib = compressor.zlib;
        uLong crc = zlib.checksum(0, nullptr, 0);
        size_t got = 0;
        bool ended = false;
        auto next_block = [&](size_t size) -> bool {
            char* block = reinterpret_cast<char*>(compressor.input.data());
            for (got = 0; got < size;) {
                const auto read = in.read(block + got, size - got);
                if (!read) return false;
                if (*read == 0) break;
                got += *read;
            }
            ended = got < size;
            crc = zlib.checksum(crc, compressor.input.data(), static_cast<uInt>(got));
            member.size += got;
            if (!member.zip64 && member.size >= kMax32) return false;
            stream.next_in = compressor.input.data();
            stream.avail_in = static_cast<uInt>(got);
            return true;
        };
        auto unreadable = [&] {
            if (!member.zip64 && member.size >= kMax32) return path + ": the file grew past 4 GB while it was packed";
            return path + ": " + (in.reason().empty() ? std::string("the file could not be read") : in.reason());
        };
        const std::string failed_deflate = path + ": zlib could not compress the file";
        if (!next_block(std::min(kTrialBlock, compressor.input.size()))) return unreadable();
        used_ = 0;
        if (!compressed_kind) {
            if (zlib.reset(&stream) != Z_OK || !deflate(compressor, ended ? Z_FINISH : Z_BLOCK, false))
                return failed_deflate;
            if (used_ < got) member.method = kDeflated;
        }
        out_.write(member.local_header());
        const std::uint64_t data_start = out_.size();
        if (member.method == kDeflated) {
            flush();
        } else {
            out_.write(std::string_view(reinterpret_cast<const char*>(compressor.input.data()), got));
        }
        while (!ended) {
            if (interrupt_.signal()) return path + ": interrupted";
            if (!next_block(compressor.input.size())) return unreadable();
            if (member.method == kStored) {
                out_.write(std::string_view(reinterpret_cast<const char*>(compressor.input.data()), got));
            } else if (!deflate(compressor, ended ? Z_FINISH : Z_NO_FLUSH, true)) {
                return failed_deflate;
            }
        }
        if (member.method == kDeflated) flush();
        stream.avail_in = 0;
        member.crc = static_cast<std::uint32_t>(crc);
        member.compressed = out_.size() - data_start;
        if (!member.zip64 && (member.size >= kMax32 || member.compressed >= kMax32))
            return path + ": the file grew past 4 GB while it was packed";
        out_.write_at(member.offset + 14, member.sizes());
        if (member.zip64) out_.write_at(member.offset + 30 + member.name.size() + 4, member.sizes64());
        members_.push_back(std::move(member));
        return std::nullopt;
    }

    // The directory of every member and the archive's end.
    void finish() {
        const std::uint64_t directory_offset = out_.size();
        std::string pending;
        for (const auto& member : members_) {
            pending += member.directory_entry();
            if (pending.size() >= kBlock) {
                out_.write(pending);
                pending.clear();
            }
        }
        out_.write(pending);
        out_.write(archive_end(members_.size(), directory_offset, out_.size() - directory_offset));
    }

  private:
    // Deflates the stream's input with `flush` into the buffer; with `may_write`, a full
    // buffer goes to the file on the way (a member's first block waits until the choice
    // between deflate and storing is made: three blocks hold its deflated form). False
    // when zlib fails.
    bool deflate(Compressor& compressor, int flush, bool may_write) {
        z_stream& stream = compressor.stream;
        for (;;) {
            if (buffer_.size() - used_ < kBlock) {
                if (!may_write) return false;
                this->flush();
            }
            stream.next_out = buffer_.data() + used_;
            stream.avail_out = static_cast<uInt>(buffer_.size() - used_);
            const int status = compressor.zlib.compress(&stream, flush);
            used_ = buffer_.size() - stream.avail_out;
            if (status == Z_STREAM_END) return true;
            if (status != Z_OK && status != Z_BUF_ERROR) return false;
            if (stream.avail_out == 0) continue;  // more to give
            if (flush == Z_FINISH && status == Z_BUF_ERROR) return false;
            if (flush != Z_FINISH && stream.avail_in == 0) return true;
        }
    }

    void flush() {
        out_.write(std::string_view(reinterpret_cast<const char*>(buffer_.data()), used_));
        used_ = 0;
    }

    support::SaveStream& out_;
    Compressors& compressors_;
    const support::InterruptWatch& interrupt_;
    std::vector<unsigned char> buffer_;  // deflated data not yet written
    size_t used_ = 0;
    std::vector<Member> members_;
};

// Whether a file named like the archive writer's scratch copy can only be what a killed
// run left: empty, or the start of an archive without its end, which the writer writes
// last. A whole archive, or any other file of the user's that happens to be named so,
// is no such leftover.
bool unfinished_archive(const Zip& zip, const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
    const auto size = fs::file_size(path, ec);
    if (ec) return false;
    if (size == 0) return true;
    char head[4] = {};
    std::ifstream(path, std::ios::binary).read(head, sizeof head);
    if (std::string_view(head, sizeof head) != std::string_view("PK\3\4", 4)) return false;
    int error_code = 0;
    zip_t* archive = zip.open(support::utf8_text(path).c_str(), ZIP_RDONLY, &error_code);
    if (!archive) return true;
    zip.discard(archive);
    return false;
}

// A run killed while libzip wrote the archive's scratch copy beside it (as runs did before
// the archive went to a save's own temporary file) left that copy there; it goes before
// the next archive is written there.
void remove_killed_runs_scratch(const Zip& zip, const fs::path& folder, const std::string& archive_name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = support::utf8_text(entry.path().filename());
        if (!is_archive_scratch(name, archive_name) || !unfinished_archive(zip, entry.path())) continue;
        if (fs::remove(entry.path(), ec)) log().info("✅ 已移除先前中斷的打包暫存檔：" + name);
    }
}

// The newest member of every family, families in order of first appearance. The
// archive's own family holds the archive and the user's earlier releases of it: none of
// them belongs in the new one.
std::vector<std::string> newest_of_each_family(const std::vector<std::string>& actual_files,
                                               const std::string& archive_family) {
    std::vector<std::string> families;
    std::map<std::string, std::pair<std::string, VersionKey>> newest;
    for (const auto& path : actual_files) {
        auto name = file_name_of(path);
        auto family = clean_version(name);
        auto key = get_version_key(name);
        auto it = newest.find(family);
        if (it == newest.end()) {
            families.push_back(family);
            newest.emplace(family, std::pair{path, std::move(key)});
        } else if (key > it->second.second) {
            it->second = {path, std::move(key)};
        }
    }
    std::vector<std::string> files;
    for (const auto& family : families) {
        if (family != archive_family) files.push_back(newest.at(family).first);
    }
    return files;
}

// libzip, which cleans up after a killed run, and the package's compressors; nothing when
// either cannot be had, and `reason` then says why.
const Zip* packing_libraries(std::optional<Compressors>& compressors, std::string& reason) {
    const Zip* zip = zip_library(reason);
    const Zlib* zlib = zip ? zlib_library(reason) : nullptr;
    if (zlib && !compressors.emplace(*zlib).ready()) reason = "zlib cannot set up its compressor";
    return zlib && compressors->ready() ? zip : nullptr;
}

// Packs `files` into the package at `native`, each under its file name. The package goes
// to a save's temporary file as it is packed, and replaces an older one only once whole:
// a failure on the way leaves no partial archive. The reason, when it fails.
std::optional<std::string> write_package(const fs::path& native, const std::vector<std::string>& files,
                                         Compressors& compressors, support::InterruptWatch& interrupt) {
    try {
        support::SaveStream save(native);
        Packer packer(save, compressors, interrupt);
        for (const auto& path : files) {
            const std::string name = file_name_of(path);
            if (auto reason = packer.add(path, name, already_compressed(name))) {
                interrupt.check();
                return reason;
            }
            log().info("✅ 已加入壓縮包: " + path);
        }
        packer.finish();
        interrupt.check();
        save.commit();
    } catch (const std::exception& e) {
        return support::utf8_text(native) + ": " + support::failure_reason(e);
    }
    return std::nullopt;
}

// The package was not written: why, in the log and to the caller.
std::nullopt_t refuse_package(const std::string& reason, std::string* error_out) {
    log().error("❌ 打包壓縮檔失敗: " + reason);
    if (error_out) *error_out = reason;
    return std::nullopt;
}

}  // namespace

bool is_archive_scratch(std::string_view name, std::string_view archive_name) {
    constexpr size_t random_part = 6;
    if (name.size() != archive_name.size() + 1 + random_part) return false;
    if (support::lower(name.substr(0, archive_name.size())) != support::lower(archive_name)) return false;
    if (name[archive_name.size()] != '.') return false;
    auto tail = name.substr(archive_name.size() + 1);
    return std::all_of(tail.begin(), tail.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::optional<std::string> zip_latest_version_files(const std::vector<std::string>& actual_files,
                                                    std::string_view zip_name, std::string_view output_dir,
                                                    std::string* error_out) {
    const auto archive_name = file_name_of(zip_name);
    const auto files = newest_of_each_family(actual_files, clean_version(archive_name));
    if (files.empty()) {
        log().warning("⚠️ 沒有任何需要打包的檔案。");
        return std::nullopt;
    }
    const auto archive_path = normalize_path(std::string(output_dir) + "/" + archive_name);
    const fs::path native = support::path_from_utf8(archive_path).make_preferred();
    // The archive, its writer's scratch copy and the clean-up of an older one stay in the
    // working copy: a link there is the repository's choice, not the user's.
    if (auto reason = fileIO::leaves_working_copy(native, fileIO::Deed::write)) return refuse_package(*reason, error_out);
    std::optional<Compressors> compressors;
    std::string unavailable;
    const Zip* zip = packing_libraries(compressors, unavailable);
    if (!zip) return refuse_package(unavailable, error_out);
    if (native.has_parent_path()) fs::create_directories(native.parent_path());
    remove_killed_runs_scratch(*zip, native.parent_path(), archive_name);

    log().info("📦 正在打包最新檔案至壓縮檔：" + support::utf8_text(native) + " ...");
    // An interrupt does not end the program while the archive is written: the writing
    // stops between two blocks, and the run unwinds with the older package as it was.
    support::InterruptWatch interrupt;
    if (auto reason = write_package(native, files, *compressors, interrupt)) return refuse_package(*reason, error_out);
    log().info("🎉 成功建立壓縮包，共打包 " + std::to_string(files.size()) + " 個檔案！");
    return archive_path;
}

}  // namespace vemtora::varnel
