// Submission of N meshes (each with its own pixel constants; a few shared state blocks binding
// the shaders and vertex stream) through visible items: draw jobs recording deferred contexts
// and the render thread executing them in order, against the render thread drawing the items
// itself and against the same draws issued by raw GL calls in a loop on one thread. Headless on
// Mesa's llvmpipe at a small target; the null device gives the CPU cost of the path alone.
#include "renderer/scene/frame/QeRnSubmission.h"

#include "base/core/memory/QeMemoryHeap.h"

#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/gl/QeGfxGLBackend.h"
#include "support/QeFrameShaders.h"
#include "support/QeSubmissionWorkload.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"

// runSubmission builds a Rig, which owns the device and its objects, and a workload of meshes. A
// frame then either has DrawJobs record one slice of the workload per deferred context and
// executes the contexts in index order, or draws the whole workload straight on the device. rawGL
// takes its geometry and tints from the same quadVertices and meshes, so its draws match. GL
// frames end in glFinish, so their time includes the rasterising. The define has to precede
// glcorearb.h, which declares the GL function prototypes only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Width and height of the target in pixels, so one pixel spans 2 / 64 of clip space.
constexpr uint32_t SIZE = 64;
constexpr uint32_t BLOCKS = 4;   // shared state blocks (two pixel shaders between them)
constexpr uint32_t CONTEXTS = 4; // deferred contexts, one draw job each
// An 8 x 8 grid with a quad every 8 pixels, which exactly spans the 64-pixel target; changing SIZE
// or QUADS means revisiting the grid in quadVertices.
constexpr uint32_t QUADS = 64;   // distinct 2 x 2-pixel quads in the vertex buffer

using Vertex = qetest::FrameVertex;

// Places quad q at column q % 8 and row q / 8, counted from the top left. Quad 9 is column 1, row
// 1: with pixel = 0.03125, l = -1 + 8 * 0.03125 = -0.75 and t = 0.75, and it reaches two pixels
// right and down to r = -0.6875 and b = 0.6875.
std::vector<Vertex> quadVertices()
{
    std::vector<Vertex> out;
    const float pixel = 2.0f / SIZE;
    for (uint32_t q = 0; q < QUADS; ++q) {
        const float l = -1.0f + pixel * float((q % 8) * 8), t = 1.0f - pixel * float((q / 8) * 8);
        const float r = l + 2 * pixel, b = t - 2 * pixel;
        // Two triangles of the same winding, six vertices without an index buffer. The factor 6 in
        // meshes and the draw count in rawGL rely on this.
        const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        // Position, white colour, then texture coordinates. White lets each mesh's tint come
        // through the multiplication unchanged.
        for (auto& p : xy)
            out.push_back({p[0], p[1], 0.5f, 1, 1, 1, 1, 1, 0, 0});
    }
    return out;
}

// Meshes past the 64th reuse the quads from the start and draw over them. The three tint periods
// 7, 5 and 3 repeat together only after 105 meshes, so neighbours differ. Mesh 70 gets quad 6,
// first vertex 36 and tint {0, 0, 0.5, 1}.
std::vector<qetest::SubmissionItem> meshes(uint32_t count)
{
    std::vector<qetest::SubmissionItem> items;
    for (uint32_t i = 0; i < count; ++i)
        items.push_back({i, (i % QUADS) * 6, {float(i % 7) / 6.0f, float(i % 5) / 4.0f, float(i % 3) / 2.0f, 1.0f}});
    return items;
}

