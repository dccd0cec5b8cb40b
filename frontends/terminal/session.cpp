#include "frontends/terminal/session.h"

#include <curses.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace terminal {

namespace {

std::atomic<bool> cursesActive{false};
SCREEN* screen = nullptr;
volatile sig_atomic_t closeSignal = 0;
int wakePipe[2] = {-1, -1};

void onCloseSignal(int signal) {
  if (closeSignal == 0) closeSignal = signal;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
  }
}

void onFatalSignal(int signal) {
  restoreTerminal();
  // The handler was installed with SA_RESETHAND: raising again ends the
  // process as the signal would have.
  ::raise(signal);
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreTerminal);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ::sigaction(signal, &action, nullptr);
  }
  // A closed terminal makes writes fail with EPIPE or EIO rather than end
  // the process before the edit is saved.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction leave {};
  leave.sa_handler = onCloseSignal;
  sigemptyset(&leave.sa_mask);
  leave.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &leave, nullptr);
}

}  // namespace

int closeRequested() { return closeSignal; }

int closeRequestFd() { return wakePipe[0]; }

void restoreTerminal() {
  if (cursesActive.exchange(false)) endwin();
}

CursesSession::CursesSession() {
  // Only the character type follows the user's locale: numbers printed by
  // the program keep the C locale's decimal point.
  std::setlocale(LC_CTYPE, "");
  set_escdelay(25);  // Esc is the Back key: no waiting for escape sequences
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return;
  set_term(screen);
  installHandlers();
  cursesActive = true;
  raw();  // Ctrl-Q and Ctrl-C arrive as keys; flow control is off
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  ok_ = true;
}

CursesSession::~CursesSession() {
  restoreTerminal();
  if (screen != nullptr) {
    delscreen(screen);
    screen = nullptr;
  }
}

}  // namespace terminal
