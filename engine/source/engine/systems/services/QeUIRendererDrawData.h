// The UI's drawing data in a game frame: the element and glyph materials made from the built UI
// shaders, a rectangle per element geometry the walk meets, and per font a render font whose
// characters each get a quad cut from their glyph page. The walk's thread asks for the records
// (QeUIDrawSource) and files each one before the render thread sees it; the render thread makes
// the device objects behind them at the start of its frames (prepare), so a record draws from the
// first frame after its objects exist and draws nothing before (the render records leave out a
// material without state or a mesh without vertices). One thread on each side; the records are
// never moved or freed while the UI runs, so the walk's pointers into them stay good.
#pragma once
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "engine/systems/services/QeUIPictureFiles.h"
#include "engine/systems/services/QeUIRendererMaterials.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeGfxObject;
class QeRnSceneManager;
class QeRnTextureObjects;

class QeUIRendererDrawData final : public QeUIDrawSource {
public:
    static constexpr uint32_t kMaxGeometries = 512;
    static constexpr uint32_t kMaxGlyphs = 1024;
    static constexpr uint32_t kMaxPages = QeUIRendererMaterials::kMaxGlyphPages;
    static constexpr uint32_t kMaxFolder = 200;
    static constexpr uint32_t kMaxPictures = QeUIRendererMaterials::kMaxPictures;
    static constexpr uint32_t kMaxTargets = QeUIRendererMaterials::kMaxTargets;
    static constexpr uint32_t kMaxTargetName = 63;

    // `plugin` gives the pass mask and stage; `dataFolder` holds "shaders/ui_*.qsh",
    // "fonts/<font>_page_<N>.tga" and the pictures (QeUIPictureFiles.h); `scratch` lends the file and page buffers while prepare runs.
    QeUIRendererDrawData(QeUIRenderPlugin& plugin, const char* dataFolder, QeIAllocPool& scratch);
    ~QeUIRendererDrawData() override; // objects release() did not take are left to the device

    // Walk thread.
    const QeUIDrawInfo* drawInfoOf(const QeUIGeometry& geometry) override;
    void prepareText(QeUIRenderPlugin& plugin, const QeUITextBatchNode& node) override;
    // The element material over the picture file of the override's texture asset, once the
    // render thread made it; the first ask lists the pictures, each picture asked for is filed.
    const QeUIMaterialBlock* pictureMaterialsOf(const QeUIDrawInfo& info, const QeUIOverride& source) override;
    // The element material over the render target of that name, once the render thread found
    // it; each name asked for is filed (kMaxTargets of them, with the texture objects).
    const QeUIMaterialBlock* targetMaterialsOf(const QeUIDrawInfo& info, const char* target) override;
    // The element material over the texture the renderer lends under `handle`, while it lends
    // one; each handle asked for is filed beside the render targets.
    const QeUIMaterialBlock* textureObjectMaterialsOf(const QeUIDrawInfo& info, uint64_t handle) override;

    // Render thread, before the frame's UI jobs: the materials on the first call (a shader that
    // cannot be read or made is traced once and nothing is drawn), then the meshes, pages and
    // pictures filed since the last call; each filed render target is looked up in `targets`
    // and each texture object in `objects` again (null: none), so its material follows the
    // texture when the renderer makes it anew and draws the panel once it is gone.
    void prepare(QeGfxDX11& device, const QeRnSceneManager* targets = nullptr,
                 const QeRnTextureObjects* objects = nullptr);
    // Render thread: every device object goes; the records stay and are made again by the next
    // prepare.
    void release(QeGfxDX11& device);

    bool hasMaterials() const { return materialsMade; }
    uint32_t getGeometryCount() const { return geometryCount.load(std::memory_order_acquire); }
    uint32_t getGlyphCount() const { return glyphCount.load(std::memory_order_acquire); }
    uint32_t getPageCount() const { return pageCount.load(std::memory_order_acquire); }
    uint32_t getMeshesMade() const { return meshesMade; }
    uint32_t getPagesMade() const { return pagesMade; }
    uint32_t getPicturesMade() const { return picturesMade; }
    uint32_t getTargetCount() const { return targetCount.load(std::memory_order_acquire); }

private:
    struct GeometryRecord {
        uint64_t assetId;
        QeUIBox box;
        QeUIDrawInfo info;
        QeUIMaterialBlock block;
        QeUIMaterialBlock plainBlock;
        QeUIRendererMesh mesh;
        bool made;
    };
    struct GlyphRecord {
        QeUIDrawInfo info;
        QeUIMaterialBlock block;
        QeUIRendererMesh mesh;
        float width, height, uv[4];
        bool made;
    };
    struct PageRecord {
        char font[32];
        uint32_t page;
        QeUIRendererMaterial material; // a copy of the device page's; no state until it is made
        bool made;
        bool failed;
    };

    struct PictureRecord {
        uint64_t assetId;
        char path[QeUIPictureFile::kMaxPath]; // empty: no such picture file
        QeUIMaterialBlock block;
        QeUIRendererMaterial material; // a copy of the device picture's; no state until it is made
        std::atomic<bool> made;        // set by the render thread once the material is whole
        bool failed;
    };

    // A render target by name, or a texture object by handle (then the name is empty).
    struct TargetRecord {
        char name[kMaxTargetName + 1];
        uint64_t handle;
        QeUIMaterialBlock block;
        QeUIRendererMaterial material; // a copy of the device slot's
        const QeGfxObject* boundTo;    // the texture it draws; null: none found
        std::atomic<bool> made;        // set by the render thread while it draws a target
    };

    bool createMaterials(QeGfxDX11& device);
    // Files a record of `name` or `handle` when there is room (traced once when there is not).
    void fileTarget(const char* name, uint64_t handle);
    void bindTarget(TargetRecord& record, uint32_t index, const QeRnSceneManager* targets,
                    const QeRnTextureObjects* objects);
    void makePicture(QeGfxDX11& device, PictureRecord& picture);
    bool readFile(const char* relative, uint8_t** bytes, uint32_t* size);
    void makePage(QeGfxDX11& device, PageRecord& page);
    // The slot of a font's page, filed when new; -1 when the table is full.
    int32_t pageSlot(const char* font, uint32_t page);
    void refreshPassMask();

    QeUIRenderPlugin& plugin;
    QeIAllocPool& scratch;
    char folder[kMaxFolder] = {};
    QeUIRendererMaterials materials;
    bool materialsMade = false;
    bool materialsFailed = false;
    uint32_t passMask = 0;

    GeometryRecord geometries[kMaxGeometries];
    GlyphRecord glyphs[kMaxGlyphs];
    PageRecord pages[kMaxPages];
    PictureRecord pictures[kMaxPictures];
    TargetRecord targetRecords[kMaxTargets];
    // The walk thread's: the picture files, listed at the first ask.
    QeUIPictureFile pictureFiles[kMaxPictures];
    uint32_t pictureFileCount = 0;
    bool picturesListed = false;
    // Filed by the walk's thread (release), read by the render thread (acquire).
    std::atomic<uint32_t> geometryCount{0};
    std::atomic<uint32_t> glyphCount{0};
    std::atomic<uint32_t> pageCount{0};
    std::atomic<uint32_t> pictureCount{0};
    std::atomic<uint32_t> targetCount{0};
    // The render thread's.
    uint32_t meshesMade = 0;
    uint32_t pagesMade = 0;
    uint32_t picturesMade = 0;
    bool fullTraced = false;
};

} // namespace qevo
