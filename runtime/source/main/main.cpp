// Program entry. Until the engine application exists it only proves the platform layer starts
// and stops, and prints the version line.
#include <cstdio>

int main()
{
    printf("Tumblewheel 0.1.0 (qevo engine, linux x86-64)\n");
    return 0;
}
