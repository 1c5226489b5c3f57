// fe_art: draws the front end's pictures (tools/fe_art/builder/FeArt.h) from the project's track
// and tuning sources, and writes their textures, draw-override layout, bundle document and
// contact sheet under the build's data folder. With --names it prints instead the asset-name
// lines the pictures need in data/system/asset_names.xml.
//
// Usage: fe_art <project data folder> <font file> <build data folder>
//        fe_art --names <project data folder> <font file>
#include "QeToolFile.h"
#include "base/core/hashing/QeMd5.h"
#include "builder/FeArt.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static void printNameLine(const std::string& name)
{
    printf("  <asset guid=\"0x%016llx\" name=\"%s\"/>\n", static_cast<unsigned long long>(qevo::qeMd5Hash64(name.c_str())),
           name.c_str());
}

int main(int argc, char** argv)
{
    const bool names = argc == 4 && strcmp(argv[1], "--names") == 0;
    if (argc != 4) {
        fprintf(stderr, "usage: fe_art <project data folder> <font file> <build data folder>\n"
                        "       fe_art --names <project data folder> <font file>\n");
        return 2;
    }
    qetool::FeArtSources sources;
    sources.dataFolder = names ? argv[2] : argv[1];
    sources.fontFile = names ? argv[3] : argv[2];
    std::vector<qetool::FeArtPicture> pictures;
    std::string error;
    if (!qetool::drawFeArt(sources, &pictures, &error)) {
        fprintf(stderr, "fe_art: %s\n", error.c_str());
        return 1;
    }
    if (names) {
        for (const qetool::FeArtPicture& p : pictures)
            printNameLine(qetool::feArtTextureName(p));
        printNameLine(qetool::kFeArtLayoutName);
        return 0;
    }
    std::vector<qetool::FeArtFile> files;
    if (!qetool::writeFeArt(pictures, &files, &error)) {
        fprintf(stderr, "fe_art: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(argv[3]) / "fe_art", ec);
    for (const qetool::FeArtFile& f : files) {
        const std::string out = (std::filesystem::path(argv[3]) / f.path).string();
        if (!qetool::writeFile(out.c_str(), f.bytes.data(), f.bytes.size())) {
            fprintf(stderr, "fe_art: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    printf("fe_art: %zu pictures\n", pictures.size());
    return 0;
}
