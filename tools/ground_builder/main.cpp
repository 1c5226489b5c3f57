// ground_builder: ground data blocks from a heightfield or triangle-list source.
//   ground_builder quadtree <source.txt> <out-prefix>   writes <prefix>_<ix>_<iz>.qtree per tile
//   ground_builder kdtree <source.txt> <out-prefix>     writes <prefix>_<ix>_<iz>.kdtree per tile
//   ground_builder decode <block>                       prints the block's vertices and triangles
//   ground_builder terrain bigf|jpak <source.txt> <out> a terrain asset: quad-tree tiles named by place
// Both build modes also write <prefix>.tiles, one tile file name a line.
#include "QeToolFile.h"
#include "builder/GroundBuilder.h"
#include "builder/GroundTerrain.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Command line front end that turns source text into ground files, or a block back into text. main
// picks a mode by argument count and keyword, and build and terrain each read, parse, encode in
// memory and only then write. Messages go to stderr, leaving stdout to the decoded text. The exit
// code is 0 on success, 1 when a file or its content is refused, and 2 when the arguments match no
// mode.
static int usage()
{
    fprintf(stderr, "usage: ground_builder quadtree|kdtree <source.txt> <out-prefix>\n"
                    "       ground_builder decode <block>\n"
                    "       ground_builder terrain bigf|jpak <source.txt> <out>\n");
    return 2;
}

// Runs either block mode: kd chooses both the encoder and the file extension, and the rest is
// shared. Tiles are held in memory as name and bytes until the whole source has been encoded.
static int build(bool kd, const char* sourcePath, const std::string& prefix)
{
    std::string text, error;
    qetool::GroundSource source;
    if (!qetool::readFile(sourcePath, &text)) {
        fprintf(stderr, "ground_builder: cannot read %s\n", sourcePath);
        return 1;
    }
    if (!qetool::parseGroundSource(text, &source, &error)) {
        fprintf(stderr, "ground_builder: %s: %s\n", sourcePath, error.c_str());
        return 1;
    }
    // Every tile is built before any is written, so a refused source writes nothing.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
    for (const qetool::GroundTile& tile : qetool::cutGroundTiles(source)) {
        std::vector<uint8_t> block;
        bool ok = kd ? qetool::buildKdTreeBlock(source, tile, &block, &error)
                     : qetool::buildQuadTreeBlock(source, tile, &block, &error);
        if (!ok) {
            fprintf(stderr, "ground_builder: %s: %s\n", sourcePath, error.c_str());
            return 1;
        }
        std::string name = prefix + "_" + std::to_string(tile.ix) + "_" + std::to_string(tile.iz) +
                           (kd ? ".kdtree" : ".qtree");
        blocks.emplace_back(name, block);
    }
    std::string list;
    for (const auto& b : blocks) {
        // A failed write stops here: tiles written earlier stay on disk, and the list file is not
        // written.
        if (!qetool::writeFile(b.first.c_str(), b.second.data(), b.second.size())) {
            fprintf(stderr, "ground_builder: cannot write %s\n", b.first.c_str());
            return 1;
        }
        // The list holds bare file names, without the prefix's directory: prefix "out/a" and tile
        // (0, 1) write "out/a_0_1.qtree" but list "a_0_1.qtree".
        size_t slash = b.first.find_last_of('/');
        list += (slash == std::string::npos ? b.first : b.first.substr(slash + 1)) + "\n";
    }
    // Written last, so in a given run the list appears only after every tile it names was written.
    std::string listPath = prefix + ".tiles";
    if (!qetool::writeFile(listPath.c_str(), list.data(), list.size())) {
        fprintf(stderr, "ground_builder: cannot write %s\n", listPath.c_str());
        return 1;
    }
    return 0;
}

// Builds the whole container in memory and writes it as one file, so a source that is refused
// leaves outPath untouched.
static int terrain(const char* format, const char* sourcePath, const char* outPath)
{
    std::string text, error;
    qetool::GroundSource source;
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(sourcePath, &text)) {
        fprintf(stderr, "ground_builder: cannot read %s\n", sourcePath);
        return 1;
    }
    // Anything other than "bigf" becomes Jpak here, so main has to check the word before calling.
    const qetool::TerrainFormat kind =
        std::strcmp(format, "bigf") == 0 ? qetool::TerrainFormat::Bigf : qetool::TerrainFormat::Jpak;
    // The short circuit keeps buildTerrain from running on a source that failed to parse;
    // whichever step fails has filled the same error string.
    if (!qetool::parseGroundSource(text, &source, &error) || !qetool::buildTerrain(source, kind, &bytes, &error)) {
        fprintf(stderr, "ground_builder: %s: %s\n", sourcePath, error.c_str());
        return 1;
    }
    if (!qetool::writeFile(outPath, bytes.data(), bytes.size())) {
        fprintf(stderr, "ground_builder: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

// The counts include the program name, so "terrain jpak in.txt out" arrives as argc 5. A known
// keyword with the wrong number of arguments falls through to the usage text.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "terrain") == 0 &&
        (std::strcmp(argv[2], "bigf") == 0 || std::strcmp(argv[2], "jpak") == 0))
        return terrain(argv[2], argv[3], argv[4]);
    if (argc == 4 && (std::strcmp(argv[1], "quadtree") == 0 || std::strcmp(argv[1], "kdtree") == 0))
        return build(std::strcmp(argv[1], "kdtree") == 0, argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0) {
        std::vector<uint8_t> bytes;
        qetool::DecodedGround ground;
        std::string error;
        if (!qetool::readFile(argv[2], &bytes)) {
            fprintf(stderr, "ground_builder: cannot read %s\n", argv[2]);
            return 1;
        }
        // The block is decoded completely before anything is printed, so a refused block gives no
        // partial text on stdout.
        if (!qetool::decodeGroundBlock(bytes.data(), bytes.size(), &ground, &error)) {
            fprintf(stderr, "ground_builder: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        fputs(qetool::groundText(ground).c_str(), stdout);
        return 0;
    }
    return usage();
}
