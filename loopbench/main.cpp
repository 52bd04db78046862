// loopbench: what it costs to walk a std::vector<double> by index, by cached
// count, by raw pointer and by range loop, and to copy it; first over
// 100000000 elements, then 10000 times over 10000 elements.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <iostream>
#include <new>
#include <vector>

#include "platform.h"

int main()
try {
    // Output that cannot be written ends the run with an error (see below).
    std::cout.exceptions(std::ios::badbit);
    std::vector<double> vec;

    // Large array: every pass turns x into 2x - 0.5x, which is exact here.
    const std::uint64_t dim = 100000000;
    vec.reserve(dim);
    for (std::uint64_t n = 0; n < dim; ++n) {
        vec.push_back(static_cast<double>(n + 1));
    }

    std::uint32_t start_tick = GetTickCount();
    for (std::size_t it = 0; it < vec.size(); ++it) {
        vec[it] = 2.0 * vec[it] - 0.5 * vec[it];
    }
    double elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "(size_t it = 0; it < vec.size(); ++it)  :   elapsed = " << elapsed << " ms "
              << std::endl;

    start_tick = GetTickCount();
    const std::uint64_t no_it = vec.size();
    for (std::size_t it = 0; it < no_it; ++it) {
        vec[it] = 2.0 * vec[it] - 0.5 * vec[it];
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "for (size_t it = 0; it < no_it; ++it)  :   elapsed = " << elapsed << " ms "
              << std::endl;

    // The same loop through a raw pointer: no subscript check per element.
    start_tick = GetTickCount();
    double* p_vec = &vec[0];
    for (std::size_t it = 0; it < no_it; ++it) {
        p_vec[it] = 2.0 * p_vec[it] - 0.5 * p_vec[it];
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "for (size_t it = 0; it < no_it; ++it)  :   elapsed = " << elapsed << " ms "
              << std::endl;

    start_tick = GetTickCount();
    std::vector<double> copy_vec(vec);
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "copy_vec preparation  :   elapsed = " << elapsed << " ms " << std::endl;

    start_tick = GetTickCount();
    std::size_t idx = 0;
    for (auto p : vec) {
        vec[idx++] = 2.0 * p - 0.5 * p;
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "for ( auto p : vec)  :   elapsed = " << elapsed << " ms " << std::endl;

    // The range loop must have done to vec what one more pass does to the copy.
    double diff = 0.0;
    std::uint64_t err = 0;
    for (std::uint64_t k = 0; k < no_it; ++k) {
        diff = vec[k] - (2.0 * copy_vec[k] - 0.5 * copy_vec[k]);
        if (std::fabs(diff) > 1e-10) {
            ++err;
        }
    }
    if (err != 0) {
        std::cout << "ERROR!!!  err = " << err << std::endl;
    }

    vec.clear();
    copy_vec.clear();
    std::cout << "\n========================================================\n";

    // Small array, walked many times: it stays in the cache.
    const std::uint64_t dim_1 = 10000;
    const std::uint64_t dim_2 = 10000;

    // clear kept both large blocks; exchanging with empty arrays frees them.
    {
        std::vector<double> blank;
        std::vector<double> blank1;
        blank.swap(vec);
        blank1.swap(copy_vec);
    }

    vec.reserve(dim_1);
    copy_vec.assign(dim_1, 0.0);
    for (std::uint64_t n = 0; n < dim_1; ++n) {
        vec.push_back(static_cast<double>(n + 1));
    }

    std::uint64_t size = vec.size();
    std::uint64_t cap = vec.capacity();
    std::cout << "vec     : size = " << size << "  capacity = " << cap << std::endl;
    size = copy_vec.size();
    cap = copy_vec.capacity();
    std::cout << "copy_vec: size = " << size << "  capacity = " << cap << std::endl;

    start_tick = GetTickCount();
    for (std::uint64_t pass = 0; pass < dim_2; ++pass) {
        for (std::size_t it = 0; it < dim_1; ++it) {
            copy_vec[it] = 2.0 * vec[it] - 0.5 * vec[it];
        }
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "for (size_t it = 0; it < dim_1; ++it)  :   elapsed = " << elapsed << " ms "
              << std::endl;

    std::vector<double> control_vec(copy_vec);

    start_tick = GetTickCount();
    for (std::uint64_t pass = 0; pass < dim_2; ++pass) {
        idx = 0;
        for (auto p : vec) {
            copy_vec[idx++] = 2.0 * p - 0.5 * p;
        }
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "for (auto p : vec)  :   elapsed = " << elapsed << " ms " << std::endl;

    diff = 0.0;
    err = 0;
    for (std::uint64_t k = 0; k < dim_1; ++k) {
        diff = control_vec[k] - copy_vec[k];
        if (std::fabs(diff) > 1e-10) {
            ++err;
        }
    }
    if (err != 0) {
        std::cout << "ERROR!!!  err = " << err << std::endl;
    }

    vec.clear();
    copy_vec.clear();
    control_vec.clear();
    return 0;
} catch (const std::bad_alloc&) {
    std::cerr << "loopbench: out of memory: two arrays of 100000000 doubles need about 1.6 GB"
              << std::endl;
    return 1;
} catch (const std::ios_base::failure&) {
    const int reason = errno;  // still the failed write's: nothing has failed since
    std::cout.exceptions(std::ios::goodbit);  // writing to cerr flushes cout first
    std::cerr << "loopbench: cannot write standard output: " << std::strerror(reason) << std::endl;
    return 1;
}
