// The processors this process may run on, as its affinity mask has them (taskset and cgroups
// included): what the threads of a pass, the report's writer and the companions' helpers are
// counted by.
#ifndef KESP_TEXT_PROCESSORS_H_
#define KESP_TEXT_PROCESSORS_H_

#include <sched.h>

namespace kesp {

// At least 1; 1 where the mask cannot be read.
inline int UsableProcessors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int count = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  return count > 0 ? count : 1;
}

}  // namespace kesp

#endif  // KESP_TEXT_PROCESSORS_H_
