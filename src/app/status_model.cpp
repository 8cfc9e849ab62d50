#include "app/status_model.h"

#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "text/control_pictures.h"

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

}  // namespace

bool IsValidUtf8(std::string_view Bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* end = p + Bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int more;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += more + 1;
  }
  return true;
}

QString DisplayText(std::string_view Line) {
  QString text;
  bool cut = false;
  if (IsValidUtf8(Line)) {
    // A character takes at most 4 bytes: decode no more than can be shown, and
    // cut at a character boundary.
    size_t n = std::min(Line.size(), static_cast<size_t>(kMaxShownChars) * 4);
    while (n < Line.size() && (static_cast<unsigned char>(Line[n]) & 0xC0) == 0x80) --n;
    cut = n < Line.size();
    // A byte-order mark is kept as a character: the decoder must not eat it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text = decoder(QByteArrayView(Line.data(), static_cast<qsizetype>(n)));
  } else {
    const size_t n = std::min(Line.size(), static_cast<size_t>(kMaxShownChars));
    cut = n < Line.size();
    text = QString::fromLatin1(Line.data(), static_cast<qsizetype>(n));
  }
  if (text.size() > kMaxShownChars) {
    text.truncate(kMaxShownChars);
    if (text.back().isHighSurrogate()) text.chop(1);
    cut = true;
  }
  ShowControls(text);
  if (cut) text += QChar(char16_t(0x2026));
  return text;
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
