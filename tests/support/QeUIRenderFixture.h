// What the render plug-in's tests and bench_ui_draw build alike: an element, the renderer's name
// tables (ids in the order asked, up to a room), an element geometry of one material, the
// element constant layout the UI shaders read, and a UI pass of a view at 1280x720.
#pragma once
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace qetest {

inline const qevo::QeMatrix4 kUITestIdentity{
    {qevo::QeVector4{1, 0, 0, 0}, qevo::QeVector4{0, 1, 0, 0}, qevo::QeVector4{0, 0, 1, 0}, qevo::QeVector4{0, 0, 0, 1}}};

class UITestElement final : public qevo::QeUIElementBase {
public:
    UITestElement() : QeUIElementBase(nullptr) {}
    const char* className() const override { return "Element"; }
    uint32_t typeTag() const override { return 1; }
};

// The renderer's tables: names get ids in the order asked, up to `room` each (`sceneRoom`
// scenes from `firstScene`); 0 past the room.
class UITestNames final : public qevo::QeUIRenderNames {
public:
    uint32_t findStage(const char* name) const override { return find(stages, name); }
    uint32_t findPass(const char* name) const override { return find(passes, name); }
    uint32_t findScene(const char* name) const override { return find(scenes, name); }
    uint32_t room = 32;
    uint32_t sceneRoom = 128;
    uint32_t firstScene = 1;
    mutable std::map<std::string, uint32_t> stages, passes, scenes;

private:
    uint32_t find(std::map<std::string, uint32_t>& table, const char* name) const
    {
        auto found = table.find(name);
        if (found != table.end())
            return found->second;
        const uint32_t limit = &table == &scenes ? sceneRoom : room;
        const uint32_t base = &table == &scenes ? firstScene : 1;
        if (table.size() >= limit)
            return 0;
        const uint32_t id = base + uint32_t(table.size());
        table[name] = id;
        return id;
    }
};

// A geometry at its element's origin drawn with one material of the plug-in's passes, its
// bounding sphere of `radius` at the origin.
inline void uiTestBindGeometry(const qevo::QeUIRenderPlugin& plugin, uint32_t materialKey, void* bindings,
                               float radius, qevo::QeUIMaterialBlock& material, qevo::QeUIDrawInfo& info,
                               qevo::QeUIGeometry& geometry)
{
    material = qevo::QeUIMaterialBlock{materialKey, plugin.getPassMask(), bindings};
    info.sphere = qevo::QeVector4{0, 0, 0, radius};
    info.materialCount = 1;
    info.materials = &material;
    geometry = qevo::QeUIGeometry{1, kUITestIdentity, qevo::qeUIEmptyBox(), 1, &info};
}

// The element instance constants: the model, the tint, the load fill and the static control.
inline void uiTestElementConstants(qevo::QeUIDrawInfo& info)
{
    info.constantSize = 112;
    for (int16_t& offset : info.offsets)
        offset = -1;
    info.offsets[qevo::kQeUIParamInstanceModel] = 0;
    info.offsets[qevo::kQeUIParamFontTintColor] = 64;
    info.offsets[qevo::kQeUIParamLoadFillControl] = 80;
    info.offsets[qevo::kQeUIParamStaticControl] = 96;
}

// `pass` draws the plug-in's UI pass of `kind` into `slots` at 1280x720; the view sees its scenes.
inline void uiTestAddPass(const qevo::QeUIRenderPlugin& plugin, uint8_t kind, uint8_t sortKind,
                          qevo::QeUIDrawSlot* slots, uint32_t capacity, std::atomic<uint32_t>* fill,
                          qevo::QeUIScenePass& pass, qevo::QeUISceneView& view)
{
    pass.passBits = plugin.passBitsOfKind(kind);
    pass.sceneMask = plugin.sceneMaskOfKind(kind, qevo::kQeUINoTarget);
    pass.sortKind = sortKind;
    pass.width = 1280;
    pass.height = 720;
    pass.slots = slots;
    pass.capacity = capacity;
    pass.fill = fill;
    for (uint32_t w = 0; w < 4; ++w)
        view.sceneMask.word[w] |= pass.sceneMask.word[w];
}

} // namespace qetest
