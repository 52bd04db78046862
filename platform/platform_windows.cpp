#include "platform.h"

#include <cstdio>
#include <cstdlib>

int platform::system(const char* command)
{
    std::fflush(stdout);  // the command processor writes to the same console
    return std::system(command);
}
