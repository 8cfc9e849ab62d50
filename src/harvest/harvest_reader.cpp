/*
 * Turns harvest bytes into rows of exactly kFieldCount values, throwing at the first departure
 * from the dialect. ReadHarvest loads the whole input and passes it to ParseHarvest, which calls
 * ParseRow until the bytes run out. Pos carries the progress between calls: each parsed row leaves
 * it at the start of the next.
 */
#include "harvest/harvest_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys/file_io.h"

namespace zelkor::harvest {

namespace {

[[noreturn]] void Fail(size_t Row, const std::string& What) {
  throw HarvestFormatError("row " + std::to_string(Row) + ": " + What);
}

}  // namespace

void ParseRow(std::string_view Bytes, size_t& Pos, HarvestRow& Row, size_t RowNumber) {
  const size_t Size = Bytes.size();
  size_t Field = 0;
  for (;;) {
    // Checked before Row is indexed, so a comma after the last field fails here instead of writing
    // past the array.
    if (Field == kFieldCount) Fail(RowNumber, "more than " + std::to_string(kFieldCount) + " fields");
    std::string& Value = Row[Field++];
    // A caller may reuse Row, and the quoted branch only appends.
    Value.clear();
    if (Pos < Size && Bytes[Pos] == '"') {
      ++Pos;
      for (;;) {
        const size_t Quote = Bytes.find('"', Pos);
        if (Quote == std::string_view::npos) Fail(RowNumber, "a field's closing double quote is missing");
        Value.append(Bytes.substr(Pos, Quote - Pos));
        Pos = Quote + 1;
        // A doubled quote stands for one and the field goes on: "a""b" appends a, then a quote,
        // then b.
        if (Pos < Size && Bytes[Pos] == '"') {
          Value.push_back('"');
          ++Pos;
        } else {
          break;
        }
      }
    } else {
      // Compared in place: find_first_of would call memchr over the set for every byte.
      size_t End = Pos;
      while (End < Size && Bytes[End] != ',' && Bytes[End] != '\r' && Bytes[End] != '\n' && Bytes[End] != '"')
        ++End;
      if (End < Size && Bytes[End] == '"')
        Fail(RowNumber, "a double quote inside a field not enclosed in them");
      Value.assign(Bytes.substr(Pos, End - Pos));
      Pos = End;
    }
    if (Pos < Size && Bytes[Pos] == ',') {
      ++Pos;
      continue;
    }
    if (Pos + 1 < Size && Bytes[Pos] == '\r' && Bytes[Pos + 1] == '\n') {
      Pos += 2;
      break;
    }
    // Must precede the checks below, which read Bytes[Pos].
    if (Pos == Size) Fail(RowNumber, "the last row does not end with CR LF");
    if (Bytes[Pos] == '\r' || Bytes[Pos] == '\n') Fail(RowNumber, "a line break that is not CR LF");
    Fail(RowNumber, "bytes after a field's closing double quote");
  }
  if (Field != kFieldCount) {
    Fail(RowNumber, std::to_string(Field) + " fields instead of " + std::to_string(kFieldCount));
  }
}

std::vector<HarvestRow> ParseHarvest(std::string_view Bytes) {
  std::vector<HarvestRow> Rows;
  // One row per line feed in a harvest: no row is moved as the vector grows.
  Rows.reserve(static_cast<size_t>(std::count(Bytes.begin(), Bytes.end(), '\n')));
  size_t Pos = 0;
  while (Pos < Bytes.size()) {
    // Taken before emplace_back grows Rows, so the first row is number 1.
    const size_t RowNumber = Rows.size() + 1;
    ParseRow(Bytes, Pos, Rows.emplace_back(), RowNumber);
  }
  return Rows;
}

std::vector<HarvestRow> ReadHarvest(const std::string& Path) {
  std::string Content;
  // Standard input is read, never closed.
  const int Error = Path == "-" ? TryReadAll(STDIN_FILENO, Content) : TryReadWholeFile(Path, Content);
  if (Error) throw std::runtime_error(Path + ": " + std::strerror(Error));
  try {
    return ParseHarvest(Content);
  } catch (const HarvestFormatError& Failure) {
    // The same type is thrown again, so callers can still tell a malformed harvest from an
    // unreadable file.
    throw HarvestFormatError(Path + ": " + Failure.what());
  }
}

}  // namespace zelkor::harvest
