// The engine's draws of one frame recorded at the GL calls (program pipeline, vertex streams,
// constants, state) and issued again by plain GL on the same context, a vertex array per draw and
// the constants written each frame (RawReplay), for the drawn-frame benchmarks at 1280x720 on
// Mesa's llvmpipe. The GL entry points below pass through the recorder, so a program includes
// this header once, in one source file.
#pragma once
#include <benchmark/benchmark.h>

// Must come before glcorearb.h: the header declares the GL functions themselves only with this
// defined. Without it there are just the PFNGL... pointer types, and the direct gl calls below
// would not compile.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"

using namespace qevo;

namespace {

// readPixels and differingPixels both size their loops and buffers by these, so the engine's
// display mode has to match them; addCounters reports the viewport so a mismatch shows up in the
// results.
constexpr uint32_t WIDTH = 1280, HEIGHT = 720;
constexpr uint32_t BINDINGS = 2 * QE_SHADER_REGISTERS_PER_STAGE; // constant buffers: vertex, pixel stage
// Sixteen is the least number of vertex attributes, and of vertex buffer binding points, that GL
// 4.x guarantees. The same count is used for both, so attributes and streams share one loop in
// recordState.
constexpr uint32_t ATTRIBS = 16;

// One draw of the engine as the GL context saw it.
struct DrawRecord {
    // CLEAR_F and CLEAR_FI keep their floats in clearValues, and CLEAR_FI and CLEAR_I keep their
    // integer in clearStencil. A clear fills only these and the framebuffer; the remaining state
    // stays at its defaults and must not be replayed from.
    enum Kind { DRAW, CLEAR_F, CLEAR_FI, CLEAR_I } kind = DRAW;
    GLenum clearBuffer = 0;
    GLint drawBuffer = 0, clearStencil = 0;
    GLfloat clearValues[4] = {};
    bool indexed = false;
    GLenum mode = 0, indexType = 0;
    GLsizei count = 0, instances = 1;
    GLint first = 0, baseVertex = 0;
    // A byte offset into the element buffer, not an address: the engine draws with an element
    // buffer bound, so GL reads the pointer argument as an offset.
    uintptr_t indexOffset = 0;
    GLuint framebuffer = 0, pipeline = 0, elements = 0;
    GLint viewport[4] = {};
    GLboolean depthTest = 0, depthWrite = 0, cull = 0, blend = 0, scissor = 0;
    GLint depthFunc = 0, cullFace = 0, frontFace = 0, blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0;
    GLint scissorBox[4] = {};
    struct Attrib {
        // The first seven fields describe attribute number a, but divisor belongs to vertex buffer
        // binding a. If attribute 5 reads binding 1, its divisor is in attribs[1], not attribs[5].
        GLint enabled = 0, size = 0, type = 0, normalized = 0, integer = 0, offset = 0, binding = 0, divisor = 0;
    } attribs[ATTRIBS];
    struct Stream {
        GLuint buffer = 0;
        GLint64 offset = 0;
        GLint stride = 0;
    } streams[ATTRIBS];
    std::vector<std::pair<GLuint, std::vector<uint8_t>>> constants; // binding, contents at the draw
    std::vector<std::pair<GLuint, std::pair<GLuint, GLuint>>> textures; // unit, (texture, sampler)
};

// True only while build runs the engine's one recorded frame. RawReplay::frame goes through the
// same entry points, so with this left on the replay would append its own draws to s_records.
bool s_recording = false;
std::vector<DrawRecord> s_records;
uint32_t s_copies = 0; // copies and blits between the engine's textures while recording

// Reads the state back from the context instead of tracking the calls that set it. It must run
// before the draw is forwarded, on the thread that has the context current, and with the draw's
// vertex array still bound, since the attributes, streams and element buffer are read from that
// array.
void recordState(DrawRecord& r)
{
    GLint v = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v);
    r.framebuffer = GLuint(v);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &v);
    r.pipeline = GLuint(v);
    glGetIntegerv(GL_VIEWPORT, r.viewport);
    r.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &r.depthWrite);
    glGetIntegerv(GL_DEPTH_FUNC, &r.depthFunc);
    r.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &r.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &r.frontFace);
    r.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &r.blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &r.blendDst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &r.blendSrcA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &r.blendDstA);
    r.scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, r.scissorBox);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &v);
    r.elements = GLuint(v);
    // Here a serves twice: as an attribute index for the glGetVertexAttribiv calls and as a
    // binding index for the GL_VERTEX_BINDING queries. The two meet again only through at.binding.
    for (GLuint a = 0; a < ATTRIBS; ++a) {
        DrawRecord::Attrib& at = r.attribs[a];
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &at.enabled);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_SIZE, &at.size);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_TYPE, &at.type);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &at.normalized);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &at.integer);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &at.offset);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_BINDING, &at.binding);
        DrawRecord::Stream& s = r.streams[a];
        glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, a, &v);
        s.buffer = GLuint(v);
        glGetInteger64i_v(GL_VERTEX_BINDING_OFFSET, a, &s.offset);
        glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, a, &s.stride);
        glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, a, &at.divisor);
    }
    // Contents are copied, not just names, because the engine may rewrite the same buffer for a
    // later draw. Unbound points are skipped, so the list is dense: with only bindings 0 and 3 in
    // use, constants[1] holds binding 3.
    for (GLuint b = 0; b < BINDINGS; ++b) {
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, b, &v);
        if (v == 0)
            continue;
        GLint size = 0;
        glGetNamedBufferParameteriv(GLuint(v), GL_BUFFER_SIZE, &size);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        glGetNamedBufferSubData(GLuint(v), 0, size, bytes.data());
        r.constants.emplace_back(b, std::move(bytes));
    }
    // The 2D texture and sampler queries answer for the active unit only, so the loop has to
    // switch units. The engine's active unit is kept here and put back after the loop, otherwise
    // the engine's next texture call could land on the last unit.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (GLuint u = 0; u < GLuint(units); ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        GLint texture = 0, sampler = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        // Only units with a 2D texture are kept. A sampler of 0 is recorded as it is and means
        // that the texture's own sampling parameters apply.
        if (texture != 0)
            r.textures.push_back({u, {GLuint(texture), GLuint(sampler)}});
    }
    glActiveTexture(GLenum(active));
}

