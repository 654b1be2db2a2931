// How one answer ended, as qkcmd's exit status and a one-line reason, from
// the failure class the library keeps for the task's last run.
#ifndef QKCMD_FAILUREOUTCOME_H_
#define QKCMD_FAILUREOUTCOME_H_

#include "Outcome.h"
#include "ZAZadIve_c.h"

namespace qkcmd {

// end: the answer as the sink saw it; failure: zaz_task_last_failure's.
Outcome FromFailure(const AnswerEnd& end, const zaz_failure& failure);

}  // namespace qkcmd

#endif  // QKCMD_FAILUREOUTCOME_H_
