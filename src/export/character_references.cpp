#include "export/character_references.h"

#include <libxml/HTMLparser.h>

#include <array>
#include <optional>

#include "export/text_decoder.h"
#include "sys/shared_library.h"

namespace zelkor::exporting {

namespace {

// libxml2's HTML entity look-up, the library opened on the first named
// reference (a harvest without one never loads it, nor the ICU it brings);
// throws LibraryUnavailable when it cannot be.
decltype(&::htmlEntityLookup) EntityLookup() {
  static const auto Lookup = [] {
    SharedLibrary Library("libxml2.so.2", "libxml2", "libxml2");
    decltype(&::htmlEntityLookup) Found = nullptr;
    Library.Find("htmlEntityLookup", Found);
    Library.Keep();
    return Found;
  }();
  return Lookup;
}

// The longest name in the table is 8 bytes ("thetasym"); longer is no reference.
constexpr size_t kLongestName = 8;

bool IsAsciiLetterOrDigit(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

int DigitValue(char C, int Base) {
  if (C >= '0' && C <= '9') return C - '0';
  if (Base == 16 && C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (Base == 16 && C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// What numeric reference Code stands for.
char32_t NumericCharacter(uint32_t Code) {
  // 128-159 are the Windows-1252 characters of those bytes, as HTML reads them;
  // 0 where that encoding has none (the C1 control is kept then).
  static constexpr std::array<char16_t, 32> kWindows1252 = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (Code >= 0x80 && Code <= 0x9F && kWindows1252[Code - 0x80] != 0) return kWindows1252[Code - 0x80];
  if (Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) return 0xFFFD;
  return Code;
}

// The reference at Text[At] (an '&'): the character and the reference's length.
std::optional<std::pair<char32_t, size_t>> ReferenceAt(std::string_view Text, size_t At) {
  size_t Pos = At + 1;
  if (Pos < Text.size() && Text[Pos] == '#') {
    ++Pos;
    int Base = 10;
    if (Pos < Text.size() && (Text[Pos] == 'x' || Text[Pos] == 'X')) {
      Base = 16;
      ++Pos;
    }
    const size_t Digits = Pos;
    uint32_t Code = 0;
    for (int Digit; Pos < Text.size() && (Digit = DigitValue(Text[Pos], Base)) >= 0; ++Pos) {
      // Anything past U+10FFFF is one invalid code; stop growing before it overflows.
      Code = Code > 0x10FFFF ? Code : Code * static_cast<uint32_t>(Base) + static_cast<uint32_t>(Digit);
    }
    if (Pos == Digits || Pos >= Text.size() || Text[Pos] != ';') return std::nullopt;
    return std::pair{NumericCharacter(Code), Pos + 1 - At};
  }
  const size_t Name = Pos;
  while (Pos < Text.size() && Pos - Name <= kLongestName && IsAsciiLetterOrDigit(Text[Pos])) ++Pos;
  if (Pos == Name || Pos - Name > kLongestName || Pos >= Text.size() || Text[Pos] != ';') return std::nullopt;
  const std::string Key(Text.substr(Name, Pos - Name));
  const htmlEntityDesc* Entity = EntityLookup()(reinterpret_cast<const xmlChar*>(Key.c_str()));
  if (Entity == nullptr) return std::nullopt;
  return std::pair{static_cast<char32_t>(Entity->value), Pos + 1 - At};
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view Text) {
  size_t Amp = Text.find('&');
  if (Amp == std::string_view::npos) return std::string(Text);
  std::string Out;
  Out.reserve(Text.size());
  size_t Done = 0;
  for (; Amp != std::string_view::npos; Amp = Text.find('&', Amp + 1)) {
    if (Amp < Done) continue;
    const auto Reference = ReferenceAt(Text, Amp);
    if (!Reference) continue;
    Out.append(Text.substr(Done, Amp - Done));
    AppendUtf8(Reference->first, Out);
    Done = Amp + Reference->second;
  }
  Out.append(Text.substr(Done));
  return Out;
}

}  // namespace zelkor::exporting
