// The brackets' kernels timed on their own, for the report's calibration
// before its first round: run pinned to the core the attempts will use, with
// nothing else there, it prints one line per sample, as a bracket times them:
//
//   chain_ns=380012,379987,380101 stream_ns=5012345,5001234,5010001 stream_bytes=67108864
//
// The report takes the tolerance of each kernel from the spread of these.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kernel.h"

namespace {

long long nanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

template <typename Kernel>
void time_three(Kernel kernel, long long (&took)[bracket_kernel_repeats])
{
    for (long long& each : took) {
        const long long start = nanoseconds();
        kernel();
        each = nanoseconds() - start;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::size_t bytes = bracket_stream_bytes();  // allocated and touched here
    for (int sample = 0; sample < samples; ++sample) {
        long long chain[bracket_kernel_repeats];
        long long stream[bracket_kernel_repeats];
        time_three(bracket_kernel, chain);
        time_three(bracket_stream_kernel, stream);
        std::printf("chain_ns=%lld,%lld,%lld stream_ns=%lld,%lld,%lld stream_bytes=%zu "
                    "stream_size_read=%d\n",
                    chain[0], chain[1], chain[2], stream[0], stream[1], stream[2], bytes,
                    bracket_stream_size_read() ? 1 : 0);
    }
    return 0;
}
