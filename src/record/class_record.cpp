/*
 * Renders one record field as quoted status text, read through its member pointer.
 */
#include "record/class_record.h"

namespace zelkor {

std::string FieldStatusLine(const TClassField& Field, const TClassinfo& Info) {
  const std::string& value = Info.*Field.Member;
  std::string line(Field.StatusKey);
  line.reserve(line.size() + value.size() + 1);
  line += value;
  // Closes the quote that StatusKey opened.
  line += '\'';
  return line;
}

}  // namespace zelkor
