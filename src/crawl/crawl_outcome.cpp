#include "crawl/crawl_outcome.h"

namespace zelkor {

bool Recordable(const CrawlOutcome& Outcome) {
  using TOutcome = TOutputFile::TOutcome;
  return Outcome.RanToEnd && !Outcome.Bulletin && Outcome.ErrorMessage.empty() &&
         Outcome.Tally.RowsWritten > 0 &&
         (Outcome.Output == TOutcome::Replaced || Outcome.Output == TOutcome::Created) &&
         Outcome.Published != nullptr;
}

}  // namespace zelkor
