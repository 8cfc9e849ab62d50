#include "history/history.h"

namespace zelkor::history {

HistoryError::HistoryError(std::string File, const std::string& What)
    : std::runtime_error(File + ": " + What), File_(std::move(File)) {}

struct HistoryStore::Impl {
  std::string Path;
};

HistoryStore::HistoryStore(const std::string& Path) : Impl_(std::make_unique<Impl>()) {
  Impl_->Path = Path;
  throw HistoryError(Path, "the history is not built yet");
}
HistoryStore::~HistoryStore() = default;
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;

}  // namespace zelkor::history