template <class F>
F real(const char* name)
{
    // dlsym returns an object pointer, which is copied bytewise into the function pointer; that
    // needs both to have the same size.
    static_assert(sizeof(F) == sizeof(void*));
    // RTLD_NEXT searches the libraries loaded after this object, so it finds the GL library's
    // function. A plain lookup by name would find the wrapper defined here, which would then call
    // itself without end.
    void* p = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

} // namespace

// The engine's GL backend links these; in this program they pass through the recorder.
extern "C" void glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    // Looked up once, on the first call, and reused; the initialisation of a function's static is
    // thread-safe in C++. The other wrappers do the same.
    static const auto next = real<PFNGLDRAWARRAYSINSTANCEDPROC>("glDrawArraysInstanced");
    if (s_recording) {
        DrawRecord r;
        r.mode = mode;
        r.first = first;
        r.count = count;
        r.instances = instances;
        // The state is taken before the call is forwarded, so the record holds what this draw is
        // about to use.
        recordState(r);
        s_records.push_back(std::move(r));
    }
    next(mode, first, count, instances);
}

extern "C" void glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                  GLsizei instances, GLint baseVertex)
{
    static const auto next = real<PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC>("glDrawElementsInstancedBaseVertex");
    if (s_recording) {
        DrawRecord r;
        r.indexed = true;
        r.mode = mode;
        r.count = count;
        r.indexType = type;
        r.indexOffset = reinterpret_cast<uintptr_t>(indices);
        r.instances = instances;
        r.baseVertex = baseVertex;
        recordState(r);
        s_records.push_back(std::move(r));
    }
    next(mode, count, type, indices, instances, baseVertex);
}

