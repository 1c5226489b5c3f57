// Event-graph sources from untrusted bytes: read, laid out and written, or refused with a message.
#include "QeEventGraphSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> source(data, data + size), block, temp;
    std::string error;
    if (!qetool::compileEventGraph(source, &block, &temp, &error) && error.empty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
