// The list of a harvest's rows as schema 1 kept it: the version id of each row
// in crawl order, as the differences of consecutive ids, zigzag-coded
// (0, -1, 1, -2 ... as 0, 1, 2, 3 ...) and written as base-128 varints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::history {

std::string EncodePositions(const std::vector<int64_t>& Versions);

// The ids Bytes lists; nothing when Bytes is not such a list (a varint cut
// short or longer than 64 bits, or a sum outside int64_t).
std::optional<std::vector<int64_t>> DecodePositions(std::string_view Bytes);

}  // namespace zelkor::history
