#pragma once
// Unicode-aware text helpers. Texts are UTF-8 std::string throughout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// White space as Python's str.strip() understands it (ASCII controls \t\n\v\f\r,
// \x1c-\x1f, blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool is_space(char32_t c);
std::string_view strip(std::string_view s);
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// Strips only the given ASCII characters (Python's s.strip(chars) for ASCII sets).
std::string_view strip_chars(std::string_view s, std::string_view chars);

// Python's str.splitlines(): \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028,
// U+2029 end a line; the ends are not kept; a final line end adds no empty line.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// Python's str.split() without a separator: runs of white space separate, ends dropped.
std::vector<std::string> split_whitespace(std::string_view s);
// Python's str.split(sep): exact separator, empty pieces kept.
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Python's printed form of a list of texts: ['a', 'b'] (a text holding ' and no " is
// written between double quotes).
std::string list_repr(const std::vector<std::string>& items);

// Full Unicode lower-case mapping (ICU root locale), as Python's str.lower().
std::string lower(std::string_view s);
// ASCII-only lower-casing, for protocol words and file suffixes.
std::string ascii_lower(std::string_view s);

std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
// `bytes` with every byte for which `encoded` holds written as "%" and two upper-case
// hexadecimal digits, as an address or a data URL escapes it.
std::string percent_encode(std::string_view bytes, bool (*encoded)(unsigned char byte));
// "%XX" sequences as bytes read as UTF-8 (ill-formed ones give U+FFFD); a "%" without
// two hexadecimal digits and "+" stay as they are.
std::string percent_decode(std::string_view value);

// UTF-8 validity and repair. `decode_replace` turns every ill-formed sequence into
// U+FFFD the way Python's errors="replace" does (one per maximal ill-formed subpart);
// `decode_ignore` drops them; given a text of its own, it gives that text back when it is
// valid, without a copy.
bool is_valid_utf8(std::string_view s);
std::string decode_replace(std::string_view bytes);
std::string decode_ignore(std::string_view bytes);
std::string decode_ignore(std::string&& bytes);

// Text as an editor saves it, made UTF-8: a leading byte-order mark is dropped, and text
// that starts with UTF-16's mark (little or big endian) is decoded from UTF-16. What is not
// UTF-8 text (bytes of an ANSI code page, an unpaired surrogate, a NUL) becomes U+FFFD, and
// `well_formed` is false then.
struct SavedText {
    std::string text;
    bool well_formed = true;
};
SavedText decode_saved_text(std::string_view bytes);
// A text file's bytes as UTF-8 text, one decoding for every text that is read: UTF-8 with
// or without its byte-order mark (the mark dropped), UTF-16 little or big endian after its
// mark. Nothing when the bytes are not valid in that encoding (bytes of an ANSI code page,
// an unpaired surrogate, half a UTF-16 unit).
std::optional<std::string> decode_text(std::string_view bytes);

// CRLF and lone CR become LF.
std::string normalize_newlines(std::string_view s);

// Decodes one code point at `pos` (advancing it); ill-formed input yields U+FFFD and
// advances one byte.
char32_t next_code_point(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);
size_t code_point_count(std::string_view s);

// Text from outside the program (the working copy, git, the agent) as a terminal is to
// show it: no control character reaches the terminal to be obeyed, and nothing hides text
// from the reader. ESC is written \e; BEL, BS, VT, FF and a CR that ends no line as \a \b
// \v \f \r; any other C0 control and DEL as \xNN; the C1 controls U+0080-U+009F, which
// terminals obey too, and the characters that Unicode counts as default ignorable (they
// draw nothing: zero-width spaces and joiners, variation selectors, tag characters, the
// Hangul fillers) or as bidi controls (they reorder what follows them) as \uNNNN, or
// \UNNNNNNNN beyond U+FFFF; each byte of ill-formed UTF-8 as \xNN. Where such a character
// is part of the writing it stays as written (unicode::kinds tells): a ZWJ inside an emoji
// sequence, one variation selector right after a character that takes one, a ZWNJ or ZWJ
// between letters of a script that shapes with them (Arabic, Persian, the Indic scripts).
// A run of them, one after an ASCII letter or at the start, and every tag character are
// escaped. Line feeds, tabs and the CR of a CRLF stay, so that a text of several lines
// keeps them.
// Everything else, a backslash too, stays as it is, so that a text already quoted (git's
// names) is shown as it came.
std::string visible(std::string_view text);
// The same for a text that stands inside one line, such as a name in a menu: line feeds,
// tabs, carriage returns and the line and paragraph separators U+2028 and U+2029 are
// written \n \t \r \u2028 \u2029 too.
std::string visible_line(std::string_view text);

// Whether the text can stand in a prompt as it is, between the marks that delimit it ("@["
// and "]", or backticks) or in one of its lines, without ending or forging the prompt's own
// syntax: well-formed UTF-8 without a control character (C0, DEL, C1, which hold every line
// break but two), line or paragraph separator, backtick, "@[" or the brackets 【 and 】 of
// its headings. Square brackets alone are part of names ("[slug]", "[Draft]") and pass.
bool prompt_safe(std::string_view text);

}  // namespace support