extern "C" void glClearNamedFramebufferfv(GLuint framebuffer, GLenum buffer, GLint drawBuffer, const GLfloat* value)
{
    static const auto next = real<PFNGLCLEARNAMEDFRAMEBUFFERFVPROC>("glClearNamedFramebufferfv");
    if (s_recording) {
        DrawRecord r;
        r.kind = DrawRecord::CLEAR_F;
        r.framebuffer = framebuffer;
        r.clearBuffer = buffer;
        r.drawBuffer = drawBuffer;
        // A colour clear reads four floats and a depth clear one. Copying four in both cases would
        // read past the caller's single depth value.
        std::memcpy(r.clearValues, value, (buffer == GL_COLOR ? 4 : 1) * sizeof(GLfloat));
        s_records.push_back(std::move(r));
    }
    next(framebuffer, buffer, drawBuffer, value);
}

extern "C" void glClearNamedFramebufferfi(GLuint framebuffer, GLenum buffer, GLint drawBuffer, GLfloat depth, GLint stencil)
{
    static const auto next = real<PFNGLCLEARNAMEDFRAMEBUFFERFIPROC>("glClearNamedFramebufferfi");
    if (s_recording) {
        DrawRecord r;
        r.kind = DrawRecord::CLEAR_FI;
        r.framebuffer = framebuffer;
        r.clearBuffer = buffer;
        r.drawBuffer = drawBuffer;
        r.clearValues[0] = depth;
        r.clearStencil = stencil;
        s_records.push_back(std::move(r));
    }
    next(framebuffer, buffer, drawBuffer, depth, stencil);
}

extern "C" void glClearNamedFramebufferiv(GLuint framebuffer, GLenum buffer, GLint drawBuffer, const GLint* value)
{
    static const auto next = real<PFNGLCLEARNAMEDFRAMEBUFFERIVPROC>("glClearNamedFramebufferiv");
    if (s_recording) {
        DrawRecord r;
        r.kind = DrawRecord::CLEAR_I;
        r.framebuffer = framebuffer;
        r.clearBuffer = buffer;
        r.drawBuffer = drawBuffer;
        // Only the first integer is kept, which is all that a GL_STENCIL clear reads.
        r.clearStencil = value[0];
        s_records.push_back(std::move(r));
    }
    next(framebuffer, buffer, drawBuffer, value);
}

extern "C" void glCopyImageSubData(GLuint src, GLenum srcTarget, GLint srcLevel, GLint srcX, GLint srcY, GLint srcZ,
                                   GLuint dst, GLenum dstTarget, GLint dstLevel, GLint dstX, GLint dstY, GLint dstZ,
                                   GLsizei width, GLsizei height, GLsizei depth)
{
    static const auto next = real<PFNGLCOPYIMAGESUBDATAPROC>("glCopyImageSubData");
    // Copies are counted, not recorded, so the replay leaves them out. A count above zero tells
    // the reader of the results that the engine's frame did work which the raw frame does not
    // repeat.
    s_copies += s_recording ? 1 : 0;
    next(src, srcTarget, srcLevel, srcX, srcY, srcZ, dst, dstTarget, dstLevel, dstX, dstY, dstZ, width, height, depth);
}

