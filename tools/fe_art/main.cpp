// fe_art: draws the front end's pictures (tools/fe_art/builder/FeArt.h) from the project's track
// and tuning sources, and writes the picture files, their draw-override layout, its bundle
// document and a contact sheet under the build's data folder.
//
// Usage: fe_art <project data folder> <font file> <build data folder>
#include "QeToolFile.h"
#include "builder/FeArt.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: fe_art <project data folder> <font file> <build data folder>\n");
        return 2;
    }
    std::vector<qetool::FeArtPicture> pictures;
    std::vector<qetool::FeArtFile> files;
    std::string error;
    if (!qetool::drawFeArt({argv[1], argv[2]}, &pictures, &error) || !qetool::writeFeArt(pictures, &files, &error)) {
        fprintf(stderr, "fe_art: %s\n", error.c_str());
        return 1;
    }
    for (const qetool::FeArtFile& f : files) {
        const std::filesystem::path out = std::filesystem::path(argv[3]) / f.path;
        std::error_code ec;
        std::filesystem::create_directories(out.parent_path(), ec);
        if (!qetool::writeFile(out.string().c_str(), f.bytes.data(), f.bytes.size())) {
            fprintf(stderr, "fe_art: cannot write %s\n", out.string().c_str());
            return 1;
        }
    }
    printf("fe_art: %zu pictures\n", pictures.size());
    return 0;
}
