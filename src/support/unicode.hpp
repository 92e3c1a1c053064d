#pragma once
// Unicode character data and the text operations that need it, from ICU. ICU and its data
// (some 30 MB) are loaded at the first question that ASCII alone cannot answer, so that
// the runs that meet only ASCII start and end without them (the Windows build links ICU
// into the program). Where ICU cannot be loaded, such a question raises
// std::runtime_error with the loader's reason.
#include <string>
#include <string_view>

namespace support::unicode {

// The value of a decimal digit of any script (general category Nd), or -1.
int digit_value(char32_t c);
// A letter of any script, ideographs included (general category L).
bool is_letter(char32_t c);
// Whether the character has a numeric value: digits, numerals, fractions ("½", "Ⅻ").
bool has_numeric_value(char32_t c);
// A decimal digit or another digit ("²", "①"): numeric type Decimal or Digit.
bool is_digit(char32_t c);
char32_t title_case(char32_t c);

// What the visible-text filter (support::visible) asks of a character, as bits. These come
// from a table that scripts/gen-unicode-kinds.cpp made from ICU's properties (a test holds
// it to them), so that the filter, which every line the program prints passes, needs no
// ICU at run time.
enum Kind : unsigned {
    ignorable = 1,            // Default_Ignorable_Code_Point or Bidi_Control: draws nothing, or reorders
    variation_selector = 2,   // Variation_Selector
    pictographic = 4,         // Extended_Pictographic: a part of an emoji sequence
    emoji = 8,                // Emoji: takes the emoji and text presentation selectors
    emoji_modifier = 16,      // Emoji_Modifier: a skin tone
    ideograph = 32,           // Ideographic: takes the ideographic variation selectors
    joining_letter = 64,      // a letter that joins cursively (Arabic, Syriac, Mongolian...) or of an
                              // Indic syllable: its script shapes with ZWJ and ZWNJ
    joining_mark = 128,       // a mark of an Indic syllable (a virama, a vowel sign)
    script_variants = 256,    // a letter or variation selector of a script that has variation
                              // selectors of its own (Mongolian's free variation selectors)
};
unsigned kinds(char32_t c);

// Full lower-case mapping in the root locale ("İ" becomes "i̇"). Ill-formed UTF-8 reads as
// U+FFFD.
std::string lower(std::string_view text);
// The compatibility decomposition (NFKD): "ﬁ" becomes "fi", "é" an "e" and its accent. The
// text as it is where ICU has no decomposition data.
std::string nfkd(std::string_view text);

}  // namespace support::unicode
