// A small program for the test of the report's code view: four regions
// between tick readings, as the real programs have them. The first calls a
// member of a class template once per element, the second multiplies
// packed doubles, the third has no loop. The fourth repeats a per-element
// loop with a call and an update of doubles, re-entered, as -Og rotates such
// loops, by a backward jump that lies inside it and holds neither.
#include <cstdint>

#include <emmintrin.h>

#include "platform.h"

template <typename T>
struct Step {
    [[gnu::noinline]] T next(T value) const { return value + 1; }
};

int main(int argc, char** /*argv*/)
{
    const int count = argc * 64;  // known only at run time
    double values[64] = {};
    const Step<double> step;

    std::uint32_t start_tick = GetTickCount();
    for (int i = 0; i < count && i < 64; ++i) {
        values[i] = step.next(values[i]);
    }
    double elapsed = platform::ticks_between(start_tick, GetTickCount());

    start_tick = GetTickCount();
    __m128d pair = _mm_set1_pd(elapsed);
    for (int i = 0; i < count; ++i) {
        pair = _mm_mul_pd(pair, pair);
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());

    start_tick = GetTickCount();
    values[1] = elapsed;
    elapsed = platform::ticks_between(start_tick, GetTickCount());

    start_tick = GetTickCount();
    int round = 0;
    int i = 0;
element:
    values[i] = 0.5 * step.next(values[i]);
    ++i;
test:
    if (i < 64) {
        goto element;
    }
    if (++round < count) {
        i = 0;
        goto test;  // the re-entry: no call, no arithmetic on doubles
    }
    elapsed += platform::ticks_between(start_tick, GetTickCount());

    return static_cast<int>(values[0] + values[1] + _mm_cvtsd_f64(pair) + elapsed) & 1;
}
