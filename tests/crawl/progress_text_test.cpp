#include "crawl/progress_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace zelkor {
namespace {

// The time left counts the subject under way by the share of its classes
// done, so that the estimate moves on smoothly within a subject instead of
// jumping at each subject's end.
TEST(SecondsLeft, CountsTheSubjectUnderWayByItsClassesDone) {
  struct Case {
    const char* Name;
    int32_t SubjectsDone, SubjectCount, ClassesDone, ClassCount;
    double Elapsed;
    std::optional<double> Left;
  } const Cases[] = {
      {"no subjects yet", 0, 0, 0, 0, 12, std::nullopt},
      {"the first subject half done", 0, 4, 5, 10, 12, std::nullopt},
      // 1.5 of 4 subjects in 15 s: 2.5 more take 25 s.
      {"the second subject half done", 1, 4, 5, 10, 15, 25.0},
      // 3.5 of 4 in 35 s: 5 s left.
      {"the last subject", 3, 4, 1, 2, 35, 5.0},
      {"one class per subject", 2, 4, 0, 1, 10, 10.0},
      {"every subject done", 4, 4, 0, 0, 40, 0.0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    CrawlProgress Now;
    Now.SubjectsDone = C.SubjectsDone;
    Now.SubjectCount = C.SubjectCount;
    Now.ClassesDone = C.ClassesDone;
    Now.ClassCount = C.ClassCount;
    const std::optional<double> Left = SecondsLeft(Now, C.Elapsed);
    ASSERT_EQ(Left.has_value(), C.Left.has_value());
    if (Left) {
      EXPECT_NEAR(*Left, *C.Left, 1e-9);
    }
  }
}

}  // namespace
}  // namespace zelkor
