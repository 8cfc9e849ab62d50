// A sample bulletin's next day: some class pages changed, a few sections
// added and a few removed, as registration changes a real bulletin.
#pragma once

#include <cstdint>
#include <filesystem>

#include "bulletin_model.h"

namespace zelkor::sample {

// Changes Percent % of B's class pages (an enrollment, an instructor or a
// room each) and adds and removes a few sections: one for every ten pages
// changed, at least one when any page changes. Pages with a planted case or a
// staged fault are left alone, so every day keeps them. Seed fixes the choices.
void Evolve(Bulletin& B, double Percent, uint64_t Seed);

// The bulletin a sample folder holds, made again from its lineage.txt, and
// checked against its expected.csv; std::runtime_error naming the folder when
// it cannot be.
Bulletin RebuildSample(const std::filesystem::path& Dir);

}  // namespace zelkor::sample
