/*
 * Samples the particle manager's statistics into ring buffers and shows them as a text panel, with
 * optional axes and markers at the effects in view. sample() stores one value per history and
 * copies the current counts and limits; drawPanel() formats averages, maxima and latest values
 * from that stored data. drawGeometry() tests effects against a camera that findCamera() must have
 * found before, and drawEffects() leaves behind a flag that the panel reads for its warning. The
 * panel and the geometry both need a manager and an active overlay context.
 */
#include "renderer/scene/overlays/QeRnParticleStatsOverlay.h"

#include "base/core/maths/QeVector.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

namespace qevo {

namespace {
constexpr uint32_t kPanelBackground = 0xcc000000u; // (0, 0, 0, 0.8)
constexpr float kPanelSize = 1.2f;
constexpr float kEffectAxis = 0.5f;
constexpr float kEffectMarkerScale = 0.5f;
constexpr uint32_t kEffectAxisColours[3] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
// The second axis is twice as long as the others, so an emitter's axes differ in shape as well as
// colour from the three equal axes of an effect.
constexpr float kEmitterAxes[3] = {0.3f, 0.6f, 0.3f};
constexpr uint32_t kEmitterAxisColours[3] = {0xffffff00u, 0xffff00ffu, 0xff00ffffu};
const char kLimitWarning[] = "Warning: Hit debug render limit, some effect may not appear.";

bool insideView(const QeMatrix4& viewProjection, const QeVector4& position)
{
    // Tests a single point in clip space before the divide by w: a point is kept when x and y lie
    // in -w..w and z in 0..w. With w = 2, x = 1.5 passes and x = 3 fails. Requiring w > 0 rejects
    // points behind a perspective camera.
    const QeVector4 clip = qeMatrixTransformPoint(viewProjection, position.toPoint());
    return clip.w > 0.0f && clip.x >= -clip.w && clip.x <= clip.w && clip.y >= -clip.w && clip.y <= clip.w &&
           clip.z >= 0.0f && clip.z <= clip.w;
}

void drawAxes(QeDebugDrawContext& context, const QeMatrix4& frame, const float* lengths, const uint32_t* colours)
{
    // Rows 0 to 2 of the frame are its axis directions and row 3 its origin. The directions are
    // not normalised, so a scaled frame draws longer or shorter lines: an axis row of length 2
    // with 0.5 asked for gives a line of length 1.
    const QeVector4 origin = frame.row[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const QeVector4 direction = frame.row[axis];
        const QeVector4 points[2] = {origin, qeVec4Add(origin, qeVec4Scale(direction, lengths[axis]))};
        context.setColour(colours[axis]);
        context.drawLines(points, 2);
    }
}
} // namespace

QEerrno QeRnParticleStatsOverlay::initialise(QeIAllocPool& allocator)
{
    // The quad list refuses a second initialise, so releasing it first lets this be called again.
    // Six vertices hold the one background quad of the panel.
    quads.release();
    return quads.initialise(allocator, 6);
}

bool QeRnParticleStatsOverlay::findCamera(const QeRnSceneManager& scenes)
{
    // The lookup runs only while no camera is held; once one is found, later calls keep it
    // whatever scene manager they are given.
    if (cullCamera == nullptr)
        cullCamera = scenes.findCamera("camera0");
    return cullCamera != nullptr;
}

void QeRnParticleStatsOverlay::sample()
{
    if (manager == nullptr)
        return;
    const QeRnParticleStatistics& stats = manager->getStatistics();
    // The order is fixed by formatCounts, which prints these eight by index: active then created
    // for effects, simple and advanced emitters, then the two overridden counts.
    const uint32_t current[8] = {stats.effectsUpdated,   stats.effects,          stats.simpleUpdated,
                                 stats.simpleEmitters,   stats.advancedUpdated,  stats.advancedEmitters,
                                 stats.simpleOverridden, stats.advancedOverridden};
    for (uint32_t i = 0; i < 8; ++i)
        counts[i] = current[i];
    const uint32_t* jobs = stats.jobBytes;
    // Entry h goes to histories[h], so this list must follow the order of the History enumerators;
    // a new history needs its value at the matching place.
    const uint32_t values[HISTORY_COUNT] = {
        stats.finishingSimpleEmitters, stats.finishingAdvancedEmitters,
        manager->liveParticles[QE_RN_PFX_SIMPLE], manager->liveParticles[QE_RN_PFX_ADVANCED],
        stats.created, stats.killed, stats.visibleEmitters, stats.visibleParticles,
        stats.blockBytesInUse, stats.sharedUsed, stats.vertexUsed, stats.indexUsed,
        jobs[QE_RN_PFX_STAGE_KILL] + jobs[QE_RN_PFX_STAGE_SIM] + jobs[QE_RN_PFX_STAGE_NEW],
        jobs[QE_RN_PFX_STAGE_KILL], jobs[QE_RN_PFX_STAGE_SIM], jobs[QE_RN_PFX_STAGE_NEW],
        jobs[QE_RN_PFX_STAGE_VIS], jobs[QE_RN_PFX_STAGE_FILL]};
    for (uint32_t h = 0; h < HISTORY_COUNT; ++h)
        histories[h].values[writeIndex] = values[h];
    // All histories share one write position, so a given slot holds values of the same sample in
    // each of them. writeIndex wraps to 0 after the last slot, and written stops growing at
    // kSamples.
    writeIndex = writeIndex + 1 < kSamples ? writeIndex + 1 : 0;
    written = written < kSamples ? written + 1 : kSamples;
    bufferLimits[0] = stats.blockPoolBytes;
    bufferLimits[1] = stats.sharedSize;
    bufferLimits[2] = stats.vertexSize;
    bufferLimits[3] = stats.indexSize;
    jobBufferLimit = manager->getSettings().updateWorkspaceSize;
}

uint32_t QeRnParticleStatsOverlay::average(History which) const
{
    // The sum is 64 bits wide because byte counts over the whole ring can exceed 32 bits; the
    // average itself fits again, as it is no larger than the largest sample.
    uint64_t sum = 0;
    for (uint32_t value : histories[which].values)
        sum += value;
    return uint32_t(sum / kSamples);
}

uint32_t QeRnParticleStatsOverlay::largest(History which) const
{
    uint32_t most = 0;
    for (uint32_t value : histories[which].values)
        most = value > most ? value : most;
    return most;
}

uint32_t QeRnParticleStatsOverlay::latest(History which) const
{
    // writeIndex is the next slot to write, so the latest sample is the one before it. Adding
    // kSamples first keeps the unsigned subtraction from wrapping: at writeIndex 0 the result is
    // the last slot, kSamples - 1.
    return written == 0 ? 0 : histories[which].values[(writeIndex + kSamples - 1) % kSamples];
}

void QeRnParticleStatsOverlay::formatCounts(char* text, uint32_t size) const
{
    const auto amc = [this](History h, uint32_t* out) {
        out[0] = average(h);
        out[1] = largest(h);
        out[2] = latest(h);
    };
    uint32_t v[8][3];
    // Row r fills v[r], and the format call below passes v[0] to v[7] in turn, so this order must
    // match the text lines from the dying emitters onwards.
    const History rows[8] = {SIM_DYING, ADV_DYING, SIM_PARTICLES, ADV_PARTICLES, CREATED, KILLED, VISIBLE_EMITTERS,
                             VISIBLE_PARTICLES};
    for (uint32_t r = 0; r < 8; ++r)
        amc(rows[r], v[r]);
    qeStringFormat(text, size,
                   "Effects (active/created):         %4u/%4u\n"
                   "Sim Emitters (active/created):    %4u/%4u\n"
                   "Adv Emitters (active/created):    %4u/%4u\n"
                   "Sim Overridden Emitters:          %4u\n"
                   "Adv Overridden Emitters:          %4u\n"
                   "Sim Dying Emitters(avg/max/curr): %4u/%4u/%4u\n"
                   "Adv Dying Emitters(avg/max/curr): %4u/%4u/%4u\n"
                   "Sim Particles (avg/max/curr):     %4u/%4u/%4u\n"
                   "Adv Particles (avg/max/curr):     %4u/%4u/%4u\n"
                   "Particles Created (avg/max/curr): %4u/%4u/%4u\n"
                   "Particles Killed (avg/max/curr):  %4u/%4u/%4u\n"
                   "Visible Emitters (avg/max/curr):  %4u/%4u/%4u\n"
                   "Visible Particles (avg/max/curr): %4u/%4u/%4u\n",
                   counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], v[0][0],
                   v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2], v[3][0], v[3][1], v[3][2],
                   v[4][0], v[4][1], v[4][2], v[5][0], v[5][1], v[5][2], v[6][0], v[6][1], v[6][2], v[7][0], v[7][1],
                   v[7][2]);
}

