// Writes a sample bulletin and the statement of what its crawl must yield into
// a folder.
#pragma once

#include <filesystem>

#include "bulletin_model.h"

namespace zelkor::sample {

// Writes DIR/cu/bulletin/uwb/... (the site), DIR/expected.csv,
// DIR/expected.json, DIR/urls.txt, DIR/faults.txt and DIR/lineage.txt. DIR may be new, empty, or
// an earlier sample (whose site is replaced); anything else is refused, so
// that no unrelated folder is overwritten.
void WriteSample(const Bulletin& B, const std::filesystem::path& Dir);

}  // namespace zelkor::sample
