// A harvest's row: the 19 values of one class, in record order.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "record/class_record.h"

namespace zelkor::harvest {

inline constexpr size_t kFieldCount = ClassFields.size();

// The 19 values of one row, in record order, exactly as the file holds them
// once the quoting is undone.
using HarvestRow = std::array<std::string, kFieldCount>;

}  // namespace zelkor::harvest
