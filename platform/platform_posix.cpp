// Stand-ins for the Windows tick counter and for cmd's "pause".
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace {

#ifdef CLOCK_BOOTTIME
// Counts suspended time too, as the Windows counter does.
constexpr clockid_t tick_clock = CLOCK_BOOTTIME;
#else
constexpr clockid_t tick_clock = CLOCK_MONOTONIC;
#endif

// The terminal settings in force before the pause, and those of the wait for
// a key. Signal handlers switch between them, so they cannot live on the
// pause's stack.
termios saved_settings;
termios key_settings;

// SIGCONT's handler sets key mode again after a stop: after Ctrl-Z and fg,
// and after bg, where the read is stopped without a handler running.
const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

// Sets the terminal's settings only while this process is in the terminal's
// foreground group. In the background the shell has the terminal (it takes it
// when the job's leader stops, which may be before this process's handler
// runs) and its own settings, which must stay; and tcsetattr would stop the
// process there with SIGTTOU, inside a handler. SIGTTOU is blocked while the
// group is checked and the settings are set.
void set_terminal_if_in_foreground(const termios& settings)
{
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

extern "C" void restore_terminal_and_end(int signal_number)
{
    set_terminal_if_in_foreground(saved_settings);
    raise(signal_number);  // the default action again, which ends the process
}

void set_handler(int signal_number, void (*handler)(int), int flags = 0)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal as it was before the pause while the
// process is stopped, unless the shell has taken it back already.
extern "C" void stop_with_terminal_restored(int signal_number)
{
    const int saved_errno = errno;
    set_terminal_if_in_foreground(saved_settings);

    set_handler(signal_number, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(signal_number);  // stopped here until continued; SIGCONT's handler runs first

    set_handler(signal_number, stop_with_terminal_restored);
    errno = saved_errno;
}

// Continued (fg, or bg): key mode again, once the process has the terminal.
extern "C" void continue_in_key_mode(int)
{
    const int saved_errno = errno;
    set_terminal_if_in_foreground(key_settings);
    errno = saved_errno;
}

void read_one_byte()
{
    char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Waits for one key press without Enter or echo, dropping type-ahead, and
// leaves the terminal as it found it.
void wait_for_key_on_terminal()
{
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C works
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;

    // Signals that arrive while the terminal is in key mode put it back first.
    // What the process ignores (nohup's SIGHUP; SIGTSTP in a shell without job
    // control) stays ignored.
    struct sigaction previous[std::size(handled_signals)];
    sigset_t handled;
    sigemptyset(&handled);
    for (std::size_t n = 0; n < std::size(handled_signals); ++n) {
        const int signal_number = handled_signals[n];
        sigaddset(&handled, signal_number);
        sigaction(signal_number, nullptr, &previous[n]);
        if (previous[n].sa_handler == SIG_IGN) {
            continue;
        }
        if (signal_number == SIGTSTP) {
            set_handler(signal_number, stop_with_terminal_restored);
        } else if (signal_number == SIGCONT) {
            set_handler(signal_number, continue_in_key_mode);
        } else {
            // SA_RESETHAND: after the handler the signal still ends the process.
            set_handler(signal_number, restore_terminal_and_end, SA_RESETHAND);
        }
    }

    tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_settings);  // TCSAFLUSH drops type-ahead
    read_one_byte();

    // Signals wait until both the terminal and their handling are as before.
    sigset_t unblocked;
    sigprocmask(SIG_BLOCK, &handled, &unblocked);
    // TCSAFLUSH again: the rest of a key that sends several bytes is dropped.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    for (std::size_t n = 0; n < std::size(handled_signals); ++n) {
        sigaction(handled_signals[n], &previous[n], nullptr);
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
}

// cmd's "pause": prompt, wait for one key, end the line.
int cmd_pause()
{
    std::fputs("Press any key to continue . . . ", stdout);
    if (std::fflush(stdout) != 0) {
        return 1;  // nobody was asked to press a key
    }
    if (tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        wait_for_key_on_terminal();
    } else {
        // Not a terminal: one byte will do. At end of input, or with standard
        // input closed (EBADF), read returns at once.
        read_one_byte();
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

std::uint32_t GetTickCount()
{
    timespec now{};
    clock_gettime(tick_clock, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // the low 32 bits wrap as on Windows
}

int platform::system(const char* command)
{
    std::fflush(stdout);
    if (std::strcmp(command, "pause") == 0) {
        return cmd_pause();
    }
    return std::system(command);
}
