// A small program for the test of the report's code view, built at -O3:
// one region between tick readings that updates one array from another, as
// loopbench's small loops do. Where the arrays sit is known only at run
// time, and they could overlap, so the compiler makes two versions of the
// loop: a packed one, and a scalar one that a compare of the arrays'
// addresses chooses. It is built without the project's flags (sanitizers
// would change the loops), so it has a tick counter of its own.
#include <cstddef>
#include <cstdint>
#include <ctime>

[[gnu::noinline]] std::uint32_t GetTickCount()
{
    return static_cast<std::uint32_t>(std::clock() / (CLOCKS_PER_SEC / 1000));
}

int main(int argc, char** /*argv*/)
{
    static double buffer[2000];
    const double* from = buffer;
    double* to = buffer + (argc > 5 ? 1 : 1000);  // apart, unless argc says otherwise
    for (int n = 0; n < 1000; ++n) {
        buffer[n] = n + 1.0;
    }
    const int passes = argc * 1000;

    const std::uint32_t start_tick = GetTickCount();
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t n = 0; n < 1000; ++n) {
            to[n] = 2.0 * from[n] - 0.5 * from[n];
        }
    }
    const std::uint32_t elapsed = GetTickCount() - start_tick;

    return static_cast<int>(to[1] + elapsed) & 1;
}
