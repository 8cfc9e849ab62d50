// Marker search and field extraction on raw page text.
//
// Pages are read without an HTML parser: every value is found by searching for
// the exact markers the bulletin prints around it. Texts are byte strings (any
// byte, 0 included; nothing decoded). Positions are 1-based and 0 means "not
// found". None of these routines fails: a missing marker gives 0 or "".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

// Length of a text as a position count. Texts beyond 2 GiB are seen as their
// first INT32_MAX bytes, so position arithmetic never overflows.
int32_t TextLength(std::string_view Text);

// Up to Count bytes of Text from position Index. An Index below 1 counts as 1
// without reducing Count; a Count of 0 or less gives "".
std::string CopyText(std::string_view Text, int32_t Index, int32_t Count);

// Position of the first Marker at or after Start, or 0. The search area ends
// before the first zero byte at or after Start. An empty Marker gives 1 (not
// Start) whenever Start lies inside Text.
int32_t FindFrom(std::string_view Marker, std::string_view Text, int32_t Start);

// The bytes between Open and Close, where Open is searched from the position of
// Label (found at or after Start) and Close from the position of Open.
std::string ExtractField(std::string_view Label, std::string_view Open, std::string_view Close,
                         std::string_view Text, int32_t Start);

// Text without its tags, every run of white space (bytes 0 to 32) folded into
// one blank, and no blank at either end.
std::string StripTags(std::string_view Text);

// The run of '0'..'9' at the very start of Text.
std::string LeadingDigits(std::string_view Text);

}  // namespace zelkor
