// The ribbon renderer's frame and its instance list.
#include "kart/ribbons/RibbonRenderer.h"

#include "base/core/memory/QeAllocPool.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonTemplate.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <cmath>
#include <new>

namespace game {

namespace {

// Owns the ribbon templates and instances and steps them once a frame. An update loads the
// templates if needed, checks them for edits, moves the test instance, updates the instances and
// only then recaches the templates, so an edit stays flagged while the instances run. Drawing is
// split in two: gatherDrawBlocks fills blocks from the drawable instances, and ribbonRunJob turns
// such blocks into records in a view's command memory.
constexpr float kTestAngleWrap = 10000.0f;
constexpr uint32_t kScratchBytes = 4096;

// Folds only the ASCII letters A to Z. The mismatch test comes before the end test, so reaching a
// zero means both names ended together: "Rib" equals "rib", while "rib" and "ribbon" part at the
// fourth character.
bool sameNameAnyCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

// The order has to follow the TestValue enum, because loadTemplates fills testValues by the same
// index.
const char* const kTestValueNames[] = {"ribbons.test_inst", "ribbons.tst_bt_start", "ribbons.tst_bt_stop",
                                       "ribbons.tst_radius", "ribbons.tst_height", "ribbons.tst_speed"};

} // namespace

// Each record is built whole in a buffer on the job's own stack and then appended in one step, so
// jobs sharing a command memory never leave half-written records in each other's way.
void ribbonRunJob(RibbonJobRecord& job)
{
    alignas(16) uint8_t scratchBytes[kScratchBytes];
    qevo::QeFrameBuffer scratch;
    for (uint32_t i = 0; i < job.count; ++i) {
        const RibbonDrawBlock& block = job.blocks[i];
        if (job.inView != nullptr && !job.inView(job.view, block.boxMin, block.boxMax))
            continue;
        scratch.setRange(scratchBytes, kScratchBytes);
        if (!ribbonWriteDrawRecord(block, job.viewPassMask, job.passId, scratch))
            continue;
        // Appends keep to 16 bytes so the inline constants stay aligned in the view's memory.
        const uint32_t length = (scratch.used + 15u) & ~15u;
        // The length is rounded up, so a 20-byte record takes 32 bytes. A refused append is
        // counted and the loop goes on, since a later, shorter record may still fit.
        if (job.commands->appendAtomic(scratchBytes, length) == nullptr)
            ++job.dropped;
    }
}

RibbonRenderer::RibbonRenderer(qevo::QeIAllocPool& from, RibbonRenderServices& with) : pool(from), services(with) {}

// Instances go before the templates they were initialised against. Both were built by placement
// new in pool memory, so each destructor is called by hand before its memory goes back.
RibbonRenderer::~RibbonRenderer()
{
    for (uint32_t i = 0; i < instanceCount; ++i) {
        instances[i]->~RibbonInstance();
        pool.deallocate(instances[i]);
    }
    if (instances != nullptr)
        pool.deallocate(instances);
    for (uint32_t i = 0; i < templateCount; ++i)
        templates[i].~RibbonTemplate();
    if (templates != nullptr)
        pool.deallocate(templates);
}

// An early return leaves templatesLoaded false and the members untouched, so the next update or
// createInstance tries again.
void RibbonRenderer::loadTemplates()
{
    if (!isGameValueDatabaseReady())
        return;
    GameValueCollection collection("ribbons", "ribbon_base_template");
    const int count = collection.getCount();
    if (count > 0) {
        void* block = pool.allocate(uint32_t(count) * uint32_t(sizeof(RibbonTemplate)), 16);
        if (block == nullptr)
            return; // tried again next frame
        templates = static_cast<RibbonTemplate*>(block);
        for (int i = 0; i < count; ++i) {
            new (&templates[i]) RibbonTemplate();
            templates[i].load(pool, collection.getRecord(i));
        }
        templateCount = uint32_t(count);
    }
    for (uint32_t k = 0; k < TEST_COUNT; ++k)
        testValues[k] = getGameValue(kTestValueNames[k]);
    // Also set when the collection is empty, so a game without ribbon templates does not repeat
    // the lookup every frame.
    templatesLoaded = true;
}

// A linear search in which the first match wins. Before the templates are loaded the count is zero
// and the result is null.
RibbonTemplate* RibbonRenderer::findTemplate(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < templateCount; ++i) {
        if (sameNameAnyCase(templates[i].getName(), name))
            return &templates[i];
    }
    return nullptr;
}

// Capacity goes 32, 64, 128 and so on. Only the pointers move, so instances already handed out
// keep their addresses, and a refused allocation leaves the old list in use.
qevo::QEerrno RibbonRenderer::growInstances()
{
    const uint32_t capacity = instanceCapacity == 0 ? kInitialInstances : instanceCapacity * 2;
    void* block = pool.allocate(capacity * uint32_t(sizeof(RibbonInstance*)), 8);
    if (block == nullptr)
        return qevo::QE_ENOMEM;
    RibbonInstance** grown = static_cast<RibbonInstance**>(block);
    for (uint32_t i = 0; i < instanceCount; ++i)
        grown[i] = instances[i];
    if (instances != nullptr)
        pool.deallocate(instances);
    instances = grown;
    instanceCapacity = capacity;
    return qevo::QE_OK;
}

