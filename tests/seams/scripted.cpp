// Test seam, loaded with LD_PRELOAD into the real programs: replaces the tick
// clock, the calendar time and rand() with values from the environment.
//
//   SEAM_TICKS=ms,ms,...  successive readings of CLOCK_BOOTTIME, the tick
//                         counter's clock, in ms
//   SEAM_TIME=seconds     what time() returns
//   SEAM_RAND=v,v,...     successive results of rand(); srand() is ignored
//   SEAM_MARK_TICKS=1     each reading of that clock writes "\0tick N\0"
//                         (N from 1) straight to standard output, past the
//                         program's buffers: what precedes a mark is what the
//                         program had written out by that reading
//
// An unset variable leaves the real function in place. A program that asks
// for more values than scripted, or fewer, is reported on standard error.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

class Script {
public:
    explicit Script(const char* variable) : name_(variable)
    {
        const char* text = std::getenv(variable);
        active_ = text != nullptr;
        for (const char* p = text; p != nullptr && *p != '\0';) {
            char* end = nullptr;
            const long long value = std::strtoll(p, &end, 10);
            if (end == p || (*end != ',' && *end != '\0')) {
                std::fprintf(stderr, "seam: %s: not a number at '%s'\n", name_, p);
                _exit(97);
            }
            values_.push_back(value);
            p = *end == ',' ? end + 1 : end;
        }
    }

    ~Script()
    {
        if (active_ && next_ != values_.size()) {
            std::fprintf(stderr, "seam: %s: %zu of %zu values unused\n", name_,
                         values_.size() - next_, values_.size());
        }
    }

    bool active() const { return active_; }

    long long next()
    {
        if (next_ == values_.size()) {
            std::fprintf(stderr, "seam: %s: more than %zu values asked for\n", name_,
                         values_.size());
            _exit(98);
        }
        return values_[next_++];
    }

private:
    const char* name_;
    bool active_ = false;
    std::vector<long long> values_;
    std::size_t next_ = 0;
};

Script& ticks()
{
    static Script script("SEAM_TICKS");
    return script;
}

Script& calendar()
{
    static Script script("SEAM_TIME");
    return script;
}

Script& randoms()
{
    static Script script("SEAM_RAND");
    return script;
}

bool marking_ticks()
{
    static const bool marking = std::getenv("SEAM_MARK_TICKS") != nullptr;
    return marking;
}

void write_mark(long long reading)
{
    char mark[32];
    const int length = std::snprintf(mark, sizeof mark, "%ctick %lld%c", '\0', reading, '\0');
    for (const char* p = mark; p < mark + length;) {
        const ssize_t written = write(STDOUT_FILENO, p, static_cast<std::size_t>(mark + length - p));
        if (written <= 0) {
            return;  // the program sees its own write fail next
        }
        p += written;
    }
}

// Read at load time, so that a script the program never touches is reported.
[[maybe_unused]] const bool loaded = (ticks(), calendar(), randoms(), marking_ticks(), true);

template <typename Function>
Function* real(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    static long long readings = 0;
    if (clock == CLOCK_BOOTTIME && marking_ticks()) {
        write_mark(++readings);
    }
    // CLOCK_MONOTONIC stays real: the sanitizers' allocator reads it too.
    if (clock == CLOCK_BOOTTIME && ticks().active()) {
        const long long ms = ticks().next();
        now->tv_sec = static_cast<time_t>(ms / 1000);
        // Just short of the next millisecond: a reading must not round up.
        now->tv_nsec = static_cast<long>(ms % 1000) * 1000000 + 999999;
        return 0;
    }
    static auto* real_clock_gettime = real<int(clockid_t, timespec*)>("clock_gettime");
    return real_clock_gettime(clock, now);
}

extern "C" time_t time(time_t* result) noexcept
{
    if (!calendar().active()) {
        static auto* real_time = real<time_t(time_t*)>("time");
        return real_time(result);
    }
    const time_t now = static_cast<time_t>(calendar().next());
    if (result != nullptr) {
        *result = now;
    }
    return now;
}

extern "C" int rand() noexcept
{
    if (!randoms().active()) {
        static auto* real_rand = real<int()>("rand");
        return real_rand();
    }
    return static_cast<int>(randoms().next());
}

extern "C" void srand(unsigned seed) noexcept
{
    if (!randoms().active()) {
        static auto* real_srand = real<void(unsigned)>("srand");
        real_srand(seed);
    }
}
