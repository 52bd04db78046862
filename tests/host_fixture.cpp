// A stand-in program for the tests of the host brackets: three timed lines,
// each the same fixed work (about 30 ms here), printed as the programs print
// theirs. Where FIXTURE_CROWD names a file, each start appends a byte to it,
// and the start that makes it FIXTURE_CROWD_AT bytes long runs a busy child
// on its own core (it inherits the core it is pinned to) during its second
// line: a disturbance the guest sees, in one attempt of a measuring run.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

volatile std::uint64_t sink;

void fixed_work()
{
    std::uint64_t x = sink;
    for (int n = 0; n < 20000000; ++n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    sink = x;
}

// Whether this start is the one to crowd.
bool crowds()
{
    const char* path = std::getenv("FIXTURE_CROWD");
    const char* at = std::getenv("FIXTURE_CROWD_AT");
    const int file = path ? open(path, O_CREAT | O_APPEND | O_WRONLY, 0644) : -1;
    if (file < 0 || at == nullptr) {
        return false;
    }
    const bool crowded = write(file, "x", 1) == 1 && lseek(file, 0, SEEK_END) == std::atol(at);
    close(file);
    return crowded;
}

}  // namespace

int main()
{
    const bool crowded = crowds();
    for (int line = 1; line <= 3; ++line) {
        const std::uint32_t start = GetTickCount();
        pid_t busy = -1;
        if (crowded && line == 2 && (busy = fork()) == 0) {
            for (;;) {
                sink = sink + 1;
            }
        }
        fixed_work();
        if (busy > 0) {
            kill(busy, SIGKILL);
            waitpid(busy, nullptr, 0);
        }
        const std::uint32_t end = GetTickCount();
        std::printf("line %d  :   elapsed = %g ms \n", line, platform::ticks_between(start, end));
    }
}
