// Reads a harvest: the CSV file a crawl writes, in its own dialect.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/harvest_row.h"

namespace zelkor::harvest {

// A file that is not a harvest; the message names the row and what is wrong.
class HarvestFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits Bytes into rows. The dialect is the one the output file writes: rows
// of 19 fields ended by CR LF (the last row too), fields separated by commas,
// a field enclosed in double quotes when it holds a comma or a double quote,
// with inner double quotes doubled. Bytes are 8-bit and never converted; an
// enclosed field keeps every byte between its quotes, line breaks included.
// Anything else (another field count, a bare CR or LF, a double quote inside
// a field that is not enclosed, a last row without CR LF) raises
// HarvestFormatError.
std::vector<HarvestRow> ParseHarvest(std::string_view Bytes);

// Parses the one row that starts at Pos in Bytes into Row, in the same
// dialect, and moves Pos past its CR LF. RowNumber (from 1) is what an error
// names.
void ParseRow(std::string_view Bytes, size_t& Pos, HarvestRow& Row, size_t RowNumber);

// Reads and parses the file at Path ("-" is standard input); an unreadable file raises
// std::runtime_error with the system's reason.
std::vector<HarvestRow> ReadHarvest(const std::string& Path);

}  // namespace zelkor::harvest