void QeRnParticleStatsOverlay::formatBuffers(char* text, uint32_t size) const
{
    // The four update-job lines share one limit, the update workspace size taken by sample(). The
    // visibility and fill lines have no limit, so they take one argument each.
    qeStringFormat(text, size,
                   "Particle Buffer (avg, limit):  %7uB/%7uB\n"
                   "Shared Buffer (avg, limit):    %7uB/%7uB\n"
                   "Vertex Buffer (avg, limit):    %7uB/%7uB\n"
                   "Index Buffer (avg, limit):     %7uB/%7uB\n"
                   "\n"
                   "Update Job Buffers (avg, limit): %7uB/%7uB\n"
                   "Kill Job Buffer (avg, limit):    %7uB/%7uB\n"
                   "Sim  Job Buffer (avg, limit):    %7uB/%7uB\n"
                   "New  Job Buffer (avg, limit):    %7uB/%7uB\n"
                   "Vis  Job Buffer (avg):           %7uB\n"
                   "Fill Job Buffer (avg):           %7uB\n",
                   average(PARTICLE_BUFFER), bufferLimits[0], average(SHARED_BUFFER), bufferLimits[1],
                   average(VERTEX_BUFFER), bufferLimits[2], average(INDEX_BUFFER), bufferLimits[3], average(UPDATE_JOBS),
                   jobBufferLimit, average(KILL_JOBS), jobBufferLimit, average(SIM_JOBS), jobBufferLimit,
                   average(NEW_JOBS), jobBufferLimit, average(VIS_JOBS), average(FILL_JOBS));
}

