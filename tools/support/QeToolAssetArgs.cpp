/*
 * Takes an optional prefix pair off the front of the arguments, then insists that exactly two
 * remain.
 */
#include "QeToolAssetArgs.h"

#include <cstdio>
#include <cstring>

namespace qetool {

bool parseAssetBuildArgs(int argc, char** argv, const char* tool, const char* sourceKind, AssetBuildArgs* out)
{
    int arg = 1;
    // Recognised only in first place; out->prefix may already be changed when false is returned.
    if (arg + 1 < argc && strcmp(argv[arg], "--asset-prefix") == 0) {
        out->prefix = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: %s [--asset-prefix <prefix>] <%s> <output folder>\n", tool, sourceKind);
        return false;
    }
    out->source = argv[arg];
    out->output = argv[arg + 1];
    return true;
}

} // namespace qetool
