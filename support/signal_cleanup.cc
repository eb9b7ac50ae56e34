#include "support/signal_cleanup.h"

#include <pthread.h>

#include <csignal>

#include "support/kesp_process.h"

namespace kesp_support {

SignalCleanup::SignalCleanup(PrivateFolder* folder) : folder_(folder) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  watcher_ = std::thread([this]() { Watch(); });
}

SignalCleanup::~SignalCleanup() {
  stopping_.store(true);
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  // The folder goes before the signals are let through: one that came meanwhile then ends
  // the program with nothing left behind.
  folder_->Remove();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalCleanup::Watch() {
  int signal = 0;
  while (true) {
    if (sigwait(&signals_, &signal) != 0) continue;
    if (stopping_.load()) return;
    // A signal this program ignores (SIGINT while kesp runs, or one ignored from the start)
    // stays ignored: taken while blocked, it is not let go by itself.
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    if (action.sa_handler != SIG_IGN) break;
  }
  if (int kesp = RunningKesp(); kesp > 0) kill(kesp, signal);
  std::lock_guard<std::mutex> placed(placing_);  // held until the program ends
  folder_->RemoveAtOnce();
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace kesp_support
