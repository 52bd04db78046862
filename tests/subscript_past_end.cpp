// Reads one element past the end of a vector. Built with the programs' flags,
// the debug configuration has to stop it before the read happens.
#include <cstddef>
#include <vector>

int main(int argc, char* /*argv*/[])
{
    std::vector<int> numbers(3);
    // Known only at run time, as in a real fault: the size itself, with argc 1.
    const std::size_t past_the_end = numbers.size() + static_cast<std::size_t>(argc) - 1;
    return numbers[past_the_end];
}
