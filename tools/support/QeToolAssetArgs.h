// The command line the asset builders share: [--asset-prefix <prefix>] <source> <output folder>.
#pragma once
#include <string>

namespace qetool {

struct AssetBuildArgs {
    std::string prefix = "iaid://ixo_package/animation/"; // asset names start with it
    std::string source;
    std::string output;
};

// False, with the usage line printed for `tool` and its `sourceKind` (e.g. "source.anet"), when the
// arguments do not fit.
bool parseAssetBuildArgs(int argc, char** argv, const char* tool, const char* sourceKind, AssetBuildArgs* out);

} // namespace qetool
