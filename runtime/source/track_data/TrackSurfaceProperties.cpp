// Surface blocks: one registration per process, made by the game before the materials are read.
#include "track_data/TrackSurfaceProperties.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Attaches a game-defined block to each physics material and finds it again from a material or
// geometry. registerTrackSurfaceData reserves the block and stores the list, slot and hooks in one
// static registration. The list then calls onSurfaceBlock, which fills the block from XML and
// installs the contact hooks. componentDataOf uses the stored slot to reach the block, so it gives
// null until registration has succeeded and again after unregisterTrackSurfaceData.
struct Registration {
    QePhysicsMaterialList* list = nullptr;
    int32_t slot = -1;
    const TrackSurfaceContactHook* hooks = nullptr;
    uint32_t hookCount = 0;
};
Registration s_registration;

struct FlagField {
    const char* key;
    bool TrackSurfaceProperties::*field;
};
// Each key is paired with a member pointer, so a new flag needs a field and a row here; the
// reading loop stays as it is.
const FlagField s_flags[] = {
    {"roughGround", &TrackSurfaceProperties::roughGround}, {"driveable", &TrackSurfaceProperties::driveable},
    {"speedPad", &TrackSurfaceProperties::speedPad},       {"racingLine", &TrackSurfaceProperties::racingLine},
    {"superSticky", &TrackSurfaceProperties::superSticky}, {"ice", &TrackSurfaceProperties::ice},
    {"superBoost", &TrackSurfaceProperties::superBoost},
};

struct SoundField {
    const char* key;
    int32_t TrackSurfaceProperties::*field;
};
const SoundField s_sounds[] = {
    {"audioSurfaceStartNpcGUID", &TrackSurfaceProperties::audioSurfaceStartNpc},
    {"audioSurfaceStopNpcGUID", &TrackSurfaceProperties::audioSurfaceStopNpc},
    {"audioSurfaceStartPlayerGUID", &TrackSurfaceProperties::audioSurfaceStartPlayer},
    {"audioSurfaceStopPlayerGUID", &TrackSurfaceProperties::audioSurfaceStopPlayer},
    {"audioSurfaceCollidePlayerGUID", &TrackSurfaceProperties::audioSurfaceCollidePlayer},
    {"audioSurfaceCollideAIGUID", &TrackSurfaceProperties::audioSurfaceCollideAI},
};

// The material list calls this for every entry on the first read and on each re-read. The
// hooks go in on every call: installing is idempotent and the table exists only from the read.
void onSurfaceBlock(void* block, const QeIXmlTreeNode* element)
{
    // Without an element the block keeps its contents, but the hooks below are still installed.
    if (element != nullptr)
        readTrackSurfaceProperties(static_cast<TrackSurfaceProperties*>(block), *element);
    // After unregisterTrackSurfaceData a call can still fill a block, but there is no list to
    // install hooks on.
    if (s_registration.list == nullptr)
        return;
    for (uint32_t i = 0; i < s_registration.hookCount; ++i) {
        const TrackSurfaceContactHook& hook = s_registration.hooks[i];
        s_registration.list->setContactCallback(qePhysicsReadMaterialCode(hook.code), hook.callback);
    }
}

// Sound ids are 32-bit hashes written signed or unsigned; both give the same bits. Anything
// else (empty, trailing text, out of 32-bit range) is no sound.
int32_t readSoundId(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good id.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
    const long long value = std::strtoll(text, &end, 0);
    // Covers the signed and unsigned 32-bit ranges together, which is why the value is parsed in a
    // wider type. "12ab" stops before its end and gives 0.
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > int64_t(UINT32_MAX))
        return 0;
    // 4294967295 and -1 both become -1, and 3000000000 becomes -1294967296.
    return int32_t(uint32_t(value));
}

} // namespace

void TrackSurfaceProperties::setDefaults()
{
    // Clearing raw bytes requires the struct to stay plain data, without virtual methods or
    // members that own memory. driveable has to be set afterwards.
    std::memset(this, 0, sizeof(*this));
    driveable = true;
}

void readTrackSurfaceProperties(TrackSurfaceProperties* block, const QeIXmlTreeNode& material)
{
    // Starting from the defaults on each read keeps a value removed from the XML from surviving a
    // re-read.
    block->setDefaults();
    block->name = int32_t(qePhysicsReadMaterialCode(material.getAttributeValue("name")));
    const QeIXmlTreeNode* properties = material.firstChildElement("PROPERTIES");
    // A material without this child keeps the defaults and its name, so it is driveable and
    // silent.
    if (properties == nullptr)
        return;
    for (const FlagField& f : s_flags) {
        bool value = block->*f.field; // a malformed value leaves it as it was
        if (properties->getAttributeBool(f.key, &value) == QE_OK)
            block->*f.field = value;
    }
    if (const char* effect = properties->getAttributeValue("kickupEffect")) {
        // Set by the attribute being present, even if its text is empty.
        block->hasKickupEffect = true;
        qeStringCopy(block->kickupEffect, effect, sizeof(block->kickupEffect));
    }
    for (const SoundField& s : s_sounds)
        block->*s.field = readSoundId(properties->getAttributeValue(s.key));
}

bool registerTrackSurfaceData(QePhysicsMaterialList* list, const TrackSurfaceContactHook* hooks, uint32_t hookCount)
{
    // Dropping the old registration first means each failure below leaves it empty, not pointing
    // at an earlier list.
    unregisterTrackSurfaceData();
    if (list == nullptr)
        return false;
    const int32_t slot = list->registerUserBlock(uint32_t(sizeof(TrackSurfaceProperties)), &onSurfaceBlock, &onSurfaceBlock);
    if (slot < 0)
        return false;
    s_registration.list = list;
    s_registration.slot = slot;
    // Only the pointer is kept, so the hook table must outlive the registration.
    s_registration.hooks = hooks;
    // A null table forces the count to 0, so onSurfaceBlock does not index it.
    s_registration.hookCount = hooks != nullptr ? hookCount : 0;
    return true;
}

void unregisterTrackSurfaceData()
{
    // Clears only this side; the list is not told and keeps its reserved block and callbacks.
    s_registration = Registration();
}

const TrackSurfaceProperties* componentDataOf(const QePhysicsMaterial* material)
{
    const Registration& r = s_registration;
    if (material == nullptr || r.list == nullptr || r.slot < 0 || r.slot >= r.list->getCount())
        return nullptr;
    // The block sits at a fixed offset from the start of the material entry. The offset belongs to
    // the registered list, so the material must be one of that list's entries; this is not
    // checked.
    return reinterpret_cast<const TrackSurfaceProperties*>(reinterpret_cast<const uint8_t*>(material) +
                                                           r.list->getOffset(r.slot));
}

const TrackSurfaceProperties* componentDataOf(const QePhysicsGeom* geometry)
{
    if (geometry == nullptr || geometry->geometry == nullptr)
        return nullptr;
    // A geometry without a material is covered by the null test in the other overload.
    return componentDataOf(geometry->geometry->material);
}

} // namespace game
