// Spatial presets and their manager.
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Keeps each spatial preset as its own pool object and looks it up by scanning for its id. Because
// the list holds pointers, one handed out by find survives later growth of the list and ends only
// with release or the manager's destruction. Duplicate ids are not refused by add; find returns
// the one added first.
const char* QeSoundSpatialPreset::debugName() const
{
    return qeSoundIdText("SpatialPreset", id);
}

QeSoundSpatialPresetManagerLocal::QeSoundSpatialPresetManagerLocal(QeIAllocPool& allocator) : pool(&allocator), presets(allocator) {}

QeSoundSpatialPresetManagerLocal::~QeSoundSpatialPresetManagerLocal()
{
    release();
}

QEerrno QeSoundSpatialPresetManagerLocal::reserve(uint32_t count)
{
    return qeSoundReserve(presets, count);
}

QEerrno QeSoundSpatialPresetManagerLocal::add(const QeSoundSpatialPreset& preset)
{
    return qeSoundKeep(pool, presets, qeNewFromPool<QeSoundSpatialPreset>(pool, preset));
}

QEerrno QeSoundSpatialPresetManagerLocal::find(uint32_t id, QeSoundSpatialPreset** out)
{
    for (QeSoundSpatialPreset* preset : presets) {
        if (preset->id == id) {
            *out = preset;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

void QeSoundSpatialPresetManagerLocal::release()
{
    for (QeSoundSpatialPreset* preset : presets)
        qeDeleteFromPool(pool, preset);
    presets.clear();
}

QeSoundManager* qeSoundMakeSpatialPresetManager(const QeSoundManagerMakeArgs& args)
{
    // The manager object comes from the general pool, but its list and presets come from the
    // descriptions pool.
    return qeNewFromPool<QeSoundSpatialPresetManagerLocal>(args.general, *args.descriptions);
}

} // namespace qevo
