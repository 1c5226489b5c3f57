// The new-model render interface: an instance of a model resource, created with its LOD group
// and PVS bits. Its render-side object is the new-model plugin's (QeRnNewModelPlugin.h).
#pragma once
#include "architecture/low_level/renderer/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

class QeRnModelResource;

class QeRenderNewModel : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RINewModel", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the create record; `groupName` null or empty: the dummy group; `groupLevel` -1: the
    // model is drawn whatever its group's level.
    QeRenderNewModel(QeRnModelResource* model, const char* groupName, int32_t groupLevel, uint32_t pvsBitCount,
                     uint32_t pvsFirstBit);
};

} // namespace qevo
