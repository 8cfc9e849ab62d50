// What a crawl of a sample bulletin must yield, stated from the planted values
// alone: the exact bytes of the output file, a summary with every row's 19
// values for an independent reader, the URLs in crawl order, and the faults
// the server can be asked to stage.
#pragma once

#include <string>

#include "bulletin_model.h"

namespace zelkor::sample {

// One value as the output file holds it: control bytes as blanks, and enclosed
// in double quotes (inner ones doubled) when it holds a comma or a double quote.
std::string CsvField(std::string Value);

// expected.csv: one row per visited class page, CR LF after each.
std::string ExpectedCsv(const Bulletin& B);
// expected.json: counts, each row's values, the planted cases and the faults.
std::string ExpectedJson(const Bulletin& B);
// urls.txt: one URL path a line, in crawl order.
std::string CrawlUrls(const Bulletin& B);
// faults.txt: "<kind> <URL path>" a line, read by `serve --faults`.
std::string FaultList(const Bulletin& B);

}  // namespace zelkor::sample
