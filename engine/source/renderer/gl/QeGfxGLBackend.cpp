// The OpenGL backend: every handle names an entry of one table (GL object plus what the device
// described), bindings are applied when a draw needs them, and framebuffers are built per set of
// attached views and cached until a view goes away.
//
// Direct3D conventions, set once at creation: glClipControl(upper left, zero to one) so NDC +y
// lands on memory row 0 and clip z in [0, 1] is stored unchanged; clockwise front faces;
// framebuffer sRGB on, so sRGB targets encode on write as Direct3D's do. BGRA formats upload and
// read as GL_BGRA; BC1-3 are S3TC. Texture and sampler pairs meet at the GL unit the shader
// compiler fixed (stage x 16 + texture register); uniform blocks at stage x 16 + register.
#include "renderer/gl/QeGfxGLBackend.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/window/WindowPort.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

// This must stand before the GL header is included: glcorearb.h declares callable function
// prototypes only when it is defined, and otherwise supplies just the function pointer types, so
// the direct gl calls below would not compile.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

namespace qevo {

namespace {

// How one engine format is stored and transferred in GL. The format and type pair describes the
// memory layout of uploads and read-backs, while internal is what the texture holds. For
// compressed formats format and type are 0, and transfers go through the compressed calls, which
// take internal instead.
struct GlFormat {
    GLenum internal;
    GLenum format; // upload and read-back layout
    GLenum type;
    bool compressed;
};

// Maps an engine format to its GL triple. An internal of 0 marks a format that cannot be a
// texture, and createTexture refuses it on that value. Any new texture format has to be added
// here; the vertex formats have their own table in attribFormat.
GlFormat glFormat(QeGfxFormat format)
{
    switch (format) {
    case QE_GFX_FORMAT_R8_UNORM: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
    // Storage is plain RGBA8; only the transfer layout says BGRA, so GL swaps red and blue on
    // upload and again on read-back and the caller sees its own byte order both ways.
    case QE_GFX_FORMAT_B8G8R8A8_UNORM: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case QE_GFX_FORMAT_R8G8B8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case QE_GFX_FORMAT_R8G8B8A8_UINT: return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, false};
    // The REV type puts the first named component in the lowest bits: blue in bits 0-4, green 5-9,
    // red 10-14, alpha in bit 15.
    case QE_GFX_FORMAT_B5G5R5A1_UNORM: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
    // No REV here: the first component, red, takes the top five bits and blue the lowest five,
    // which is the same memory layout as the blue-first name.
    case QE_GFX_FORMAT_B5G6R5_UNORM: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
    case QE_GFX_FORMAT_R10G10B10A2_UNORM: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, false};
    case QE_GFX_FORMAT_R16_FLOAT: return {GL_R16F, GL_RED, GL_HALF_FLOAT, false};
    case QE_GFX_FORMAT_R16_UNORM: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, false};
    case QE_GFX_FORMAT_R16G16_FLOAT: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, false};
    case QE_GFX_FORMAT_R16G16_UNORM: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, false};
    case QE_GFX_FORMAT_R16G16_SINT: return {GL_RG16I, GL_RG_INTEGER, GL_SHORT, false};
    case QE_GFX_FORMAT_R16G16B16A16_FLOAT: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false};
    case QE_GFX_FORMAT_R32_FLOAT: return {GL_R32F, GL_RED, GL_FLOAT, false};
    case QE_GFX_FORMAT_R32G32_FLOAT: return {GL_RG32F, GL_RG, GL_FLOAT, false};
    case QE_GFX_FORMAT_R32G32B32A32_FLOAT: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
    // The typeless format and its depth and sampling variants share one GL format, so a texture
    // made typeless can serve both as a depth target and as a shader input without a second
    // object.
    case QE_GFX_FORMAT_R24G8_TYPELESS:
    case QE_GFX_FORMAT_D24_UNORM_S8_UINT:
    case QE_GFX_FORMAT_R24_UNORM_X8_TYPELESS:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false};
    case QE_GFX_FORMAT_R16_TYPELESS:
    case QE_GFX_FORMAT_D16_UNORM:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false};
    case QE_GFX_FORMAT_BC1_UNORM: return {0x83F1, 0, 0, true}; // S3TC DXT1 with alpha
    case QE_GFX_FORMAT_BC1_UNORM_SRGB: return {0x8C4D, 0, 0, true};
    case QE_GFX_FORMAT_BC2_UNORM: return {0x83F2, 0, 0, true};
    case QE_GFX_FORMAT_BC2_UNORM_SRGB: return {0x8C4E, 0, 0, true};
    case QE_GFX_FORMAT_BC3_UNORM: return {0x83F3, 0, 0, true};
    case QE_GFX_FORMAT_BC3_UNORM_SRGB: return {0x8C4F, 0, 0, true};
    case QE_GFX_FORMAT_BC4_UNORM: return {GL_COMPRESSED_RED_RGTC1, 0, 0, true};
    case QE_GFX_FORMAT_BC5_UNORM: return {GL_COMPRESSED_RG_RGTC2, 0, 0, true};
    default: return {0, 0, 0, false};
    }
}

// Decides by the transfer layout, so the typeless formats that glFormat maps to depth storage
// count as depth too. An unsupported format has layout 0 and is not depth.
bool isDepthFormat(QeGfxFormat format)
{
    return glFormat(format).format == GL_DEPTH_STENCIL || glFormat(format).format == GL_DEPTH_COMPONENT;
}

GLenum compareFunc(uint32_t code) // the native comparison values 1 never .. 8 always
{
    // Indexed by code - 1: code 4 reads funcs[3], GL_LEQUAL. A code outside 1 to 8, such as 0 from
    // an unset field, passes every comparison.
    static const GLenum funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return code >= 1 && code <= 8 ? funcs[code - 1] : GL_ALWAYS;
}

