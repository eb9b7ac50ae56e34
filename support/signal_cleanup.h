// The end of a kesp-support job by SIGINT or SIGTERM: its private folder removed first, and
// never half its outputs moved into place.
#ifndef KESP_SUPPORT_SIGNAL_CLEANUP_H_
#define KESP_SUPPORT_SIGNAL_CLEANUP_H_

#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/private_folder.h"

namespace kesp_support {

// While it lives, SIGINT and SIGTERM are taken by a thread of its own rather than ending the
// program where it stands: the thread removes the private folder and then ends the program by
// the same signal, as the signal would have. A kesp that runs meets the signal too (Ctrl-C
// reaches it from the terminal anyway; kesp-support ignores SIGINT while kesp runs, and a
// signal it was started ignoring). While
// the outputs are moved into place (placing() held), the signal waits for the last one, so
// that PREFIX holds all of them or none.
class SignalCleanup {
 public:
  explicit SignalCleanup(PrivateFolder* folder);
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  std::mutex& placing() { return placing_; }

 private:
  void Watch();

  PrivateFolder* folder_;
  sigset_t signals_, previous_;
  std::atomic<bool> stopping_{false};
  std::mutex placing_;
  std::thread watcher_;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SIGNAL_CLEANUP_H_
