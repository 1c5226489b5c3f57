// The ribbon renderer: the ribbon templates of the game values, one instance per RibbonEffect,
// the per-frame simulation of every instance and the draw records they give. Invariant: every
// listed instance was initialised against one of `templates`, which live until shutdown.
// Render thread only (the render jobs read the draw blocks copied for them).
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeFrameBuffer;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RibbonInstance;
class RibbonRenderServices;
class RibbonTemplate;
struct GameValue;
struct RibbonDrawBlock;

// Instances drawn by one render job, with the view they are drawn for.
struct RibbonJobRecord {
    static constexpr uint32_t kInstances = 20;
    uint32_t count;
    uint32_t viewPassMask;
    uint32_t passId;
    qevo::QeFrameBuffer* commands; // the view's command memory, appended to atomically
    // True when the box is inside the view; null: every box is.
    bool (*inView)(void* view, const qevo::QeVector4& boxMin, const qevo::QeVector4& boxMax);
    void* view;
    uint32_t dropped; // records the command memory had no room for
    RibbonDrawBlock* blocks; // kInstances, owned by whoever made the record
};

// Writes the record of every instance of `job` whose box is in the view; a full command memory
// drops the record (counted in job.dropped).
void ribbonRunJob(RibbonJobRecord& job);

class RibbonRenderer {
public:
    static constexpr uint32_t kInitialInstances = 32;

    RibbonRenderer(qevo::QeIAllocPool& pool, RibbonRenderServices& services);
    ~RibbonRenderer();
    RibbonRenderer(const RibbonRenderer&) = delete;
    RibbonRenderer& operator=(const RibbonRenderer&) = delete;

    // One frame of dt seconds: loads the templates once the game values exist, checks them for
    // edits, runs the test instance and updates every live instance.
    void update(float dt);

    // An instance of the template named `name` (any case); null when none has it or the
    // instance cannot be set up. Loads the templates first when the game values exist and they
    // are not loaded yet. The renderer owns it until destroyInstance.
    RibbonInstance* createInstance(const char* name);
    void destroyInstance(RibbonInstance* instance); // accepts null

    RibbonTemplate* findTemplate(const char* name) const; // any case; null when absent
    bool areTemplatesLoaded() const { return templatesLoaded; }
    uint32_t getTemplateCount() const { return templateCount; }
    uint32_t getInstanceCount() const { return instanceCount; }
    RibbonInstance* getInstance(uint32_t i) const { return instances[i]; }
    RibbonInstance* getTestInstance() const { return testInstance; }
    void setEnabled(bool on) { enabled = on; }
    qevo::QeIAllocPool& getPool() const { return pool; }

    // Renderer disabled and enabled again: every instance's vertex buffer goes, then comes back
    // from its CPU copy. An instance without one is not drawn.
    void releaseGpuBuffers();
    void restoreGpuBuffers();

    // The draw blocks of every instance that draws triangles this frame, into `out` (at most
    // `capacity`); the count written.
    uint32_t gatherDrawBlocks(RibbonDrawBlock* out, uint32_t capacity) const;

private:
    enum TestValue : uint32_t { TEST_INSTANCE, TEST_START, TEST_STOP, TEST_RADIUS, TEST_HEIGHT, TEST_SPEED, TEST_COUNT };

    void loadTemplates();
    void checkTemplates();
    void runTestMode(float dt);
    void updateInstances(float dt);
    void recacheTemplates();
    bool takeTrigger(TestValue which);
    qevo::QEerrno growInstances();

    qevo::QeIAllocPool& pool;
    RibbonRenderServices& services;
    RibbonTemplate* templates = nullptr; // templateCount, from pool
    uint32_t templateCount = 0;
    RibbonInstance** instances = nullptr; // instanceCapacity, from pool
    uint32_t instanceCount = 0;
    uint32_t instanceCapacity = 0;
    float frameTime = 0.0f;
    bool enabled = true;
    bool templatesLoaded = false;
    RibbonInstance* testInstance = nullptr;
    float testAngle = 0.0f;
    GameValue* testValues[TEST_COUNT] = {};
};

} // namespace game
