// A small program for the test of the report's counter probe: one allocator
// call per timed region, on the paths the real programs do not take. It
// prints what posix_memalign returned and whether it left *block alone.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include "platform.h"

namespace {

void* volatile kept;  // keeps the compiler from dropping a call
char sentinel;        // where *block points until posix_memalign writes it

void posix_memalign_case(std::size_t alignment)
{
    void* block = &sentinel;
    GetTickCount();
    const int result = posix_memalign(&block, alignment, 4);
    GetTickCount();
    std::printf("posix_memalign %zu: %d %s\n", alignment, result,
                block == &sentinel ? "unchanged" : "written");
    if (block != &sentinel) {
        std::free(block);
    }
}

}  // namespace

int main()
{
    GetTickCount();
    kept = memalign(64, 100);
    GetTickCount();
    std::free(kept);

    GetTickCount();
    kept = valloc(100);
    GetTickCount();
    std::free(kept);

    GetTickCount();
    kept = pvalloc(100);
    GetTickCount();
    std::free(kept);

    void* block = std::malloc(10);
    GetTickCount();
    kept = std::realloc(block, 0);  // frees the block
    GetTickCount();

    block = std::malloc(10);
    GetTickCount();
    void* const grown = std::realloc(block, SIZE_MAX / 2);  // fails and keeps the block
    GetTickCount();
    std::free(grown != nullptr ? grown : block);

    posix_memalign_case(24);  // not a power of two
    posix_memalign_case(4);   // smaller than a pointer
    posix_memalign_case(std::size_t{1} << 62);  // more than there is
    posix_memalign_case(64);
}
