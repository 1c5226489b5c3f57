// Asset base classes and their type records.
#include "architecture/low_level/assets/QeDSTAsset.h"

#include "base/core/streams/QeStream.h"

namespace qevo {

// Chains the type records from data buffer asset through DSTAsset to the null class; the data
// buffer constructor copies only the block's pointer and size, not its bytes.
const QeObjectTypeInfo QeDSTAsset::typeInfo("DSTAsset", "QeDSTAsset", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeDSTDataBufferAsset::typeInfo("DSTDataBufAsset", "QeDSTDataBufferAsset", &QeDSTAsset::typeInfo);

QeDSTAsset::~QeDSTAsset() {}

QeDSTDataBufferAsset::QeDSTDataBufferAsset(const QeDataBlock& block) : data(block.data), size(block.size) {}

} // namespace qevo
