// The car list: every live car (at most 32) and the per-step driver that hands each car to the
// worker set "handling" as a job of its own and waits for all of them before it touches a car
// again. One list per process; every call but the jobs runs on the thread of the physics
// stages. A job reads only its own car, so cars step in parallel without locks; objects a job
// creates are only queued, and attached or destroyed when the lists are flushed here.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeCar;
class QeWorkerSet;

static constexpr uint32_t QE_CAR_LIST_CAPACITY = 32;

class QeCarManager {
public:
    // The new car goes to index 0 and the car there moves to the end. false when 32 are
    // listed: the car exists but is never stepped.
    static bool add(QeCar* car);
    // The last car moves into the freed index; nothing for a car not listed.
    static void remove(QeCar* car);
    static uint32_t count();
    static QeCar* get(uint32_t index); // null past the end

    // Once per physics step before the world steps: pending toggles, then one job per car on
    // `workers` (inline when null or without workers), the wait for all, the object lists
    // flushed and each car's result kept for syncBodies.
    static void update(float frameTime, QeWorkerSet* workers);
    // After the step was advanced: the kept matrix and velocities into every car's chassis
    // body that is not frozen.
    static void syncBodies();
    // After the step: every car's listener with its car.
    static void notifyAll();

    // The drag each car saves behind (and ahead of) the others, from the cars' last poses: sets
    // every car's slipstream factor. Called by update before the jobs.
    static void slipstream(QeCar* const* cars, uint32_t count);
    // Each car's isolation from the cars' last poses: a car with no other within 8 m is no
    // longer isolated, one with none within 10 m is; in between it keeps its mark; a simplified
    // car never is. Called by update before the jobs, so no job reads another car's pose.
    static void isolate(QeCar* const* cars, uint32_t count);

    // How many jobs the last update handed out (one per listed car).
    static uint32_t lastJobCount();
};

} // namespace qevo
