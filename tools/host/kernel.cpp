#include "kernel.h"

#include <cstdint>

namespace {
constexpr int chain_length = 300000;
volatile std::uint64_t sink;  // keeps the chain from being dropped
}  // namespace

void bracket_kernel()
{
    std::uint64_t x = sink;
    for (int n = 0; n < chain_length; ++n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    sink = x;
}
