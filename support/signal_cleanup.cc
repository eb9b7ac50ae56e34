#include "support/signal_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "support/kesp_process.h"

namespace kesp_support {
namespace {

// The signals that end a program by default and can be taken by a thread. The signals of a
// fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGABRT go to the thread that
// caused them and are left alone.
sigset_t EndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                     SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaddset(&signals, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

SignalCleanup::SignalCleanup(PrivateFolder* folder) : folder_(folder) {
  sigset_t ending = EndingSignals();
  sigemptyset(&signals_);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) != 1) continue;
    struct sigaction action = {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal);
    if (wake_ == 0 || signal == SIGTERM) wake_ = signal;
  }
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  if (wake_ != 0) watcher_ = std::thread([this]() { Watch(); });
}

SignalCleanup::~SignalCleanup() {
  if (wake_ != 0) {
    stopping_.store(true);
    pthread_kill(watcher_.native_handle(), wake_);
    watcher_.join();
  }
  // The folder goes before the signals are let through: one that came meanwhile then ends
  // the program with nothing left behind.
  folder_->Remove();
  // A write whose reader had gone left its SIGPIPE waiting for this thread.
  if (sigismember(&signals_, SIGPIPE) == 1) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    timespec now = {};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalCleanup::Watch() {
  while (true) {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0) continue;
    if (stopping_.load()) return;
    int none = 0;
    caught_.compare_exchange_strong(none, signal);
    // A kesp that runs ends first; the thread that waits for it then ends the job.
    if (!SignalRunningKesp(signal)) EndBy(signal);
  }
}

void SignalCleanup::EndBy(int signal) {
  if (ending_.exchange(true)) {
    for (;;) pause();  // the other thread ends the program
  }
  std::lock_guard<std::mutex> placed(placing_);  // held until the program ends
  if (signal == SIGINT) {
    constexpr char kInterrupted[] = "kesp-support: interrupted\n";
    ssize_t written = write(2, kInterrupted, sizeof kInterrupted - 1);
    static_cast<void>(written);  // a standard error that has gone changes nothing here
  }
  folder_->RemoveAtOnce();
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not met: the signal ends the program by default
}

}  // namespace kesp_support
