#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/hooks.h"

namespace zen::app {
namespace {

std::uintptr_t g_guard_low = 0, g_guard_high = 0;
alignas(16) char g_alt_stack[64 * 1024];

void on_segv(int signal, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (addr >= g_guard_low && addr < g_guard_high) {
    static constexpr char kMessage[] =
        "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  // Not an overflow: fall back to the default action, which the fault then takes.
  ::signal(signal, SIG_DFL);
}

void install_stack_guard() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* stack = nullptr;
  std::size_t size = 0, guard = 0;
  pthread_attr_getstack(&attr, &stack, &size);
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  long page = ::sysconf(_SC_PAGESIZE);
  if (guard == 0) guard = static_cast<std::size_t>(page);
  auto low = reinterpret_cast<std::uintptr_t>(stack);
  g_guard_low = low - guard;
  g_guard_high = low + static_cast<std::uintptr_t>(page);

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  if (::sigaltstack(&alt, nullptr) != 0) return;
  struct sigaction action {};
  action.sa_sigaction = on_segv;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

void prologue() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() returns the lowest free descriptor: this one.
      int opened = ::open("/dev/null", O_RDWR);
      if (opened != fd) std::abort();
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  install_stack_guard();
  ::prctl(PR_SET_NAME, "main", 0, 0, 0);
}

}  // namespace zen::app
