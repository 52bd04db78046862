// The brackets' known work: a dependent chain of 64-bit multiply-adds that
// stays in registers, so that its time is the CPU's speed alone (about
// 0.4 ms on a 3 GHz core). The test build links a slowed one of its own.
#pragma once

// How many times a bracket times the kernel, at each end of a region.
constexpr int bracket_kernel_repeats = 3;

void bracket_kernel();