// A device (GL or null) with the frame fixture's shaders and the quads' vertex buffer.
struct Rig {
    // Each early return leaves ok false, with whatever was made so far for the destructor to
    // release. Callers must check ok before using the rig.
    explicit Rig(bool gl)
    {
        if (gl) {
            if (qeGfxCreateGLBackend(nullptr, &glBackend) != QE_OK)
                return;
        } else {
            nullBackend = std::make_unique<QeGfxNullBackend>();
        }
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = desc.height = SIZE;
        // The device is given the backend by reference, so the backend has to outlive it.
        device = new QeGfxDX11(pool, gl ? *glBackend : *nullBackend, desc);
        if (device->getCreateError() != QE_OK)
            return;
        if (!shaders.create(*device, QE_BINARY_DIR))
            return;
        const std::vector<Vertex> quads = quadVertices();
        const QeGfxInitialData initial = {quads.size() * sizeof(Vertex), quads.data()};
        vertices = device->createVertexBuffer({0, uint32_t(initial.byteSize), 0}, &initial);
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
        // 4 MiB per context over 2500 meshes leaves about 1677 bytes for each. runSubmission
        // reports an overflow as a context that did not execute.
        device->setDeferredCommandBytes(4u << 20); // a quarter of 10,000 meshes each, with room
        for (auto& c : contexts)
            c = device->createDeferredContext();
        ok = vertices && setup;
        for (auto* c : contexts)
            ok = ok && c != nullptr;
    }
    // Order matters: the objects go back to the device, then the device is deleted, then the GL
    // backend it used. The null backend and the pool are members, so they are destroyed after this
    // body and still exist while the device is deleted.
    ~Rig()
    {
        if (device != nullptr) {
            for (auto* c : contexts)
                if (c != nullptr)
                    device->destroy(c);
            if (setup) device->destroy(setup);
            if (vertices) device->destroy(vertices);
            shaders.destroy(*device);
            delete device;
        }
        qeGfxDestroyBackend(glBackend);
    }
    // Hands out the rig's own pointers without giving up ownership, so a workload built from them
    // must not be drawn once the rig is gone.
    qetest::SubmissionObjects objects() const
    {
        qetest::SubmissionObjects o;
        o.vertexShader = shaders.bound;
        o.pixelShaders[0] = shaders.colourPs;
        o.pixelShaders[1] = shaders.texturePs;
        o.vertices = vertices;
        o.stride = sizeof(Vertex);
        return o;
    }

    qetest::QeTestPool pool;
    QeGfxBackend* glBackend = nullptr;
    std::unique_ptr<QeGfxNullBackend> nullBackend;
    // Stays null when backend creation fails, which is why the destructor tests it before
    // releasing anything.
    QeGfxDX11* device = nullptr;
    qetest::FrameShaders shaders;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxDeferredContext* contexts[CONTEXTS] = {};
    bool ok = false;
};

// The draw jobs as the renderer runs them: one job per deferred context in a pass of a job chain
// kicked each frame, with a worker fewer than there are contexts (the thread walking the pass
// runs jobs in its sync).
class DrawJobs {
public:
    // Members initialise in declaration order, and each needs the one before: the heap lies in
    // storage, the chain takes the heap, the batch takes both. The 64 extra bytes pay for rounding
    // the address up to a multiple of 64, which skips at most 63; an address ending in 0x10 moves
    // up to 0x40.
    DrawJobs(const qetest::SubmissionWorkload& work, Rig& rig)
        : work(work), rig(rig), storage(new unsigned char[kHeapBytes + 64]),
          heap(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), kHeapBytes,
               QeHeapDesc(QeAllocDesc("bench_submission"), 32)),
          chain(&heap, CONTEXTS - 1, "draw", 0), batch(&heap, &chain, CONTEXTS + 1, CONTEXTS, 256)
    {
        // A failed allocation is remembered here and makes every recordAll return false.
        ok = QeRnJobBuffers::allocate(batch) == QE_OK;
        for (uint32_t i = 0; i < CONTEXTS; ++i)
            chunks[i] = Chunk{this, i};
    }
    // The workers must have ended before the members go: the batch is destroyed before the chain,
    // so joining has to happen in this body.
    ~DrawJobs()
    {
        chain.stop();
        chain.join();
    }
    // Builds the command list afresh with one job per context, kicks the chain and blocks until it
    // is done. When it returns true the recording jobs have finished, so the contexts can be
    // executed.
    bool recordAll()
    {
        if (!ok)
            return false;
        QeJobCommandList& list = batch.begin();
        for (uint32_t i = 0; i < CONTEXTS; ++i) {
            QeJob* job = batch.newJob();
            job->setEntry(recordChunk);
            job->userData = reinterpret_cast<uint64_t>(&chunks[i]);
            list.addJob(job);
        }
        list.addReturn();
        return chain.kick() == QE_OK && chain.waitDone() == QE_OK;
    }

private:
    static constexpr uint32_t kHeapBytes = 1u << 20;
    // What a job needs to find its work. Its address travels through the job's 64-bit userData, so
    // chunks is a member array that stays in place for as long as jobs can run.
    struct Chunk {
        DrawJobs* self;
        uint32_t index;
    };
    // Runs on several threads at once without a lock: each job writes its own context and records
    // its own slice, index of CONTEXTS, of the shared const workload.
    static void recordChunk(const QeJob* job, void*)
    {
        const Chunk* chunk = reinterpret_cast<const Chunk*>(job->userData);
        Rig& rig = chunk->self->rig;
        QeGfxDeferredContext* c = rig.contexts[chunk->index];
        qeRnDrawChunk(chunk->self->work.chunk(chunk->index, CONTEXTS, c, c, rig.setup));
    }

    // Both are references, so the workload and the rig must outlive this object; runSubmission
    // declares them first.
    const qetest::SubmissionWorkload& work;
    Rig& rig;
    std::unique_ptr<unsigned char[]> storage;
    QeMemoryHeap heap;
    QeJobChain chain;
    QeJobBatch batch;
    Chunk chunks[CONTEXTS];
    bool ok = false;
};

