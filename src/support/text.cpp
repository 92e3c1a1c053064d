/*
 * Decodes, encodes and inspects UTF-8 text. next_code_point is the one decoder under stripping,
 * splitting, counting, validation and escaping, and it yields U+FFFD for each maximal ill-formed
 * subpart. ill_formed tells such a result apart from a U+FFFD written out in the input. Saved text
 * is decoded by its byte-order mark into UTF-8 and flagged when anything had to be replaced.
 * visible_form escapes control, ill-formed and text-hiding characters so that text can be shown as
 * it really is.
 */
#include "support/text.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "support/unicode.hpp"

namespace support {

// The code points strip, lstrip, rstrip and split_whitespace treat as whitespace: tab through
// carriage return, the separators 0x1C–0x1F, space, next line, no-break space, and the Unicode
// space characters, with 0x2000–0x200A covered by the range in the default branch.
bool is_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Precondition: pos < s.size(). Reads one code point at pos and moves pos past what it consumed.
// For example, a trailing "\xE2\x82" gives len 3, accepts 0x82, then runs out of input, so it
// returns U+FFFD with pos advanced by two.
char32_t next_code_point(std::string_view s, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // Only the first continuation byte gets the narrowed range: after E0 it must be A0–BF (no
    // overlong forms), after ED 80–9F (no surrogates), after F0 90–BF, and after F4 80–8F (nothing
    // above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Bytes 0x80–0xC1 and 0xF5–0xFF cannot start a sequence, so exactly one byte is consumed.
        ++pos;
        return 0xFFFD;
    }
    // Python's decoder replaces the maximal ill-formed subpart: the lead byte and the
    // continuation bytes that were valid so far.
    size_t i = pos + 1;
    for (int k = 1; k < len; ++k, ++i) {
        if (i >= s.size()) { pos = i; return 0xFFFD; }
        unsigned char b = byte(i);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // pos stops on the offending byte rather than past it, so that byte is read again as a new
        // lead. "\xE2\x41" gives U+FFFD, and the next call gives 'A'.
        if (b < l || b > h) { pos = i; return 0xFFFD; }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

// Picks the length by range. U+20AC (below 0x10000) becomes E2 82 AC: 0x20AC>>12 is 2,
// (0x20AC>>6)&0x3F is 0x02, and 0x20AC&0x3F is 0x2C.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Decodes the code point that ends just before `end` (for right strip).
size_t previous_start(std::string_view s, size_t end) {
    // Precondition: end > 0. Steps back over at most three continuation bytes and returns the
    // index where a code point could start. rstrip decodes forward from it to check the guess.
    size_t i = end - 1;
    int steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    return i;
}

}  // namespace

// Ill-formed bytes decode to U+FFFD, which is not a space, so stripping stops at them.
std::string_view lstrip(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        if (!is_space(next_code_point(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view rstrip(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = previous_start(s, end);
        size_t probe = start;
        char32_t c = next_code_point(s, probe);
        // If decoding from start does not land exactly on end (a stray continuation byte, or a
        // truncated sequence), the tail is not one code point, and the bytes are kept.
        if (probe != end || !is_space(c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

// Works on single bytes, not code points. When every byte is in chars, the result is an empty view
// at the start of s.
std::string_view strip_chars(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return s.substr(0, 0);
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// CRLF counts as one boundary, and a final terminator adds no empty line. "a\r\nb\n" gives
// ["a","b"], or ["a\r\n","b\n"] with keepends. Empty input gives no lines.
std::vector<std::string> splitlines(std::string_view s, bool keepends) {
    std::vector<std::string> lines;
    size_t line_start = 0, pos = 0;
    while (pos < s.size()) {
        size_t cp_start = pos;
        char32_t c = next_code_point(s, pos);
        bool boundary = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
                        c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!boundary) continue;
        if (c == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
        lines.emplace_back(s.substr(line_start, (keepends ? pos : cp_start) - line_start));
        line_start = pos;
    }
    if (line_start < s.size()) lines.emplace_back(s.substr(line_start));
    return lines;
}

// Runs of whitespace separate words, and leading or trailing whitespace produces nothing. "  a  b
// " gives ["a","b"].
std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> parts;
    size_t pos = 0, word_start = std::string_view::npos;
    while (pos < s.size()) {
        size_t cp_start = pos;
        char32_t c = next_code_point(s, pos);
        if (is_space(c)) {
            if (word_start != std::string_view::npos) {
                parts.emplace_back(s.substr(word_start, cp_start - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = cp_start;
        }
    }
    if (word_start != std::string_view::npos) parts.emplace_back(s.substr(word_start));
    return parts;
}

// Adjacent separators yield empty parts: "a;;b" with ";" gives ["a","","b"], and "" gives [""]. An
// empty separator returns s whole.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> parts;
    if (sep.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The ASCII path is taken only when no byte is 0x80 or above.
std::string lower(std::string_view s) {
    bool ascii = true;
    for (unsigned char c : s) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return ascii_lower(s);
    return unicode::lower(s);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The predicate decides per byte; hex is uppercase, so 0x20 becomes "%20".
std::string percent_encode(std::string_view bytes, bool (*encoded)(unsigned char byte)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (encoded(byte)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The search resumes after each replacement, so text just inserted is never matched again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t start = 0;
    while (true) {
        size_t at = s.find(from, start);
        if (at == std::string_view::npos) break;
        out.append(s.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(s.substr(start));
    return out;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A '%' without two hex digits after it is kept as it is. The decoded bytes pass through
// decode_replace, so a sequence such as "%FF" that is not UTF-8 ends up as U+FFFD.
std::string percent_decode(std::string_view value) {
    if (value.find('%') == std::string_view::npos) return std::string(value);
    std::string bytes;
    bytes.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        int hi = 0, lo = 0;
        if (value[i] == '%' && i + 2 < value.size() && (hi = hex_digit(value[i + 1])) >= 0 &&
            (lo = hex_digit(value[i + 2])) >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return decode_replace(bytes);
}

namespace {

// Whether the code point that next_code_point read from s[start, pos) stands for
// ill-formed bytes: it gives U+FFFD for those, and for a U+FFFD that is written out.
bool ill_formed(char32_t c, std::string_view s, size_t start, size_t pos) {
    return c == 0xFFFD && s.substr(start, pos - start) != "\xEF\xBF\xBD";
}

// Where the first ill-formed sequence at or after `pos` begins (s.size() for none). ASCII
// goes eight bytes at a time; a real U+FFFD is well formed.
size_t valid_utf8_end(std::string_view s, size_t pos) {
    // Scans eight ASCII bytes per step. A word with any byte of 0x80 or more breaks the inner loop
    // at that word's start, and the single-byte path then advances to the non-ASCII byte.
    while (pos < s.size()) {
        for (std::uint64_t word; pos + 8 <= s.size(); pos += 8) {
            std::memcpy(&word, s.data() + pos, 8);
            if (word & 0x8080808080808080ull) break;
        }
        if (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (pos >= s.size()) break;
        size_t start = pos;
        const char32_t c = next_code_point(s, pos);
        if (ill_formed(c, s, start, pos)) return start;
    }
    return s.size();
}

// The well-formed runs are copied whole; each ill-formed sequence between them is
// dropped or replaced.
template <bool Replace>
std::string decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each ill-formed subpart is skipped in one next_code_point call, so it becomes one U+FFFD, or
    // nothing: "a\xE2\x82b" gives "a", U+FFFD, "b".
    for (size_t pos = 0;;) {
        size_t bad = valid_utf8_end(bytes, pos);
        out.append(bytes.substr(pos, bad - pos));
        if (bad == bytes.size()) break;
        next_code_point(bytes, bad);
        if constexpr (Replace) out.append("\xEF\xBF\xBD");
        pos = bad;
    }
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return valid_utf8_end(s, 0) == s.size(); }

std::string decode_replace(std::string_view bytes) { return decode<true>(bytes); }

std::string decode_ignore(std::string_view bytes) { return decode<false>(bytes); }
// Already valid input is moved out unchanged; only ill-formed input is rebuilt.
std::string decode_ignore(std::string&& bytes) {
    if (valid_utf8_end(bytes, 0) == bytes.size()) return std::move(bytes);
    return decode<false>(bytes);
}

namespace {

// UTF-16 in the byte order given, after its mark; an unpaired surrogate or a last byte
// without its pair is U+FFFD.
SavedText decode_utf16(std::string_view bytes, bool big_endian) {
    constexpr char32_t replacement = 0xFFFD;
    SavedText out;
    out.text.reserve(bytes.size());
    // Combines the two bytes of a unit in the given order. Callers keep i + 1 within bytes.
    auto unit = [&](size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(big_endian ? first << 8 | second : second << 8 | first);
    };
    auto put = [&](char32_t c, bool bad = false) {
        if (bad) {
            out.well_formed = false;
            c = replacement;
        }
        append_utf8(out.text, c);
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        // A high surrogate pairs only when a full next unit exists. D83D followed by DE00 gives
        // 0x10000 + (0x3D<<10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t next = unit(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone high or low surrogate becomes U+FFFD and clears well_formed.
        put(u, u >= 0xD800 && u <= 0xDFFF);
    }
    // An odd final byte is half a unit and counts as ill-formed.
    if (i < bytes.size()) put(replacement, true);
    return out;
}

// The text in the encoding that its mark names (UTF-8 without one), U+FFFD for what is not
// valid in it.
SavedText decode_marked_text(std::string_view bytes) {
    // FF FE selects little-endian UTF-16 and FE FF big-endian. A UTF-8 mark is only removed, and
    // anything without a mark is read as UTF-8.
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const bool valid = is_valid_utf8(bytes);
    return {.text = valid ? std::string(bytes) : decode_replace(bytes), .well_formed = valid};
}

}  // namespace

// Yields nothing if any replacement was needed, including for UTF-16 input.
std::optional<std::string> decode_text(std::string_view bytes) {
    SavedText decoded = decode_marked_text(bytes);
    if (!decoded.well_formed) return std::nullopt;
    return std::move(decoded.text);
}

SavedText decode_saved_text(std::string_view bytes) {
    SavedText out = decode_marked_text(bytes);
    // NUL is valid UTF-8 but is still replaced with U+FFFD and marks the text as not well formed.
    if (out.text.find('\0') != std::string::npos) {
        out.text = replace_all(out.text, std::string_view("\0", 1), "\xEF\xBF\xBD");
        out.well_formed = false;
    }
    return out;
}

// Each CR or CRLF becomes one LF: "a\r\r\nb" gives "a\n\nb".
std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t copied = 0;
    for (size_t cr = s.find('\r'); cr != std::string_view::npos; cr = s.find('\r', copied)) {
        out.append(s.substr(copied, cr - copied));
        out += '\n';
        copied = cr + 1 < s.size() && s[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
    out.append(s.substr(copied));
    return out;
}

// Each ill-formed subpart counts as one code point, as decode_replace would emit it.
size_t code_point_count(std::string_view s) {
    size_t n = 0, pos = 0;
    while (pos < s.size()) {
        next_code_point(s, pos);
        ++n;
    }
    return n;
}

namespace {

// Writes lead, then exactly `digits` lowercase hex digits from high to low: 0x1B with 2 gives
// "1b".
void append_hex(std::string& out, const char* lead, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    out += lead;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

constexpr char32_t zwnj = 0x200C, zwj = 0x200D, text_style = 0xFE0E, emoji_style = 0xFE0F;

// Whether `c`, a character that draws nothing, is part of the writing around it (`before`
// and `before2` are the two characters before it, `after` the one after it; 0 where there
// is none), so that it is shown as written: a joiner inside an emoji sequence, one
// variation selector right after a character that takes it, a joiner between letters of a
// script that shapes with it. A character that draws nothing next to another (a run of
// them) hides text, and only the emoji presentation selector may come before a joiner.
bool part_of_writing(char32_t before2, char32_t before, char32_t c, char32_t after) {
    using namespace unicode;
    // The emoji joiner check comes before the ignorable-predecessor refusal. That lets
    // "pictographic, U+FE0F, ZWJ, pictographic" pass through before2, even though FE0F is itself
    // ignorable.
    const unsigned was = kinds(before), is = kinds(c), next = kinds(after);
    if (c == zwj && (next & pictographic)) {
        if (was & (pictographic | emoji_modifier)) return true;
        const unsigned was2 = kinds(before2);
        if (before == emoji_style && (was2 & pictographic) && (was2 & emoji)) return true;
    }
    if (was & ignorable) return false;
    if (is & variation_selector) {
        if (c == text_style || c == emoji_style) return was & emoji;
        if (is & script_variants) return was & script_variants;
        return was & ideograph;
    }
    return (c == zwj || c == zwnj) && (was & (joining_letter | joining_mark)) && (next & joining_letter);
}

// Whether the character `c` that ends at `pos` hides text: it draws nothing, or reorders
// what follows, and is not part of the writing around it.
bool hides(char32_t before2, char32_t before, char32_t c, std::string_view text, size_t pos) {
    // pos is a copy, so decoding the following character does not move the caller's position.
    if (!(unicode::kinds(c) & unicode::ignorable)) return false;
    const char32_t after = pos < text.size() ? next_code_point(text, pos) : 0;
    return !part_of_writing(before2, before, c, after);
}

std::string visible_form(std::string_view text, bool one_line) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // The two characters before the current one (0 at the start and for ill-formed bytes).
    char32_t before2 = 0, before = 0;
    // Printable ASCII is copied in a fast path that still updates the two-character history.
    while (pos < text.size()) {
        const size_t start = pos;
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[pos++];
            before2 = std::exchange(before, byte);
            continue;
        }
        const char32_t c = next_code_point(text, pos);
        const bool broken = ill_formed(c, text, start, pos);
        // The history is shifted before any branch continues, and the old values are kept for
        // hides, so every path leaves before and before2 ready for the next character.
        const char32_t two_back = before2, one_back = before;
        before2 = before;
        before = broken ? 0 : c;
        if (broken) {
            // Each ill-formed byte is shown as its own \xNN, and the history records 0 for it.
            for (size_t i = start; i < pos; ++i) append_hex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
            continue;
        }
        // Only a CR directly followed by LF is kept raw in multi-line mode; a lone CR is escaped
        // as \r.
        const bool crlf = c == '\r' && pos < text.size() && text[pos] == '\n';
        if (!one_line && (c == '\n' || c == '\t' || crlf)) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case 0x1B: out += "\\e"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) append_hex(out, "\\x", c, 2);
        else if ((c >= 0x80 && c <= 0x9F) || (one_line && (c == 0x2028 || c == 0x2029)) ||
                 hides(two_back, one_back, c, text, pos))
            append_hex(out, c > 0xFFFF ? "\\U" : "\\u", c, c > 0xFFFF ? 8 : 4);
        else out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace

std::string visible(std::string_view text) { return visible_form(text, false); }
std::string visible_line(std::string_view text) { return visible_form(text, true); }

// Rejects "@[" anywhere, every C0 and C1 control (tab and newline included), DEL, the line and
// paragraph separators, backticks, the two lenticular brackets and ill-formed bytes. Empty text
// passes.
bool prompt_safe(std::string_view text) {
    if (text.find("@[") != std::string_view::npos) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == '`' || c == U'【' ||
            c == U'】')
            return false;
        if (ill_formed(c, text, start, pos)) return false;
    }
    return true;
}

std::string list_repr(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        const auto& s = items[i];
        // Double quotes are chosen only when the item has a single quote and no double quote, so
        // "it's" is shown as "it's". Otherwise single quotes are used, and backslash and the
        // chosen quote are escaped. Other control bytes are copied raw.
        char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
        out += quote;
        for (char c : s) {
            if (c == '\\' || c == quote) out += '\\', out += c;
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else out += c;
        }
        out += quote;
    }
    return out + "]";
}

}  // namespace support