GLenum stencilOp(uint32_t code)
{
    // Codes 4 and 5 stop at the ends of the range, 7 and 8 wrap around: on an 8-bit stencil value
    // of 255, code 4 leaves 255 and code 7 gives 0. A code outside 1 to 8 keeps the stored value.
    static const GLenum ops[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return code >= 1 && code <= 8 ? ops[code - 1] : GL_KEEP;
}

// Codes 5 and 6 as source and destination give ordinary transparency: source times its alpha plus
// destination times one minus that alpha. Codes without a case, 12 and 13 among them, count as
// one.
GLenum nativeBlendFactor(uint32_t code) // native factors 1-11, 14, 15
{
    switch (code) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// Codes 1 to 5 index the table from zero, so 3 gives the reversed subtraction, destination minus
// source. Any other code adds.
GLenum blendOp(uint32_t code)
{
    static const GLenum ops[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return code >= 1 && code <= 5 ? ops[code - 1] : GL_FUNC_ADD;
}

// Translates the topology number of a draw call: 4 reads modes[3], separate triangles. Numbers
// outside 1 to 5 draw as a triangle strip.
GLenum topologyMode(uint32_t topology)
{
    static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    return topology >= 1 && topology <= 5 ? modes[topology - 1] : GL_TRIANGLE_STRIP;
}

// Vertex attribute format of a vertex element: components, GL type, normalised.
struct AttribFormat {
    // The number of components, not of bytes: R16G16_FLOAT has size 2 with a half-float type.
    GLint size;
    GLenum type;
    // Only matters for integer data read by a float input: with it an unsigned byte 255 arrives as
    // 1.0, without it as 255.0. Inputs declared as integers bypass it in createInputLayout.
    GLboolean normalised;
};

// Formats without a case are read as four floats, which is also how R32G32B32A32_FLOAT gets its
// right answer.
AttribFormat attribFormat(QeGfxFormat format)
{
    switch (format) {
    case QE_GFX_FORMAT_R8G8B8A8_UINT: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case QE_GFX_FORMAT_R8G8B8A8_UNORM: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case QE_GFX_FORMAT_R16G16_SINT: return {2, GL_SHORT, GL_FALSE};
    case QE_GFX_FORMAT_R16G16B16A16_SINT: return {4, GL_SHORT, GL_FALSE};
    case QE_GFX_FORMAT_R16G16_SNORM: return {2, GL_SHORT, GL_TRUE};
    case QE_GFX_FORMAT_R16G16B16A16_SNORM: return {4, GL_SHORT, GL_TRUE};
    case QE_GFX_FORMAT_R32_FLOAT: return {1, GL_FLOAT, GL_FALSE};
    case QE_GFX_FORMAT_R32G32_FLOAT: return {2, GL_FLOAT, GL_FALSE};
    case QE_GFX_FORMAT_R32G32B32_FLOAT: return {3, GL_FLOAT, GL_FALSE};
    case QE_GFX_FORMAT_R16G16_FLOAT: return {2, GL_HALF_FLOAT, GL_FALSE};
    case QE_GFX_FORMAT_R16G16B16A16_FLOAT: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// Says what an Entry stands for and so which of its fields hold meaning. release and the
// destructor switch on it to choose the GL delete call; kinds that own no GL object fall to their
// default branch or, for views, have a case in release alone.
enum Kind : uint32_t {
    KIND_TEXTURE,
    KIND_BUFFER,
    KIND_VIEW,
    KIND_SHADER,
    KIND_LAYOUT,
    KIND_SAMPLER,
    KIND_RASTERISER,
    KIND_BLEND,
    KIND_DEPTH_STENCIL,
};

// One record for every kind of handle; which fields are filled depends on kind. An entry is born
// with one reference, the creator's, and release erases it when the count reaches zero.
struct Entry {
    uint32_t kind = KIND_TEXTURE;
    int32_t references = 1;
    // A view copies the name of its texture here without owning it, so a view must never delete
    // it. State objects leave it 0.
    GLuint name = 0;      // texture, buffer, program, vertex array or sampler
    GLenum target = 0;    // textures: their GL target
    // Buffers borrow this too: createBuffer keeps the byte size in texture.width, and writeBuffer
    // checks against it.
    QeGfxNativeTextureDesc texture{};
    // The view holds one reference on this texture, taken in createView and given back when the
    // view is released.
    QeGfxHandle viewOf = 0; // views: the texture
    QeGfxNativeViewDesc view{};
    uint32_t stage = 0;   // shaders
    // The texture and sampler register pairs the shader samples with, each with its GL unit;
    // copied from the reflection so that prepareDraw does not need the reflection object later.
    std::vector<QeGfxShaderCombinedUnit> units;
    QeGfxNativeRasteriserDesc rasteriser{};
    QeGfxNativeBlendDesc blend{};
    QeGfxNativeDepthStencilDesc depthStencil{};
};

// Implements the backend interface on one GL context. The create calls fill the entry table, the
// set calls record handles or change GL state, and a draw turns the recorded handles into GL
// bindings. Fixed-function state (rasteriser, blend, depth and stencil) goes to GL as soon as it
// is set. All calls act on the thread's current context, so they belong on the thread where open
// made it current.
class QeGfxGLBackend final : public QeGfxBackend {
public:
    QEerrno open(const QeConfig* config, w32::GlSurface* windowSurface);
    ~QeGfxGLBackend() override;

    const char* getName() const override { return "gl"; }
    QEerrno createTexture(const QeGfxNativeTextureDesc& desc, const QeGfxSubresourceData* initial, uint32_t initialCount,
                          QeGfxHandle* out) override;
    QEerrno createBuffer(const QeGfxNativeBufferDesc& desc, const void* initial, QeGfxHandle* out) override;
    QEerrno createView(QeGfxHandle texture, const QeGfxNativeViewDesc& desc, QeGfxHandle* out) override;
    QEerrno createShader(const QeGfxShaderReflection& shader, QeGfxHandle* out) override;
    QEerrno createInputLayout(const QeGfxNativeInputElement* elements, uint32_t count, const QeGfxShaderReflection& vertexShader,
                              QeGfxHandle* out) override;
    QEerrno createSampler(const QeGfxNativeSamplerDesc& desc, QeGfxHandle* out) override;
    QEerrno createRasteriser(const QeGfxNativeRasteriserDesc& desc, QeGfxHandle* out) override;
    QEerrno createBlend(const QeGfxNativeBlendDesc& desc, QeGfxHandle* out) override;
    QEerrno createDepthStencil(const QeGfxNativeDepthStencilDesc& desc, QeGfxHandle* out) override;
    QEerrno createBackBuffer(uint32_t width, uint32_t height, QeGfxFormat format, QeGfxHandle* out) override;
    void addRef(QeGfxHandle handle) override;
    void release(QeGfxHandle handle) override;

    QEerrno writeBuffer(QeGfxHandle buffer, const void* data, uint32_t bytes, bool discard) override;
    QEerrno writeTexture(QeGfxHandle texture, uint32_t subresource, const QeGfxSubresourceData& data) override;
    QEerrno readTexture(QeGfxHandle texture, uint32_t subresource, void* out, uint32_t rowPitch, uint32_t slicePitch) override;
    void copySubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, uint32_t srcSubresource) override;
    void copyResource(QeGfxHandle dst, QeGfxHandle src) override;
    void resolveSubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, QeGfxFormat format) override;

    void resetState() override;
    void setTargets(const QeGfxHandle* colourViews, QeGfxHandle depthView) override;
    void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth) override;
    void setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void clearColour(QeGfxHandle view, const float* rgba) override;
    void clearDepthStencil(QeGfxHandle view, uint32_t flags, float depth, uint8_t stencil) override;
    void setVertexBuffer(uint32_t slot, QeGfxHandle buffer, uint32_t stride, uint32_t offset) override;
    void setIndexBuffer(QeGfxHandle buffer, bool sixteenBit) override;
    void setInputLayout(QeGfxHandle layout) override;
    void setRasteriser(QeGfxHandle state) override;
    void setBlend(QeGfxHandle state, const float* factor, uint32_t sampleMask) override;
    void setDepthStencil(QeGfxHandle state, uint32_t stencilRef) override;
    void setShader(QeGfxStage stage, QeGfxHandle shader) override;
    void setConstantBuffer(QeGfxStage stage, uint32_t slot, QeGfxHandle buffer) override;
    void setSampler(QeGfxStage stage, uint32_t slot, QeGfxHandle sampler) override;
    void setTexture(QeGfxStage stage, uint32_t slot, QeGfxHandle view) override;
    void draw(uint32_t topology, uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount) override;
    void drawIndexed(uint32_t topology, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                     uint32_t instanceCount) override;
    void present(uint32_t interval) override;
    uint32_t getDisplayModes(QeGfxDisplayMode* out, uint32_t max) override;
    uint32_t getGammaRange(float* minimum, float* maximum) override;
    void setGammaRamp(const float* points, uint32_t count) override;
    QEerrno setDisplayMode(uint32_t width, uint32_t height, bool fullscreen) override;

private:
    // Indices 0 to 3 are the colour views in slot order and index 4 is the depth view; 0 marks an
    // empty place. The order matters: the same views in other slots make another framebuffer.
    typedef std::array<QeGfxHandle, 5> TargetKey; // four colour views and the depth view

    QeGfxHandle add(Entry&& entry);
    template <class Desc>
    QEerrno addState(bool valid, uint32_t kind, Desc Entry::*slot, const Desc& desc, QeGfxHandle* out);
    // Null for 0 and for released handles. The pointer stays good while other entries come and go,
    // since unordered_map does not move its elements, but dies with its own entry.
    Entry* find(QeGfxHandle handle);
    GLuint framebufferFor(const TargetKey& key);
    void attach(GLuint framebuffer, GLenum attachment, QeGfxHandle view);
    void dropFramebuffers();
    void applyRasteriser();
    void applyBlend();
    void applyDepthStencil();
    void prepareDraw();
    bool levelSize(const Entry& texture, uint32_t subresource, uint32_t* mip, uint32_t* layer, uint32_t* w, uint32_t* h,
                   uint32_t* d) const;

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    w32::GlSurface* surface = nullptr; // a window's context; not owned. Null: headless
    bool current = false;              // a context was made current, so GL objects may exist
    // Remembered without a reference. If the owner releases the texture, the lookup in present
    // fails and the frame is not shown.
    QeGfxHandle backBuffer = 0;        // the texture present shows in a window
    GLuint presentFramebuffer = 0;
    std::unordered_map<QeGfxHandle, Entry> entries;
    // Starts at 1 so that 0 can mean nothing bound. Numbers of released entries are not put back,
    // so an old handle finds nothing instead of a newer object.
    QeGfxHandle nextHandle = 1;
    // Holds GL framebuffers by the views attached to them. Entries are not dropped one by one:
    // dropFramebuffers empties the whole map.
    std::map<TargetKey, GLuint> framebuffers;
    // Stands in when no layout is set, since a core profile context refuses to draw without a
    // vertex array bound.
    GLuint emptyVertexArray = 0;

    // Bound state, applied when a draw needs it.
    QeGfxHandle shaders[2] = {};
    // Bindings are kept as handles without a reference. An object released between its set call
    // and the draw simply looks up as missing, and the draw binds 0 in its place.
    QeGfxHandle layout = 0;
    QeGfxHandle vertexBuffers[16] = {};
    uint32_t strides[16] = {};
    uint32_t offsets[16] = {};
    QeGfxHandle indexBuffer = 0;
    bool sixteenBitIndices = true;
    // Indexed by stage (0 vertex, 1 pixel), then by register, not by GL unit: one texture register
    // can feed several units when the shader pairs it with different samplers.
    QeGfxHandle textures[2][QE_SHADER_REGISTERS_PER_STAGE] = {};
    QeGfxHandle samplers[2][QE_SHADER_REGISTERS_PER_STAGE] = {};
    QeGfxHandle rasteriser = 0, blend = 0, depthStencil = 0;
    // The factor and the reference arrive with the set calls and are not part of the state
    // objects; they are kept because the clears run applyBlend or applyDepthStencil again and must
    // restore them.
    float blendFactor[4] = {};
    uint32_t stencilRef = 0;
    std::map<std::pair<GLuint, GLuint>, GLuint> pipelines; // by (vertex, pixel) program
    std::vector<QeGfxDisplayMode> modes;
    std::vector<float> gammaRamp; // headless: kept, nothing to apply it to
};

// Fills the display mode list, then gets a current GL 4.5 core context from the window or from
// EGL, and last sets the state that holds for the backend's whole life. It is called once on a
// fresh object; after a failure the object can only be destroyed, and the destructor copes with
// each point where this may stop.
QEerrno QeGfxGLBackend::open(const QeConfig* config, w32::GlSurface* windowSurface)
{
    char text[256] = "";
    if (config != nullptr)
        config->getString("Renderer.Gfx.headlessModes", text, sizeof(text), "1280x720 1920x1080");
    else
        qeStringCopy(text, "1280x720 1920x1080", sizeof(text));
    // Reads WIDTHxHEIGHT pairs with anything between them. For "1280x720 1920x1080" the first
    // round reads 1280, sees the x, reads 720 and leaves p at the space; the next number skips
    // that space by itself. Each round moves p forward, so the loop ends on any text.
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const unsigned long width = strtoul(p, &end, 10);
        if (end == p || (*end != 'x' && *end != 'X')) {
            ++p; // separators and anything unreadable
            continue;
        }
        const char* heightText = end + 1;
        const unsigned long height = strtoul(heightText, &end, 10);
        // The bounds are tested on the unsigned long values, before the narrowing to 32 bits, so
        // an enormous number cannot shrink into a plausible size. The missing refresh rate is
        // filled in as 60.
        if (end != heightText && width > 0 && height > 0 && width <= 16384 && height <= 16384)
            modes.push_back({uint32_t(width), uint32_t(height), 60});
        p = end;
    }
    if (windowSurface != nullptr) {
        // The window's display modes replace the headless list.
        w32::DisplayMode listed[256];
        const uint32_t count = windowSurface->listDisplayModes(listed, 256);
        // The configured list survives when the window reports no modes, so callers still have
        // something to choose from.
        if (count > 0)
            modes.clear();
        for (uint32_t i = 0; i < count; ++i)
            modes.push_back({listed[i].width, listed[i].height, listed[i].refreshRate});
        // Both stay 0 when the context cannot be made current, so that failure takes the same exit
        // as a version that is too old.
        GLint major = 0, minor = 0;
        if (windowSurface->makeCurrent()) {
            glGetIntegerv(GL_MAJOR_VERSION, &major);
            glGetIntegerv(GL_MINOR_VERSION, &minor);
        }
        // Version 4.6 gives 46 and passes, 4.4 gives 44 and fails. The direct state access calls
        // used throughout (glCreateTextures, glNamedBufferStorage and their like) entered core in
        // 4.5, as did glClipControl.
        if (major * 10 + minor < 45) {
            qeTrace("[QeGfxGL] the window's context is no OpenGL 4.5 core context (%d.%d)\n", major, minor);
            return qeSetErrno(QE_EFAULT);
        }
        // Assigned only after the checks, so the destructor of a backend that failed here does not
        // touch the window's context.
        surface = windowSurface;
    } else {
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        // eglBindAPI is needed because EGL otherwise creates OpenGL ES contexts. The tests run in
        // this order because binding and context creation rely on the initialised display.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
            qeTrace("[QeGfxGL] no EGL display on the surfaceless platform (0x%x)\n", eglGetError());
            return qeSetErrno(QE_EFAULT);
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // No config and no surface: drawing goes to framebuffer objects alone, so the context
        // never needs a default framebuffer to match.
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            qeTrace("[QeGfxGL] no OpenGL 4.5 core context (0x%x)\n", eglGetError());
            return qeSetErrno(QE_EFAULT);
        }
    }
    // From here on GL calls are allowed, and the destructor reads this flag before it makes any.
    current = true;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Rows are taken as tightly packed in both directions. With GL's default alignment of 4, an R8
    // image 5 pixels wide would be read with 8 bytes per row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCreateVertexArrays(1, &emptyVertexArray);
    // Brings GL to the Direct3D defaults at once, because GL's own initial state differs, for
    // example in leaving culling and the depth test off.
    resetState();
    qeTrace("[QeGfxGL] %s on %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return QE_OK;
}

// Deletes whatever is still in the table, whatever its reference count, so handles left over by
// callers end here. It also runs after a failed open, where current may be false and context may
// or may not exist.
QeGfxGLBackend::~QeGfxGLBackend()
{
    // GL deletes act on the current context, and another one may have become current since. The
    // surface must therefore still exist when the backend is destroyed.
    if (surface != nullptr)
        surface->makeCurrent();
    if (current) {
        dropFramebuffers();
        if (presentFramebuffer != 0)
            glDeleteFramebuffers(1, &presentFramebuffer);
        for (auto& pipeline : pipelines)
            glDeleteProgramPipelines(1, &pipeline.second);
        for (auto& item : entries) {
            const Entry& entry = item.second;
            switch (entry.kind) {
            case KIND_TEXTURE: glDeleteTextures(1, &entry.name); break;
            case KIND_BUFFER: glDeleteBuffers(1, &entry.name); break;
            case KIND_SHADER: glDeleteProgram(entry.name); break;
            case KIND_LAYOUT: glDeleteVertexArrays(1, &entry.name); break;
            case KIND_SAMPLER: glDeleteSamplers(1, &entry.name); break;
            // Views land here on purpose: their name is the texture's, which the texture's own
            // entry deletes. State objects have nothing in GL.
            default: break;
            }
        }
        glDeleteVertexArrays(1, &emptyVertexArray);
    }
    if (context != EGL_NO_CONTEXT) {
        // A context that is still current is only marked for destruction, so it is unbound first
        // and then really goes.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    // The display stays initialised for the process: terminating it unloads the driver, and the
    // next backend would load it again (and a leak check could no longer name what the driver kept).
}

QeGfxHandle QeGfxGLBackend::add(Entry&& entry)
{
    const QeGfxHandle handle = nextHandle++;
    entries.emplace(handle, std::move(entry));
    return handle;
}

Entry* QeGfxGLBackend::find(QeGfxHandle handle)
{
    auto it = entries.find(handle);
    return it != entries.end() ? &it->second : nullptr;
}

void QeGfxGLBackend::addRef(QeGfxHandle handle)
{
    if (Entry* entry = find(handle))
        ++entry->references;
}

// Gives up one reference and, with the last, deletes the GL object together with the cached
// objects built from it. Zero and unknown handles are ignored.
void QeGfxGLBackend::release(QeGfxHandle handle)
{
    Entry* entry = find(handle);
    if (entry == nullptr || --entry->references > 0)
        return;
    switch (entry->kind) {
    case KIND_TEXTURE:
        // A framebuffer that is not bound keeps an attached texture's storage alive after the
        // delete, so the cache has to go first.
        dropFramebuffers();
        glDeleteTextures(1, &entry->name);
        break;
    case KIND_VIEW:
        // The cached framebuffers are keyed by this view's handle, which no later call can present
        // again; without the drop they would pile up. The whole cache goes, and the remaining
        // target sets are rebuilt on their next use.
        dropFramebuffers();
        release(entry->viewOf); // a view holds its texture
        entry = find(handle);
        break;
    case KIND_BUFFER: glDeleteBuffers(1, &entry->name); break;
    case KIND_SHADER: {
        // The cache is keyed by GL program names, and GL may hand a deleted name to a new program.
        // A pipeline left here could then be found for that new shader and run the old one.
        for (auto it = pipelines.begin(); it != pipelines.end();) {
            if (it->first.first == entry->name || it->first.second == entry->name) {
                glDeleteProgramPipelines(1, &it->second);
                it = pipelines.erase(it);
            } else {
                ++it;
            }
        }
        glDeleteProgram(entry->name);
        break;
    }
    case KIND_LAYOUT: glDeleteVertexArrays(1, &entry->name); break;
    case KIND_SAMPLER: glDeleteSamplers(1, &entry->name); break;
    default: break;
    }
    // Erased by handle, after the switch has finished with the GL name. For a view, the nested
    // release has by now dealt with the texture's entry.
    entries.erase(handle);
}

// Resources.

QEerrno QeGfxGLBackend::createTexture(const QeGfxNativeTextureDesc& desc, const QeGfxSubresourceData* initial,
                                      uint32_t initialCount, QeGfxHandle* out)
{
    const GlFormat format = glFormat(desc.format);
    // Refused before any GL call. The mipLevels test also protects levelSize, which divides by
    // that number.
    if (format.internal == 0 || desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.mipLevels == 0)
        return qeSetErrno(QE_EFAULT);
    Entry entry;
    entry.kind = KIND_TEXTURE;
    entry.texture = desc;
    switch (desc.shape) {
    case QE_GFX_SHAPE_1D: entry.target = GL_TEXTURE_1D; break;
    case QE_GFX_SHAPE_3D: entry.target = GL_TEXTURE_3D; break;
    case QE_GFX_SHAPE_CUBE: entry.target = GL_TEXTURE_CUBE_MAP; break;
    // A sample count above 1 changes the GL target itself, and later code tests the target to know
    // that the texture has a single level.
    default: entry.target = desc.sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D; break;
    }
    // glGetError reports errors left by earlier calls too. The queue is emptied here so that the
    // test after the allocation speaks only of this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateTextures(entry.target, 1, &entry.name);
    switch (entry.target) {
    case GL_TEXTURE_1D: glTextureStorage1D(entry.name, desc.mipLevels, format.internal, desc.width); break;
    case GL_TEXTURE_3D: glTextureStorage3D(entry.name, desc.mipLevels, format.internal, desc.width, desc.height, desc.depth); break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        glTextureStorage2DMultisample(entry.name, desc.sampleCount, format.internal, desc.width, desc.height, GL_TRUE);
        break;
    // Serves 2D and cube textures alike: on a cube target this one call allocates all six faces.
    default: glTextureStorage2D(entry.name, desc.mipLevels, format.internal, desc.width, desc.height); break;
    }
    if (isDepthFormat(desc.format) && entry.target != GL_TEXTURE_2D_MULTISAMPLE)
        glTextureParameteri(entry.name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &entry.name);
        qeTrace("[QeGfxGL] texture %ux%ux%u of %s refused\n", desc.width, desc.height, desc.depth, qeGfxFormatName(desc.format));
        return qeSetErrno(QE_EFAULT);
    }
    *out = add(std::move(entry));
    // Initial data runs in subresource order: all levels of the first face, then those of the
    // next. If one upload fails the texture is released again, so the value already stored in out
    // must not be used after an error.
    for (uint32_t i = 0; initial != nullptr && i < initialCount; ++i) {
        if (writeTexture(*out, i, initial[i]) != QE_OK) {
            release(*out);
            return qeSetErrno(QE_EFAULT);
        }
    }
    return QE_OK;
}

// Splits a subresource number into level and cube face and gives the level's size. A cube with 4
// levels and number 9 gives level 1, face 2, and a width of 64 gives 32. False when the face does
// not exist; for other shapes that means any number from mipLevels up.
bool QeGfxGLBackend::levelSize(const Entry& texture, uint32_t subresource, uint32_t* mip, uint32_t* layer, uint32_t* w,
                               uint32_t* h, uint32_t* d) const
{
    const QeGfxNativeTextureDesc& desc = texture.texture;
    *mip = subresource % desc.mipLevels;
    *layer = subresource / desc.mipLevels;
    // The level needs no test, since a remainder is below mipLevels; a number that is too large
    // shows up only in the layer.
    if (*layer >= (desc.shape == QE_GFX_SHAPE_CUBE ? 6u : 1u))
        return false;
    *w = desc.width >> *mip ? desc.width >> *mip : 1;
    *h = desc.height >> *mip ? desc.height >> *mip : 1;
    *d = desc.shape == QE_GFX_SHAPE_3D ? (desc.depth >> *mip ? desc.depth >> *mip : 1) : 1;
    return true;
}

// Replaces one whole level of one face; there is no partial update. It works on the texture's name
// directly and so disturbs no binding. Returns an error for a handle that is no texture, a number
// out of range, or a transfer GL rejects.
QEerrno QeGfxGLBackend::writeTexture(QeGfxHandle handle, uint32_t subresource, const QeGfxSubresourceData& data)
{
    Entry* texture = find(handle);
    uint32_t mip, layer, w, h, d;
    if (texture == nullptr || texture->kind != KIND_TEXTURE || !levelSize(*texture, subresource, &mip, &layer, &w, &h, &d))
        return qeSetErrno(QE_EFAULT);
    const GlFormat format = glFormat(texture->texture.format);
    while (glGetError() != GL_NO_ERROR) {
    }
    // The size of the whole level, one slice pitch for each depth slice: 4 slices of 256 bytes
    // give 1024. Only the compressed calls use it, and GL rejects a size that does not match the
    // level exactly.
    const GLsizei bytes = GLsizei(data.slicePitch) * GLsizei(d);
    if (format.compressed) {
        if (texture->target == GL_TEXTURE_2D)
            glCompressedTextureSubImage2D(texture->name, mip, 0, 0, w, h, format.internal, bytes, data.data);
        else
            glCompressedTextureSubImage3D(texture->name, mip, 0, 0, layer, w, h, d, format.internal, bytes, data.data);
    } else if (texture->target == GL_TEXTURE_1D) {
        glTextureSubImage1D(texture->name, mip, 0, w, format.format, format.type, data.data);
    } else if (texture->target == GL_TEXTURE_2D) {
        glTextureSubImage2D(texture->name, mip, 0, 0, w, h, format.format, format.type, data.data);
    } else {
        // Cube maps come here as well: the direct state access calls address a face as a z offset,
        // so face 2 is layer 2. A 3D texture starts at slice 0 and takes all d slices at once.
        glTextureSubImage3D(texture->name, mip, 0, 0, texture->target == GL_TEXTURE_3D ? 0 : layer, w, h, d, format.format,
                            format.type, data.data);
    }
    return glGetError() == GL_NO_ERROR ? QE_OK : qeSetErrno(QE_EFAULT);
}

// Copies one level of one face to out, in the layout glFormat gives, with rows tightly packed. The
// call waits for pending drawing into the texture, so it can stall the frame.
QEerrno QeGfxGLBackend::readTexture(QeGfxHandle handle, uint32_t subresource, void* out, uint32_t, uint32_t slicePitch)
{
    Entry* texture = find(handle);
    uint32_t mip, layer, w, h, d;
    if (texture == nullptr || texture->kind != KIND_TEXTURE || !levelSize(*texture, subresource, &mip, &layer, &w, &h, &d))
        return qeSetErrno(QE_EFAULT);
    const GlFormat format = glFormat(texture->texture.format);
    const GLint z = texture->target == GL_TEXTURE_CUBE_MAP ? GLint(layer) : 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    // The last size argument is the room in out, slicePitch times the slices. GL refuses to write
    // when the level needs more, and that shows up as the error returned below.
    if (format.compressed)
        glGetCompressedTextureSubImage(texture->name, mip, 0, 0, z, w, h, d, GLsizei(slicePitch) * GLsizei(d), out);
    else
        glGetTextureSubImage(texture->name, mip, 0, 0, z, w, h, d, format.format, format.type, GLsizei(slicePitch) * GLsizei(d), out);
    return glGetError() == GL_NO_ERROR ? QE_OK : qeSetErrno(QE_EFAULT);
}

// Creates a buffer of fixed size; initial may be null, which leaves the contents undefined until
// the first write. A size of zero is refused because GL does not accept it for this kind of
// storage.
QEerrno QeGfxGLBackend::createBuffer(const QeGfxNativeBufferDesc& desc, const void* initial, QeGfxHandle* out)
{
    if (desc.byteSize == 0)
        return qeSetErrno(QE_EFAULT);
    Entry entry;
    entry.kind = KIND_BUFFER;
    glCreateBuffers(1, &entry.name);
    // glNamedBufferSubData works only on storage created with the dynamic flag, so an immutable
    // buffer gets its contents here or not at all.
    glNamedBufferStorage(entry.name, desc.byteSize, initial, desc.usage == QE_GFX_USAGE_IMMUTABLE ? 0 : GL_DYNAMIC_STORAGE_BIT);
    entry.texture.width = desc.byteSize;
    *out = add(std::move(entry));
    return QE_OK;
}

// Overwrites the first bytes of the buffer; what lies beyond them keeps its old contents. A write
// larger than the buffer is refused before GL sees it.
QEerrno QeGfxGLBackend::writeBuffer(QeGfxHandle handle, const void* data, uint32_t bytes, bool)
{
    Entry* buffer = find(handle);
    if (buffer == nullptr || buffer->kind != KIND_BUFFER || bytes > buffer->texture.width)
        return qeSetErrno(QE_EFAULT);
    glNamedBufferSubData(buffer->name, 0, bytes, data);
    return QE_OK;
}

// A view makes no GL object: it records the description and borrows the texture's name and target.
// The description's level and slice take effect when the view is attached to a framebuffer.
QEerrno QeGfxGLBackend::createView(QeGfxHandle texture, const QeGfxNativeViewDesc& desc, QeGfxHandle* out)
{
    Entry* source = find(texture);
    if (source == nullptr || source->kind != KIND_TEXTURE || desc.format == QE_GFX_FORMAT_UNKNOWN)
        return qeSetErrno(QE_EFAULT);
    Entry entry;
    entry.kind = KIND_VIEW;
    entry.viewOf = texture;
    entry.view = desc;
    entry.name = source->name;
    entry.target = source->target;
    // Keeps the texture alive while the view exists, even after its creator has released it;
    // release gives this reference back.
    ++source->references;
    *out = add(std::move(entry));
    return QE_OK;
}

// The caller owns the returned handle. Calling this again, as after a resize, makes present show
// the newer texture; the older one stays with its owner until released.
QEerrno QeGfxGLBackend::createBackBuffer(uint32_t width, uint32_t height, QeGfxFormat format, QeGfxHandle* out)
{
    // The back buffer is an offscreen target kept for read-back; in a window, present copies it
    // to the window's framebuffer.
    QeGfxNativeTextureDesc desc = {QE_GFX_SHAPE_2D, width, height, 1, 1, 1, format, QE_GFX_USAGE_DEFAULT,
                                   QE_GFX_BIND_RENDER_TARGET | QE_GFX_BIND_SHADER_RESOURCE};
    const QEerrno err = createTexture(desc, nullptr, 0, out);
    if (err == QE_OK)
        backBuffer = *out;
    return err;
}

QEerrno QeGfxGLBackend::createShader(const QeGfxShaderReflection& shader, QeGfxHandle* out)
{
    const char* text = shader.getGlslText();
    Entry entry;
    entry.kind = KIND_SHADER;
    entry.stage = shader.getStage();
    // Compiles and links in one call and yields a separable program, the only kind a program
    // pipeline can take. That lets any vertex shader be combined with any pixel shader without
    // another link.
    entry.name = glCreateShaderProgramv(entry.stage == QE_SHADER_STAGE_VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &text);
    GLint linked = GL_FALSE;
    if (entry.name != 0)
        glGetProgramiv(entry.name, GL_LINK_STATUS, &linked);
    // Covers both failures: a name of 0, where no program was made, and a program that did not
    // compile or link. Deleting the name 0 is harmless, so both share the clean-up.
    if (linked != GL_TRUE) {
        char log[1024] = "";
        if (entry.name != 0)
            glGetProgramInfoLog(entry.name, sizeof(log), nullptr, log);
        qeTrace("[QeGfxGL] shader refused: %s\n", log);
        glDeleteProgram(entry.name);
        return qeSetErrno(QE_EFAULT);
    }
    for (uint32_t i = 0; i < shader.getCombinedUnitCount(); ++i)
        entry.units.push_back(shader.getCombinedUnit(i));
    *out = add(std::move(entry));
    return QE_OK;
}

// Records in a vertex array how each attribute is read, but not from which buffer; prepareDraw
// attaches the buffers. Attribute locations come from matching semantics with the given vertex
// shader, so the layout suits shaders that use the same locations.
QEerrno QeGfxGLBackend::createInputLayout(const QeGfxNativeInputElement* elements, uint32_t count,
                                          const QeGfxShaderReflection& vertexShader, QeGfxHandle* out)
{
    Entry entry;
    entry.kind = KIND_LAYOUT;
    glCreateVertexArrays(1, &entry.name);
    for (uint32_t i = 0; i < count; ++i) {
        const QeGfxShaderInput* input = vertexShader.findInput(elements[i].semantic, elements[i].semanticIndex);
        if (input == nullptr || input->location == QE_SHADER_NONE || elements[i].slot >= 16)
            continue; // elements the shader does not read are ignored, as Direct3D does
        const AttribFormat format = attribFormat(elements[i].format);
        glEnableVertexArrayAttrib(entry.name, input->location);
        // The shader's declared type decides, not the element's format. A GLSL integer input fed
        // through the float call would receive undefined values.
        if (input->componentType == QE_SHADER_COMPONENT_UINT32 || input->componentType == QE_SHADER_COMPONENT_SINT32)
            glVertexArrayAttribIFormat(entry.name, input->location, format.size, format.type, elements[i].offset);
        else
            glVertexArrayAttribFormat(entry.name, input->location, format.size, format.type, format.normalised, elements[i].offset);
        glVertexArrayAttribBinding(entry.name, input->location, elements[i].slot);
        // The divisor belongs to the slot and not to the attribute, so all elements of one slot
        // must agree on perInstance; otherwise the last one decides for the slot.
        glVertexArrayBindingDivisor(entry.name, elements[i].slot, elements[i].perInstance ? 1 : 0);
    }
    *out = add(std::move(entry));
    return QE_OK;
}

QEerrno QeGfxGLBackend::createSampler(const QeGfxNativeSamplerDesc& desc, QeGfxHandle* out)
{
    if (!qeGfxValidSampler(desc))
        return qeSetErrno(QE_EFAULT);
    Entry entry;
    entry.kind = KIND_SAMPLER;
    glCreateSamplers(1, &entry.name);
    // The filter number is a set of bits: 0x01 linear between levels, 0x04 linear magnification,
    // 0x10 linear minification, 0x40 anisotropic, 0x80 comparison. 0x14 thus gives
    // GL_LINEAR_MIPMAP_NEAREST with linear magnification. The mask removes the comparison bit,
    // which is tested separately below.
    const uint32_t filter = desc.filter & 0x7F;
    const bool anisotropic = (filter & 0x40) != 0;
    const bool minLinear = anisotropic || (filter & 0x10) != 0;
    const bool magLinear = anisotropic || (filter & 0x04) != 0;
    const bool mipLinear = anisotropic || (filter & 0x01) != 0;
    glSamplerParameteri(entry.name, GL_TEXTURE_MIN_FILTER,
                        minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    glSamplerParameteri(entry.name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    static const GLenum wraps[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
    const GLenum axes[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    // Address modes count from 1: mode 3 reads wraps[2], clamp to edge. The mask keeps the index
    // inside the four entries.
    for (uint32_t i = 0; i < 3; ++i)
        glSamplerParameteri(entry.name, axes[i], wraps[(desc.address[i] - 1) & 3]);
    glSamplerParameterfv(entry.name, GL_TEXTURE_BORDER_COLOR, desc.border);
    glSamplerParameterf(entry.name, GL_TEXTURE_LOD_BIAS, desc.mipLodBias);
    glSamplerParameterf(entry.name, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(entry.name, GL_TEXTURE_MAX_LOD, desc.maxLod);
    // Set in both cases; 1.0 is GL's value for no anisotropy.
    glSamplerParameterf(entry.name, GL_TEXTURE_MAX_ANISOTROPY, anisotropic ? float(desc.maxAnisotropy) : 1.0f);
    if ((desc.filter & 0x80) != 0) { // comparison filters become compare mode
        glSamplerParameteri(entry.name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(entry.name, GL_TEXTURE_COMPARE_FUNC, compareFunc(desc.comparison));
    }
    *out = add(std::move(entry));
    return QE_OK;
}

// The state kinds are only their descriptions, applied when a draw binds them.
template <class Desc>
QEerrno QeGfxGLBackend::addState(bool valid, uint32_t kind, Desc Entry::*slot, const Desc& desc, QeGfxHandle* out)
{
    if (!valid)
        return qeSetErrno(QE_EFAULT);
    Entry entry;
    entry.kind = kind;
    entry.*slot = desc;
    *out = add(std::move(entry));
    return QE_OK;
}

QEerrno QeGfxGLBackend::createRasteriser(const QeGfxNativeRasteriserDesc& desc, QeGfxHandle* out)
{
    return addState(qeGfxValidRasteriser(desc), KIND_RASTERISER, &Entry::rasteriser, desc, out);
}

QEerrno QeGfxGLBackend::createBlend(const QeGfxNativeBlendDesc& desc, QeGfxHandle* out)
{
    return addState(qeGfxValidBlend(desc), KIND_BLEND, &Entry::blend, desc, out);
}

QEerrno QeGfxGLBackend::createDepthStencil(const QeGfxNativeDepthStencilDesc& desc, QeGfxHandle* out)
{
    return addState(qeGfxValidDepthStencil(desc), KIND_DEPTH_STENCIL, &Entry::depthStencil, desc, out);
}

// Copies and resolves.

void QeGfxGLBackend::copySubresource(QeGfxHandle dstHandle, uint32_t dstSubresource, QeGfxHandle srcHandle, uint32_t srcSubresource)
{
    Entry* dst = find(dstHandle);
    Entry* src = find(srcHandle);
    uint32_t dstMip, dstLayer, srcMip, srcLayer, w, h, d, dw, dh, dd;
    if (dst == nullptr || src == nullptr || !levelSize(*src, srcSubresource, &srcMip, &srcLayer, &w, &h, &d) ||
        !levelSize(*dst, dstSubresource, &dstMip, &dstLayer, &dw, &dh, &dd))
        return;
    // The z offset selects the cube face on either side, so a face can be copied to a plain 2D
    // texture and back. GL copies raw data without conversion and needs formats of compatible
    // size.
    glCopyImageSubData(src->name, src->target, srcMip, 0, 0, GLint(srcLayer), dst->name, dst->target, dstMip, 0, 0,
                       GLint(dstLayer), w < dw ? w : dw, h < dh ? h : dh, d < dd ? d : dd);
}

// Walks the source's subresources and uses each number unchanged for the target: a cube with 4
// levels makes 24 copies. Both textures need the same number of levels, because the number of a
// face's first level depends on it.
void QeGfxGLBackend::copyResource(QeGfxHandle dst, QeGfxHandle src)
{
    Entry* source = find(src);
    if (source == nullptr)
        return;
    const uint32_t layers = source->texture.shape == QE_GFX_SHAPE_CUBE ? 6 : 1;
    for (uint32_t sub = 0; sub < source->texture.mipLevels * layers; ++sub)
        copySubresource(dst, sub, src, sub);
}

// Averages a multisampled texture into one level of a single-sampled one by blitting between two
// temporary framebuffers. The area is the size of the target level, starting at the corner.
void QeGfxGLBackend::resolveSubresource(QeGfxHandle dstHandle, uint32_t dstSubresource, QeGfxHandle srcHandle, QeGfxFormat)
{
    Entry* dst = find(dstHandle);
    Entry* src = find(srcHandle);
    uint32_t mip, layer, w, h, d;
    if (dst == nullptr || src == nullptr || !levelSize(*dst, dstSubresource, &mip, &layer, &w, &h, &d))
        return;
    GLuint framebuffers[2];
    glCreateFramebuffers(2, framebuffers);
    // Level 0 is the only level a multisampled texture has.
    glNamedFramebufferTexture(framebuffers[0], GL_COLOR_ATTACHMENT0, src->name, 0);
    if (dst->target == GL_TEXTURE_CUBE_MAP)
        glNamedFramebufferTextureLayer(framebuffers[1], GL_COLOR_ATTACHMENT0, dst->name, mip, layer);
    else
        glNamedFramebufferTexture(framebuffers[1], GL_COLOR_ATTACHMENT0, dst->name, mip);
    glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glDeleteFramebuffers(2, framebuffers);
}

// Targets.

void QeGfxGLBackend::attach(GLuint framebuffer, GLenum attachment, QeGfxHandle handle)
{
    Entry* view = find(handle);
    if (view == nullptr)
        return;
    const QeGfxNativeViewDesc& desc = view->view;
    if (desc.dimension == QE_GFX_VIEW_2D_ARRAY || desc.dimension == QE_GFX_VIEW_3D)
        glNamedFramebufferTextureLayer(framebuffer, attachment, view->name, desc.mip, desc.firstSlice);
    else
        glNamedFramebufferTexture(framebuffer, attachment, view->name, view->target == GL_TEXTURE_2D_MULTISAMPLE ? 0 : desc.mip);
}

// Returns the framebuffer for a set of views and builds it on first use. setTargets and both
// clears share the cache, and building uses named calls only, so the framebuffer bound for drawing
// stays as it was.
GLuint QeGfxGLBackend::framebufferFor(const TargetKey& key)
{
    auto it = framebuffers.find(key);
    if (it != framebuffers.end())
        return it->second;
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum buffers[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Shader output i goes to colour attachment i. Empty slots get GL_NONE, so a set with
        // slots 0 and 2 drops output 1 and does not shift the later ones.
        buffers[i] = key[i] != 0 ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (key[i] != 0)
            attach(framebuffer, GL_COLOR_ATTACHMENT0 + i, key[i]);
    }
    if (key[4] != 0) {
        Entry* view = find(key[4]);
        // Only a view in the combined format gets the stencil attached as well; a 16-bit depth
        // texture has none and would make the framebuffer incomplete at the combined point.
        const bool stencil = view != nullptr && view->view.format == QE_GFX_FORMAT_D24_UNORM_S8_UINT;
        attach(framebuffer, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, key[4]);
    }
    glNamedFramebufferDrawBuffers(framebuffer, 4, buffers);
    framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

// Throws away the whole cache. Framebuffer 0 is left bound, so after a texture or view has gone
// for good the targets have to be set again before the next draw.
void QeGfxGLBackend::dropFramebuffers()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    for (auto& item : framebuffers)
        glDeleteFramebuffers(1, &item.second);
    framebuffers.clear();
}

void QeGfxGLBackend::setTargets(const QeGfxHandle* colourViews, QeGfxHandle depthView)
{
    const TargetKey key = {colourViews[0], colourViews[1], colourViews[2], colourViews[3], depthView};
    bool any = false;
    for (QeGfxHandle view : key)
        any = any || view != 0;
    // With no view at all, framebuffer 0 is bound and nothing is added to the cache.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, any ? framebufferFor(key) : 0);
}

// Clears through a framebuffer that holds just this view, so the current targets stay bound and
// the view need not be among them.
void QeGfxGLBackend::clearColour(QeGfxHandle view, const float* rgba)
{
    // A Direct3D clear ignores the scissor and the write mask.
    const GLuint framebuffer = framebufferFor({view, 0, 0, 0, 0});
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, rgba);
    // The clear changed the scissor switch and the colour mask behind the bound state's back;
    // these two calls put back what the bound objects ask for.
    applyRasteriser();
    applyBlend();
}

// Flag bit 1 clears depth and bit 2 stencil; with neither set nothing is cleared. The targets set
// for drawing stay bound, as in clearColour.
void QeGfxGLBackend::clearDepthStencil(QeGfxHandle view, uint32_t flags, float depth, uint8_t stencil)
{
    const GLuint framebuffer = framebufferFor({0, 0, 0, 0, view});
    glDisable(GL_SCISSOR_TEST);
    // GL clears respect the write masks, so a bound state with depth writes off would turn the
    // clear into nothing. The masks are opened here and restored by applyDepthStencil.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // Both parts go in one call, with the stencil value passed as an integer next to the float
    // depth.
    if ((flags & 3) == 3)
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, depth, stencil);
    else if ((flags & 1) != 0)
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth);
    else if ((flags & 2) != 0) {
        const GLint value = stencil;
        glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &value);
    }
    applyRasteriser();
    applyDepthStencil();
}

void QeGfxGLBackend::setViewport(float x, float y, float width, float height, float minDepth, float maxDepth)
{
    glViewportIndexedf(0, x, y, width, height); // row 0 is the top, as the clip control set it
    glDepthRangeIndexed(0, minDepth, maxDepth);
}

void QeGfxGLBackend::setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Edges become origin and size: 10, 20, 110, 70 gives a rectangle of 100 by 50 at 10, 20. It
    // takes effect only while the bound rasteriser state turns the scissor test on.
    glScissor(left, top, right - left, bottom - top);
}

// Pipeline state.

void QeGfxGLBackend::resetState()
{
    shaders[0] = shaders[1] = 0;
    layout = 0;
    memset(vertexBuffers, 0, sizeof(vertexBuffers));
    indexBuffer = 0;
    memset(textures, 0, sizeof(textures));
    memset(samplers, 0, sizeof(samplers));
    rasteriser = blend = depthStencil = 0;
    memset(blendFactor, 0, sizeof(blendFactor));
    stencilRef = 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindProgramPipeline(0);
    // Uniform buffers are the one binding handed to GL directly by the set call, so they have to
    // be cleared in GL, for both stages. Textures and samplers are bound anew by each draw.
    for (GLuint binding = 0; binding < 2 * QE_SHADER_REGISTERS_PER_STAGE; ++binding)
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
    applyRasteriser();
    applyBlend();
    applyDepthStencil();
}

// Sends the whole rasteriser state to GL, from the bound object or the defaults. Each setting is
// written in both directions, on and off, so nothing carries over from the previous object.
void QeGfxGLBackend::applyRasteriser()
{
    // Without a state object: Direct3D's defaults (solid, cull back faces, depth clip on).
    const Entry* entry = find(rasteriser);
    QeGfxNativeRasteriserDesc desc = {3, 3, true, 0, 0.0f, 0.0f, true, false, true, false};
    if (entry != nullptr)
        desc = entry->rasteriser;
    glPolygonMode(GL_FRONT_AND_BACK, desc.fill == 2 ? GL_LINE : GL_FILL);
    // Cull code 1 culls nothing, 2 the front faces and any other the back faces; fill code 2 means
    // wireframe.
    if (desc.cull == 1) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(desc.cull == 2 ? GL_FRONT : GL_BACK);
    }
    glFrontFace(desc.frontClockwise ? GL_CW : GL_CCW);
    if (desc.depthBias != 0 || desc.slopeScaledDepthBias != 0.0f) {
        // Line mode has its own switch, so both are set and a biased state works in wireframe as
        // well.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(desc.slopeScaledDepthBias, float(desc.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // GL words it the other way round: clamping on means that geometry beyond the near and far
    // planes is kept and its depth limited, which is depth clipping off.
    if (desc.depthClip)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    if (desc.scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    if (desc.multisample)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
}

// Sends blend switches, factors, equations, constant colour and write masks to GL. The defaults
// write the source unchanged: blending off, factors one and zero, all channels writable.
void QeGfxGLBackend::applyBlend()
{
    const Entry* entry = find(blend);
    QeGfxNativeBlendDesc desc = {false, false, 2, 1, 1, 2, 1, 1, 0xF};
    if (entry != nullptr)
        desc = entry->blend;
    if (desc.enable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    if (desc.alphaToCoverage)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendFuncSeparate(nativeBlendFactor(desc.src), nativeBlendFactor(desc.dst), nativeBlendFactor(desc.srcAlpha),
                        nativeBlendFactor(desc.dstAlpha));
    glBlendEquationSeparate(blendOp(desc.op), blendOp(desc.opAlpha));
    glBlendColor(blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]);
    // One description serves all four colour targets. Mask bits 1, 2, 4 and 8 are red, green, blue
    // and alpha, so 7 leaves the target's alpha alone.
    for (GLuint i = 0; i < 4; ++i)
        glColorMaski(i, (desc.writeMask & 1) != 0, (desc.writeMask & 2) != 0, (desc.writeMask & 4) != 0, (desc.writeMask & 8) != 0);
}

// Sends the depth and stencil state to GL together with the reference value. The defaults test
// with less (code 2), write depth and leave the stencil test off.
void QeGfxGLBackend::applyDepthStencil()
{
    const Entry* entry = find(depthStencil);
    QeGfxNativeDepthStencilDesc desc = {true, true, 2, false, 0xFF, 0xFF, 1, 1, 1, 8, 1, 1, 1, 8};
    if (entry != nullptr)
        desc = entry->depthStencil;
    if (desc.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(desc.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(compareFunc(desc.depthFunc));
    if (desc.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT, compareFunc(desc.frontFunc), GLint(stencilRef), desc.readMask);
    glStencilFuncSeparate(GL_BACK, compareFunc(desc.backFunc), GLint(stencilRef), desc.readMask);
    glStencilOpSeparate(GL_FRONT, stencilOp(desc.frontFail), stencilOp(desc.frontDepthFail), stencilOp(desc.frontPass));
    glStencilOpSeparate(GL_BACK, stencilOp(desc.backFail), stencilOp(desc.backDepthFail), stencilOp(desc.backPass));
    // One write mask covers both faces. It also limits stencil clears, which is why
    // clearDepthStencil opens it for a moment.
    glStencilMask(desc.writeMask);
}

void QeGfxGLBackend::setRasteriser(QeGfxHandle state)
{
    rasteriser = state;
    applyRasteriser();
}

// factor must point to four floats; they are copied, and applyBlend passes them on as the constant
// colour for factor codes 14 and 15.
void QeGfxGLBackend::setBlend(QeGfxHandle state, const float* factor, uint32_t)
{
    blend = state;
    memcpy(blendFactor, factor, sizeof(blendFactor));
    applyBlend();
}

void QeGfxGLBackend::setDepthStencil(QeGfxHandle state, uint32_t reference)
{
    depthStencil = state;
    stencilRef = reference;
    applyDepthStencil();
}

// Only records the binding; GL sees it in prepareDraw, because the vertex array it goes into
// depends on the layout bound at that time. Slots from 16 up are ignored.
void QeGfxGLBackend::setVertexBuffer(uint32_t slot, QeGfxHandle buffer, uint32_t stride, uint32_t offset)
{
    if (slot >= 16)
        return;
    vertexBuffers[slot] = buffer;
    strides[slot] = stride;
    offsets[slot] = offset;
}

void QeGfxGLBackend::setIndexBuffer(QeGfxHandle buffer, bool sixteenBit)
{
    indexBuffer = buffer;
    sixteenBitIndices = sixteenBit;
}

void QeGfxGLBackend::setInputLayout(QeGfxHandle newLayout)
{
    layout = newLayout;
}

void QeGfxGLBackend::setShader(QeGfxStage stage, QeGfxHandle shader)
{
    shaders[stage] = shader;
}

// Takes effect at once, unlike textures and samplers: the binding point depends only on stage and
// slot, not on the shader. With 16 registers per stage, slot 3 of the pixel stage is binding 19.
// An unknown handle unbinds the slot.
void QeGfxGLBackend::setConstantBuffer(QeGfxStage stage, uint32_t slot, QeGfxHandle buffer)
{
    const Entry* entry = find(buffer);
    if (slot < QE_SHADER_REGISTERS_PER_STAGE)
        glBindBufferBase(GL_UNIFORM_BUFFER, stage * QE_SHADER_REGISTERS_PER_STAGE + slot, entry != nullptr ? entry->name : 0);
}

void QeGfxGLBackend::setSampler(QeGfxStage stage, uint32_t slot, QeGfxHandle sampler)
{
    if (slot < QE_SHADER_REGISTERS_PER_STAGE)
        samplers[stage][slot] = sampler;
}

void QeGfxGLBackend::setTexture(QeGfxStage stage, uint32_t slot, QeGfxHandle view)
{
    if (slot < QE_SHADER_REGISTERS_PER_STAGE)
        textures[stage][slot] = view;
}

// Draws.

void QeGfxGLBackend::prepareDraw()
{
    const Entry* vs = find(shaders[0]);
    const Entry* ps = find(shaders[1]);
    // A missing shader counts as program 0 and leaves its stage empty, so a pass that writes only
    // depth can run with a vertex shader alone and still gets a cached pipeline.
    const std::pair<GLuint, GLuint> key(vs != nullptr ? vs->name : 0, ps != nullptr ? ps->name : 0);
    auto it = pipelines.find(key);
    if (it == pipelines.end()) {
        GLuint pipeline = 0;
        glCreateProgramPipelines(1, &pipeline);
        if (key.first != 0)
            glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, key.first);
        if (key.second != 0)
            glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, key.second);
        it = pipelines.emplace(key, pipeline).first;
    }
    glBindProgramPipeline(it->second);

    // Each texture meets its sampler at the unit the shader compiler fixed for the pair.
    const Entry* stages[2] = {vs, ps};
    for (uint32_t stage = 0; stage < 2; ++stage) {
        if (stages[stage] == nullptr)
            continue;
        for (const QeGfxShaderCombinedUnit& unit : stages[stage]->units) {
            // A register outside the table gives no object, so the unit gets 0. With sampler 0 the
            // texture's own sampling parameters apply.
            const Entry* view = unit.textureRegister < QE_SHADER_REGISTERS_PER_STAGE ? find(textures[stage][unit.textureRegister]) : nullptr;
            glBindTextureUnit(unit.unit, view != nullptr ? view->name : 0);
            const Entry* sampler = unit.samplerRegister < QE_SHADER_REGISTERS_PER_STAGE ? find(samplers[stage][unit.samplerRegister]) : nullptr;
            glBindSampler(unit.unit, sampler != nullptr ? sampler->name : 0);
        }
    }

    const Entry* vertexArray = find(layout);
    const GLuint array = vertexArray != nullptr ? vertexArray->name : emptyVertexArray;
    // Buffers are part of the vertex array in GL but separate from the layout here, so all 16
    // slots are rewritten on each draw. Otherwise a layout shared by two meshes would still carry
    // the buffers of the mesh drawn before.
    for (uint32_t slot = 0; slot < 16; ++slot) {
        const Entry* buffer = find(vertexBuffers[slot]);
        glVertexArrayVertexBuffer(array, slot, buffer != nullptr ? buffer->name : 0, offsets[slot], GLsizei(strides[slot]));
    }
    const Entry* indices = find(indexBuffer);
    glVertexArrayElementBuffer(array, indices != nullptr ? indices->name : 0);
    glBindVertexArray(array);
}

void QeGfxGLBackend::draw(uint32_t topology, uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount)
{
    prepareDraw();
    // An instance count of 0 stands for a plain draw and becomes 1; passed on as 0 it would draw
    // nothing.
    glDrawArraysInstanced(topologyMode(topology), GLint(startVertex), GLsizei(vertexCount), instanceCount != 0 ? instanceCount : 1);
}

void QeGfxGLBackend::drawIndexed(uint32_t topology, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                 uint32_t instanceCount)
{
    prepareDraw();
    // GL wants the start as a byte offset into the bound index buffer, passed as a pointer: start
    // index 6 gives 12 with 16-bit indices and 24 with 32-bit ones. The product is formed in
    // pointer width, so a large start does not overflow 32 bits.
    const uintptr_t offset = uintptr_t(startIndex) * (sixteenBitIndices ? 2 : 4);
    glDrawElementsInstancedBaseVertex(topologyMode(topology), GLsizei(indexCount),
                                      sixteenBitIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                      reinterpret_cast<const void*>(offset), instanceCount != 0 ? instanceCount : 1, baseVertex);
}

// Copies the back buffer to the window and swaps. Without a window, or when the back buffer has
// been released, it only waits for GL to finish, and interval has no effect.
void QeGfxGLBackend::present(uint32_t interval)
{
    const Entry* source = surface != nullptr ? find(backBuffer) : nullptr;
    if (source == nullptr) {
        // Headless: the frame stays in the back buffer for read-back.
        glFinish();
        return;
    }
    if (presentFramebuffer == 0)
        glCreateFramebuffers(1, &presentFramebuffer);
    // Attached anew for each frame, because createBackBuffer may have replaced the texture since
    // the last one.
    glNamedFramebufferTexture(presentFramebuffer, GL_COLOR_ATTACHMENT0, source->name, 0);
    uint32_t width = 0, height = 0;
    // The drawable can differ in size from the back buffer, for instance while the window is being
    // resized; the linear blit then stretches the picture to fit.
    surface->getDrawableSize(&width, &height);
    // Memory row 0 is the top of the picture and the window's row 0 its bottom: flipped copy.
    glBlitNamedFramebuffer(presentFramebuffer, 0, 0, 0, GLint(source->texture.width), GLint(source->texture.height), 0,
                           GLint(height), GLint(width), 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    surface->swap(interval);
}

QEerrno QeGfxGLBackend::setDisplayMode(uint32_t width, uint32_t height, bool fullscreen)
{
    if (surface == nullptr)
        return QE_OK; // headless: the mode is the back buffer's size
    return surface->setDisplayMode(width, height, fullscreen) ? QE_OK : qeSetErrno(QE_EFAULT);
}

// Writes at most max modes and returns how many were written, not how many exist.
uint32_t QeGfxGLBackend::getDisplayModes(QeGfxDisplayMode* out, uint32_t max)
{
    uint32_t count = 0;
    for (; count < max && count < modes.size(); ++count)
        out[count] = modes[count];
    return count;
}

// Fixed values, the same with or without a window; the display is not asked.
uint32_t QeGfxGLBackend::getGammaRange(float* minimum, float* maximum)
{
    *minimum = 0.0f;
    *maximum = 1.0f;
    return 256;
}

// Copies count floats, so the caller's array may go after the call. Each call replaces the
// previous ramp, whatever its length.
void QeGfxGLBackend::setGammaRamp(const float* points, uint32_t count)
{
    gammaRamp.assign(points, points + count);
}

} // namespace

// The headless form: a null surface makes open create its own EGL context.
QEerrno qeGfxCreateGLBackend(const QeConfig* config, QeGfxBackend** out)
{
    return qeGfxCreateGLBackend(config, nullptr, out);
}

// Builds a backend and opens it. out is written only on success. The surface is not owned and has
// to outlive the backend, whose destructor makes it current once more.
QEerrno qeGfxCreateGLBackend(const QeConfig* config, w32::GlSurface* surface, QeGfxBackend** out)
{
    QeGfxGLBackend* backend = new (std::nothrow) QeGfxGLBackend();
    if (backend == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = backend->open(config, surface);
    if (err != QE_OK) {
        // A half-opened backend is deleted the normal way; the destructor checks which parts
        // exist.
        delete backend;
        return err;
    }
    *out = backend;
    return QE_OK;
}

QEerrno qeGfxCreateBackend(const QeConfig& config, QeGfxBackend** out)
{
    return qeGfxCreateBackend(config, nullptr, out);
}

// Chooses the backend by the configuration, OpenGL when the key is absent. The null backend takes
// no surface, so a window has no effect on it. Any other name is an error and not a silent
// fall-back, which makes a misspelt setting show up at start.
QEerrno qeGfxCreateBackend(const QeConfig& config, w32::GlSurface* surface, QeGfxBackend** out)
{
    char name[16] = "";
    config.getString("Renderer.Gfx.backend", name, sizeof(name), "gl");
    if (qeStringCompare(name, "gl") == 0)
        return qeGfxCreateGLBackend(&config, surface, out);
    if (qeStringCompare(name, "null") == 0)
        return qeGfxCreateNullBackend(out);
    qeTrace("[QeGfxGL] Renderer.Gfx.backend \"%s\" is neither \"gl\" nor \"null\"\n", name);
    return qeSetErrno(QE_EINVAL);
}

void qeGfxDestroyBackend(QeGfxBackend* backend)
{
    // Deleting through the base class works because its destructor is virtual; a null pointer is
    // allowed and does nothing.
    delete backend; // both kinds were made with new
}

} // namespace qevo
