// The renderer flush module ("RendererFlush"): once a frame, on the update thread, hands the
// pending model poses to the render models as one job ("SyncModelComponent") on the worker set
// "renderflush". Without that set, or without the job, or when the process may use one processor
// only, or when the update-thread schedule runs the fence straight after the flush, the flush
// runs inline in the step and the fence has nothing to wait for.
#pragma once
#include "base/core/threads/QeEvent.h"
#include "tasks/jobs/QeWorkerJob.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;
class QeModuleSchedule;
class QeWorkerSet;

// The model flush: posts every pending pose and render state of the model components. Installed
// by whoever owns the model components; none installed flushes nothing.
typedef void (*QeRendererModelFlush)(void* user);

class QeRendererFlushJob final : public QeWorkerJob {
public:
    void execute() override;
    const char* getName() const override { return "SyncModelComponent"; }
    uint32_t getSize() const override { return sizeof(QeRendererFlushJob); }

    QeEvent& getDoneEvent() { return done; }
    void setFlush(QeRendererModelFlush function, void* user)
    {
        flush = function;
        flushUser = user;
    }
    void runFlush(); // the flush itself, without the done event

private:
    QeEvent done; // auto-reset: reset by the step, set when the flush has run
    QeRendererModelFlush flush = nullptr;
    void* flushUser = nullptr;
};

class QeRendererFlushModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererFlush", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeRendererFlushModule() override;

    // 22 without "Application"; also notes whether the update-thread schedule runs the fence next.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Makes the job in ("APPLICATION", "IXO_APPLICATION") and finds the worker set; a missing one,
    // a process held to one processor, or a fence that comes next clears the active flag. Never
    // fails.
    QEerrno initialise() override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override; // the flush step
    QEerrno shutdown() override;

    // Active: resets the job's done event and submits it; otherwise flushes now. 0.
    QEerrno step();
    // The fence's, before it waits: runs the submitted job on the calling thread when no worker
    // has taken it yet, since the caller would only wait for it. False when a worker has it (or
    // it was not submitted).
    bool runJobNotTaken();
    uint32_t getTakenBackCount() const { return takenBack; }
    void setModelFlush(QeRendererModelFlush function, void* user);

    bool isActive() const { return active; }
    // Whether the entry after `flush` in `schedule` is a fence module: the update thread then
    // waits for the job at once, so handing it to a worker only adds the hand-over.
    static bool fenceComesNext(const QeModuleSchedule* schedule, const QeModule* flush);
    QeRendererFlushJob* getJob() const { return job; }
    QeWorkerSet* getWorkerSet() const { return workerSet; }
    uint32_t getInlineFlushCount() const { return inlineFlushes; }

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeWorkerSet* workerSet = nullptr; // the application's; null without "renderflush"
    QeRendererFlushJob* job = nullptr; // in pool
    QeRendererModelFlush flush = nullptr;
    void* flushUser = nullptr;
    uint32_t inlineFlushes = 0;
    uint32_t takenBack = 0; // jobs the fence ran itself
    bool active = true;
    bool fenceNext = false;
};

} // namespace qevo
