// Game-value files for the tests, written by the tuning compiler's writer.
#pragma once
#include "compiler/TuningSource.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace gvtest {

inline std::vector<uint8_t> gvdbFile(uint32_t layerKey, std::initializer_list<qetool::TuningValue> values)
{
    return qetool::writeGameValueFile(layerKey, std::vector<qetool::TuningValue>(values));
}

} // namespace gvtest
