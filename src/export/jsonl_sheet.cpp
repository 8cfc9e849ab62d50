// The JSON Lines form, for programs: one object per row.
#include <nlohmann/json.hpp>

#include "export/sheet_writer.h"

namespace zelkor::exporting {

namespace {

class JsonLinesSheet : public SheetWriter {
 public:
  explicit JsonLinesSheet(ByteSink Out) : Out_(std::move(Out)), Object_(nlohmann::ordered_json::object()) {
    // One object with every key, its values replaced row by row: no key is
    // made again for each row.
    for (size_t i = 0; i < kColumns; ++i) Object_[HeaderTitle(i)] = nullptr;
    size_t i = 0;
    for (auto& Value : Object_) Values_[i++] = &Value;
  }

  void Row(const CellRow& Cells) override {
    for (size_t i = 0; i < kColumns; ++i) {
      const Cell& C = Cells[i];
      nlohmann::ordered_json& Value = *Values_[i];
      switch (C.Type) {
        case Cell::Kind::Number:
          Value = C.Number;
          break;
        case Cell::Kind::Empty:
          Value = nullptr;
          break;
        case Cell::Kind::Text:
          Value = C.Text;
          break;
      }
    }
    // The text is UTF-8 already; replace is only a guard.
    Out_.Bytes() += Object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    Out_.Bytes() += '\n';
    Out_.Spill();
  }

  void Finish() override { Out_.Flush(); }

 private:
  SinkBuffer Out_;
  nlohmann::ordered_json Object_;
  std::array<nlohmann::ordered_json*, kColumns> Values_{};
};

}  // namespace

std::unique_ptr<SheetWriter> MakeJsonLinesWriter(ByteSink Out) {
  return std::make_unique<JsonLinesSheet>(std::move(Out));
}

}  // namespace zelkor::exporting
