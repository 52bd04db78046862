// Counter probe for the report, loaded with LD_PRELOAD into the unchanged
// programs (Linux, glibc). The programs read the tick counter's clock exactly
// twice per timed region, so the probe reads the process's counters at each
// reading of that clock and gives each region the difference. At the end of
// each region it appends one line to the file that PROBE_OUT names:
//
//   region=1 allocations=28 allocated_bytes=1073741820 frees=27 minor_faults=...
//       major_faults=... cpu_us=... wall_us=... voluntary_switches=...
//       involuntary_switches=...
//
// Where PROBE_EVENTS names a file, the probe also keeps each allocation and
// free inside a region, with its time and the minor faults so far, and
// appends them to that file at the region's end (kept in memory until then,
// so that no write falls inside the region):
//
//   region=1 event=allocate at_us=12 bytes=4 minor_faults=0
//   region=1 event=free at_us=15 bytes=0 minor_faults=0
//
// at_us counts from the region's first clock reading. A region keeps its
// first 1024 events.
//
// Allocations are counted at malloc, calloc, realloc and the aligned
// allocators, which operator new reaches too, when they succeed; bytes are
// those asked for. A realloc that moves or resizes a block counts a free and
// an allocation; realloc(p, 0) frees p, as the C library does.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {

struct Counts {
    std::uint64_t allocations = 0;
    std::uint64_t allocated_bytes = 0;
    std::uint64_t frees = 0;
};
Counts counts;  // the programs have one thread

struct Event {
    bool allocates;
    std::size_t bytes;
    std::int64_t clock_us;
    long minor_faults;
};
constexpr int max_events = 1024;
Event events[max_events];
int event_count = 0;
bool in_region = false;
const bool keeps_events = std::getenv("PROBE_EVENTS") != nullptr;
int (*real_clock_gettime)(clockid_t, timespec*) = nullptr;

std::int64_t boot_clock_us()
{
    timespec now{};
    real_clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void keep_event(bool allocates, std::size_t bytes)
{
    if (!keeps_events || !in_region || event_count == max_events) {
        return;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    events[event_count++] = {allocates, bytes, boot_clock_us(), usage.ru_minflt};
}

// Counts an allocation that succeeded, and passes its block on.
void* allocated(void* block, std::size_t bytes)
{
    if (block != nullptr) {
        ++counts.allocations;
        counts.allocated_bytes += bytes;
        keep_event(true, bytes);
    }
    return block;
}

struct Reading {
    Counts counts;
    rusage usage;
    std::int64_t clock_us;
};

std::int64_t microseconds(const timeval& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

void write_region(int region, const Reading& start, const Reading& end)
{
    static const int out = [] {
        const char* path = std::getenv("PROBE_OUT");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : 2;
    }();
    char line[512];
    const int length = std::snprintf(
        line, sizeof line,
        "region=%d allocations=%llu allocated_bytes=%llu frees=%llu minor_faults=%ld "
        "major_faults=%ld cpu_us=%lld wall_us=%lld voluntary_switches=%ld "
        "involuntary_switches=%ld\n",
        region, static_cast<unsigned long long>(end.counts.allocations - start.counts.allocations),
        static_cast<unsigned long long>(end.counts.allocated_bytes -
                                        start.counts.allocated_bytes),
        static_cast<unsigned long long>(end.counts.frees - start.counts.frees),
        end.usage.ru_minflt - start.usage.ru_minflt, end.usage.ru_majflt - start.usage.ru_majflt,
        static_cast<long long>(microseconds(end.usage.ru_utime) + microseconds(end.usage.ru_stime) -
                               microseconds(start.usage.ru_utime) -
                               microseconds(start.usage.ru_stime)),
        static_cast<long long>(end.clock_us - start.clock_us),
        end.usage.ru_nvcsw - start.usage.ru_nvcsw, end.usage.ru_nivcsw - start.usage.ru_nivcsw);
    if (length > 0) {
        [[maybe_unused]] const ssize_t written = write(out, line, static_cast<std::size_t>(length));
    }
}

void write_events(int region, std::int64_t start_us)
{
    const char* path = std::getenv("PROBE_EVENTS");
    const int out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (int n = 0; n < event_count; ++n) {
        char line[160];
        const Event& event = events[n];
        const int length = std::snprintf(
            line, sizeof line, "region=%d event=%s at_us=%lld bytes=%zu minor_faults=%ld\n", region,
            event.allocates ? "allocate" : "free",
            static_cast<long long>(event.clock_us - start_us), event.bytes, event.minor_faults);
        if (length > 0) {
            [[maybe_unused]] const ssize_t written =
                write(out, line, static_cast<std::size_t>(length));
        }
    }
    close(out);
    event_count = 0;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    static auto* real = real_clock_gettime = reinterpret_cast<int (*)(clockid_t, timespec*)>(
        dlsym(RTLD_NEXT, "clock_gettime"));
    if (clock != CLOCK_BOOTTIME) {
        return real(clock, now);
    }
    static int readings = 0;
    static Reading start;
    Reading reading;
    const bool starts_region = ++readings % 2 == 1;
    if (starts_region) {  // the counters first, so the clock reading is last
        reading.counts = counts;
        getrusage(RUSAGE_SELF, &reading.usage);
    }
    const int result = real(clock, now);
    reading.clock_us = static_cast<std::int64_t>(now->tv_sec) * 1000000 + now->tv_nsec / 1000;
    if (starts_region) {
        start = reading;
        in_region = true;
    } else {
        in_region = false;
        reading.counts = counts;
        getrusage(RUSAGE_SELF, &reading.usage);
        write_region(readings / 2, start, reading);
        if (keeps_events) {
            write_events(readings / 2, start.clock_us);
        }
    }
    return result;
}

extern "C" void* malloc(std::size_t bytes)
{
    return allocated(__libc_malloc(bytes), bytes);
}

extern "C" void* calloc(std::size_t count, std::size_t bytes)
{
    return allocated(__libc_calloc(count, bytes), count * bytes);
}

extern "C" void* realloc(void* block, std::size_t bytes)
{
    void* moved = __libc_realloc(block, bytes);
    if (block != nullptr && (moved != nullptr || bytes == 0)) {
        ++counts.frees;  // a failed realloc keeps the block; realloc(p, 0) frees it
        keep_event(false, 0);
    }
    return allocated(moved, bytes);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t bytes)
{
    return allocated(__libc_memalign(alignment, bytes), bytes);
}

extern "C" void* memalign(std::size_t alignment, std::size_t bytes)
{
    return allocated(__libc_memalign(alignment, bytes), bytes);
}

extern "C" void* valloc(std::size_t bytes)
{
    return allocated(__libc_valloc(bytes), bytes);
}

extern "C" void* pvalloc(std::size_t bytes)
{
    return allocated(__libc_pvalloc(bytes), bytes);
}

// As the C library's: an alignment that is not a power of two times
// sizeof(void*) is EINVAL, and *block is written only on success.
extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t bytes)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
        return EINVAL;
    }
    void* aligned = allocated(__libc_memalign(alignment, bytes), bytes);
    if (aligned == nullptr) {
        return ENOMEM;
    }
    *block = aligned;
    return 0;
}

extern "C" void free(void* block)
{
    if (block != nullptr) {
        ++counts.frees;
    }
    __libc_free(block);
    if (block != nullptr) {
        keep_event(false, 0);
    }
}