void QeRnParticleStatsOverlay::drawPanel()
{
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (context == nullptr || manager == nullptr)
        return;
    // The quad and text helpers restore only the state they were entered with, so this copy is
    // what brings back the state from before the panel's own flag change.
    const QeDebugDrawState saved = context->state;
    context->setFlagC(false);
    quads.clear();
    // A quad grows upwards in y from its corner, so starting kPanelSize below kPanelY puts the
    // panel's top edge at kPanelY.
    quads.add(kPanelX, kPanelY - kPanelSize, kPanelSize, kPanelSize, kPanelBackground);
    quads.draw(*context, 2);
    const uint32_t textColour = qePackColourRGBA(1.0f, 1.0f, 1.0f, 0.7f);
    char text[2048];
    formatCounts(text, sizeof(text));
    qeRnOverlayText(*context, 2, kPanelX + 0.01f, kPanelY - 0.05f, textColour, text);
    formatBuffers(text, sizeof(text));
    qeRnOverlayText(*context, 2, kPanelX + 0.01f, kPanelY - 0.7f, textColour, text);
    // renderLimitHit comes from the last drawEffects call, so a panel drawn before this frame's
    // geometry shows the result of the previous one.
    qeStringFormat(text, sizeof(text), "Extra Info:\n%s\n", renderLimitHit ? kLimitWarning : "");
    qeRnOverlayText(*context, 2, kPanelX + 0.01f, kPanelY - 1.3f, textColour, text);
    context->state = saved;
}

uint32_t QeRnParticleStatsOverlay::drawEffects(QeDebugDrawContext& context, const QeMatrix4& viewProjection)
{
    uint32_t drawn = 0;
    const QeDebugDrawState saved = context.state;
    context.setMode(0);
    context.setFlagBInverted(false);
    // Only effects that are really drawn count towards the limit; missing, unstarted and
    // out-of-view ones are passed over without using it up.
    for (uint32_t i = 0; i < manager->getEffectCount() && drawn < kMaxDrawnEffects; ++i) {
        const QeRnParticleEffectInstance* effect = manager->getEffect(i);
        // The test takes the effect's origin alone, so an effect whose origin lies outside the
        // view is skipped together with all its emitters.
        if (effect == nullptr || effect->started == 0 || !insideView(viewProjection, effect->world.row[3]))
            continue;
        QeMatrix4 marker = effect->world;
        // Only the three axis rows are scaled, which halves the marker's size and leaves its
        // position in row 3 unchanged.
        for (uint32_t axis = 0; axis < 3; ++axis)
            marker.row[axis] = qeVec4Scale(marker.row[axis], kEffectMarkerScale);
        context.setTransform(marker);
        context.setColour(0xffffffffu);
        context.enableFlagA();
        context.drawMarker();
        context.disableFlagA();
        // drawAxes passes points already placed by the world matrices, so the marker's transform
        // has to be gone before it runs; otherwise it would be applied on top.
        context.resetTransform();
        const float effectAxes[3] = {kEffectAxis, kEffectAxis, kEffectAxis};
        drawAxes(context, effect->world, effectAxes, kEffectAxisColours);
        for (const QeArray<QeRnParticleEmitter>* list : {&effect->simpleEmitters, &effect->advancedEmitters}) {
            for (uint32_t e = 0; e < list->size(); ++e)
                drawAxes(context, (*list)[e].world, kEmitterAxes, kEmitterAxisColours);
        }
        ++drawn;
    }
    context.state = saved;
    // Also true when exactly kMaxDrawnEffects effects were in view and none was left out, which is
    // why the warning says only that some may not appear.
    renderLimitHit = drawn == kMaxDrawnEffects;
    return drawn;
}

void QeRnParticleStatsOverlay::drawGeometry()
{
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (context == nullptr || manager == nullptr || cullCamera == nullptr)
        return;
    QeMatrix4 projection;
    cullCamera->getProjection(&projection, 1.0f);
    QeMatrix4 viewProjection;
    // View comes first, then projection, matching the row layout in which a matrix keeps its
    // translation in row 3. The product serves only to choose the effects; drawEffects selects its
    // own drawing mode.
    qeMatrixMultiply(&viewProjection, cullCamera->view, projection);
    drawEffects(*context, viewProjection);
}

} // namespace qevo
