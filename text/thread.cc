#include "text/thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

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

}  // namespace

bool StartWorker(WorkerThread& worker, void* (*run)(void*), void* argument, WorkerPlace place) {
  worker.running = false;
  if (Env().processEnd != nullptr) return false;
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
  if (worker.running) worker.id = static_cast<unsigned long>(thread);
  return worker.running;
}

void JoinWorker(WorkerThread& worker) {
  if (!worker.running) return;
  pthread_join(static_cast<pthread_t>(worker.id), nullptr);
  worker.running = false;
}

}  // namespace kesp
