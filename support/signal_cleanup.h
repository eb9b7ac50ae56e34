// The end of a kesp-support job by a signal: its private folder removed first, and never
// half its outputs moved into place.
#ifndef KESP_SUPPORT_SIGNAL_CLEANUP_H_
#define KESP_SUPPORT_SIGNAL_CLEANUP_H_

#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/private_folder.h"

namespace kesp_support {

// While it lives, the signals that end a program by default and that a program can take
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals) are taken by a
// thread of its own rather than ending the program where it stands; a signal ignored from the
// start stays ignored. A kesp that runs meets the signal too (Ctrl-C reaches it from the
// terminal anyway), and the job ends by the signal once kesp has ended (caught() says which,
// and EndByCaughtSignal ends it). When no kesp runs, the thread ends the job itself: it removes
// the private folder and then ends the program by the same signal, as the signal would have.
// While the outputs are moved into place (placing() held), the signal waits for the last one,
// so that PREFIX holds all of them or none. SIGINT is told on the standard error as
// "kesp-support: interrupted".
//
// A write to a standard error (or a pipe) whose reader has gone does not end the job: SIGPIPE
// stays blocked in every thread, so that the write fails instead, and the SIGPIPE it leaves
// waiting is let go at the end.
class SignalCleanup {
 public:
  explicit SignalCleanup(PrivateFolder* folder);
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  std::mutex& placing() { return placing_; }
  // The signal taken while kesp ran, or 0.
  int caught() const { return caught_.load(); }
  // Ends the program by the signal caught(), its folder removed first.
  [[noreturn]] void EndByCaughtSignal() { EndBy(caught_.load()); }

 private:
  void Watch();
  [[noreturn]] void EndBy(int signal);

  PrivateFolder* folder_;
  sigset_t signals_, previous_;
  int wake_ = 0;  // the signal that wakes the thread at the end, or 0 when there is no thread
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ending_{false};
  std::atomic<int> caught_{0};
  std::mutex placing_;
  std::thread watcher_;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SIGNAL_CLEANUP_H_
