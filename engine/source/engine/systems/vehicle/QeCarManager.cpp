// Car list and per-step driver. The job records and the wait list are as large as the list, so
// every listed car is stepped.
#include "engine/systems/vehicle/QeCarManager.h"

#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSyncObject.h"
#include "engine/systems/vehicle/QeCar.h"
#include "tasks/jobs/QeWorkerJob.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cmath>
#include <new>

namespace qevo {

namespace {

// Takes one car through a whole step on whichever thread runs it. runCarJobs sets car and
// frameTime before each hand-out, while done stays with the slot from step to step.
class QeCarJob : public QeWorkerJob {
public:
    void execute() override
    {
        car->preStep();
        // A frame time of 0 leaves out step alone; preStep and postStep still run.
        if (frameTime > 0.0f)
            car->step(frameTime);
        car->postStep(frameTime, true);
        // Set last, because the waiting thread goes on to flush and finish the cars once the
        // events are signalled.
        done->set();
    }
    const char* getName() const override { return "CarJob"; }
    uint32_t getSize() const override { return sizeof(QeCarJob); }

    QeCar* car = nullptr;
    float frameTime = 0.0f;
    QeEvent* done = nullptr;
};

QeCar* s_cars[QE_CAR_LIST_CAPACITY];
uint32_t s_count = 0;
uint32_t s_lastJobs = 0;

// Made on first use: the events need the platform layer, which static construction precedes.
alignas(QeCarJob) unsigned char s_jobStorage[QE_CAR_LIST_CAPACITY][sizeof(QeCarJob)];
alignas(QeEvent) unsigned char s_eventStorage[QE_CAR_LIST_CAPACITY][sizeof(QeEvent)];
QeSyncObject* s_waitList[QE_CAR_LIST_CAPACITY];
QeCarJob* s_jobs[QE_CAR_LIST_CAPACITY];
bool s_jobsMade = false;

void makeJobRecords()
{
    if (s_jobsMade)
        return;
    for (uint32_t i = 0; i < QE_CAR_LIST_CAPACITY; ++i) {
        QeEvent* event = new (s_eventStorage[i]) QeEvent(false, true);
        s_jobs[i] = new (s_jobStorage[i]) QeCarJob();
        s_jobs[i]->done = event;
        s_waitList[i] = event;
    }
    s_jobsMade = true;
}

void runCarJobs(float frameTime, QeWorkerSet* workers)
{
    makeJobRecords();
    s_lastJobs = s_count;
    for (uint32_t i = 0; i < s_count; ++i) {
        QeCarJob* job = s_jobs[i];
        job->car = s_cars[i];
        job->frameTime = frameTime;
        // Cleared before the hand-out: a worker may finish at once, and a later reset would wipe
        // its signal and leave the wait below hanging.
        job->done->reset();
        // A set that cannot take the job (no memory) leaves it to this thread.
        if (workers == nullptr || workers->submit(job) != QE_OK)
            job->execute();
    }
    // All 32 events are waited on, not just the first s_count. With 3 cars only events 0 to 2 were
    // reset, so the wait relies on 3 to 31 still being set.
    qeWaitForMultiple(s_waitList, QE_CAR_LIST_CAPACITY, QE_WAIT_INFINITE, true, nullptr);
}

} // namespace

bool QeCarManager::add(QeCar* car)
{
    if (car == nullptr || s_count >= QE_CAR_LIST_CAPACITY)
        return false;
    for (uint32_t i = 0; i < s_count; ++i)
        if (s_cars[i] == car)
            return true;
    // With A, B listed, adding C moves A to index 2 and gives C, B, A.
    s_cars[s_count] = s_count > 0 ? s_cars[0] : car;
    s_cars[0] = car;
    ++s_count;
    return true;
}

void QeCarManager::remove(QeCar* car)
{
    for (uint32_t i = 0; i < s_count; ++i)
        if (s_cars[i] == car) {
            // Removing A from A, B, C leaves C, B, so an index is not a lasting handle. A car in
            // the last place is copied onto itself and then cleared.
            s_cars[i] = s_cars[s_count - 1];
            s_cars[--s_count] = nullptr;
            return;
        }
}

uint32_t QeCarManager::count()
{
    return s_count;
}

QeCar* QeCarManager::get(uint32_t index)
{
    return index < s_count ? s_cars[index] : nullptr;
}

uint32_t QeCarManager::lastJobCount()
{
    return s_lastJobs;
}

void QeCarManager::isolate(QeCar* const* cars, uint32_t count)
{
    constexpr float kNearSquared = 64.0f, kFarSquared = 100.0f, kFarthestSquared = 200.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const QeVector4& at = cars[i]->body().matrix.row[3];
        // The starting value of 200 makes a car alone in the list isolated, being above 100. Two
        // cars 9 m apart give 81, between 64 and 100, and neither branch is taken.
        float nearest = kFarthestSquared;
        for (uint32_t j = 0; j < count; ++j) {
            if (j == i)
                continue;
            const QeVector4 d = qeVec4Subtract(cars[j]->body().matrix.row[3], at);
            nearest = std::fmin(nearest, qeVec3Dot(d, d));
        }
        if (nearest < kNearSquared)
            cars[i]->setIsolated(false);
        else if (nearest > kFarSquared)
            cars[i]->setIsolated(true);
    }
}

void QeCarManager::update(float frameTime, QeWorkerSet* workers)
{
    isolate(s_cars, s_count);
    for (uint32_t i = 0; i < s_count; ++i)
        s_cars[i]->bringPresenceInLine();
    slipstream(s_cars, s_count);
    if (s_count > 0)
        s_cars[0]->debugDraw(frameTime);
    runCarJobs(frameTime, workers);
    for (uint32_t i = 0; i < s_count; ++i)
        s_cars[i]->flushObjectLists();
    // A second loop, so that every car's queued objects are flushed before the first car finishes
    // its step.
    for (uint32_t i = 0; i < s_count; ++i)
        s_cars[i]->finishStep();
}

void QeCarManager::syncBodies()
{
    for (uint32_t i = 0; i < s_count; ++i)
        if (!s_cars[i]->isFrozen())
            s_cars[i]->writeBackToBody();
}

void QeCarManager::notifyAll()
{
    // A listener must not remove cars here: the last car would move into the freed index and the
    // loop could pass over it.
    for (uint32_t i = 0; i < s_count; ++i)
        if (QeCarListener* listener = s_cars[i]->getListener())
            listener->onCarStepped(*s_cars[i]);
}

} // namespace qevo
