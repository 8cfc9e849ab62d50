// The lines of the status list: byte strings, only ever appended, never removed.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zelkor {

// At most this many characters of a line are shown and measured, so that one
// huge line cannot stall the window; a longer line ends in "…".
inline constexpr int kMaxShownChars = 10'000;

// How a status line is shown: as UTF-8 when it is valid UTF-8, otherwise one
// character per byte (Latin-1). Control characters become their visible
// pictures (U+2400 block), so no byte is hidden and a line stays one line.
QString DisplayText(std::string_view Line);
// The whole line as DisplayText shows it, without the cut: what Copy takes.
QString LineText(std::string_view Line);

class TStatusModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TStatusModel(QObject* Parent = nullptr);
  ~TStatusModel() override;

  int rowCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

  // Appends one line; raises std::length_error when the list cannot take more.
  void Append(std::string_view Line);
  int32_t Count() const { return static_cast<int32_t>(Lines_.size()); }
  // The bytes of line Row (0-based), valid as long as the model lives.
  std::string_view Line(int32_t Row) const { return Lines_[static_cast<size_t>(Row)]; }
  // The first line from From on (Forward) or back (else) whose text holds
  // Text, ignoring the case of ASCII letters, going round past either end; -1
  // when no line holds it. Searches the stored bytes: a valid UTF-8 line for
  // the UTF-8 of Text, any other for its Latin-1 (as each is shown).
  int32_t Find(const QString& Text, int32_t From, bool Forward) const;

 private:
  // Lines are packed into large blocks: 100,000 short lines then cost little
  // more than their bytes, and growing never copies what is stored.
  const char* Store(std::string_view Line);

  std::vector<std::unique_ptr<char[]>> Blocks_;
  size_t BlockFree_ = 0;
  char* BlockNext_ = nullptr;
  std::vector<std::string_view> Lines_;
};

}  // namespace zelkor
