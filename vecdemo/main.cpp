// vecdemo: what std::vector does while it grows, after reserve, after clear
// and when its storage is given back, and what the standard algorithms do to
// it, shown by running.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ios>
#include <iostream>
#include <new>
#include <vector>

#include "platform.h"

// One line per element: its index, a tab and three blanks, its value.
void print_vec(std::vector<std::int32_t>& vec)
{
    const std::uint64_t count = vec.size();
    for (std::uint64_t it = 0; it < count; ++it) {
        std::cout << "it = " << it << "\t   " << vec[it] << std::endl;
    }
}

// The ordering of the descending sort.
bool comp_desc(std::int32_t a, std::int32_t b)
{
    return a > b;
}

int main(int /*argc*/, char* /*argv*/[])
try {
    // Output that cannot be written ends the run with an error (see below).
    std::cout.exceptions(std::ios::badbit);
    std::vector<std::int32_t> vec;
    std::vector<std::int32_t>::iterator itvec;
    std::vector<std::int32_t>::iterator itvec_end;

    // Phase A: 100000000 appends while the storage grows, after reserve, and
    // after clear, which keeps the storage.
    std::uint64_t cap = vec.capacity();
    std::cout << "capacity: " << cap << std::endl;
    std::cout << "Time measurement" << std::endl;
    std::cout << "==============================" << std::endl;

    std::cout << "the memory is allocated in portions when the vector is filled" << std::endl;
    std::uint32_t start_tick = GetTickCount();
    for (std::int32_t i = 0; i < 100000000; ++i) {
        vec.push_back(i);
    }
    double elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "push_back - first run   :   elapsed = " << elapsed << " ms " << std::endl;

    vec.clear();
    cap = vec.capacity();
    std::cout << "capacity: " << cap << std::endl;

    // clear keeps the storage; exchanging with an empty array gives it back
    // when that array is destroyed at the end of the block.
    {
        std::vector<std::int32_t> blank;
        blank.swap(vec);
    }
    std::cout << "memory is released" << std::endl;
    cap = vec.capacity();
    std::cout << "capacity: " << cap << std::endl;

    std::cout << "we allocate memory for the entire vector. Now push_back does not reallocate memory"
              << std::endl;
    vec.reserve(100000000);
    cap = vec.capacity();
    std::cout << "vec.reserve(100000000);" << std::endl;
    std::cout << "capacity: " << cap << std::endl;
    start_tick = GetTickCount();
    for (std::int32_t i = 0; i < 100000000; ++i) {
        vec.push_back(i);
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "push_back - second run  :   elapsed = " << elapsed << " ms " << std::endl;
    vec.clear();

    std::cout << "we use clear (), but the memory is not released." << std::endl;
    start_tick = GetTickCount();
    for (std::int32_t i = 0; i < 100000000; ++i) {
        vec.push_back(i);
    }
    elapsed = platform::ticks_between(start_tick, GetTickCount());
    std::cout << "push_back - third run  :   elapsed = " << elapsed << " ms " << std::endl;
    vec.clear();

    std::cout << "End of time measurement tests" << std::endl;
    std::cout << "==============================" << std::endl;

    // Phase B: 20 random values from 0 to 4 through the standard algorithms.
    // The seed is the calendar time, so runs within one second agree.
    std::srand(static_cast<std::uint32_t>(std::time(nullptr)));
    for (std::uint64_t n = 0; n < 20; ++n) {
        std::int32_t val = std::rand() % 5;
        vec.push_back(val);
    }
    std::cout << "initial vec\n";
    print_vec(vec);

    std::cout << "find all occurrences of the number 1" << std::endl;
    itvec = vec.begin();
    itvec_end = vec.end();
    while (itvec != itvec_end) {
        itvec = std::find(itvec, itvec_end, 1);
        if (itvec != itvec_end) {
            const std::uint64_t position = static_cast<std::uint64_t>(itvec - vec.begin());
            std::cout << "vec[" << position << "] = 1" << std::endl;
            itvec++;  // resume after the hit; never moves past the end
        }
    }

    std::sort(vec.begin(), vec.end());
    std::cout << "vec after ascending sorting\n";
    print_vec(vec);

    // unique moves the distinct values to the front; the tail keeps whatever
    // values it leaves there until erase cuts it off.
    itvec = std::unique(vec.begin(), vec.end());
    std::cout << "vec after unique\n";
    print_vec(vec);
    vec.erase(itvec, vec.end());
    std::cout << "vec after remove data duplication\n";
    print_vec(vec);

    std::sort(vec.begin(), vec.end(), comp_desc);
    std::cout << "vec after descending sorting\n";
    print_vec(vec);

    std::vector<std::int32_t> vec_copy;
    vec_copy.assign(vec.size(), 0);
    std::copy(vec.begin(), vec.end(), vec_copy.begin());
    std::cout << "vec_copy" << std::endl;
    print_vec(vec_copy);

    vec.clear();
    vec_copy.clear();
    platform::system("pause");
    return 0;
} catch (const std::bad_alloc&) {
    // The growing array peaks at its old and its new block together.
    std::cerr << "vecdemo: out of memory: 100000000 appends need about 0.8 GB" << std::endl;
    return 1;
} catch (const std::ios_base::failure&) {
    const int reason = errno;  // still the failed write's: nothing has failed since
    std::cout.exceptions(std::ios::goodbit);  // writing to cerr flushes cout first
    std::cerr << "vecdemo: cannot write standard output: " << std::strerror(reason) << std::endl;
    return 1;
}
