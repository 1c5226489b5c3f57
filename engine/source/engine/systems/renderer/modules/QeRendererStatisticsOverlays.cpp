/*
 * Creates the renderer's statistics overlays and draws the ones that are switched on. initialise()
 * builds them from one pool and one description, drawFrame() then runs once the overlays exist,
 * and release() gives everything back to that pool. In a frame the pad actions are read first,
 * then the debug options choose the panels, and the VRAM page is drawn last. Each panel gathers
 * its figures from the renderer, device or resources just before it is drawn.
 */
#include "engine/systems/renderer/modules/QeRendererStatisticsOverlays.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputSystem.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "renderer/scene/overlays/QeRnHeapMapOverlay.h"
#include "renderer/scene/overlays/QeRnParticleStatsOverlay.h"
#include "renderer/scene/overlays/QeRnPvsInfoOverlay.h"
#include "renderer/scene/overlays/QeRnScbMemoryOverlay.h"
#include "renderer/scene/overlays/QeRnStatistics.h"
#include "renderer/scene/overlays/QeRnVramOverlay.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/resources/QeRnPVS.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstring>

namespace qevo {

const char QeRendererStatisticsOverlays::kBudgetsPath[] = "vram_budgets.xml";

namespace {
constexpr uint32_t kHeapMapBar = 3;
constexpr uint32_t kHeapMapGap = 1;
constexpr uint32_t kHeapMapHeight = 32;
constexpr uint32_t kHeapMapWidthGoal = 1024;
constexpr uint32_t kHeapMapTopMargin = 48;
constexpr uint32_t kMaxScbBlocks = 32;
constexpr uint32_t kPoolTextCount = 3;
// The columns start 400 pixels apart, the same as kPoolPanelWidth, so the panels adjoin without
// overlapping.
const uint32_t kPoolTextX[kPoolTextCount] = {50, 450, 850};
constexpr uint32_t kPoolPanelWidth = 400;
constexpr uint32_t kPoolTextY = 650;
constexpr float kPoolPanelBottom = 0.1f;
constexpr float kPoolPanelTop = 0.93f;
constexpr float kPoolPanelAlpha = float(0xf0) / 255.0f;
const char kActionL1[] = "VRAM Debugger: L1";
const char kActionR1[] = "VRAM Debugger: R1";
const char kActionSelect[] = "VRAM Debugger: Select";
const char kActionR3[] = "VRAM Debugger: R3";

// Without an option set each option counts as off.
bool option(QeRnDebugParameters* options, const char* name)
{
    return options != nullptr && options->getBool(name);
}
} // namespace

// Lets the VRAM overlay ask for asset names without knowing the asset system. Without one, each
// name is null.
class QeRendererStatisticsOverlays::AssetNames final : public QeRnAssetNames {
public:
    explicit AssetNames(QeDSTAssetSystem* assets) : assets(assets) {}
    const char* assetName(uint64_t assetId) override { return assets != nullptr ? assets->assetName(assetId) : nullptr; }

private:
    QeDSTAssetSystem* assets;
};

// Builds the overlays and gives them their sources. Pool, device and renderer are required;
// resources, storage and the PVS path may be missing. After a failure the parts already made stay
// in place until release() is called.
QEerrno QeRendererStatisticsOverlays::initialise(const QeRendererStatisticsOverlaysDesc& given)
{
    // Stored before the checks, so release() knows the pool even when a later step fails.
    desc = given;
    QeIAllocPool* pool = desc.pool;
    if (pool == nullptr || desc.device == nullptr || desc.renderer == nullptr)
        return qeSetErrno(QE_EINVAL);
    names = qeNewFromPool<AssetNames>(pool, desc.assets);
    heapMap = qeNewFromPool<QeRnHeapMapOverlay>(pool);
    scb = qeNewFromPool<QeRnScbMemoryOverlay>(pool);
    particles = qeNewFromPool<QeRnParticleStatsOverlay>(pool);
    pvs = qeNewFromPool<QeRnPvsInfoOverlay>(pool);
    vram = qeNewFromPool<QeRnVramOverlay>(pool, *pool);
    // One block for all three tables; drawPoolTables() cuts it into pieces of
    // QE_RN_POOL_TEXT_SIZE.
    poolTexts = static_cast<char*>(pool->allocate(kPoolTextCount * QE_RN_POOL_TEXT_SIZE, 4));
    // Checked once after all the allocations. The VRAM overlay can exist and still have failed
    // inside, so its own error is asked for too.
    if (names == nullptr || heapMap == nullptr || scb == nullptr || particles == nullptr || pvs == nullptr ||
        vram == nullptr || poolTexts == nullptr || vram->getCreateError() != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    QeGfxSubAllocatorPair* heap = desc.resources != nullptr ? desc.resources->getLoadHeap() : nullptr;
    QEerrno err = heapMap->initialise(*pool, heap);
    if (err == QE_OK)
        err = scb->initialise(*pool, desc.scbPool, QeRnScbMemoryOverlay::kVertexRoom);
    if (err == QE_OK)
        err = particles->initialise(*pool);
    if (err != QE_OK)
        return err;
    scb->setPosition(-0.9f, 0.7f);
    scb->setSize(0.8f, 0.1f);
    particles->setManager(desc.renderer->getParticleManager());

    vram->setVramBudget(desc.device, kVramMegabytes);
    vram->setAssetNames(names);
    // The fallback, replaced below when the PVS points path can be formed and contains a slash.
    vram->setReportFolder(".");
    char path[600];
    if (qeRendererPvsPointsPath(desc.config, path, sizeof(path)) == QE_OK) {
        // The report goes beside the PVS points file, in the renderer's configurable folder.
        char* slash = strrchr(path, '/');
        // Cutting at the last slash leaves the folder: "data/pvs/points.bin" becomes "data/pvs".
        if (slash != nullptr) {
            *slash = '\0';
            vram->setReportFolder(path);
        }
    }
    if (desc.storage != nullptr) {
        // Budgets are optional: a failed read is traced and initialise() still succeeds.
        const QEerrno read = vram->readBudgets(*desc.storage, kBudgetsPath);
        if (read != QE_OK)
            qeTrace("RendererModule: \"%s\" gave %d; the VRAM overlay shows the budgets read\n", kBudgetsPath, int(read));
    }
    return QE_OK;
}

// Gives back whatever initialise() managed to create. The names go after the VRAM overlay, which
// was given a pointer to them. With desc.pool cleared at the end, a second call returns at once.
void QeRendererStatisticsOverlays::release()
{
    QeIAllocPool* pool = desc.pool;
    if (pool == nullptr)
        return;
    // Plain characters with nothing to destroy, so the block goes straight back to the pool.
    if (poolTexts != nullptr)
        pool->deallocate(poolTexts);
    poolTexts = nullptr;
    qeDeleteFromPoolAndNull(pool, vram);
    qeDeleteFromPoolAndNull(pool, pvs);
    qeDeleteFromPoolAndNull(pool, particles);
    qeDeleteFromPoolAndNull(pool, scb);
    qeDeleteFromPoolAndNull(pool, heapMap);
    qeDeleteFromPoolAndNull(pool, names);
    desc.pool = nullptr;
}

void QeRendererStatisticsOverlays::applyVramActions(QeInputSystem& input, QeRnVramOverlay& vram)
{
    // Static, so the four action ids are made on the first call and reused afterwards.
    static const QeInputActionIdWrapper l1(kActionL1);
    static const QeInputActionIdWrapper r1(kActionR1);
    static const QeInputActionIdWrapper select(kActionSelect);
    static const QeInputActionIdWrapper r3(kActionR3);
    // The toggle fires when R3 is let go while Select is still held. Paging below does not depend
    // on whether the overlay is shown.
    if (input.isActionReleased(0, r3) && input.isActionDown(0, select))
        vram.toggleShown();
    if (input.isActionReleased(0, l1))
        vram.previousPage();
    if (input.isActionReleased(0, r1))
        vram.nextPage();
}

void QeRendererStatisticsOverlays::readVramActions(QeInputSystem& input)
{
    applyVramActions(input, *vram);
}

// Lays the heap map out again only when the back buffer's size differs from the last one used.
void QeRendererStatisticsOverlays::layoutHeapMap(uint32_t width, uint32_t height)
{
    if (width == laidOutWidth && height == laidOutHeight)
        return;
    laidOutWidth = width;
    laidOutHeight = height;
    heapMap->setLayout(kHeapMapBar, kHeapMapGap, kHeapMapHeight, width, height);
    // Centres the map on wide screens: a width of 1920 gives (1920 - 1024) / 2 = 448. The
    // comparison comes first because the unsigned subtraction would wrap on a narrower screen,
    // which gets 0 instead.
    const float x = width > kHeapMapWidthGoal ? float(width - kHeapMapWidthGoal) / 2.0f : 0.0f;
    heapMap->setPosition(x, float(height) - float(kHeapMapTopMargin));
}

void QeRendererStatisticsOverlays::drawHeapMap()
{
    const QeGfxBackBuffer* back = desc.device->getBackBuffer();
    if (back == nullptr)
        return;
    layoutHeapMap(back->getWidth(), back->getHeight());
    heapMap->update();
    heapMap->draw();
}

void QeRendererStatisticsOverlays::drawScbPanel()
{
    QeRenderer& renderer = *desc.renderer;
    QeRnScbMemoryBlock blocks[kMaxScbBlocks];
    // Scenes beyond the 32 that fit in the local array are left out of the panel.
    const uint32_t count =
        renderer.getSceneStatisticsCount() < kMaxScbBlocks ? renderer.getSceneStatisticsCount() : kMaxScbBlocks;
    for (uint32_t i = 0; i < count; ++i) {
        const QeRendererSceneStatistics& scene = renderer.getSceneStatistics()[i];
        blocks[i] = {scene.name, scene.capacity, scene.used};
    }
    scb->setDrawcallBytes(renderer.getDrawCallBytesAllocated());
    scb->setUsedBytes(renderer.getDrawCallBytesUsed());
    scb->setBlocks(blocks, count);
    scb->draw();
    // The blocks live on this function's stack, so the overlay must let go of them before it
    // returns.
    scb->setBlocks(nullptr, 0);
}

// Shows the current PVS set and the cell holding the camera "camera0". The cell is looked up only
// when both the set and the camera are found.
void QeRendererStatisticsOverlays::drawPvsCells()
{
    const uint64_t id = desc.renderer->getCurrentPVSId();
    QeRnResource* resource = id != 0 && desc.resources != nullptr ? desc.resources->findResource(id) : nullptr;
    // The type is tested before the cast; a resource of another type is treated as no set at all.
    const QeRnPVSResource* set = resource != nullptr && resource->getTypeInfo()->isA(&QeRnPVSResource::typeInfo)
                                     ? static_cast<const QeRnPVSResource*>(resource)
                                     : nullptr;
    const QeRnSceneManager* scenes = desc.renderer->getSceneManager();
    const QeRnSceneCamera* camera = scenes != nullptr ? scenes->findCamera("camera0") : nullptr;
    const QeRnPVSCell* cell = nullptr;
    if (set != nullptr && camera != nullptr) {
        // Row 3 of the camera-to-world matrix holds the camera's position.
        const QeVector4& eye = camera->cameraToWorld.row[3];
        const float position[3] = {eye.x, eye.y, eye.z};
        cell = set->findCellAt(position);
    }
    // Null is passed on as well, so that a set or cell from an earlier frame does not stay in the
    // overlay.
    pvs->setPvs(set);
    pvs->setCurrentCell(cell);
    pvs->draw();
}

// Fills three text tables and draws each over its own dark panel. The first comes from the device,
// the other two from the statistics object, whose report() is given both of them.
void QeRendererStatisticsOverlays::drawPoolTables()
{
    const QeGfxBackBuffer* back = desc.device->getBackBuffer();
    if (back == nullptr || desc.blitter == nullptr || desc.textScreen == nullptr)
        return;
    const float width = float(back->getWidth());
    char* texts[kPoolTextCount];
    for (uint32_t t = 0; t < kPoolTextCount; ++t) {
        texts[t] = poolTexts + t * QE_RN_POOL_TEXT_SIZE;
        // Each frame starts the tables afresh with the header line.
        qeStringFormat(texts[t], QE_RN_POOL_TEXT_SIZE, "%s", kQeRnPoolTableHeader);
    }
    desc.device->reportPoolUsage(texts[0], QE_RN_POOL_TEXT_SIZE);
    const QeRnNewModelPlugin* newModels = desc.renderer->getNewModelPlugin();
    const QeRnStatistics statistics(desc.resources, desc.renderer->getProxyManager(),
                                    newModels != nullptr ? newModels->getObjectPool() : nullptr);
    statistics.reportPools(texts[1], QE_RN_POOL_TEXT_SIZE);
    statistics.report(texts[1], texts[2], QE_RN_POOL_TEXT_SIZE);
    const QeDebugTextStyle style = {1.0f, 0xffffffffu, 0};
    for (uint32_t t = 0; t < kPoolTextCount; ++t) {
        if (texts[t][0] == '\0')
            continue;
        QeBlitQuad panel;
        panel.reset();
        // The panel is given in fractions of the screen and the text in pixels, both from the same
        // x. At a width of 1920 the second panel starts at 450 / 1920, about 0.23.
        const float left = float(kPoolTextX[t]) / width;
        panel.setRectangle(left, kPoolPanelBottom, float(kPoolPanelWidth) / width, kPoolPanelTop - kPoolPanelBottom);
        for (float* colour : panel.colours) {
            colour[0] = colour[1] = colour[2] = 0.0f;
            colour[3] = kPoolPanelAlpha;
        }
        desc.blitter->addQuads(&panel, 1);
        desc.textScreen->printAtPixelsWithState(texts[t], kPoolTextX[t], kPoolTextY, style);
    }
}

void QeRendererStatisticsOverlays::writeReportOnce()
{
    if (vram == nullptr || !desc.writeReport || reportWritten)
        return;
    // Set before the attempt, so a failed write is traced once and not tried again on later
    // frames.
    reportWritten = true;
    const QEerrno err = vram->writeReport(*desc.device, desc.reportName);
    if (err != QE_OK)
        qeTrace("RendererModule: the VRAM report could not be written (%d)\n", int(err));
}

// Draws one frame of overlays. Null options leave the option panels off, and a null input skips
// the pad actions.
void QeRendererStatisticsOverlays::drawFrame(QeRnDebugParameters* options, QeInputSystem* input, bool debugInfo)
{
    if (vram == nullptr)
        return;
    if (input != nullptr)
        readVramActions(*input);
    const bool vramOption = option(options, "toggleVram");
    if (vramOption)
        drawHeapMap();
    if (option(options, "toggleSCBram"))
        drawScbPanel();
    if (option(options, "togglePVSInfo"))
        drawPvsCells();
    if (option(options, "toggleObjects"))
        drawPoolTables();
    // The caller's debugInfo brings up the particle panel without the option.
    if (option(options, "togglePFX") || debugInfo) {
        if (desc.renderer->getSceneManager() != nullptr)
            particles->findCamera(*desc.renderer->getSceneManager());
        particles->sample();
        particles->drawPanel();
    }
    // Outside the branch above, so the geometry depends on the overlay having a camera and not on
    // the panel being drawn.
    if (particles->hasCamera())
        particles->drawGeometry();
    // The console's option shows the VRAM page with the heap map; the pad's combination toggles it.
    const bool shownBefore = vram->isShown();
    if (vramOption)
        vram->setShown(true);
    vram->draw(*desc.device);
    // Forced on for this one draw only. Putting the earlier state back means that switching the
    // option off returns to what the pad had chosen.
    vram->setShown(shownBefore);
}

} // namespace qevo