// llvmpipe compiles shader variants at their first draws; those frames are not measured.
template <class Frame>
void warmUp(Frame& frame)
{
    for (int i = 0; i < 3; ++i)
        frame();
}

// Waits for the GL to complete the frame, so its cost is not carried into a later one. The null
// device has no GL context to wait on.
void finish(bool gl)
{
    if (gl)
        glFinish();
}

void runSubmission(benchmark::State& state, bool gl, bool parallel)
{
    Rig rig(gl);
    if (!rig.ok) {
        state.SkipWithError(gl ? "no OpenGL 4.5 device (EGL surfaceless) or test shaders" : "null device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    qetest::SubmissionWorkload work;
    work.build(rig.objects(), meshes(count), BLOCKS);
    // Built in the serial variants too, where its chain is never kicked.
    DrawJobs jobs(work, rig);
    bool failed = false;
    auto frame = [&] {
        if (parallel)
            failed = !jobs.recordAll() || failed;
        // Target and clear go to the device itself before any deferred context executes, so the
        // recorded draws land on a cleared target.
        rig.device->setRenderTargetSetup(rig.setup, true);
        rig.device->clear(0x1, 0xFF000000u, 1.0f, 0);
        if (parallel) {
            // Executing in index order keeps the meshes in the workload's order whichever job
            // finished first. After a failure the remaining contexts are skipped.
            for (auto* c : rig.contexts)
                failed = failed || rig.device->executeDeferredContext(c) != QE_OK;
        } else {
            // Slice 0 of 1 is the whole workload, drawn on the device with no deferred context.
            qeRnDrawChunk(work.chunk(0, 1, rig.device, nullptr, rig.setup));
        }
        rig.device->endRenderTargetSetup();
        finish(gl);
    };
    warmUp(frame);
    for (auto _ : state)
        frame();
    // Tested after the loop, covering the warm-up frames as well; the run is marked as an error
    // rather than reporting a rate for incomplete frames.
    if (failed)
        state.SkipWithError("a deferred context did not execute (recording overflowed)");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["draws/s"] = benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// The two flags are gl, then parallel.
void BM_SubmissionParallelGL(benchmark::State& state) { runSubmission(state, true, true); }
void BM_SubmissionSerialGL(benchmark::State& state) { runSubmission(state, true, false); }
void BM_SubmissionParallelNull(benchmark::State& state) { runSubmission(state, false, true); }
void BM_SubmissionSerialNull(benchmark::State& state) { runSubmission(state, false, false); }

// The null length array tells GL that the text is null-terminated.
GLuint compile(GLenum stage, const char* text)
{
    const GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same meshes by raw GL on one thread: a program and vertex array per state block change,
// the mesh's constants as a uniform, one draw each.
// Per-draw constants either as a program uniform or, as the engine's GL device passes them, written
// into a uniform buffer bound for the draw.
void rawGL(benchmark::State& state, bool uniformBuffer)
{
    // The rig has to live to the end of this function, as every GL call below uses its context.
    Rig rig(true); // only for the current context and its size
    if (!rig.ok) {
        state.SkipWithError("no OpenGL 4.5 device (EGL surfaceless)");
        return;
    }
    static const char* vsText = "#version 450\n"
                                "layout(location=0) in vec4 p; layout(location=1) in vec4 c; layout(location=2) in vec2 t;\n"
                                "out vec4 colour; out vec2 uv;\n"
                                "void main() { gl_Position = p; colour = c; uv = t; }\n";
    // The second shader adds uv times zero: a different program, so that switching blocks is a
    // real program change, with the same colour as a result.
    static const char* psUniform[2] = {"#version 450\nin vec4 colour; in vec2 uv; uniform vec4 tint; out vec4 o;\n"
                                       "void main() { o = colour * tint; }\n",
                                       "#version 450\nin vec4 colour; in vec2 uv; uniform vec4 tint; out vec4 o;\n"
                                       "void main() { o = colour * tint + vec4(uv, 0, 0) * 0.0; }\n"};
    // Binding 0 matches the glBindBufferBase index in the frame, and one std140 vec4 takes the 16
    // bytes the buffer is given.
    static const char* psBuffer[2] = {"#version 450\nin vec4 colour; in vec2 uv; layout(std140, binding=0) uniform C { vec4 tint; };\n"
                                      "out vec4 o; void main() { o = colour * tint; }\n",
                                      "#version 450\nin vec4 colour; in vec2 uv; layout(std140, binding=0) uniform C { vec4 tint; };\n"
                                      "out vec4 o; void main() { o = colour * tint + vec4(uv, 0, 0) * 0.0; }\n"};
    const char* const* psText = uniformBuffer ? psBuffer : psUniform;
    GLuint programs[2];
    GLint tints[2];
    const GLuint vs = compile(GL_VERTEX_SHADER, vsText);
    for (int i = 0; i < 2; ++i) {
        const GLuint fs = compile(GL_FRAGMENT_SHADER, psText[i]);
        programs[i] = glCreateProgram();
        glAttachShader(programs[i], vs);
        glAttachShader(programs[i], fs);
        glLinkProgram(programs[i]);
        // A shader still attached to a program is merely marked here and goes away with the
        // program.
        glDeleteShader(fs);
        // Gives -1 in the uniform buffer variant, because members of a uniform block have no
        // location; that variant does not use the value.
        tints[i] = glGetUniformLocation(programs[i], "tint");
    }
    glDeleteShader(vs);
    GLint linked = 0;
    glGetProgramiv(programs[1], GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("raw GL program did not link");
        return;
    }
    const std::vector<Vertex> quads = quadVertices();
    GLuint buffer, vao, fbo, colour, constants;
    glCreateBuffers(1, &constants);
    // The storage is immutable, and this flag is what permits glNamedBufferSubData on it. The
    // vertex buffer below is never rewritten and passes no flags.
    glNamedBufferStorage(constants, 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, GLsizeiptr(quads.size() * sizeof(Vertex)), quads.data(), 0);
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // glVertexAttribPointer stores the buffer bound here in the vertex array, so a frame needs to
    // bind just the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    // Colour follows four position floats at byte 16, and the texture coordinates follow four
    // colour floats at byte 32. These offsets must match the layout of Vertex.
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(32));
    glBindVertexArray(0);
    glCreateRenderbuffers(1, &colour);
    glNamedRenderbufferStorage(colour, GL_RGBA8, SIZE, SIZE);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    const uint32_t count = uint32_t(state.range(0));
    const std::vector<qetest::SubmissionItem> items = meshes(count);
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Matches no block number, so the first mesh of every frame sets the program and vertex
        // array.
        uint32_t block = ~0u;
        for (uint32_t i = 0; i < count; ++i) {
            // Splits the meshes into BLOCKS contiguous runs. With 100 meshes, number 24 gives 96 /
            // 100 = block 0 and number 25 gives block 1, so a frame changes state four times.
            const uint32_t b = uint32_t(uint64_t(i) * BLOCKS / count);
            if (b != block) { // the state block: program, vertex stream, primitive type
                block = b;
                glUseProgram(programs[b % 2]);
                glBindVertexArray(vao);
            }
            if (uniformBuffer) {
                // All draws share these 16 bytes. GL keeps the order of commands, so each draw
                // still sees the tint written just before it.
                glNamedBufferSubData(constants, 0, 16, items[i].tint);
                glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
            } else {
                // glUniform4fv acts on the program in use, so the location must be picked by the
                // same b % 2 as the program.
                glUniform4fv(tints[b % 2], 1, items[i].tint);
            }
            glDrawArrays(GL_TRIANGLES, GLint(items[i].startVertex), 6);
        }
        // Ends the frame as finish does in runSubmission, so the timings compare.
        glFinish();
    };
    warmUp(frame);
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["draws/s"] = benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
    // Unbinds the objects first, then deletes them while the rig's context still exists.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &constants);
    glDeleteProgram(programs[0]);
    glDeleteProgram(programs[1]);
}

void BM_RawGL(benchmark::State& state) { rawGL(state, false); }
void BM_RawGLUniformBuffer(benchmark::State& state) { rawGL(state, true); }

} // namespace

// The argument is the number of meshes per frame. Real time is needed because work on other
// threads, such as the draw jobs, does not show in the calling thread's CPU time.
BENCHMARK(BM_RawGL)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawGLUniformBuffer)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmissionParallelGL)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmissionSerialGL)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmissionParallelNull)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmissionSerialNull)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
