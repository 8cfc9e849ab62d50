/*
 * Maps export format names and file extensions to Format values and back. FormatOfPath cuts out
 * and lower-cases the extension, then leaves the match to FormatNamed, which is case-sensitive.
 */
#include "export/export_format.h"

#include <algorithm>

namespace zelkor::exporting {

std::optional<Format> FormatNamed(std::string_view Name) {
  if (Name == "xlsx") return Format::Xlsx;
  if (Name == "csv") return Format::Csv;
  if (Name == "jsonl") return Format::JsonLines;
  return std::nullopt;
}

std::optional<Format> FormatOfPath(std::string_view Path) {
  const size_t Dot = Path.rfind('.');
  const size_t Slash = Path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.d/rows" has no extension.
  if (Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash)) return std::nullopt;
  std::string Extension(Path.substr(Dot + 1));
  std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; });
  // Accepted as an extension only; FormatNamed refuses this spelling.
  if (Extension == "ndjson") return Format::JsonLines;
  return FormatNamed(Extension);
}

const char* FormatName(Format F) {
  switch (F) {
    case Format::Xlsx:
      return "xlsx";
    case Format::Csv:
      return "csv";
    case Format::JsonLines:
      return "jsonl";
  }
  return "";
}

}  // namespace zelkor::exporting
