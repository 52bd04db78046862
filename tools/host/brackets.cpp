// Host brackets for the report, loaded with LD_PRELOAD into the unchanged
// programs' timing runs (Linux, glibc). The virtual CPUs of a shared host
// run at a fraction of their speed at times, and nothing the guest counts
// shows it: only known work, timed, does. So at each timed region's two
// readings of the tick counter's clock, the library times two fixed kernels
// a few times each: a cache-resident chain, which the CPU's speed sets, and
// a stream through a buffer larger than the last-level cache, which the
// memory's speed sets too; before the clock is read at the region's start,
// after it is read at its end. The brackets lie outside the timed interval,
// which the library does not lengthen.
//
// It also reads what the guest can see, next to the clock reading: the run
// delay (time spent waiting for a CPU, /proc/self/schedstat's second field)
// and the involuntary context switches. And it keeps the region's two clock
// readings, in ns, exactly as they were handed to the program: the tick
// counter's milliseconds are their whole milliseconds, so the region's time
// is known from them to the clock's own resolution (clock_getres), where
// the printed milliseconds know it to a tick. At the end of each region it
// appends one line to the file that BRACKETS_OUT names:
//
//   region=1 start_kernel_ns=380012,379987,380101 end_kernel_ns=...
//       start_stream_ns=5012345,... end_stream_ns=... stream_bytes=67108864
//       stream_size_read=1 run_delay_ns=0 involuntary_switches=0
//       start_cpu=3 end_cpu=3 start_clock_ns=81234567890123
//       end_clock_ns=81234589012345 clock_resolution_ns=1
//
// A clock reading that failed is written as -1, and so is a resolution the
// kernel does not give.
//
// A burst of the host that starts and ends inside a region slips past the
// brackets; the run delay covers only what the guest schedules.
//
// Nothing else is interposed: the allocator and the program's other clock
// readings are left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kernel.h"

namespace {

using clock_function = int (*)(clockid_t, timespec*);
clock_function real_clock_gettime = nullptr;

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t nanoseconds(clockid_t clock)
{
    timespec now{};
    real_clock_gettime(clock, &now);
    return nanoseconds(now);
}

// What the program was handed: the reading in ns, or -1 where the call failed.
std::int64_t handed(int result, const timespec* now)
{
    return result == 0 && now != nullptr ? nanoseconds(*now) : -1;
}

// The tick counter's clock's resolution in ns (-1: not known).
long long clock_resolution_ns()
{
    timespec resolution{};
    return clock_getres(CLOCK_BOOTTIME, &resolution) == 0 ? nanoseconds(resolution) : -1;
}

// The run delay so far in ns, or -1 where the kernel keeps no schedstat.
long long run_delay_ns()
{
    static const int schedstat = open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t length = schedstat < 0 ? -1 : pread(schedstat, text, sizeof text - 1, 0);
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    unsigned long long on_cpu = 0;
    unsigned long long waiting = 0;
    return std::sscanf(text, "%llu %llu", &on_cpu, &waiting) == 2
               ? static_cast<long long>(waiting)
               : -1;
}

struct Side {
    std::int64_t kernel_ns[bracket_kernel_repeats];
    std::int64_t stream_ns[bracket_kernel_repeats];
    long long run_delay_ns;
    long involuntary_switches;
    int cpu;
    std::int64_t clock_ns;  // the reading of the tick counter's clock the program got
};

void time_kernel(Side& side)
{
    for (std::int64_t& took : side.kernel_ns) {
        const std::int64_t start = nanoseconds(CLOCK_MONOTONIC);
        bracket_kernel();
        took = nanoseconds(CLOCK_MONOTONIC) - start;
    }
    bracket_stream_bytes();  // the buffer made and touched outside the timing
    for (std::int64_t& took : side.stream_ns) {
        const std::int64_t start = nanoseconds(CLOCK_MONOTONIC);
        bracket_stream_kernel();
        took = nanoseconds(CLOCK_MONOTONIC) - start;
    }
}

void read_guest(Side& side)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    side.involuntary_switches = usage.ru_nivcsw;
    side.run_delay_ns = run_delay_ns();
    side.cpu = sched_getcpu();
}

void write_region(int region, const Side& start, const Side& end)
{
    static const int out = [] {
        const char* path = std::getenv("BRACKETS_OUT");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : 2;
    }();
    static const long long resolution_ns = clock_resolution_ns();
    const bool delay_known = start.run_delay_ns >= 0 && end.run_delay_ns >= 0;
    char line[1024];
    const int length = std::snprintf(
        line, sizeof line,
        "region=%d start_kernel_ns=%lld,%lld,%lld end_kernel_ns=%lld,%lld,%lld "
        "start_stream_ns=%lld,%lld,%lld end_stream_ns=%lld,%lld,%lld stream_bytes=%zu "
        "stream_size_read=%d run_delay_ns=%lld involuntary_switches=%ld start_cpu=%d "
        "end_cpu=%d start_clock_ns=%lld end_clock_ns=%lld clock_resolution_ns=%lld\n",
        region, static_cast<long long>(start.kernel_ns[0]),
        static_cast<long long>(start.kernel_ns[1]), static_cast<long long>(start.kernel_ns[2]),
        static_cast<long long>(end.kernel_ns[0]), static_cast<long long>(end.kernel_ns[1]),
        static_cast<long long>(end.kernel_ns[2]), static_cast<long long>(start.stream_ns[0]),
        static_cast<long long>(start.stream_ns[1]), static_cast<long long>(start.stream_ns[2]),
        static_cast<long long>(end.stream_ns[0]), static_cast<long long>(end.stream_ns[1]),
        static_cast<long long>(end.stream_ns[2]), bracket_stream_bytes(),
        bracket_stream_size_read() ? 1 : 0,
        delay_known ? end.run_delay_ns - start.run_delay_ns : -1LL,
        end.involuntary_switches - start.involuntary_switches, start.cpu, end.cpu,
        static_cast<long long>(start.clock_ns), static_cast<long long>(end.clock_ns),
        resolution_ns);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        [[maybe_unused]] const ssize_t written = write(out, line, static_cast<std::size_t>(length));
    }
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    static auto* real = real_clock_gettime =
        reinterpret_cast<clock_function>(dlsym(RTLD_NEXT, "clock_gettime"));
    if (clock != CLOCK_BOOTTIME) {
        return real(clock, now);
    }
    // The programs read the tick counter's clock exactly twice per region.
    static int readings = 0;
    static Side start;
    const bool starts_region = ++readings % 2 == 1;
    if (starts_region) {  // the brackets first, so that the clock reading is last
        time_kernel(start);
        read_guest(start);
        const int result = real(clock, now);
        start.clock_ns = handed(result, now);  // after the reading: outside the interval
        return result;
    }
    const int result = real(clock, now);
    Side end;
    end.clock_ns = handed(result, now);
    read_guest(end);
    time_kernel(end);
    write_region(readings / 2, start, end);
    return result;
}
