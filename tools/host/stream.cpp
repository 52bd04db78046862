/*
 * Whichever of the three public functions is called first builds the one shared buffer: it reads
 * the cache sizes, allocates and fills. A caller that times the summing pass therefore calls
 * bracket_stream_bytes beforehand, or the first sample includes that work.
 */
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "kernel.h"

namespace {

constexpr std::size_t fixed_bytes = std::size_t{256} << 20;

// The largest cache of cpu0 in bytes, from sysfs ("32768K"); 0 where none
// can be read.
std::size_t last_level_cache_bytes()
{
    std::size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        std::ifstream size("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                           "/size");
        std::string text;
        if (!(size >> text) || text.empty()) {
            // An index that is absent or unreadable is skipped, and the later ones are still
            // tried.
            continue;
        }
        std::size_t scale = 1;
        if (text.back() == 'K') {
            scale = std::size_t{1} << 10;
        } else if (text.back() == 'M') {
            scale = std::size_t{1} << 20;
        }
        try {
            // stoull stops at the suffix, so "32768K" gives 32768 * 1024 = 33554432, and the
            // buffer becomes 67108864 bytes. Text without leading digits throws, which leaves
            // largest as it was.
            const std::size_t bytes = std::stoull(text) * scale;
            largest = bytes > largest ? bytes : largest;
        } catch (...) {
        }
    }
    return largest;
}

struct Buffer {
    std::size_t bytes;
    bool size_read;
    std::unique_ptr<std::uint64_t[]> words;

    Buffer()
    {
        const std::size_t cache = last_level_cache_bytes();
        size_read = cache > 0;
        // At twice the cache's size, the buffer cannot stay wholly cached from one pass to the
        // next.
        bytes = size_read ? 2 * cache : fixed_bytes;
        words.reset(new std::uint64_t[bytes / sizeof(std::uint64_t)]);
        for (std::size_t n = 0; n < bytes / sizeof(std::uint64_t); ++n) {
            words[n] = n;  // every page touched before the first timing
        }
    }
};

Buffer& buffer()
{
    static Buffer made;
    return made;
}

volatile std::uint64_t sink;  // keeps the sum from being dropped

}  // namespace

void bracket_stream_kernel()
{
    const Buffer& data = buffer();
    std::uint64_t sum = 0;
    for (std::size_t n = 0; n < data.bytes / sizeof(std::uint64_t); ++n) {
        sum += data.words[n];
    }
    sink = sum;
}

std::size_t bracket_stream_bytes()
{
    return buffer().bytes;
}

bool bracket_stream_size_read()
{
    return buffer().size_read;
}