RibbonInstance* RibbonRenderer::createInstance(const char* name)
{
    // An effect made before the first frame finds its template too.
    if (!templatesLoaded)
        loadTemplates();
    RibbonTemplate* ribbon = findTemplate(name);
    if (ribbon == nullptr)
        return nullptr;
    // Room in the list is secured before the instance is built, so once initialise succeeds
    // nothing is left that can fail.
    if (instanceCount == instanceCapacity && growInstances() != qevo::QE_OK)
        return nullptr;
    void* block = pool.allocate(uint32_t(sizeof(RibbonInstance)), 16);
    if (block == nullptr)
        return nullptr;
    RibbonInstance* instance = new (block) RibbonInstance();
    // The instance is not listed yet, so undoing it takes just the destructor and the
    // deallocation.
    if (instance->initialise(*ribbon, services, pool) != qevo::QE_OK) {
        instance->~RibbonInstance();
        pool.deallocate(block);
        return nullptr;
    }
    instances[instanceCount++] = instance;
    return instance;
}

// The pointer must come from createInstance and be passed once, because the memory is freed
// whether or not the list search finds it.
void RibbonRenderer::destroyInstance(RibbonInstance* instance)
{
    if (instance == nullptr)
        return;
    for (uint32_t i = 0; i < instanceCount; ++i) {
        if (instances[i] == instance) {
            // The last entry fills the gap: removing B from A, B, C, D leaves A, D, C. Indices
            // passed to getInstance may therefore mean another instance afterwards.
            instances[i] = instances[--instanceCount];
            break;
        }
    }
    // Without this, runTestMode would go on moving a destroyed instance when the caller passed the
    // test one.
    if (instance == testInstance)
        testInstance = nullptr;
    instance->~RibbonInstance();
    pool.deallocate(instance);
}

void RibbonRenderer::checkTemplates()
{
    for (uint32_t i = 0; i < templateCount; ++i)
        templates[i].checkChanged();
}

// Reading the flag also clears it, so setting the value once fires once. A missing value or one
// that is not a bool counts as not set and is left alone.
bool RibbonRenderer::takeTrigger(TestValue which)
{
    GameValue* value = testValues[which];
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr || payload->getType() != GAME_VALUE_BOOL)
        return false;
    GameValueBool* flag = static_cast<GameValueBool*>(payload);
    const bool set = flag->value != 0;
    flag->value = 0;
    return set;
}

// Start is handled before stop, so with both set in one frame the new test instance is destroyed
// again before updateInstances sees it.
void RibbonRenderer::runTestMode(float dt)
{
    if (takeTrigger(TEST_START)) {
        const char* name = testValues[TEST_INSTANCE] != nullptr ? testValues[TEST_INSTANCE]->asText() : nullptr;
        RibbonTemplate* ribbon = name != nullptr ? findTemplate(name) : nullptr;
        // An unknown name leaves a running test instance and its angle as they are.
        if (ribbon != nullptr) {
            destroyInstance(testInstance);
            testInstance = createInstance(ribbon->getName());
            if (testInstance != nullptr)
                testInstance->start();
            testAngle = 0.0f;
        }
    }
    if (testInstance != nullptr) {
        auto read = [&](TestValue k) { return testValues[k] != nullptr ? testValues[k]->asFloat() : 0.0f; };
        // The speed is in radians per second: speed 2 over 0.5 seconds adds 1 radian.
        testAngle += read(TEST_SPEED) * dt;
        if (testAngle > kTestAngleWrap)
            testAngle = 0.0f;
        const float radius = read(TEST_RADIUS);
        qevo::QeMatrix4 world;
        qevo::qeMatrixIdentity(&world);
        // Row 3 holds the translation, which circles the world's y axis. Angle 0 puts the ribbon
        // at (radius, height, 0).
        world.row[3] = qevo::QeVector4{radius * std::cos(testAngle), read(TEST_HEIGHT), radius * std::sin(testAngle), 1.0f};
        testInstance->setWorldMatrix(world);
    }
    if (takeTrigger(TEST_STOP)) {
        destroyInstance(testInstance);
        testInstance = nullptr;
    }
}

void RibbonRenderer::updateInstances(float dt)
{
    for (uint32_t i = 0; i < instanceCount; ++i) {
        if (instances[i]->isActive())
            instances[i]->refreshMaterial();
        instances[i]->update(dt);
    }
}

void RibbonRenderer::recacheTemplates()
{
    for (uint32_t i = 0; i < templateCount; ++i)
        templates[i].recache();
}

// While disabled, only the frame time is stored, so test triggers set meanwhile stay set until
// updates run again.
void RibbonRenderer::update(float dt)
{
    frameTime = dt;
    if (!enabled)
        return;
    if (!templatesLoaded) {
        loadTemplates();
        if (!templatesLoaded)
            return;
    }
    checkTemplates();
    runTestMode(dt);
    updateInstances(dt);
    recacheTemplates();
}

// Blocks are packed without gaps in list order, and drawable instances beyond the capacity are
// left out: with room for 2 and 3 drawable, the first 2 are written.
uint32_t RibbonRenderer::gatherDrawBlocks(RibbonDrawBlock* out, uint32_t capacity) const
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < instanceCount && written < capacity; ++i) {
        if (instances[i]->getTriangleCount() > 0 && instances[i]->hasGpuBuffer() && instances[i]->hasMaterial())
            instances[i]->fillDrawBlock(&out[written++]);
    }
    return written;
}

void RibbonRenderer::releaseGpuBuffers()
{
    for (uint32_t i = 0; i < instanceCount; ++i)
        instances[i]->releaseGpuBuffer();
}

void RibbonRenderer::restoreGpuBuffers()
{
    for (uint32_t i = 0; i < instanceCount; ++i)
        instances[i]->restoreGpuBuffer();
}

} // namespace game
