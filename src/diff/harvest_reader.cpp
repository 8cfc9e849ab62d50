/*
 * Loads a whole harvest from a file or standard input and parses it strictly into rows of
 * kFieldCount fields. ReadHarvest gathers the bytes, and ParseHarvest walks them with one position
 * that only moves forward. The first departure from the format throws, so a caller gets either all
 * rows or none. Format errors name the row and then the path; a failed open or read is a plain
 * runtime_error.
 */
#include "diff/harvest_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys/file_io.h"
#include "sys/unique_fd.h"

namespace zelkor::diff {

namespace {

// Row counts records from 1, not text lines, since a quoted field may hold line breaks.
[[noreturn]] void Fail(size_t Row, const std::string& What) {
  throw HarvestFormatError("row " + std::to_string(Row) + ": " + What);
}

}  // namespace

std::vector<HarvestRow> ParseHarvest(std::string_view Bytes) {
  std::vector<HarvestRow> rows;
  // One row per line feed in a harvest: no row is moved as the vector grows.
  rows.reserve(static_cast<size_t>(std::count(Bytes.begin(), Bytes.end(), '\n')));
  const size_t n = Bytes.size();
  size_t pos = 0;
  while (pos < n) {
    const size_t rowNumber = rows.size() + 1;
    HarvestRow& row = rows.emplace_back();
    size_t field = 0;
    for (;;) {
      // Tested before the field is taken, so a comma after the last allowed field fails here
      // instead of indexing past the row.
      if (field == kFieldCount) Fail(rowNumber, "more than " + std::to_string(kFieldCount) + " fields");
      std::string& value = row[field++];
      if (pos < n && Bytes[pos] == '"') {
        ++pos;
        for (;;) {
          const size_t quote = Bytes.find('"', pos);
          if (quote == std::string_view::npos) Fail(rowNumber, "a field's closing double quote is missing");
          value.append(Bytes.substr(pos, quote - pos));
          pos = quote + 1;
          // A doubled quote stands for one: "a""b" adds a, then a quote, then b, and the quote
          // followed by no other ends the field.
          if (pos < n && Bytes[pos] == '"') {
            value.push_back('"');
            ++pos;
          } else {
            break;
          }
        }
      } else {
        // An empty field ends where it starts: between two commas end equals pos, and the value is
        // empty.
        size_t end = Bytes.find_first_of(",\r\n\"", pos);
        if (end == std::string_view::npos) end = n;
        if (end < n && Bytes[end] == '"')
          Fail(rowNumber, "a double quote inside a field not enclosed in them");
        value.assign(Bytes.substr(pos, end - pos));
        pos = end;
      }
      if (pos < n && Bytes[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos + 1 < n && Bytes[pos] == '\r' && Bytes[pos + 1] == '\n') {
        pos += 2;
        break;
      }
      // This test has to come before the next one, which reads Bytes[pos].
      if (pos == n) Fail(rowNumber, "the last row does not end with CR LF");
      if (Bytes[pos] == '\r' || Bytes[pos] == '\n') Fail(rowNumber, "a line break that is not CR LF");
      // Only a quoted field gets this far, because an unquoted one stops at a comma, a line break
      // or the end.
      Fail(rowNumber, "bytes after a field's closing double quote");
    }
    if (field != kFieldCount) {
      Fail(rowNumber, std::to_string(field) + " fields instead of " + std::to_string(kFieldCount));
    }
  }
  return rows;
}

std::vector<HarvestRow> ReadHarvest(const std::string& Path) {
  const bool standardInput = Path == "-";
  // Standard input is read, never closed.
  const UniqueFd file(standardInput ? -1 : open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = standardInput ? STDIN_FILENO : file.Get();
  if (fd < 0) throw std::runtime_error(Path + ": " + std::strerror(errno));
  std::string bytes;
  struct stat info;
  // The size merely saves reallocations; a pipe has none to offer and is read all the same.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  if (const int error = TryReadUpTo(fd, bytes, bytes.max_size())) {
    throw std::runtime_error(Path + ": " + std::strerror(error));
  }
  try {
    return ParseHarvest(bytes);
  } catch (const HarvestFormatError& e) {
    throw HarvestFormatError(Path + ": " + e.what());
  }
}

}  // namespace zelkor::diff
