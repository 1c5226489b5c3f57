// The new-model render interface: an instance of a model resource, created with its LOD group
// and PVS bits. Its render-side object is the new-model plugin's (QeRnNewModelPlugin.h). The
// model resource is read-only after load, so the update thread may read it through the interface.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

class QeRnGIResource;
class QeRnModelResource;
class QeRnSkeleton;
struct QeRnGIEntry;
struct QeTransform;

class QeRenderNewModel : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RINewModel", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the create record; `groupName` null or empty: the dummy group; `groupLevel` -1: the
    // model is drawn whatever its group's level. With `gi` the object's cells read the probes
    // around it and, with `giEntry`, its baked textures and vectors; the render side holds a
    // reference to `gi` while the object lives.
    QeRenderNewModel(QeRnModelResource* model, const char* groupName, int32_t groupLevel, uint32_t pvsBitCount,
                     uint32_t pvsFirstBit, QeRnGIResource* gi = nullptr, const QeRnGIEntry* giEntry = nullptr);

    // 2: the world matrix, then `count` model-space transforms, one per node of the model.
    void setPose(const QeMatrix4& world, const QeTransform* modelSpace, uint32_t count);
    void postInt4(uint32_t renderMask); // 4: the whole object's render mask
    // 10: the render thread writes the address of the object's skin-palette record into
    // *paletteRecord and, when `coefficients` is not null, that of its coefficient block (null
    // without one) into *coefficients. Both must stay valid until the display list has run.
    void postAddresses10(const void** paletteRecord, const void** coefficients);

    QeRnModelResource* getModel() const { return model; }
    uint32_t getLodCount() const;          // 0 without a model
    const QeRnSkeleton* getSkeleton() const; // the model's node skeleton; null without a model

private:
    QeRnModelResource* model;
};

// Named instance parameters of a new model, posted as command 3 at the parameter's register.
class QeRnModelParameters {
public:
    // The register offset written (the model's findParameterSlot), or -1 when the LOD, the
    // node's cell at that LOD or the name is absent; nothing is posted then.
    static int32_t setByName(QeRenderNewModel& model, uint32_t lod, uint32_t node, const char* name,
                             const QeVector4* values, uint32_t count);
    // Each cell's "g_tint" from its first mesh's material, where the shaders read it: a model
    // starts in its materials' colours.
    static void seedMaterialTints(QeRenderNewModel& model);
};

} // namespace qevo
