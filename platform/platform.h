// The two Windows interfaces the programs use: the millisecond tick counter
// and the command processor. A Windows build gets the real ones; other
// systems get small stand-ins from platform_posix.cpp.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>  // GetTickCount
#else
// Milliseconds since the system started, as an unsigned 32-bit value that
// wraps to 0 after 4294967295 (about 49.7 days), like the Windows counter.
std::uint32_t GetTickCount();
#endif

namespace platform {

// Hands a command to the command processor, as the C run-time's system()
// does. "pause" prompts and waits for a key press.
int system(const char* command);

// Milliseconds from one tick reading to a later one. The difference is taken
// modulo 2^32, so an interval across the counter's wrap keeps its true length.
inline double ticks_between(std::uint32_t start, std::uint32_t end)
{
    return static_cast<double>(static_cast<std::uint32_t>(end - start));
}

}  // namespace platform
