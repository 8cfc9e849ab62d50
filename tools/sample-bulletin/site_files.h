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
//
// The site is a day after the one in Before (DIR itself when Before is
// empty): a page whose bytes are those of Before's is left as it was there,
// bytes and modification time, so that a server's validators and a cache
// see it unchanged; a page that changed gets a time at least a second later
// than Before's, so that its Last-Modified moves on too. Pages Before has and
// this day has not are removed.
void WriteSample(const Bulletin& B, const std::filesystem::path& Dir,
                 const std::filesystem::path& Before = {});

}  // namespace zelkor::sample
