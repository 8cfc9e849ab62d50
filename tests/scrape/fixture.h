// Reading the scraper's fixture pages from tests/scrape/fixtures/.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace zelkor::test {

// The bytes of one fixture page; throws when it cannot be read.
inline std::string ReadFixture(const std::string& name) {
  const char* root = std::getenv("ZELKOR_TEST_DATA");
  if (!root) throw std::runtime_error("ZELKOR_TEST_DATA is not set (run the test through ctest)");
  const std::string path = std::string(root) + "/scrape/fixtures/" + name;
  std::string page = ReadFile(path);
  if (page.empty()) throw std::runtime_error("cannot read fixture " + path);
  return page;
}

}  // namespace zelkor::test
