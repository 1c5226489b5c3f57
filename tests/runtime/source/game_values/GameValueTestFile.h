// Game-value files for the tests, written by the tuning compiler's writer, and the project's
// tuning sources.
#pragma once
#include "compiler/TuningSource.h"
#include "support/QeTestSupport.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace gvtest {

inline std::vector<uint8_t> gvdbFile(uint32_t layerKey, std::initializer_list<qetool::TuningValue> values)
{
    return qetool::writeGameValueFile(layerKey, std::vector<qetool::TuningValue>(values));
}

// Every data/tuning/*.tun of the source tree, sorted by name.
inline std::vector<std::string> projectTuningSources()
{
    std::vector<std::string> files;
    const std::string dir = qetest::sourcePath("data/tuning");
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tun") == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace gvtest
