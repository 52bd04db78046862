// The brackets' known work. The chain: dependent 64-bit multiply-adds that
// stay in registers, so that its time is the CPU's speed alone (about
// 0.3-0.4 ms on a 3 GHz core). The stream: one pass summing a buffer twice
// the size of the last-level cache, so that its time is the memory's speed
// as well, which a neighbour streaming memory slows while the chain keeps
// its pace. The test build links a slowed chain of its own.
#pragma once

#include <cstddef>

// How many times a bracket times each kernel, at each end of a region.
constexpr int bracket_kernel_repeats = 3;

void bracket_kernel();

// The stream kernel, its buffer's bytes, and whether that size was read
// from the machine's cache sizes (else a fixed 256 MiB). The buffer is
// allocated and touched on the first call of bracket_stream_bytes.
void bracket_stream_kernel();
std::size_t bracket_stream_bytes();
bool bracket_stream_size_read();
