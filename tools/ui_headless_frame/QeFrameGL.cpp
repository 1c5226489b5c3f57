/*
 * Draws the UI's last walk on a headless OpenGL device and writes the result as a PNG. Meshes,
 * materials, render fonts and pictures are first made for what that walk left behind; the UI is
 * then walked again so that its items carry them. The sort jobs of one view turn this second walk
 * into command bytes and a visible list, which is sorted, executed into a render target and copied
 * back. A single ok flag links the steps: after a failure the later ones are skipped, but the
 * cleanup still runs.
 */
#include "QeFrameGL.h"

#include "QeFramePicture.h"
#include "QeToolFile.h"
#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/text/QeString.h"
#include "engine/systems/services/QeScreenshotPng.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "engine/systems/services/QeUIPictureFiles.h"
#include "engine/systems/services/QeUIRendererMaterials.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "engine/systems/services/QeUIRendererRecords.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/gl/QeGfxGLBackend.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstdio>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

// The game's back buffer ("R8G8B8A8_SRGB"): the shaders write linear light, the target encodes it.
constexpr uint32_t kFormatTarget = 0x2003;
// The copy is read as four bytes a pixel and handed to the PNG writer in the order it has, with no
// swizzle.
constexpr uint32_t kFormatReadBack = 0x8001;
constexpr uint32_t kBackground = 0xFF020202u; // the software picture's grey, linear, encoded to 22
constexpr uint32_t kDrawCallBytes = 4u << 20;

// Frame memory from the heap; jobs run when asked, in queue order.
class ToolViewHost final : public QeUIRenderViewHost {
public:
    void* allocateFrameMemory(uint32_t bytes) override
    {
        // Each request gets a block of its own, so addresses already given out stay valid when the
        // vector grows. The blocks live as long as the host, which has to outlast the jobs.
        memory.emplace_back(new uint8_t[bytes]);
        return memory.back().get();
    }
    void queueJob(const QeUISortJob& job) override { jobs.push_back(job); }
    // No camera is set through the host: qeDrawFrameGL puts the view-projection into the scene
    // block itself.
    bool setCamera(const char*, const QeMatrix4&, const QeMatrix4&) override { return false; }
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<QeUISortJob> jobs;
};

bool readShader(const std::string& dir, const char* name, std::vector<uint8_t>* out)
{
    // An empty file counts as unreadable, so the material creation does not receive zero bytes of
    // code.
    if (qetool::readFile((dir + "/" + name).c_str(), out) && !out->empty())
        return true;
    fprintf(stderr, "ui_headless_frame: cannot read the shader %s/%s\n", dir.c_str(), name);
    return false;
}

float readFloat(const uint8_t* p)
{
    float f;
    // The source is a plain byte array with no promise of float alignment, so the value is copied
    // instead of read through a cast pointer.
    memcpy(&f, p, 4);
    return f;
}

// A character's glyph: its quad on the font page and the drawing data its render font names.
struct GlyphDrawing {
    // The info points at the block and the mesh beside it, so an object must not move once filled.
    // It lives in a std::map, whose entries keep their address when others are added.
    QeUIRendererMesh mesh;
    QeUIMaterialBlock block{};
    QeUIDrawInfo info;
};

// Everything made on the device, destroyed in reverse before the device goes.
struct DeviceFrame {
    // While this is null the destructor does nothing.
    QeGfxDX11* device = nullptr;
    QeGfxVSConstantBlock* sceneBlock = nullptr;
    QeGfxRenderTarget2D* target = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeUIRendererMaterials materials;
    // Holds one mesh for each geometry, however many items share it. The draw information keeps
    // pointers to these entries, which a std::map leaves in place.
    std::map<const QeUIGeometry*, QeUIRendererMesh> meshes;
    std::map<std::string, uint32_t> pages;       // "<font>_<page>": glyph page material
    std::map<std::string, GlyphDrawing> glyphs;  // "<font>_<effect name>"
    // Lists just the fonts created here; those the plug-in already had are not in it and are left
    // alone by the destructor.
    std::vector<QeUIRenderFontObject*> renderFonts;
    QeUIRenderPlugin* plugin = nullptr;

    ~DeviceFrame()
    {
        if (device == nullptr)
            return;
        // Render fonts go first, because their effects were given pointers to the drawing data in
        // glyphs. Meshes and materials follow, and the setup goes before the target it was made
        // from.
        for (QeUIRenderFontObject* font : renderFonts)
            plugin->destroyRenderFont(font);
        for (auto& entry : glyphs)
            QeUIRendererMaterials::destroyMesh(*device, entry.second.mesh);
        for (auto& entry : meshes)
            QeUIRendererMaterials::destroyMesh(*device, entry.second);
        materials.destroy(*device);
        if (readBack != nullptr) device->destroy(readBack);
        if (setup != nullptr) device->destroy(setup);
        if (target != nullptr) device->destroy(target);
        if (sceneBlock != nullptr) device->destroy(sceneBlock);
    }
};

// Each font of the last walk's text gets a render font, as a font asset's commands give one: the
// glyph layout, the metrics, and an effect per character drawn, whose quad is cut from its page.
bool addRenderFonts(DeviceFrame& frame, QeUIRenderPlugin& plugin, const std::string& fontDir)
{
    // Blocks may share fonts, pages and characters. Each level is looked up by name before it is
    // made, so a font is created once, a page loaded once and a character given one quad.
    for (uint32_t b = 0; b < plugin.getTextBlockCount(); ++b) {
        const QeUITextBatchNode& node = plugin.getTextBlock(b).node;
        if (node.font == nullptr || !node.font->hasMetadata())
            continue;
        QeUIRenderFontObject* font = plugin.findRenderFont(node.fontName);
        if (font == nullptr) {
            font = plugin.createRenderFont(node.fontName);
            if (font == nullptr)
                return false;
            // Noted before the commands are sent, so a font that refuses one of them is still
            // destroyed with the frame.
            frame.renderFonts.push_back(font);
            int32_t layout[QeUIRendererMaterials::kGlyphLayoutWords];
            QeUIRendererMaterials::glyphLayoutWords(layout);
            // The metrics command's payload is this pointer itself, which is why its address and
            // the size of a pointer are sent rather than the metadata.
            const QeUIGlyphMetadata* metrics = node.font->metadata();
            if (font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout) != QE_OK ||
                font->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics) != QE_OK)
                return false;
        }
        const float unitsPerEm = node.font->metadata()->unitsPerEm;
        for (uint32_t i = 0; i < node.instanceCount; ++i) {
            const QeUIGlyphInstance& instance = node.instances[i];
            // Instances without an effect or a glyph have nothing to cut from a page and get no
            // quad.
            if (instance.effect == nullptr || instance.glyph == nullptr)
                continue;
            // The key joins font and effect name: the second "a" of a text finds the entry of the
            // first and is skipped.
            const std::string key = std::string(node.fontName) + "_" + instance.effect->name;
            if (frame.glyphs.count(key) != 0)
                continue;
            const std::string pageKey = std::string(node.fontName) + "_" + std::to_string(instance.glyph->page);
            auto page = frame.pages.find(pageKey);
            if (page == frame.pages.end()) {
                uint32_t width = 0, height = 0, index = 0;
                std::vector<uint8_t> distances;
                // A page is read when the first glyph on it turns up, so pages that no drawn
                // character uses are not loaded. A page that cannot be read fails the whole frame.
                if (!qeReadGlyphPage(fontDir, node.fontName, instance.glyph->page, &width, &height, &distances)) {
                    fprintf(stderr, "ui_headless_frame: no page %u of the font %s under %s\n", instance.glyph->page,
                            node.fontName, fontDir.c_str());
                    return false;
                }
                if (frame.materials.addGlyphPage(*frame.device, distances.data(), width, height, &index) != QE_OK)
                    return false;
                page = frame.pages.emplace(pageKey, index).first;
            }
            const uint8_t* render = instance.glyph->render;
            // The render bytes hold six floats in a row: the two corners of the texture rectangle,
            // then the width and height in font units.
            const float uv[4] = {readFloat(render), readFloat(render + 4), readFloat(render + 8),
                                 readFloat(render + 12)};
            // Dividing by the units per em gives a quad for a font size of one: 1024 units in a
            // face of 2048 become 0.5.
            const float width = readFloat(render + 16) / unitsPerEm, height = readFloat(render + 20) / unitsPerEm;
            // The entry is created in the map first and filled in place, because the addresses of
            // its members are taken below.
            GlyphDrawing& glyph = frame.glyphs[key];
            if (!QeUIRendererMaterials::createGlyphQuad(*frame.device, width, height, uv, glyph.mesh))
                return false;
            glyph.block = QeUIMaterialBlock{0, plugin.getPassMask(), &frame.materials.getGlyphPage(page->second)};
            // The quad hangs right and down from its origin, so the centre is at half the width
            // and minus half the height, and the radius is half the diagonal. A quad of 0.6 by 0.8
            // has centre (0.3, -0.4) and radius 0.5.
            glyph.info.sphere = QeVector4{0.5f * width, 0, -0.5f * height, 0.5f * std::hypot(width, height)};
            glyph.info.materialCount = 1;
            glyph.info.materials = &glyph.block;
            glyph.info.constantSize = QeUIRendererMaterials::kGlyphConstantBytes;
            for (int16_t& offset : glyph.info.offsets)
                offset = -1;
            glyph.info.mesh = &glyph.mesh;
            // The effect itself is a local handed over by address and size, but the info it points
            // to lies in the map and outlasts this call.
            QeUIRenderFontEffect effect{};
            qeFixedStringCopy(effect.name, sizeof effect.name, instance.effect->name);
            effect.identifier = instance.effect->identifier;
            effect.constantSize = QeUIRendererMaterials::kGlyphConstantBytes;
            effect.drawInfo = &glyph.info;
            if (font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect) != QE_OK)
                return false;
        }
    }
    return true;
}

// The pictures of the frame's overrides, made up front: the walk asks for them by texture asset.
class PictureSource final : public QeUIDrawSource {
public:
    // Null, because qeDrawFrameGL puts the elements' draw information on the geometries directly.
    const QeUIDrawInfo* drawInfoOf(const QeUIGeometry&) override { return nullptr; }
    // Nothing is left to prepare: addRenderFonts has made the fonts and quads before the walk that
    // uses this source.
    void prepareText(QeUIRenderPlugin&, const QeUITextBatchNode&) override {}
    const QeUIMaterialBlock* pictureMaterialsOf(const QeUIDrawInfo&, const QeUIOverride& source) override
    {
        // Null tells the caller that no picture file has this asset number. A found block is
        // returned by address and stays put in the map.
        auto found = blocks.find(source.texture);
        return found != blocks.end() ? &found->second : nullptr;
    }
    std::map<uint64_t, QeUIMaterialBlock> blocks;
};

bool addPictures(DeviceFrame& frame, const QeUIRenderPlugin& plugin, const std::string& pictureDir,
                 PictureSource& source)
{
    // Sized to the most pictures the materials take, and the listing is told that size, so count
    // cannot lead past the array.
    std::vector<QeUIPictureFile> files(QeUIRendererMaterials::kMaxPictures);
    const uint32_t count = qeUIListPictureFiles(pictureDir.c_str(), files.data(), uint32_t(files.size()));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t width = 0, height = 0, index = 0;
        std::vector<uint8_t> bgra;
        // One unreadable picture ends the frame, even if no override names it, since the folder is
        // loaded without looking at the walk.
        if (!qeReadPictureTexels(pictureDir + "/" + files[i].path, &width, &height, &bgra)) {
            fprintf(stderr, "ui_headless_frame: %s/%s is no 32-bit TGA picture\n", pictureDir.c_str(), files[i].path);
            return false;
        }
        if (frame.materials.addPicture(*frame.device, bgra.data(), width, height, &index) != QE_OK)
            return false;
        // The key is the file's asset number, the same value an override carries in its texture
        // field.
        source.blocks[files[i].assetId] = QeUIMaterialBlock{0, plugin.getPassMask(), &frame.materials.getPicture(index)};
    }
    return true;
}

} // namespace

bool qeDrawFrameGL(QeUISystem& system, const QeUICamera& camera, uint32_t width, uint32_t height,
                   const std::string& shaderDir, const std::string& fontDir, const char* pngPath,
                   const std::string& pictureDir)
{
    std::vector<uint8_t> vertexCode, pixelCode, glyphVertexCode, glyphPixelCode;
    // The shaders are read before anything is created, so this early return has nothing to
    // release.
    if (!readShader(shaderDir, "ui_element.vs.qsh", &vertexCode) ||
        !readShader(shaderDir, "ui_element.ps.qsh", &pixelCode) ||
        !readShader(shaderDir, "ui_glyph.vs.qsh", &glyphVertexCode) ||
        !readShader(shaderDir, "ui_glyph.ps.qsh", &glyphPixelCode))
        return false;
    QeGfxBackend* backend = nullptr;
    if (qeGfxCreateGLBackend(nullptr, &backend) != QE_OK) {
        fprintf(stderr, "ui_headless_frame: no OpenGL 4.5 context (EGL)\n");
        return false;
    }
    // The device allocates from this range through the heap. Both are declared before the device
    // and so outlive it.
    std::vector<uint8_t> range(64u << 20);
    QeMemoryHeap pool(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("ui_headless_frame_gl"), 32));
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    desc.width = width;
    desc.height = height;
    std::unique_ptr<QeGfxDX11> device(new QeGfxDX11(pool, *backend, desc));
    // The constructor cannot return an error, so it is asked for here and starts the ok chain.
    bool ok = device->getCreateError() == QE_OK;
    std::vector<uint8_t> bgra;
    {
        // Declared first in this scope, so it is destroyed last of the scope's locals and still
        // ahead of the device, which its destructor needs.
        DeviceFrame frame;
        frame.device = device.get();
        QeUIRenderPlugin& plugin = *system.getRenderPlugin();
        frame.plugin = &plugin;
        // The renderer's name tables give the plug-in its passes, stages and scenes.
        QeRnPassTable passes;
        QeRnSceneIdTable sceneIds;
        qeRnAddDefaultPassNames(passes);
        qeRnAddDefaultSceneIds(sceneIds);
        const QeUIRendererNames names(&passes, &sceneIds);
        ok = ok && plugin.bindPasses(names) == QE_OK && plugin.bindScenes(names) == QE_OK;
        // The renderer's scene block: the shaders read the view-projection from it.
        const QeGfxConstantBlockEntry scene[] = {
            {"g_sceneProjection", 4}, {"g_sceneView", 4}, {"g_sceneViewInverse", 4}, {"g_sceneViewProjection", 4},
            {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1}, {"g_sceneEyePositionWS", 1},
            {"g_sceneViewportDim", 1}, {"g_sceneFogParams0", 1}, {"g_sceneFogParams1", 1}, {"g_sceneFogParams2", 1},
            {"g_sceneFogParams3", 1}, {"g_sceneLightDirection", 1}, {"g_sceneHDR", 1}, {"g_time", 1}};
        // A creation is tried only if the earlier ones succeeded. A null result turns ok false or
        // passes its null on to the next object, so nothing is built on a missing one.
        frame.sceneBlock = ok ? device->createVSConstantBlock(scene, sizeof scene / sizeof scene[0]) : nullptr;
        ok = frame.sceneBlock != nullptr &&
             frame.materials.createElement(*device, vertexCode.data(), uint32_t(vertexCode.size()), pixelCode.data(),
                                           uint32_t(pixelCode.size()), plugin.getDefaultStage()) == QE_OK &&
             frame.materials.createGlyph(*device, glyphVertexCode.data(), uint32_t(glyphVertexCode.size()),
                                         glyphPixelCode.data(), uint32_t(glyphPixelCode.size()),
                                         plugin.getDefaultStage()) == QE_OK;
        frame.target = ok ? device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, width, height, 1, kFormatTarget, 0})
                          : nullptr;
        frame.setup = frame.target != nullptr ? device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{
                                                    0, {frame.target, nullptr, nullptr, nullptr}, nullptr, 0})
                                              : nullptr;
        // The target is drawn into and not mapped; this second texture receives its copy and is
        // the one the CPU reads.
        frame.readBack =
            frame.setup != nullptr ? device->createCPUTexture2D({0, width, height, 1, kFormatReadBack}) : nullptr;
        ok = frame.readBack != nullptr;

        // Every element geometry of the last walk draws its box with the element material.
        QeUIMaterialBlock block{}, plainBlock{};
        QeUIDrawInfo info;
        // Fills one description shared by the elements; the loop copies it for each geometry and
        // changes only the mesh. The two blocks stay in this scope until the commands have run.
        frame.materials.describeElement(info, block, plugin.getPassMask(), &plainBlock);
        std::map<const QeUIGeometry*, QeUIDrawInfo> infos;
        for (uint32_t i = 0; ok && i < plugin.getItemCount(); ++i) {
            const QeUIGeometry* geometry = plugin.getItem(i).geometry;
            // Items may share a geometry, which needs its rectangle and draw information once.
            if (geometry == nullptr || frame.meshes.count(geometry) != 0)
                continue;
            QeUIRendererMesh& mesh = frame.meshes[geometry];
            const QeUIBox& box = geometry->box;
            // The box is flattened to the plane of its smallest z, the same plane QeFramePicture
            // projects.
            ok = QeUIRendererMaterials::createRectangle(*device, box.min.x, box.min.y, box.max.x, box.max.y,
                                                        box.min.z, mesh);
            QeUIDrawInfo& own = infos[geometry];
            own = info;
            own.mesh = &mesh;
            // The geometry belongs to the UI system but now points into a local map, so the
            // pointer has to be cleared before this scope ends.
            const_cast<QeUIGeometry*>(geometry)->drawInfo = &own;
        }
        // An empty folder name skips its step and is no failure; the same holds for the pictures
        // below.
        ok = ok && (fontDir.empty() || addRenderFonts(frame, plugin, fontDir));
        PictureSource pictures;
        ok = ok && (pictureDir.empty() || addPictures(frame, plugin, pictureDir, pictures));
        if (ok) {
            // The walk that carries the draw information; its half is published for the jobs.
            QeUIDrawSource* before = plugin.getDrawSource();
            // The source is local, so it is installed for this one walk and the previous one put
            // back right after. The geometries, fonts and pictures must be ready before the walk
            // begins, since it picks up their draw information.
            plugin.setDrawSource(&pictures);
            system.beginRenderFrame();
            system.renderStep();
            plugin.beginFrame();
            plugin.setDrawSource(before);
        }

        ToolViewHost host;
        // Room for the plug-in's maximum of items and of glyphs together; the slots below are
        // given the same number.
        std::vector<QeRnVisibleItem> items(QeUIRenderPlugin::kMaxItems + QeUIRenderPlugin::kMaxGlyphs);
        QeRnVisibleList list;
        list.capacity = uint32_t(items.size());
        list.items = items.data();
        // The list points at its own counter, so it must stay where it is while the jobs append to
        // it.
        list.counterAddress = &list.counter;
        list.pool = nullptr;
        list.counter.store(0);
        std::unique_ptr<uint8_t[]> drawCallBytes(new uint8_t[kDrawCallBytes + 16]);
        // Rounds the start up to a multiple of 16. An address ending in 8 moves up by 8, and the
        // 16 spare bytes keep the end inside the allocation.
        uint8_t* drawCallBase = reinterpret_cast<uint8_t*>((uintptr_t(drawCallBytes.get()) + 15) & ~uintptr_t(15));
        QeFrameBuffer drawCalls;
        drawCalls.setRange(drawCallBase, kDrawCallBytes);
        QeUIRendererPassSink sink(drawCalls, list);
        std::vector<QeUIDrawSlot> slots(items.size());
        std::atomic<uint32_t> fill{0};
        // Allows 256 bytes of command memory for each possible item or glyph.
        std::vector<uint8_t> commandBytes(items.size() * 256);
        QeUICommandMemory commands(commandBytes.data(), uint32_t(commandBytes.size()));
        QeUIScenePass pass;
        // Collects the pass bits and scene masks of the kinds from 3D to OSD, so one pass covers
        // them all and a single view is enough.
        for (uint8_t kind = kQeUIKind3D; kind <= kQeUIKindOsd; ++kind) {
            pass.passBits |= plugin.passBitsOfKind(kind);
            const QeUISceneMask mask = plugin.sceneMaskOfKind(kind, kQeUINoTarget);
            for (uint32_t w = 0; w < 4; ++w)
                pass.sceneMask.word[w] |= mask.word[w];
        }
        pass.sortKind = kQeUISortLayered;
        pass.width = width;
        pass.height = height;
        pass.slots = slots.data();
        pass.capacity = uint32_t(slots.size());
        pass.fill = &fill;
        pass.sink = &sink;
        QeUISceneView view;
        for (QeVector4& plane : view.planes)
            plane = QeVector4{0, 0, 0, 1e9f};
        view.eye = QeVector4{0, 0, 10, 1};
        view.passes = &pass;
        view.passCount = 1;
        view.sceneMask = pass.sceneMask;
        view.commands = &commands;
        if (ok) {
            // Submitting only queues the jobs in the host. They run right here, one after another,
            // and have to finish before the list is counted and sorted.
            plugin.submitViewJobs(view, host);
            for (const QeUISortJob& job : host.jobs)
                QeUIRenderPlugin::sortItemsJob(job);
            const uint32_t count = list.getCount();
            // Scratch space of half the items, with one more so that an empty list still has
            // storage: 5 items give 3.
            std::vector<QeRnVisibleItem> scratch(count / 2 + 1);
            qeRnSortVisibleItems(items.data(), count, scratch.data());

            // Matches the entries of scene[]: five matrices of 16 floats and ten vectors of 4. The
            // view-projection is the fourth matrix, hence the offset of 48 floats; the other
            // values stay zero.
            float sceneData[5 * 16 + 10 * 4] = {};
            memcpy(&sceneData[3 * 16], &camera.getViewProjection(), sizeof(QeMatrix4));
            device->setRenderTargetSetup(frame.setup, true);
            device->setViewport(0, 0, int32_t(width), int32_t(height), 0.0f, 1.0f);
            device->clear(0x1, kBackground, 1.0f, 0);
            device->setVSConstantBlockData(frame.sceneBlock, sceneData);
            QeRnDrawStateCache cache;
            cache.clear(nullptr, 0, nullptr, 0);
            for (uint32_t i = 0; i < count; ++i)
                ok = qeRnExecuteCommandBytes(*device, drawCalls.base + items[i].commandOffset, items[i].commandBytes,
                                             cache) == QE_OK && ok;
            // Drawing into the target is ended before it becomes the source of the copy, and the
            // copy is mapped only after that.
            device->endRenderTargetSetup();
            device->copy(frame.target, frame.readBack, 0);
            QeGfxMappedCPUTexture2D* mapped = device->map(QeGfxMapRequestCPUTexture2D{frame.readBack, QE_GFX_MAP_READ});
            ok = ok && mapped != nullptr;
            if (mapped != nullptr) {
                bgra.resize(size_t(width) * height * 4);
                // Copied row by row, because a mapped row may be longer than its pixels: at width
                // 100 the 400 bytes could sit in a pitch of 512.
                for (uint32_t y = 0; y < height; ++y)
                    memcpy(&bgra[size_t(y) * width * 4],
                           static_cast<uint8_t*>(mapped->getData()) + size_t(y) * mapped->getRowPitch(),
                           size_t(width) * 4);
                device->unmap(mapped);
            }
            // Dropped entries are reported and do not turn ok false, so a crowded frame is still
            // written.
            fprintf(stderr, "ui_headless_frame: %u items and glyphs drawn by OpenGL, %u dropped\n",
                    sink.getListed(), sink.getDropped());
        }
        // Runs whether or not the drawing succeeded: the geometries live on after this function,
        // the infos do not.
        for (auto& entry : infos)
            const_cast<QeUIGeometry*>(entry.first)->drawInfo = nullptr;
    }
    // Released by hand, since the device works on the backend and must be gone before the backend
    // is destroyed.
    device.reset();
    qeGfxDestroyBackend(backend);
    if (!ok) {
        fprintf(stderr, "ui_headless_frame: the OpenGL frame was not drawn\n");
        return false;
    }
    if (!qeWriteFramePng(bgra, width, height, pngPath)) {
        fprintf(stderr, "ui_headless_frame: cannot write %s\n", pngPath);
        return false;
    }
    return true;
}
