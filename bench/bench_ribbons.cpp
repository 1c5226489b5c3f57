// Ribbons: one frame of 200 ribbons at cp_count 32 (ex_detail 2), CPU time per frame (the time
// of one iteration): the instances' update (ring push, side vector, spans, bounds) plus their
// draw records, against a naive renderer that rebuilds every strip's world-space vertices each
// frame from the same points and curves. Goal: at most half the naive time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonRenderer.h"
#include "kart/ribbons/RibbonTemplate.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

namespace {

// Drives the same moving emitters through two paths. Values loads the Trail record into a game
// value database, Services answers the renderer's material and vertex buffer requests with one
// small block, and emitterAt gives both paths identical matrices for a given ribbon and frame. The
// first benchmark sets the matrices, updates the renderer, gathers draw blocks and runs them as
// jobs into a command buffer. The second takes just the width and alpha curves from the renderer's
// template and builds the vertices itself. Setup stays outside the timed loops.
const uint32_t kRibbons = 200;
// These two repeat cp_count and ex_detail from kSource, so change them together; otherwise the
// rebuild would measure strips of another size than the record asks for.
const int kPoints = 32;
const int kDetail = 2;
const float kStep = 1.0f / 60.0f;

const char* kSource = "collection ribbons ribbon_base_template\n"
                      "  record Trail\n"
                      "    cp_count int 32\n"
                      "    ex_detail int 2\n"
                      "    mat_name string iaid://ixo_package/materials/fx_ribbon.material\n"
                      "    alpha graph 1,1,0.8,0.4,0,0\n"
                      "    width_curve graph 0.3,0.3,0.25,0.1,0,0\n"
                      "    orientation float 10\n"
                      "    width_scale float 1\n"
                      "    cam_axis string D\n"
                      "    u_scale float 1\n"
                      "    v_scale float 1\n"
                      "    u_scroll float 0.5\n"
                      "  end\n"
                      "end\n";

struct Heap {
    Heap() : memory(64u << 20), heap(memory.data(), uint32_t(memory.size()), qevo::QeHeapDesc(qevo::QeAllocDesc("BENCH"), 16)) {}
    std::vector<uint8_t> memory;
    qevo::QeMemoryHeap heap;
};

class Services : public game::RibbonRenderServices {
public:
    bool findMaterial(const char*, game::RibbonMaterialInfo* out) override
    {
        *out = game::RibbonMaterialInfo{};
        out->passCount = 1;
        // The pass points at state inside this object, so a Services must outlive the renderer it
        // is given to; both benchmarks declare it first.
        out->passes[0] = game::RibbonMaterialPass{1, 1, state, sizeof(state)};
        out->pointsRegister = 8;
        out->uvRegister = 4;
        out->orientationRegister = 5;
        return true;
    }
    void* createVertexBuffer(const float*, uint32_t) override { return state; }
    void destroyVertexBuffer(void*) override {}
    uint8_t state[16] = {};
};

struct Values {
    Values()
    {
        qetool::TuningSet set;
        std::string error;
        qetool::readTuningSource("ribbons.tun", kSource, strlen(kSource), &set, &error);
        database.initialise(&heap.heap, nullptr);
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        database.readFile(file.data(), uint32_t(file.size()));
        database.setReady();
    }
    // The body runs before the members are destroyed, so the database shuts down while its heap
    // still exists.
    ~Values() { database.shutdown(); }
    Heap heap;
    game::GameValueDatabase database;
};

qevo::QeMatrix4 emitterAt(uint32_t ribbon, uint32_t frame)
{
    // Each frame advances the angle by 0.05, which on the radius of 10 moves an emitter about 0.5
    // units; the ribbon number offsets the angle so the ribbons are spread out. Ribbon 9 at frame
    // 20 has angle 1 + 9 = 10 and height 1 + 9 % 7 = 3.
    const float angle = float(frame) * 0.05f + float(ribbon);
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = qevo::QeVector4{std::cos(angle) * 10.0f, 1.0f + float(ribbon % 7), std::sin(angle) * 10.0f, 1.0f};
    return m;
}

void BM_RibbonsShaderDriven(benchmark::State& state)
{
    Values values;
    Heap heap;
    Services services;
    game::RibbonRenderer renderer(heap.heap, services);
    renderer.update(kStep);
    std::vector<game::RibbonInstance*> ribbons;
    for (uint32_t i = 0; i < kRibbons; ++i) {
        ribbons.push_back(renderer.createInstance("Trail"));
        ribbons.back()->start();
    }
    std::vector<game::RibbonDrawBlock> blocks(kRibbons);
    std::vector<uint8_t> memory(4u << 20);
    qevo::QeFrameBuffer commands;
    uint32_t frame = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRibbons; ++i)
            ribbons[i]->setWorldMatrix(emitterAt(i, frame));
        renderer.update(kStep);
        const uint32_t count = renderer.gatherDrawBlocks(blocks.data(), kRibbons);
        commands.setRange(memory.data(), uint32_t(memory.size()));
        // Takes the gathered blocks in runs of at most kInstances, the last run getting the rest.
        // Were it 64, 200 blocks would give runs of 64, 64, 64 and 8; a count of zero runs no job.
        for (uint32_t first = 0; first < count; first += game::RibbonJobRecord::kInstances) {
            const uint32_t n = count - first < game::RibbonJobRecord::kInstances ? count - first : game::RibbonJobRecord::kInstances;
            game::RibbonJobRecord job = {n, 1, 1, &commands, nullptr, nullptr, 0, &blocks[first]};
            game::ribbonRunJob(job);
        }
        benchmark::DoNotOptimize(commands.counter.load());
        ++frame;
    }
}
BENCHMARK(BM_RibbonsShaderDriven)->Unit(benchmark::kMicrosecond);

