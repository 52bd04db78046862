// The programs' append runs and loop forms as Google Benchmark cases over the
// same sizes, beside floors: a STREAM-style in-place scale over the large
// array (packed, and kept scalar like the cases), the same scalar scale over
// the small array, which lives in the cache, and a copy into fresh memory;
// 16 bytes per element each.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t appends = 100000000;
constexpr std::size_t dim = 100000000;
constexpr std::size_t dim_1 = 10000;

// Per pass over doubles: one read and one write of 8 bytes per element.
void count_pass(benchmark::State& state, std::size_t elements)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * elements));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * elements * 16));
}

std::vector<double> filled(std::size_t count)
{
    std::vector<double> vec;
    vec.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        vec.push_back(static_cast<double>(n + 1));
    }
    return vec;
}

void push_back_growing(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::int32_t> vec;
        for (std::int32_t i = 0; i < appends; ++i) {
            vec.push_back(i);
        }
        benchmark::DoNotOptimize(vec.data());
        state.PauseTiming();  // freeing the storage is not part of the run
        vec = std::vector<std::int32_t>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

void push_back_reserved(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::int32_t> vec;
        vec.reserve(appends);  // fresh storage, its pages not yet touched
        state.ResumeTiming();
        for (std::int32_t i = 0; i < appends; ++i) {
            vec.push_back(i);
        }
        benchmark::DoNotOptimize(vec.data());
        state.PauseTiming();
        vec = std::vector<std::int32_t>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

void push_back_after_clear(benchmark::State& state)
{
    std::vector<std::int32_t> vec;
    vec.reserve(appends);
    for (std::int32_t i = 0; i < appends; ++i) {  // touch every page once
        vec.push_back(i);
    }
    for (auto _ : state) {
        vec.clear();
        for (std::int32_t i = 0; i < appends; ++i) {
            vec.push_back(i);
        }
        benchmark::DoNotOptimize(vec.data());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

void index_asking_size(benchmark::State& state, std::size_t count)
{
    std::vector<double> vec = filled(count);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    for (auto _ : state) {
        for (std::size_t it = 0; it < vec.size(); ++it) {
            vec[it] = 2.0 * vec[it] - factor * vec[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, count);
}

void index_cached_count(benchmark::State& state, std::size_t count)
{
    std::vector<double> vec = filled(count);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    for (auto _ : state) {
        const std::size_t no_it = vec.size();
        for (std::size_t it = 0; it < no_it; ++it) {
            vec[it] = 2.0 * vec[it] - factor * vec[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, count);
}

void raw_pointer(benchmark::State& state, std::size_t count)
{
    std::vector<double> vec = filled(count);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    for (auto _ : state) {
        // Bounded by a count read at run time, as the program's loop is: the
        // constant `count` would let the optimiser vectorise what it does not.
        const std::size_t no_it = vec.size();
        double* p_vec = &vec[0];
        for (std::size_t it = 0; it < no_it; ++it) {
            p_vec[it] = 2.0 * p_vec[it] - factor * p_vec[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, count);
}

void range_loop(benchmark::State& state, std::size_t count)
{
    std::vector<double> vec = filled(count);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    for (auto _ : state) {
        std::size_t idx = 0;
        for (auto p : vec) {
            vec[idx++] = 2.0 * p - factor * p;
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, count);
}

// The small phase writes a second array from the first, as the program does.
void small_index(benchmark::State& state)
{
    const std::vector<double> vec = filled(dim_1);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    std::vector<double> copy_vec(dim_1, 0.0);
    for (auto _ : state) {
        for (std::size_t it = 0; it < dim_1; ++it) {
            copy_vec[it] = 2.0 * vec[it] - factor * vec[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, dim_1);
}

void small_range(benchmark::State& state)
{
    const std::vector<double> vec = filled(dim_1);
    // 0.5 as the program's optimised loop reads it: from the stack, once per
    // element. Its address has escaped, so a store through a double* may
    // change it, and the compiler reloads it.
    double factor = 0.5;
    benchmark::DoNotOptimize(&factor);
    std::vector<double> copy_vec(dim_1, 0.0);
    for (auto _ : state) {
        std::size_t idx = 0;
        for (auto p : vec) {
            copy_vec[idx++] = 2.0 * p - factor * p;
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, dim_1);
}

// The copy construction of the program, and the floor for it: fresh memory.
void copy_into_fresh_memory(benchmark::State& state)
{
    const std::vector<double> vec = filled(dim);
    for (auto _ : state) {
        std::vector<double> copy_vec(vec);
        benchmark::DoNotOptimize(copy_vec.data());
        state.PauseTiming();
        copy_vec = std::vector<double>();
        state.ResumeTiming();
    }
    count_pass(state, dim);
}

// STREAM's scale, in place: the bandwidth floor, packed where the compiler
// can (the count is a constant).
void stream_scale(benchmark::State& state)
{
    std::vector<double> vec = filled(dim);
    double* a = vec.data();
    const double q = 1.0000001;
    for (auto _ : state) {
        for (std::size_t it = 0; it < dim; ++it) {
            a[it] = q * a[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, dim);
}

// The same scale bounded by a count read at run time, as the cases' loops
// are, which keeps it scalar like them: the floor for the large loop forms
// over `dim` doubles, and over `dim_1`, in the cache, for the small ones.
void scale_scalar(benchmark::State& state, std::size_t count)
{
    std::vector<double> vec = filled(count);
    const double q = 1.0000001;
    for (auto _ : state) {
        const std::size_t no_it = vec.size();
        double* a = vec.data();
        for (std::size_t it = 0; it < no_it; ++it) {
            a[it] = q * a[it];
        }
        benchmark::ClobberMemory();
    }
    count_pass(state, count);
}

}  // namespace

BENCHMARK(push_back_growing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(push_back_reserved)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(push_back_after_clear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(index_asking_size, large, dim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(index_cached_count, large, dim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(raw_pointer, large, dim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy_into_fresh_memory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(range_loop, large, dim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(small_index)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(small_range)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(stream_scale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scale_scalar, large, dim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scale_scalar, small, dim_1)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
