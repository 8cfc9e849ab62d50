// Scripted runs of the window, for benchmarks and screenshots; not for users.
//
// With ZELKOR_AUTORUN set in the environment, the window clicks Go as soon as it
// is shown; with ZELKOR_AUTORUN=quit it also closes when the crawl is over and
// prints the crawl's time and peak memory to stderr. ZELKOR_AUTORUN_SUBJ_URL,
// ZELKOR_AUTORUN_DEPT_URL and ZELKOR_AUTORUN_OUTPUT, when set, replace the
// texts of the edit boxes first. Without ZELKOR_AUTORUN none of these is read.
#pragma once

namespace zelkor {

class TZelkor;

// Arms the scripted run when the environment asks for one; false otherwise.
bool ArmAutoRun(TZelkor& Window);

}  // namespace zelkor
