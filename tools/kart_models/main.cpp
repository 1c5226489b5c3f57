// kart_models: writes the karts' and drivers' render models (tools/kart_models/builder/KartModels.h)
// and the bundle document that packs them under the build's data folder.
//
// Usage: kart_models <data folder>
#include "QeToolFile.h"
#include "builder/KartModels.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kart_models <data folder>\n");
        return 2;
    }
    std::vector<qetool::KartModelFile> files;
    std::string error;
    if (!qetool::writeKartModels(&files, &error)) {
        fprintf(stderr, "kart_models: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    for (const char* folder : {"karts", "drivers", "weapons"})
        std::filesystem::create_directories(std::filesystem::path(argv[1]) / folder, ec);
    for (const qetool::KartModelFile& f : files) {
        const std::string out = (std::filesystem::path(argv[1]) / f.path).string();
        if (!qetool::writeFile(out.c_str(), f.bytes.data(), f.bytes.size())) {
            fprintf(stderr, "kart_models: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    printf("kart_models: %zu files\n", files.size());
    return 0;
}