// The naive renderer: a plain point history per ribbon, and every frame every vertex of every
// strip placed in world space on the CPU, with the curves evaluated per vertex.
void BM_RibbonsNaiveRebuild(benchmark::State& state)
{
    Values values;
    Heap heap;
    Services services;
    game::RibbonRenderer renderer(heap.heap, services);
    renderer.update(kStep);
    game::RibbonTemplate* trail = renderer.findTemplate("Trail");
    struct Point {
        float x, y, z, sx, sy, sz;
    };
    std::vector<std::vector<Point>> history(kRibbons);
    // Room for 32 segments per ribbon, 230,400 floats; 32 points make 31 segments, so at most
    // 223,200 are written.
    std::vector<float> vertices(size_t(kRibbons) * kPoints * kDetail * 2 * 9);
    uint32_t frame = 0;
    for (auto _ : state) {
        float* out = vertices.data();
        for (uint32_t i = 0; i < kRibbons; ++i) {
            const qevo::QeMatrix4 m = emitterAt(i, frame);
            std::vector<Point>& points = history[i];
            // The oldest point is at the front: a full history drops it before the new one goes on
            // the back. The first 31 frames work on shorter strips, and a single point gives no
            // segment.
            if (points.size() == size_t(kPoints))
                points.erase(points.begin());
            points.push_back(Point{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f, 1.0f, 0.0f});
            const size_t n = points.size();
            for (size_t p = 0; p + 1 < n; ++p) {
                for (int j = 0; j < kDetail; ++j) {
                    const float f = float(j) / float(kDetail);
                    const Point& a = points[n - 1 - p];
                    const Point& b = points[n - 2 - p];
                    // t grows from 0 at the newest point towards the tail, as p counts back from
                    // the end of the history. With p = 3 and j = 1, f is 0.5 and t is 3.5 / 32 =
                    // 0.109; a full strip ends at 30.5 / 32 = 0.953.
                    const float t = (float(p) + f) / float(kPoints);
                    const float w = trail->width.evaluate(t);
                    const float alpha = trail->alpha.evaluate(t);
                    const float x = a.x + (b.x - a.x) * f, y = a.y + (b.y - a.y) * f, z = a.z + (b.z - a.z) * f;
                    for (float side : {1.0f, -1.0f}) {
                        // Nine floats a vertex: position, t along the strip, 0 or 1 across it,
                        // three ones and the alpha. The 9 in the size of vertices must match.
                        out[0] = x + a.sx * w * side;
                        out[1] = y + a.sy * w * side;
                        out[2] = z + a.sz * w * side;
                        out[3] = t;
                        out[4] = side > 0.0f ? 0.0f : 1.0f;
                        out[5] = out[6] = out[7] = 1.0f;
                        out[8] = alpha;
                        out += 9;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        ++frame;
    }
}
BENCHMARK(BM_RibbonsNaiveRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
