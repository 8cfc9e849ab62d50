#include "app/status_model.h"

#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "text/control_pictures.h"
#include "text/utf8.h"

namespace zelkor {

namespace {

constexpr size_t kBlockSize = 256 * 1024;
// Lines longer than this get a block of their own, so a block is never mostly waste.
constexpr size_t kOwnBlockFrom = kBlockSize / 8;

// Control characters (C0 and DEL) as their pictures, so they neither vanish nor
// break the line.
void ShowControls(QString& Text) {
  for (QChar& c : Text) {
    if (const char32_t picture = ControlPicture(c.unicode())) c = QChar(static_cast<char16_t>(picture));
  }
}

// Line decoded for display, with at most MaxChars characters before an ellipsis.
QString Decoded(std::string_view Line, size_t MaxChars) {
  QString text;
  bool cut = false;
  if (IsValidUtf8(Line)) {
    // A character takes at most 4 bytes: decode no more than can be shown, and
    // cut at a character boundary.
    size_t n = std::min(Line.size(), MaxChars * 4);
    while (n < Line.size() && (static_cast<unsigned char>(Line[n]) & 0xC0) == 0x80) --n;
    cut = n < Line.size();
    // A byte-order mark is kept as a character: the decoder must not eat it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text = decoder(QByteArrayView(Line.data(), static_cast<qsizetype>(n)));
  } else {
    const size_t n = std::min(Line.size(), MaxChars);
    cut = n < Line.size();
    text = QString::fromLatin1(Line.data(), static_cast<qsizetype>(n));
  }
  if (static_cast<size_t>(text.size()) > MaxChars) {
    text.truncate(static_cast<qsizetype>(MaxChars));
    if (text.back().isHighSurrogate()) text.chop(1);
    cut = true;
  }
  ShowControls(text);
  if (cut) text += QChar(char16_t(0x2026));
  return text;
}

char LowerAscii(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool Holds(std::string_view Line, std::string_view Needle) {
  return std::search(Line.begin(), Line.end(), Needle.begin(), Needle.end(),
                     [](char A, char B) { return LowerAscii(A) == LowerAscii(B); }) != Line.end();
}

}  // namespace

QString DisplayText(std::string_view Line) {
  return Decoded(Line, kMaxShownChars);
}

QString LineText(std::string_view Line) {
  // A character takes at least one byte, so nothing is cut.
  return Decoded(Line, Line.size());
}

TStatusModel::TStatusModel(QObject* Parent) : QAbstractListModel(Parent) {}

TStatusModel::~TStatusModel() = default;

int TStatusModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : Count();
}

QVariant TStatusModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= Count() || Index.column() != 0) return {};
  if (Role == Qt::DisplayRole) return DisplayText(Line(Index.row()));
  return {};
}

void TStatusModel::Append(std::string_view Line) {
  if (Lines_.size() >= static_cast<size_t>(INT_MAX - 1)) throw std::length_error("The status list is full");
  const int row = Count();
  const char* stored = Store(Line);
  beginInsertRows({}, row, row);
  Lines_.emplace_back(stored, Line.size());
  endInsertRows();
}

int32_t TStatusModel::Find(const QString& Text, int32_t From, bool Forward) const {
  const int32_t count = Count();
  if (Text.isEmpty() || count == 0) return -1;
  const QByteArray utf8 = Text.toUtf8();
  const std::string_view asUtf8(utf8.constData(), static_cast<size_t>(utf8.size()));
  // Text that Latin-1 cannot hold matches no line shown as Latin-1.
  const bool latin1Fits = std::all_of(Text.begin(), Text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  const QByteArray latin1 = Text.toLatin1();
  const std::string_view asLatin1(latin1.constData(), static_cast<size_t>(latin1.size()));
  // An ASCII text is the same bytes in both, and so needs no check of the line.
  const bool ascii = std::all_of(Text.begin(), Text.end(), [](QChar c) { return c.unicode() < 0x80; });
  const auto matches = [&](std::string_view Bytes) {
    if (ascii) return Holds(Bytes, asUtf8);
    return IsValidUtf8(Bytes) ? Holds(Bytes, asUtf8) : latin1Fits && Holds(Bytes, asLatin1);
  };
  int32_t row = std::clamp(From, 0, count - 1);
  for (int32_t seen = 0; seen < count; ++seen) {
    if (matches(Line(row))) return row;
    row = Forward ? (row + 1 == count ? 0 : row + 1) : (row == 0 ? count - 1 : row - 1);
  }
  return -1;
}

const char* TStatusModel::Store(std::string_view Line) {
  if (Line.empty()) return "";
  if (Line.size() >= kOwnBlockFrom) {
    Blocks_.push_back(std::make_unique_for_overwrite<char[]>(Line.size()));
    std::memcpy(Blocks_.back().get(), Line.data(), Line.size());
    // The block being filled with short lines stays the current one.
    return Blocks_.back().get();
  }
  if (Line.size() > BlockFree_) {
    Blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    BlockNext_ = Blocks_.back().get();
    BlockFree_ = kBlockSize;
  }
  char* at = BlockNext_;
  std::memcpy(at, Line.data(), Line.size());
  BlockNext_ += Line.size();
  BlockFree_ -= Line.size();
  return at;
}

}  // namespace zelkor