extern "C" void glBlitNamedFramebuffer(GLuint read, GLuint draw, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                                       GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
{
    static const auto next = real<PFNGLBLITNAMEDFRAMEBUFFERPROC>("glBlitNamedFramebuffer");
    s_copies += s_recording ? 1 : 0;
    next(read, draw, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}

namespace {

// The update task with its tick timed: the frame's update-thread work, the simulation.
class TimedUpdateTask : public QeUpdateTask {
public:
    void tick() override
    {
        // The steady clock cannot jump when the system time is adjusted, so the difference is
        // never negative.
        const auto start = std::chrono::steady_clock::now();
        QeUpdateTask::tick();
        lastTickSeconds.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double getLastTickSeconds() const { return lastTickSeconds.load(); } // read from the main thread

private:
    // Holds the latest finished tick only, and 0 before the first one. It is atomic because the
    // tick stores it while the main thread may be loading it.
    std::atomic<double> lastTickSeconds{0.0};
};

void addContext(benchmark::State& state)
{
    const char* lp = getenv("LP_NUM_THREADS");
    // hardware_concurrency may return 0 when the count cannot be determined.
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    state.counters["LP_NUM_THREADS"] = lp != nullptr ? double(atoi(lp)) : -1.0; // -1: unset (llvmpipe picks)
}

// The colour of a framebuffer's first attachment, 1280x720 RGBA.
std::vector<uint8_t> readPixels(GLuint framebuffer)
{
    // Four bytes a pixel, 1280 * 720 * 4 = 3686400 in all. Rows follow GL's order, the bottom one
    // first; the images compared both come from here, so no flip is needed.
    std::vector<uint8_t> pixels(size_t(WIDTH) * HEIGHT * 4);
    glFinish();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The read binding ends at 0 whatever it was before; the draw binding is not touched.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

// The recorded draws again by raw GL: a vertex array per draw over the engine's buffers, its
// program pipeline, textures and samplers; the constants written into buffers of its own.
class RawReplay {
public:
    // Records the engine's next frame and builds the replay; the error text or empty.
    std::string build(QeApplication2& app)
    {
        // Drops leftovers, so that the records and the copy count describe just the frame run
        // below.
        s_records.clear();
        s_copies = 0;
        s_recording = true;
        app.runFrames(1);
        s_recording = false;
        records = std::move(s_records);
        for (const DrawRecord& r : records)
            draws += r.kind == DrawRecord::DRAW ? 1 : 0;
        // Also keeps records.back() below from being called on an empty vector.
        if (draws == 0)
            return "no draws recorded";
        // The framebuffer of the last record, draw or clear, is taken as the one holding the
        // finished picture.
        target = records.back().framebuffer;
        // Must be read before the first call of frame, which draws into this same framebuffer and
        // would overwrite the engine's picture.
        engineImage = readPixels(target);
        // One vertex array and one buffer list per record, clears included, though clears leave
        // theirs unused. This way a single index i fits records, arrays and constantBuffers.
        arrays.resize(records.size());
        glCreateVertexArrays(GLsizei(arrays.size()), arrays.data());
        constantBuffers.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].kind == DrawRecord::DRAW)
                prepare(i);
        for (int i = 0; i < 3; ++i) // llvmpipe compiles the state's variants at the first draws
            frame();
        // The replay draws the engine's picture: pixels differing by more than 2 in a channel.
        differing = differingPixels(readPixels(target), false);
        // The limit is one per cent of the picture: 1280 * 720 / 100 = 9216 pixels. Exactly 9216
        // still passes, 9217 fails.
        if (differing > WIDTH * HEIGHT / 100)
            return "the raw GL replay does not draw the engine's picture";
        return {};
    }
    ~RawReplay()
    {
        // Needs the context current, even if build was never called. Only the vertex arrays and
        // constant buffers made here are deleted; the pipelines, textures, vertex and index
        // buffers are the engine's and must outlive the replay's last frame.
        glBindVertexArray(0);
        glBindProgramPipeline(0);
        if (!arrays.empty())
            glDeleteVertexArrays(GLsizei(arrays.size()), arrays.data());
        for (auto& buffers : constantBuffers)
            glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    }

    // Issues the records in their recorded order and leaves the context in the state of the last
    // one. A caller that goes on to run the engine has to wrap this in SavedState's save and
    // restore.
    void frame()
    {
        // A value that no recorded framebuffer is expected to have, so the first draw binds its
        // own. Clears name their framebuffer directly and do not change the binding, so the
        // remembered value stays right across them.
        GLuint framebuffer = ~0u;
        for (size_t i = 0; i < records.size(); ++i) {
            const DrawRecord& r = records[i];
            if (r.kind != DrawRecord::DRAW) {
                // GL clears obey the scissor test and the write masks. A scissor or depth mask
                // left by the previous draw would cut the clear short or suppress it; the next
                // draw sets both again from its own record.
                glDisable(GL_SCISSOR_TEST);
                glDepthMask(GL_TRUE);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                if (r.kind == DrawRecord::CLEAR_F)
                    glClearNamedFramebufferfv(r.framebuffer, r.clearBuffer, r.drawBuffer, r.clearValues);
                else if (r.kind == DrawRecord::CLEAR_FI)
                    glClearNamedFramebufferfi(r.framebuffer, r.clearBuffer, r.drawBuffer, r.clearValues[0], r.clearStencil);
                else
                    glClearNamedFramebufferiv(r.framebuffer, r.clearBuffer, r.drawBuffer, &r.clearStencil);
                continue;
            }
            if (r.framebuffer != framebuffer) {
                framebuffer = r.framebuffer;
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
            }
            // Each draw sets its whole recorded state without comparing it to the previous one, so
            // a draw does not depend on what ran before it. Only the framebuffer bind is skipped
            // when unchanged.
            glViewport(r.viewport[0], r.viewport[1], r.viewport[2], r.viewport[3]);
            r.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            glDepthMask(r.depthWrite);
            glDepthFunc(GLenum(r.depthFunc));
            r.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            glCullFace(GLenum(r.cullFace));
            glFrontFace(GLenum(r.frontFace));
            r.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            glBlendFuncSeparate(GLenum(r.blendSrc), GLenum(r.blendDst), GLenum(r.blendSrcA), GLenum(r.blendDstA));
            r.scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
            glScissor(r.scissorBox[0], r.scissorBox[1], r.scissorBox[2], r.scissorBox[3]);
            glBindProgramPipeline(r.pipeline);
            glBindVertexArray(arrays[i]);
            for (size_t c = 0; c < r.constants.size(); ++c) {
                const auto& data = r.constants[c].second;
                // The buffer is found by position c in the list and bound at the recorded binding
                // number, which can differ: with bindings 0 and 3 recorded, buffer 1 goes to
                // binding 3.
                glNamedBufferSubData(constantBuffers[i][c], 0, GLsizeiptr(data.size()), data.data());
                glBindBufferBase(GL_UNIFORM_BUFFER, r.constants[c].first, constantBuffers[i][c]);
            }
            for (const auto& t : r.textures) {
                glBindTextureUnit(t.first, t.second.first);
                glBindSampler(t.first, t.second.second);
            }
            if (r.indexed)
                glDrawElementsInstancedBaseVertex(r.mode, r.count, r.indexType, reinterpret_cast<const void*>(r.indexOffset),
                                                  r.instances, r.baseVertex);
            else
                glDrawArraysInstanced(r.mode, r.first, r.count, r.instances);
        }
        // Waits until the drawing is done, so that a time taken around frame covers the
        // rasterising and not just the issuing of calls.
        glFinish();
    }

    // Pixels of `image` differing from the recorded engine frame by more than 2 in a channel;
    // `outsideKart`: only those outside the middle of the picture, where the kart turns.
    uint32_t differingPixels(const std::vector<uint8_t>& image, bool outsideKart) const
    {
        uint32_t count = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                // Skips x from 320 to 959 and y from 180 to 539, the middle half in each
                // direction. That leaves 921600 - 640 * 360 = 691200 pixels to compare.
                if (outsideKart && x >= WIDTH / 4 && x < WIDTH * 3 / 4 && y >= HEIGHT / 4 && y < HEIGHT * 3 / 4)
                    continue;
                // Byte index of the pixel's red channel: x = 2, y = 1 gives (1280 + 2) * 4 = 5128.
                const size_t p = (size_t(y) * WIDTH + x) * 4;
                for (size_t c = 0; c < 4; ++c)
                    if (p + c < image.size() && p + c < engineImage.size() &&
                        std::abs(int(image[p + c]) - int(engineImage[p + c])) > 2) {
                        // Counted once however many channels differ, alpha included. A difference
                        // of exactly 2 passes, and bytes beyond the end of either image are not
                        // compared.
                        ++count;
                        break;
                    }
            }
        return count;
    }
    GLuint getTarget() const { return target; }

    void addCounters(benchmark::State& state) const
    {
        state.counters["draws"] = double(draws);
        // Every record that is not a draw is one of the three clears, so the rest of the list is
        // the number of clears.
        state.counters["clears"] = double(records.size() - draws);
        state.counters["differingPixels"] = double(differing);
        state.counters["engineCopies"] = double(s_copies);
        // The picture's size as the last draw saw it: the frame is measured at WIDTH x HEIGHT.
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            if (r->kind == DrawRecord::DRAW) {
                // Elements 2 and 3 of a GL viewport are its width and height. The search runs from
                // the end because the last record may be a clear, whose viewport was not recorded.
                state.counters["width"] = double(r->viewport[2]);
                state.counters["height"] = double(r->viewport[3]);
                break;
            }
    }

private:
    // Builds the vertex array and constant buffers of draw i once, so that frame only has to bind
    // them. Both lists must have their full size before this is called. The objects are edited by
    // name, which leaves the context's bindings alone.
    void prepare(size_t i)
    {
        const DrawRecord& r = records[i];
        for (GLuint a = 0; a < ATTRIBS; ++a) {
            const DrawRecord::Attrib& at = r.attribs[a];
            if (!at.enabled)
                continue;
            glEnableVertexArrayAttrib(arrays[i], a);
            if (at.integer)
                glVertexArrayAttribIFormat(arrays[i], a, at.size, GLenum(at.type), GLuint(at.offset));
            else
                glVertexArrayAttribFormat(arrays[i], a, at.size, GLenum(at.type), GLboolean(at.normalized), GLuint(at.offset));
            glVertexArrayAttribBinding(arrays[i], a, GLuint(at.binding));
        }
        for (GLuint b = 0; b < ATTRIBS; ++b) {
            const DrawRecord::Stream& s = r.streams[b];
            if (s.buffer != 0)
                glVertexArrayVertexBuffer(arrays[i], b, s.buffer, GLintptr(s.offset), s.stride);
            // The divisor is set per binding, and attribs[b].divisor was read from binding b, so
            // the index here is right even when attribute b uses another binding.
            glVertexArrayBindingDivisor(arrays[i], b, GLuint(r.attribs[b].divisor));
        }
        // For a draw recorded without an element buffer this is 0, which attaches none.
        glVertexArrayElementBuffer(arrays[i], r.elements);
        for (const auto& c : r.constants) {
            GLuint buffer = 0;
            glCreateBuffers(1, &buffer);
            // The storage has a fixed size, that of the recorded contents. GL_DYNAMIC_STORAGE_BIT
            // is required: without it GL rejects the glNamedBufferSubData calls made in frame.
            glNamedBufferStorage(buffer, GLsizeiptr(c.second.size()), nullptr, GL_DYNAMIC_STORAGE_BIT);
            // Appended in the order of r.constants, which is what lets frame pair the two lists by
            // position.
            constantBuffers[i].push_back(buffer);
        }
    }

    std::vector<DrawRecord> records;
    // The engine's own picture of the recorded frame, the reference for each later comparison.
    std::vector<uint8_t> engineImage;
    GLuint target = 0;
    std::vector<GLuint> arrays;
    // Indexed by record, then by position in that record's constants, not by binding number.
    std::vector<std::vector<GLuint>> constantBuffers;
    uint32_t draws = 0, differing = 0;
};

// The GL state the engine's device may keep across frames, put back after a raw frame.
struct SavedState {
    // Zero until save has run; restore before that would unbind the engine's objects and set an
    // empty viewport.
    GLint framebuffer = 0, vao = 0, pipeline = 0, viewport[4] = {}, scissorBox[4] = {}, depthFunc = 0;
    GLint uniformBuffers[BINDINGS] = {};
    GLboolean depthTest = 0, depthWrite = 0, cull = 0, blend = 0, scissor = 0;
    void save()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        blend = glIsEnabled(GL_BLEND);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        // Needed because the replay binds its own constant buffers at these points, and an engine
        // that believes its buffers are still bound would draw with the replay's.
        for (GLuint b = 0; b < BINDINGS; ++b)
            glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, b, &uniformBuffers[b]);
    }
    void restore() const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        // The element buffer and the vertex streams are part of the vertex array, so this one bind
        // brings them back too.
        glBindVertexArray(GLuint(vao));
        glBindProgramPipeline(GLuint(pipeline));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glDepthFunc(GLenum(depthFunc));
        glDepthMask(depthWrite);
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        // Points that were empty when saved get 0, which removes the replay's buffer. The others
        // are bound whole, from byte 0.
        for (GLuint b = 0; b < BINDINGS; ++b)
            glBindBufferBase(GL_UNIFORM_BUFFER, b, GLuint(uniformBuffers[b]));
    }
};

// Takes a copy, since nth_element reorders what it works on. With an even count the result is the
// upper of the two middle values, not their mean: {4, 1, 3, 2} gives index 2 of the sorted order,
// which is 3.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    // Only the middle element has to land in its sorted place, so this is linear on average where
    // a full sort would not be.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace
