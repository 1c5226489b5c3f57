/*
 * Keeps the tables that tie UI elements, glyphs, pictures and render targets to what the renderer
 * draws for them. Work is split in two: the lookup methods file a record without touching the
 * device, and prepare later makes the meshes, textures and bindings of whatever has been filed.
 * Each table's count is stored with release once its new record is complete and loaded with
 * acquire on the device side, so a half-written record is not seen there. Draw infos and material
 * blocks are handed out by address, so records keep their place. After release, the next prepare
 * makes the device objects again from the same records.
 */
#include "engine/systems/services/QeUIRendererDrawData.h"

#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QePoolMemoryStream.h"
#include "base/core/text/QeString.h"
#include "renderer/device/blitter/QeTgaTexture.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnTextureObjects.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// The glyph record's render bytes: the page rectangle (u0, v0, u1, v1), then the picture's size
// in design units.
constexpr uint32_t kRenderUV = 0;
constexpr uint32_t kRenderWidth = 16;
constexpr uint32_t kRenderHeight = 20;

// Copies the bytes instead of casting the pointer, since a byte array guarantees neither float
// alignment nor legal aliasing.
float readFloat(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

// The rectangle is made from the box, and an item's sphere is centred on its geometry's origin
// (a corner of most element boxes): the radius reaches the box's farthest corner, so a box that
// spills past the view on every side is not culled as its corner is.
QeVector4 boundsAboutOrigin(const QeUIBox& box)
{
    // The box (-10, 0, 0) to (30, 40, 0) gives 30, 40 and 0 here, so a radius of 50 next to the
    // middle (10, 20, 0); half the box's diagonal would be only about 28.3 and would not reach the
    // far corner from the origin.
    const float x = std::fmax(std::fabs(box.min.x), std::fabs(box.max.x));
    const float y = std::fmax(std::fabs(box.min.y), std::fabs(box.max.y));
    const float z = std::fmax(std::fabs(box.min.z), std::fabs(box.max.z));
    return QeVector4{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z),
                     std::sqrt(x * x + y * y + z * z)};
}

} // namespace

QeUIRendererDrawData::QeUIRendererDrawData(QeUIRenderPlugin& plugin, const char* dataFolder, QeIAllocPool& scratch)
    : plugin(plugin), scratch(scratch)
{
    qeFixedStringCopy(folder, sizeof folder, dataFolder != nullptr ? dataFolder : "");
    // The mask last written to the blocks; refreshPassMask compares the plug-in's current mask
    // with it to see whether the records need rewriting.
    passMask = plugin.getPassMask();
}

QeUIRendererDrawData::~QeUIRendererDrawData()
{
    // Without release() (the renderer never disabled) the device's objects go with the device.
    materials.forget();
}

// Finds or files the record for an asset id and box and returns the address of the info inside it.
// The caller may get an info whose mesh is still empty; prepare fills that mesh in place, so the
// address stays good. Returns null once the table is full.
const QeUIDrawInfo* QeUIRendererDrawData::drawInfoOf(const QeUIGeometry& geometry)
{
    // A relaxed load is enough because only this method stores the count. That relies on the
    // filing calls coming from one thread at a time: two at once would take the same slot.
    const uint32_t count = geometryCount.load(std::memory_order_relaxed);
    // A geometry made again for the same asset and box (an element reloaded) takes its old record.
    for (uint32_t i = 0; i < count; ++i) {
        if (geometries[i].assetId == geometry.assetId && qeUISameBox(geometries[i].box, geometry.box))
            return &geometries[i].info;
    }
    if (count == kMaxGeometries) {
        // The flag is shared with the glyph and target tables, so only the first of them to run
        // full is traced.
        if (!fullTraced)
            qeTraceChannel("UI", "UI draw data: more than %u element geometries; the rest draw nothing\n",
                           kMaxGeometries);
        fullTraced = true;
        return nullptr;
    }
    GeometryRecord& record = geometries[count];
    record.assetId = geometry.assetId;
    record.box = geometry.box;
    record.info = QeUIDrawInfo{};
    materials.describeElement(record.info, record.block, plugin.getPassMask(), &record.plainBlock);
    // Set after describeElement, which is handed the whole info, so that nothing it writes there
    // can replace the sphere or the mesh pointer.
    record.info.sphere = boundsAboutOrigin(geometry.box);
    record.mesh = QeUIRendererMesh{};
    record.info.mesh = &record.mesh;
    record.made = false;
    // Publishes the record. Storing the count any earlier would let prepare read a box or mesh
    // that is still being written.
    geometryCount.store(count + 1, std::memory_order_release);
    return &record.info;
}

// Returns the slot of a font's page, filing it on first use, or -1 when the table is full. Font
// name and page number together are the key, so page 0 of two fonts takes two slots.
int32_t QeUIRendererDrawData::pageSlot(const char* font, uint32_t page)
{
    const uint32_t count = pageCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (pages[i].page == page && strcmp(pages[i].font, font) == 0)
            return int32_t(i);
    }
    if (count == kMaxPages)
        return -1;
    PageRecord& record = pages[count];
    qeFixedStringCopy(record.font, sizeof record.font, font);
    record.page = page;
    record.material = QeUIRendererMaterial{};
    record.made = false;
    record.failed = false;
    pageCount.store(count + 1, std::memory_order_release);
    return int32_t(count);
}

// Registers the node's font with the plug-in on first sight, then files one glyph record for each
// effect the font does not know yet and hands the font that record's info. Text whose effects are
// all known adds nothing, so the method can be called again for the same node.
void QeUIRendererDrawData::prepareText(QeUIRenderPlugin& owner, const QeUITextBatchNode& node)
{
    if (node.font == nullptr || !node.font->hasMetadata() || node.fontName[0] == 0)
        return;
    QeUIRenderFontObject* font = owner.findRenderFont(node.fontName);
    if (font == nullptr) {
        font = owner.createRenderFont(node.fontName);
        if (font == nullptr)
            return;
        // The layout and metrics are sent only to a font that was just created. The layout command
        // gets the words themselves, while the metrics command gets the address of a pointer,
        // hence the size of a pointer.
        int32_t layout[QeUIRendererMaterials::kGlyphLayoutWords];
        QeUIRendererMaterials::glyphLayoutWords(layout);
        const QeUIGlyphMetadata* metrics = node.font->metadata();
        if (font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout) != QE_OK ||
            font->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics) != QE_OK)
            return;
    }
    const float unitsPerEm = node.font->metadata()->unitsPerEm;
    // Written as a negated test so that NaN is turned away along with zero and negative values;
    // the glyph sizes below are divided by it.
    if (!(unitsPerEm > 0.0f))
        return;
    for (uint32_t i = 0; i < node.instanceCount; ++i) {
        const QeUIGlyphInstance& instance = node.instances[i];
        // An effect repeated in the text is found by name once its first instance has registered
        // it, so it takes a single record.
        if (instance.effect == nullptr || instance.glyph == nullptr || font->findEffect(instance.effect->name) != nullptr)
            continue;
        const uint32_t count = glyphCount.load(std::memory_order_relaxed);
        // The glyph count is tested first, so a full glyph table does not use up a page slot as
        // well.
        const int32_t slot = count < kMaxGlyphs ? pageSlot(node.fontName, instance.glyph->page) : -1;
        if (slot < 0) {
            if (!fullTraced)
                qeTraceChannel("UI", "UI draw data: no room for more glyphs or glyph pages; the rest draw nothing\n");
            fullTraced = true;
            // Gives up on the rest of this text; glyphs registered earlier in the loop stay filed
            // and usable.
            return;
        }
        GlyphRecord& record = glyphs[count];
        const uint8_t* render = instance.glyph->render;
        for (uint32_t c = 0; c < 4; ++c)
            record.uv[c] = readFloat(render + kRenderUV + 4 * c);
        // Design units become fractions of an em: a width of 512 with 2048 units per em gives
        // 0.25.
        record.width = readFloat(render + kRenderWidth) / unitsPerEm;
        record.height = readFloat(render + kRenderHeight) / unitsPerEm;
        record.mesh = QeUIRendererMesh{};
        // Points at the page's own material, which may still be empty. When makePage fills it,
        // every glyph on that page gets it without being touched.
        record.block = QeUIMaterialBlock{0, owner.getPassMask(), &pages[slot].material};
        record.info = QeUIDrawInfo{};
        // The centre is half the width along x and half the height down z, and the radius is half
        // the diagonal: a glyph of 0.3 by 0.4 gives the centre (0.15, 0, -0.2) and the radius
        // 0.25.
        record.info.sphere = QeVector4{0.5f * record.width, 0, -0.5f * record.height,
                                       0.5f * std::hypot(record.width, record.height)};
        record.info.materialCount = 1;
        record.info.materials = &record.block;
        record.info.constantSize = QeUIRendererMaterials::kGlyphConstantBytes;
        for (int16_t& offset : record.info.offsets)
            offset = -1;
        record.info.mesh = &record.mesh;
        record.made = false;
        QeUIRenderFontEffect effect{};
        qeFixedStringCopy(effect.name, sizeof effect.name, instance.effect->name);
        effect.identifier = instance.effect->identifier;
        effect.constantSize = QeUIRendererMaterials::kGlyphConstantBytes;
        effect.drawInfo = &record.info;
        if (font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect) != QE_OK)
            return; // the font's table is full: the record stays unused
        // Counted only after the font has accepted the effect, so prepare makes no quad for a
        // refused glyph and the next one filed takes over the slot.
        glyphCount.store(count + 1, std::memory_order_release);
    }
}

// Returns the picture's block once its texture exists and null until then. The first request for
// an id only files it; a later prepare loads the file, and requests after that get the block.
const QeUIMaterialBlock* QeUIRendererDrawData::pictureMaterialsOf(const QeUIDrawInfo&, const QeUIOverride& source)
{
    const uint32_t count = pictureCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        // The acquire pairs with the release store in makePicture: whoever sees made as true also
        // sees the finished material and pass mask.
        if (pictures[i].assetId == source.texture)
            return pictures[i].made.load(std::memory_order_acquire) ? &pictures[i].block : nullptr;
    }
    // The folder is walked once, at the first id that has no record, and the list is kept; a file
    // added to the folder afterwards is not found.
    if (!picturesListed) {
        pictureFileCount = qeUIListPictureFiles(folder, pictureFiles, kMaxPictures);
        picturesListed = true;
    }
    if (count == kMaxPictures)
        return nullptr;
    // An id without a file is filed too, so it is looked for once.
    PictureRecord& record = pictures[count];
    const QeUIPictureFile* file = qeUIFindPictureFile(pictureFiles, pictureFileCount, source.texture);
    record.assetId = source.texture;
    qeFixedStringCopy(record.path, sizeof record.path, file != nullptr ? file->path : "");
    record.material = QeUIRendererMaterial{};
    record.block = QeUIMaterialBlock{0, plugin.getPassMask(), &record.material};
    record.made.store(false, std::memory_order_relaxed);
    record.failed = false;
    if (file == nullptr)
        qeTraceChannel("UI", "UI draw data: no picture file of the texture asset 0x%016" PRIx64 "\n", source.texture);
    pictureCount.store(count + 1, std::memory_order_release);
    return nullptr;
}

// Named render targets and texture objects share one table. A handle of 0 marks a record filed by
// name, so this lookup tests the handle before it compares names. As with pictures, null means not
// bound yet.
const QeUIMaterialBlock* QeUIRendererDrawData::targetMaterialsOf(const QeUIDrawInfo&, const char* target)
{
    const uint32_t count = targetCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (targetRecords[i].handle == 0 && strncmp(targetRecords[i].name, target, kMaxTargetName) == 0)
            return targetRecords[i].made.load(std::memory_order_acquire) ? &targetRecords[i].block : nullptr;
    }
    fileTarget(target, 0);
    return nullptr;
}

const QeUIMaterialBlock* QeUIRendererDrawData::textureObjectMaterialsOf(const QeUIDrawInfo&, uint64_t handle)
{
    // Zero is the mark of a named record and cannot serve as a key here.
    if (handle == 0)
        return nullptr;
    const uint32_t count = targetCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (targetRecords[i].handle == handle)
            return targetRecords[i].made.load(std::memory_order_acquire) ? &targetRecords[i].block : nullptr;
    }
    fileTarget("", handle);
    return nullptr;
}

void QeUIRendererDrawData::fileTarget(const char* name, uint64_t handle)
{
    const uint32_t count = targetCount.load(std::memory_order_relaxed);
    if (count == kMaxTargets) {
        if (!fullTraced)
            qeTraceChannel("UI",
                           "UI draw data: more than %u render targets and texture objects drawn as pictures; "
                           "%s 0x%" PRIx64 " is not\n",
                           kMaxTargets, name, handle);
        fullTraced = true;
        return;
    }
    // The record's position doubles as its slot in the materials, because prepare passes the same
    // index to bindTarget; records must therefore not be reordered.
    TargetRecord& record = targetRecords[count];
    qeFixedStringCopy(record.name, sizeof record.name, name);
    record.handle = handle;
    record.material = QeUIRendererMaterial{};
    record.block = QeUIMaterialBlock{0, plugin.getPassMask(), &record.material};
    // Together with made being false, this is the state bindTarget treats as nothing bound, so no
    // binding happens until an object is found.
    record.boundTo = nullptr;
    record.made.store(false, std::memory_order_relaxed);
    targetCount.store(count + 1, std::memory_order_release);
}

// Looks the object up again on each prepare instead of trusting the pointer kept from last time,
// so a target that was replaced by another object, or has gone, is bound anew. Either source may
// be null, which counts as not found.
void QeUIRendererDrawData::bindTarget(TargetRecord& record, uint32_t index, const QeRnSceneManager* targets,
                                      const QeRnTextureObjects* objects)
{
    const QeGfxObject* object = nullptr;
    if (record.handle != 0) {
        object = objects != nullptr ? objects->find(record.handle) : nullptr;
    } else {
        const QeRnRenderTarget* target = targets != nullptr ? targets->findRenderTarget(record.name) : nullptr;
        object = target != nullptr ? target->object : nullptr;
        if (object != nullptr && !object->getTypeInfo()->isA(&QeGfxRenderTarget2D::typeInfo))
            object = nullptr; // a 3D or cube target is no picture
    }
    // Nothing changed: the same object is still bound, or there was none and there still is none.
    // This spares a rebind on every prepare.
    if (object == record.boundTo && record.made.load(std::memory_order_relaxed) == (object != nullptr))
        return;
    // Items filed with the block keep drawing it: without a target it draws the panel, never a
    // target that is gone.
    if (materials.bindTarget(index, object) != QE_OK)
        return;
    record.material = materials.getTarget(index);
    record.block.passMask = passMask;
    record.boundTo = object;
    // Stored last, so a lookup that sees true finds the new material in place. When the object has
    // gone this turns false and the lookups return null again.
    record.made.store(object != nullptr, std::memory_order_release);
}

// Loads one filed picture and makes its texture. Any failure sets the failed flag, which keeps
// prepare from reading the same file again each time; release clears it.
void QeUIRendererDrawData::makePicture(QeGfxDX11& device, PictureRecord& picture)
{
    // The id was filed without a matching file, so there is nothing to load.
    if (picture.path[0] == 0) {
        picture.failed = true;
        return;
    }
    char path[kMaxFolder + QeUIPictureFile::kMaxPath + 2];
    snprintf(path, sizeof path, "%s/%s", folder, picture.path);
    QePoolMemoryStream stream(&scratch);
    QeTgaImage image{};
    if (stream.loadFile(path, 0) != QE_OK || qeReadTgaImage(stream, scratch, &image) != QE_OK) {
        qeTraceChannel("UI", "UI draw data: the picture %s cannot be read; it is not drawn\n", path);
        picture.failed = true;
        return;
    }
    uint32_t index = 0;
    const QEerrno err = materials.addPicture(device, image.texels, image.width, image.height, &index);
    // The texels came from the scratch pool and are no longer needed once addPicture returns, so
    // they go back before the error check and both outcomes free them.
    scratch.deallocate(image.texels);
    if (err != QE_OK) {
        qeTraceChannel("UI", "UI draw data: the picture %s was not made (%d)\n", path, int(err));
        picture.failed = true;
        return;
    }
    picture.material = materials.getPicture(index);
    // Takes the mask refreshPassMask compares against. With any other value, a later refresh that
    // sees no change would leave this block out of step.
    picture.block.passMask = passMask;
    picture.made.store(true, std::memory_order_release);
    ++picturesMade;
}

// Reads a whole file into a block from the scratch pool, which the caller must free. An empty file
// counts as a failure. When it returns false there is nothing to free: the caller's pointer is
// untouched or null.
bool QeUIRendererDrawData::readFile(const char* relative, uint8_t** bytes, uint32_t* size)
{
    char path[kMaxFolder + 64];
    snprintf(path, sizeof path, "%s/%s", folder, relative);
    QePoolMemoryStream stream(&scratch);
    if (stream.loadFile(path, 0) != QE_OK || stream.size() == 0)
        return false;
    *size = stream.size();
    *bytes = static_cast<uint8_t*>(scratch.allocate(*size, 16));
    if (*bytes == nullptr)
        return false;
    // The stream ends with this method, so the bytes are copied into a block that outlives it.
    memcpy(*bytes, stream.getData(), *size);
    return true;
}

// Makes the element and glyph materials together or not at all. The four shader files are in the
// order the calls below use them: vertex and pixel code for elements, then the same pair for
// glyphs.
bool QeUIRendererDrawData::createMaterials(QeGfxDX11& device)
{
    static const char* const kShaders[4] = {"shaders/ui_element.vs.qsh", "shaders/ui_element.ps.qsh",
                                            "shaders/ui_glyph.vs.qsh", "shaders/ui_glyph.ps.qsh"};
    uint8_t* code[4] = {};
    uint32_t sizes[4] = {};
    bool ok = true;
    for (uint32_t i = 0; i < 4 && ok; ++i) {
        ok = readFile(kShaders[i], &code[i], &sizes[i]);
        if (!ok)
            qeTraceChannel("UI", "UI draw data: cannot read %s/%s; the UI draws nothing\n", folder, kShaders[i]);
    }
    const uint32_t stage = plugin.getDefaultStage();
    QEerrno err = QE_OK;
    // The glyph material is tried only when the element material succeeded, so err holds the first
    // failure.
    if (ok && (err = materials.createElement(device, code[0], sizes[0], code[1], sizes[1], stage)) == QE_OK)
        err = materials.createGlyph(device, code[2], sizes[2], code[3], sizes[3], stage);
    if (ok && err != QE_OK) {
        qeTraceChannel("UI", "UI draw data: the UI materials were not made (%d); the UI draws nothing\n", int(err));
        // Also removes the element material when only the glyph one failed, leaving nothing half
        // made.
        materials.destroy(device);
        ok = false;
    }
    // Runs on success and failure alike; files that were not reached still have the null they
    // started with.
    for (uint8_t* block : code) {
        if (block != nullptr)
            scratch.deallocate(block);
    }
    return ok;
}

// Loads a font page and keeps only its alpha channel as the glyph texture. The file name comes
// from the record: font "title" with page 2 reads fonts/title_page_2.tga under the data folder.
void QeUIRendererDrawData::makePage(QeGfxDX11& device, PageRecord& page)
{
    char relative[64];
    snprintf(relative, sizeof relative, "fonts/%s_page_%u.tga", page.font, unsigned(page.page));
    char path[kMaxFolder + 64];
    snprintf(path, sizeof path, "%s/%s", folder, relative);
    QePoolMemoryStream stream(&scratch);
    QeTgaImage image{};
    if (stream.loadFile(path, 0) != QE_OK || qeReadTgaImage(stream, scratch, &image) != QE_OK) {
        qeTraceChannel("UI", "UI draw data: no glyph page %s; its glyphs draw nothing\n", path);
        page.failed = true;
        return;
    }
    // The distance field is the page's alpha.
    const uint32_t texels = image.width * image.height;
    uint8_t* distances = static_cast<uint8_t*>(scratch.allocate(texels, 16));
    uint32_t index = 0;
    // Starts as out of memory, so a failed allocation takes the same error path as a texture that
    // could not be made.
    QEerrno err = QE_ENOMEM;
    if (distances != nullptr) {
        // Texels are four bytes with alpha last, so texel 10 is read from byte 43. The index is
        // widened first to keep the product out of 32-bit arithmetic.
        for (uint32_t i = 0; i < texels; ++i)
            distances[i] = image.texels[size_t(i) * 4 + 3];
        err = materials.addGlyphPage(device, distances, image.width, image.height, &index);
        scratch.deallocate(distances);
    }
    scratch.deallocate(image.texels);
    if (err != QE_OK) {
        qeTraceChannel("UI", "UI draw data: the glyph page %s was not made (%d)\n", path, int(err));
        page.failed = true;
        return;
    }
    QeUIRendererMaterial material = materials.getGlyphPage(index);
    // Written into the record itself, because the glyph blocks filed for this page already point
    // at this material.
    page.material = material;
    // A plain flag is enough here, unlike for pictures and targets, because the lookup methods do
    // not read it once the page is filed.
    page.made = true;
    ++pagesMade;
}

// Blocks hold a copy of the pass mask, so a change in the plug-in has to be written into every
// filed one. Geometries have two blocks each; pages have none and are reached through their
// glyphs.
void QeUIRendererDrawData::refreshPassMask()
{
    const uint32_t mask = plugin.getPassMask();
    if (mask == passMask)
        return;
    passMask = mask;
    const uint32_t geometriesFiled = geometryCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < geometriesFiled; ++i) {
        geometries[i].block.passMask = mask;
        geometries[i].plainBlock.passMask = mask;
    }
    const uint32_t glyphsFiled = glyphCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < glyphsFiled; ++i)
        glyphs[i].block.passMask = mask;
    const uint32_t picturesFiled = pictureCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < picturesFiled; ++i)
        pictures[i].block.passMask = mask;
    const uint32_t targetsFiled = targetCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < targetsFiled; ++i)
        targetRecords[i].block.passMask = mask;
}

// Brings the device side up to date with what has been filed. Repeated calls only handle records
// still unmade and targets that changed. Each count is loaded once, so a record filed during the
// call may wait for the next one.
void QeUIRendererDrawData::prepare(QeGfxDX11& device, const QeRnSceneManager* targets,
                                   const QeRnTextureObjects* objects)
{
    if (materialsFailed)
        return;
    // The materials come first because pages, pictures and targets are added to them. A failure is
    // remembered and stops every later call until release resets it, so the shader files are not
    // read again each time.
    if (!materialsMade) {
        materialsMade = createMaterials(device);
        materialsFailed = !materialsMade;
        if (materialsFailed)
            return;
        qeTraceChannel("UI", "UI draw data: the element and glyph materials are made\n");
    }
    // Must precede makePicture and bindTarget, which copy the cached mask into their blocks.
    refreshPassMask();
    const uint32_t pagesFiled = pageCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < pagesFiled; ++i) {
        if (!pages[i].made && !pages[i].failed)
            makePage(device, pages[i]);
    }
    const uint32_t picturesFiled = pictureCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < picturesFiled; ++i) {
        if (!pictures[i].made.load(std::memory_order_relaxed) && !pictures[i].failed)
            makePicture(device, pictures[i]);
    }
    const uint32_t targetsFiled = targetCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < targetsFiled; ++i)
        bindTarget(targetRecords[i], i, targets, objects);
    const uint32_t geometriesFiled = geometryCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < geometriesFiled; ++i) {
        GeometryRecord& record = geometries[i];
        if (record.made)
            continue;
        const QeUIBox& box = record.box;
        // The rectangle is flat at the box's min.z, while the bounding sphere covers its full
        // depth. A failed mesh leaves made false and is tried again at the next prepare, unlike a
        // failed picture or page.
        record.made = QeUIRendererMaterials::createRectangle(device, box.min.x, box.min.y, box.max.x, box.max.y,
                                                             box.min.z, record.mesh);
        meshesMade += record.made ? 1u : 0u;
    }
    const uint32_t glyphsFiled = glyphCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < glyphsFiled; ++i) {
        GlyphRecord& record = glyphs[i];
        if (record.made)
            continue;
        // Fills the mesh the registered info already points at, so the font's effect needs no
        // second registration.
        record.made = QeUIRendererMaterials::createGlyphQuad(device, record.width, record.height, record.uv,
                                                             record.mesh);
        meshesMade += record.made ? 1u : 0u;
    }
}

// Gives back what was made on the device but keeps the records and their counts, so infos and
// fonts that refer to them stay valid and the next prepare can rebuild everything.
void QeUIRendererDrawData::release(QeGfxDX11& device)
{
    const uint32_t geometriesFiled = geometryCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < geometriesFiled; ++i) {
        if (geometries[i].made)
            QeUIRendererMaterials::destroyMesh(device, geometries[i].mesh);
        // Emptied even if it was never made, so an info still held elsewhere does not lead to a
        // destroyed mesh.
        geometries[i].mesh = QeUIRendererMesh{};
        geometries[i].made = false;
    }
    const uint32_t glyphsFiled = glyphCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < glyphsFiled; ++i) {
        if (glyphs[i].made)
            QeUIRendererMaterials::destroyMesh(device, glyphs[i].mesh);
        glyphs[i].mesh = QeUIRendererMesh{};
        glyphs[i].made = false;
    }
    const uint32_t pagesFiled = pageCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < pagesFiled; ++i) {
        pages[i].material = QeUIRendererMaterial{};
        pages[i].made = false;
        // Clearing the flag gives a page that could not be loaded another try after the release.
        pages[i].failed = false;
    }
    const uint32_t picturesFiled = pictureCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < picturesFiled; ++i) {
        // Cleared before the material is emptied, so a lookup from here on gets null instead of a
        // block without a texture.
        pictures[i].made.store(false, std::memory_order_release);
        pictures[i].material = QeUIRendererMaterial{};
        pictures[i].failed = false;
    }
    picturesMade = 0;
    const uint32_t targetsFiled = targetCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < targetsFiled; ++i) {
        targetRecords[i].made.store(false, std::memory_order_release);
        targetRecords[i].material = QeUIRendererMaterial{};
        // Forgetting the object makes the next prepare bind it again even if its pointer is the
        // same; the binding itself goes with the materials below.
        targetRecords[i].boundTo = nullptr;
    }
    // Comes after the loops, when no record holds a copy of a material any more.
    materials.destroy(device);
    // With both flags down the next prepare starts over with createMaterials, even after an
    // earlier failure.
    materialsMade = false;
    materialsFailed = false;
    meshesMade = 0;
    pagesMade = 0;
}

} // namespace qevo
