// libFuzzer target: department page parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelkor::fuzz::DepartmentPage(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
