// Reads one element past the end of a vector. Built with the programs' flags,
// the debug configuration has to stop it before the read happens.
#include <vector>

int main()
{
    std::vector<int> numbers(3);
    return numbers[3];
}
