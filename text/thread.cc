#include "text/thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <mutex>

#include "text/environment.h"

namespace kesp {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "a thread's id fits WorkerThread");

namespace {

// The processors of the process but the one this thread runs on; false when that leaves none
// or either cannot be told.
bool ProcessorsElsewhere(cpu_set_t& elsewhere) {
  CPU_ZERO(&elsewhere);
  const int here = sched_getcpu();
  if (here < 0 || sched_getaffinity(0, sizeof elsewhere, &elsewhere) != 0) return false;
  if (CPU_COUNT(&elsewhere) < 2) return false;
  CPU_CLR(here, &elsewhere);
  return true;
}

// The workers started and not yet joined, for a stop to let go of. The door's own record,
// shared by every thread that starts or joins a worker and by a stop, under `lock`.
struct LiveWorkers {
  std::mutex lock;
  pthread_t thread[MaxWorkers] = {};  // GUARDED_BY(lock)
  std::size_t count = 0;              // GUARDED_BY(lock)
};
LiveWorkers& Live() {
  static LiveWorkers* live = new LiveWorkers;  // never destroyed: a stop may come at any time
  return *live;
}

// Takes `thread` off the record; false when it is not on it (let go at a stop).
bool Forget(pthread_t thread) {
  LiveWorkers& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  for (std::size_t k = 0; k < live.count; ++k) {
    if (pthread_equal(live.thread[k], thread) == 0) continue;
    live.thread[k] = live.thread[--live.count];
    return true;
  }
  return false;
}

}  // namespace

bool StartWorker(WorkerThread& worker, void* (*run)(void*), void* argument, WorkerPlace place) {
  worker.running = false;
  if (Env().processEnd != nullptr) return false;
  LiveWorkers& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  if (live.count == MaxWorkers) return false;  // more than the table of threads allows
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  cpu_set_t elsewhere;
  if (place == WorkerPlace::offStartersCore && ProcessorsElsewhere(elsewhere))
    pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
  // The new thread inherits the mask of the thread that starts it: every signal blocked.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_t thread;
  worker.running = pthread_create(&thread, &attributes, run, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (!worker.running) return false;
  worker.id = static_cast<unsigned long>(thread);
  live.thread[live.count++] = thread;
  return true;
}

void JoinWorker(WorkerThread& worker) {
  if (!worker.running) return;
  const pthread_t thread = static_cast<pthread_t>(worker.id);
  worker.running = false;
  if (Forget(thread)) pthread_join(thread, nullptr);
}

void AbandonWorkers() {
  LiveWorkers& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  for (std::size_t k = 0; k < live.count; ++k) pthread_detach(live.thread[k]);
  live.count = 0;
}

}  // namespace kesp
