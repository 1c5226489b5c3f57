// qe_assetc: the project's render content builder. Turns one source (a texture, mesh, shader pass,
// material type, material, placeholder, renderer set-up, visibility set, GI data, particle pack or post-process description, see
// tools/render_content/QeRenderContent.h) into the renderer assets a bundle packs: for each asset
// <name>.<kind>.hdr (its header, the bundle's staging part)
// and, when it has data, <name>.<kind>.dat, in the output folder. Images are read beside the
// source, shader containers (made by qe_shaderc) from the --shaders folder.
//
// Usage: qe_assetc [--shaders <folder>] <source.tex|.mesh|.pass|.mattype|.material|.dummy|.rend|.pvs|.gi|.pfx|.pp> <output folder>
#include "QeRenderContent.h"
#include "QeToolFile.h"
#include "base/core/hashing/QeMd5.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string shaders;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        fprintf(stderr, "usage: qe_assetc [--shaders <folder>] <source.tex|.mesh|.pass|.mattype|.material|.dummy|.rend|.pvs|.gi|.pfx|.pp> <output folder>\n");
        return 2;
    }
    const std::filesystem::path source(args[0]);
    std::string text;
    if (!qetool::readFile(args[0].c_str(), &text)) {
        fprintf(stderr, "qe_assetc: cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::string kind = source.extension().string();
    if (!kind.empty())
        kind.erase(0, 1);
    // Names in a source are plain file names: nothing outside the two folders is read.
    auto reader = [&](const std::string& name, std::vector<uint8_t>* out) {
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
            return false;
        const bool shader = kind == "pass" || kind == "mattype";
        const std::filesystem::path folder = shader ? std::filesystem::path(shaders) : source.parent_path();
        return qetool::readFile((folder / name).string().c_str(), out);
    };
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    // Asset ids as the bundles give them: the 64-bit hash of the full asset name.
    auto ids = [](const std::string& name) { return qevo::qeMd5Hash64(name.c_str()); };
    if (!qetool::buildRenderAssets(kind, text, reader, &assets, &error, ids)) {
        fprintf(stderr, "qe_assetc: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    const std::string stem = (std::filesystem::path(args[1]) / source.stem()).string();
    for (const qetool::RenderAsset& a : assets) {
        const std::string header = stem + "." + a.kind + ".hdr", data = stem + "." + a.kind + ".dat";
        // The renderer set-up has no header: it is only data.
        if ((!a.header.empty() && !qetool::writeFile(header.c_str(), a.header.data(), a.header.size())) ||
            (!a.data.empty() && !qetool::writeFile(data.c_str(), a.data.data(), a.data.size()))) {
            fprintf(stderr, "qe_assetc: cannot write %s\n", a.data.empty() ? header.c_str() : data.c_str());
            return 1;
        }
    }
    return 0;
}
