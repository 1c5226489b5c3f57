// The flush step and its job.
#include "engine/systems/renderer/modules/QeRendererFlushModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/renderer/modules/QeRendererFenceModule.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSchedule.h"
#include "tasks/modules/QeModuleSystem.h"

#include <new>
#include <thread>

namespace qevo {

// Runs the installed model flush once per step, either as a job on a worker set or directly on the
// calling thread. resolveDependencies must come before initialise, which uses the application and
// the fence order found there to settle the active flag. When active, step submits the job and the
// fence module later takes it back through runJobNotTaken or waits for its done event. The job is
// reused from frame to frame, so its event has to be reset before each submission.
const QeObjectTypeInfo QeRendererFlushModule::typeInfo("RendererFlush", "QeRendererFlushModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeRendererFlushModule> s_creator("QeRendererFlushModule");
} // namespace

void QeRendererFlushJob::runFlush()
{
    if (flush != nullptr)
        flush(flushUser);
}

void QeRendererFlushJob::execute()
{
    // The event is set last, so a thread it wakes finds the flush finished.
    runFlush();
    done.set();
}

const QeObjectTypeInfo* QeRendererFlushModule::getTypeInfo() const
{
    return &typeInfo;
}

QeRendererFlushModule::~QeRendererFlushModule()
{
    // After an earlier shutdown job is null, so this second pass frees nothing.
    shutdown();
}

QEerrno QeRendererFlushModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    fenceNext = fenceComesNext(system.getUpdateThreadSchedule(), this);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeRendererFlushModule::initialise()
{
    pool = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION") : nullptr;
    if (pool != nullptr) {
        void* memory = pool->allocate(sizeof(QeRendererFlushJob), alignof(QeRendererFlushJob));
        if (memory != nullptr) {
            job = new (memory) QeRendererFlushJob();
            // Hands over a flush installed before the job existed; setModelFlush passes on later
            // ones itself.
            job->setFlush(flush, flushUser);
        }
    }
    QeWorkerMap* map = application != nullptr ? application->getWorkerMap() : nullptr;
    workerSet = map != nullptr ? map->findWorkerSet("renderflush") : nullptr;
    // Held to one processor, or with the fence the very next step, handing the flush to a worker
    // only adds thread switches: the update thread waits for it straight after.
    if (job == nullptr || workerSet == nullptr || fenceNext || qeGetUsableProcessorCount() == 1)
        active = false;
    return QE_OK;
}

bool QeRendererFlushModule::fenceComesNext(const QeModuleSchedule* schedule, const QeModule* flush)
{
    if (schedule == nullptr || flush == nullptr)
        return false;
    // The last entry has no successor and is never tested: with 3 entries i takes 0 and 1. Writing
    // i + 1 on the left also keeps an empty schedule from wrapping below 0.
    for (uint32_t i = 0; i + 1 < schedule->entryCount(); ++i) {
        if (schedule->entryAt(i).module != flush)
            continue;
        const QeModule* next = schedule->entryAt(i + 1).module;
        return next != nullptr && next->getTypeInfo()->isA(&QeRendererFenceModule::typeInfo);
    }
    return false;
}

QEerrno QeRendererFlushModule::schedulerEntry(const QeFrameTiming&)
{
    return step();
}

bool QeRendererFlushModule::runJobNotTaken()
{
    if (!active || job == nullptr || workerSet == nullptr)
        return false;
    // Matches this module's job alone, so other work queued on the set is not picked for the
    // calling thread.
    auto ours = [](const QeWorkerJob* candidate, void* self) { return candidate == static_cast<QeWorkerJob*>(self); };
    if (!workerSet->runTakenJob(ours, job))
        return false;
    ++takenBack;
    return true;
}

QEerrno QeRendererFlushModule::step()
{
    if (active && job != nullptr && workerSet != nullptr) {
        // Must precede submit: a quick worker could set the event first, and a reset after that
        // would leave the fence waiting without end.
        job->getDoneEvent().reset();
        if (workerSet->submit(job) == QE_OK)
            return QE_OK;
        // The set's job memory is full: flush here, and set the event the fence waits for.
        job->execute();
        return QE_OK;
    }
    // No done event is needed on this path, since the fence waits only for an active module that
    // has a job. The fallback after a failed submit is not counted here.
    ++inlineFlushes;
    if (job != nullptr)
        job->runFlush();
    else if (flush != nullptr)
        flush(flushUser);
    return QE_OK;
}

void QeRendererFlushModule::setModelFlush(QeRendererModelFlush function, void* user)
{
    flush = function;
    flushUser = user;
    if (job != nullptr)
        job->setFlush(function, user);
}

QEerrno QeRendererFlushModule::shutdown()
{
    if (job != nullptr) {
        // A job still queued would run on freed memory; its state drops to 0 after it ran.
        while (!job->isDone())
            std::this_thread::yield();
        // Built with placement new, so the destructor is called by hand before the memory returns
        // to the pool. A job exists only if pool was found, so pool is not null here.
        job->~QeRendererFlushJob();
        pool->deallocate(job);
    }
    job = nullptr;
    pool = nullptr;
    workerSet = nullptr;
    return QE_OK;
}

} // namespace qevo
