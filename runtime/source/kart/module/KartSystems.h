// The kart subsystem's systems beside the kart module: each has its type record, the pools it
// takes in initialise (14, recorded, when one is missing) and the flags the game module relies on.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameSubsystem.h"
#include "kart/module/KickUpSubSystem.h"
#include "kart/ribbons/RenderPluginSlot.h"
#include "kart/skids/SkidMarkRenderer.h"

namespace qevo {
class QeGfxDX11;
class QeRnResourceLookup;
} // namespace qevo

namespace game {

class AOInterface;
class SkidMarkPlugin;

// Skid marks and blob shadows. The wheel contact adds trail points and the kart update posts its
// blobs, both on the update thread; the render side (`getRenderer`) draws the trail copy it takes
// in `synchronise`, which the main loop's synchronise step calls while the update thread is idle,
// and the blob records that reach it as AOInterface commands.
class KartSkidMarksSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSkidMarksSu", parent GameSubsystem
    static const GameSubsystemPools pools; // "ROR_ERIRERAR" (RENDER)
    static constexpr uint32_t kTrails = SkidTrailSet::kTrails;
    static constexpr uint32_t kTrailPoints = SkidTrail::kPoints;
    typedef SkidTrail Trail;

    KartSkidMarksSubSystem();
    ~KartSkidMarksSubSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool and creates the AOInterface (none while no renderer is published).
    qevo::QEerrno initialise() override;
    // Reads the skid-mark styles of the content store; active once the store exists.
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override; // ages and fades the trails

    void clearTrails();
    // The first inactive trail, else the oldest (lowest index on a tie), reset for `owner`;
    // -1 when no trail is older than 0 s.
    int32_t allocateTrail(const void* owner, int32_t style);
    // One mark point: a full trail drops its oldest; the newest point follows the wheel until it
    // is 0.5 from the one before. Nothing for a trail outside 0-99.
    void addPoint(int32_t trail, const qevo::QeVector4& position, const qevo::QeVector4& normal,
                  const qevo::QeVector4& side, float sideSign);
    const Trail& getTrail(uint32_t i) const { return trails.get(i); }
    const SkidTrailSet& getTrails() const { return trails; }

    int32_t findStyle(const char* name) const; // exact; -1 when no style has it

    uint16_t allocateBlob(); // kSkidNoBlob when all 100 are taken
    void freeBlob(uint16_t slot); // kSkidNoBlob and 100 and above are ignored
    // Packs and posts one blob record; a slot that is not a blob slot is ignored.
    void postBlob(uint16_t slot, const SkidBlobArgs& args);

    // Main loop's synchronise step: the render side takes its copy of the trails and styles, and
    // the render plugin joins the published renderer on `device` (made again when the renderer
    // or device changes; dropped without touching the device when the renderer has gone).
    // `device` null: no plugin, nothing is drawn.
    void synchronise(qevo::QeGfxDX11* device = nullptr, qevo::QeRnResourceLookup* resources = nullptr);
    SkidMarkRenderer& getRenderer() { return renderer; }
    SkidMarkPlugin* getPlugin() const { return plugin; }

private:
    qevo::QeIAllocPool* taken[1] = {};
    SkidTrailSet trails;      // written on the update thread
    SkidBlobSlots blobSlots;  // update thread
    SkidStyleSources styleSources = {}; // update thread; the render side copies it at synchronise
    SkidMarkRenderer renderer; // render side
    AOInterface* aoInterface = nullptr; // from taken[0], owned; null without a renderer
    SkidMarkPlugin* plugin = nullptr;   // from taken[0], owned; render side
    RenderPluginSlot pluginSlot;

    void joinRenderer(qevo::QeGfxDX11* device, qevo::QeRnResourceLookup* resources);
    void dropPlugin();
    void remakeInterface();
};

} // namespace game
