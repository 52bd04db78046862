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

// The terminal settings in force before the pause. A signal handler has to
// put them back, so they cannot live on the pause's stack.
termios saved_settings;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void restore_terminal_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    // SA_RESETHAND has put back the default action: the signal still ends us.
    raise(signal_number);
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
    struct sigaction restore_action {};
    restore_action.sa_handler = restore_terminal_and_end;
    sigemptyset(&restore_action.sa_mask);
    restore_action.sa_flags = SA_RESETHAND;

    struct sigaction previous[std::size(ending_signals)];
    for (std::size_t n = 0; n < std::size(ending_signals); ++n) {
        sigaction(ending_signals[n], nullptr, &previous[n]);
        if (previous[n].sa_handler != SIG_IGN) {  // keep what nohup ignores
            sigaction(ending_signals[n], &restore_action, nullptr);
        }
    }

    termios key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C works
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_settings);  // TCSAFLUSH drops type-ahead
    read_one_byte();
    // TCSAFLUSH again: the rest of a key that sends several bytes is dropped.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);

    for (std::size_t n = 0; n < std::size(ending_signals); ++n) {
        sigaction(ending_signals[n], &previous[n], nullptr);
    }
}

// cmd's "pause": prompt, wait for one key, end the line.
int cmd_pause()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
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
