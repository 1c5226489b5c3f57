// The light jobs of one view: kind 0 culls a run of lights, collects them into the view's list
// and emits their light-volume items; kind 2 only culls and collects; kind 1 emits the items of
// entries already collected. The key light is never culled or drawn here. Any worker thread:
// lights and their cull records are read-only while the jobs run.
#pragma once
#include "renderer/scene/plugins/QeRnLightItems.h"

#include <cstdint>

namespace qevo {

class QeRnLight;
class QeRnLightViewLists;
struct QeJob;

enum QeRnLightJobKind : uint32_t {
    QE_RN_LIGHT_JOB_CULL_DRAW = 0,
    QE_RN_LIGHT_JOB_DRAW_COLLECTED = 1,
    QE_RN_LIGHT_JOB_CULL = 2,
};

constexpr uint32_t QE_RN_LIGHTS_PER_JOB = 128;

struct QeRnLightJobData {
    uint32_t kind;                  // QeRnLightJobKind
    uint32_t key;                   // the view's list
    QeRnLightViewLists* lists;
    QeRnLight* const* lights;       // kinds 0 and 2: `count` lights
    uint32_t first, count;          // kind 1: the entries [first, first + count) of the list
    QeRnLightItemView itemView;     // the view; kinds 0 and 1
};

void qeRnLightJobRun(const QeRnLightJobData& data);
void qeRnLightJob(const QeJob* job, void* workspace);

} // namespace qevo
