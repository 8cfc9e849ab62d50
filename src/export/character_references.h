// HTML character references in harvest values: the class pages' text is HTML,
// and the crawl keeps it as the pages wrote it ("Arts &amp; Sciences").
#pragma once

#include <string>
#include <string_view>

namespace zelkor::exporting {

// Text (UTF-8) with its character references replaced by the characters they
// stand for: named ones from the HTML entity table of libxml2 ("&amp;",
// "&eacute;"), decimal ("&#39;") and hexadecimal ("&#x2019;") ones. As an HTML
// reader does, a numeric reference to 128-159 means the Windows-1252 character
// of that byte ("&#146;" is U+2019), and one to no character (0, a surrogate,
// past U+10FFFF) is U+FFFD. What is not a complete reference (an unknown name,
// no closing ';', "AT&T") is kept as written. One pass: "&amp;lt;" is "&lt;".
std::string DecodeCharacterReferences(std::string_view Text);

}  // namespace zelkor::exporting
