// What the bank reader needs of the asset system: the sample asset a guid names, with its data
// size. The sound module answers it from its loaded assets; tools and tests give their own.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeSoundSampleAsset;

class QeSoundSampleSource {
public:
    virtual ~QeSoundSampleSource() = default;
    // 2 when no sample asset with the guid is loaded.
    virtual QEerrno findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount) = 0;
};

} // namespace qevo
