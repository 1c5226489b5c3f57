// Program entry. Until the engine application exists it only proves the platform layer starts
// and stops, and prints the version line.
#include "platform/win32/W32System.h"

#include <cstdio>

int main()
{
    uint32_t error = w32::layerStart();
    if (error != 0) {
        fprintf(stderr, "platform layer failed to start (error %u)\n", error);
        return 1;
    }
    printf("Tumblewheel 0.1.0 (qevo engine, linux x86-64)\n");
    w32::layerStop();
    return 0;
}
