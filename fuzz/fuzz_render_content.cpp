// Render content sources from untrusted bytes: the first byte picks the source kind, the rest is
// the source text, and every file it names reads as those same bytes (so pictures are fuzzed too).
#include "QeRenderContent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    static const char* const kinds[] = {"tex",      "mesh",      "pass",  "dummy",    "mattype",
                                        "material", "meshgroup", "model", "modellod", "pfx"};
    const std::string kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<uint8_t> file(data + 1, data + size);
    auto reader = [&](const std::string&, std::vector<uint8_t>* out) {
        *out = file;
        return true;
    };
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    auto ids = [](const std::string& name) { return uint64_t(name.size()); };
    if (!qetool::buildRenderAssets(kind, text, reader, &assets, &error, ids) && error.empty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
