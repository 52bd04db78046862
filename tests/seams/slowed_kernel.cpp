// Test seam, linked into the host brackets in place of their kernel: the
// same chain, three times as long at both brackets of the timed regions
// that SLOWED_REGIONS lists (from 1, comma-separated), as a host that gives
// the CPU a third of its share there would. The region a call belongs to
// follows from the brackets' order: bracket_kernel_repeats calls at a
// region's start, as many at its end.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "kernel.h"

namespace {

volatile std::uint64_t sink;

std::set<int> slowed_regions()
{
    std::set<int> regions;
    std::istringstream list(std::getenv("SLOWED_REGIONS") ? std::getenv("SLOWED_REGIONS") : "");
    for (std::string region; std::getline(list, region, ',');) {
        regions.insert(std::stoi(region));
    }
    return regions;
}

}  // namespace

void bracket_kernel()
{
    static const std::set<int> slowed = slowed_regions();
    static int calls = 0;
    const int region = calls++ / (2 * bracket_kernel_repeats) + 1;
    const int length = slowed.count(region) ? 3 * 300000 : 300000;
    std::uint64_t x = sink;
    for (int n = 0; n < length; ++n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    sink = x;
}
