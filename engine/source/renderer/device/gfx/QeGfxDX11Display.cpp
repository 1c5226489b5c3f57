// What the device does for the output: the copy shaders, the scaleBias block, the copy sampler
// and the virtual back buffer made at creation, display modes, resize with aspect correction,
// present (drawing a letterboxed virtual back buffer first) and gamma.
#include "renderer/device/gfx/QeGfxDX11.h"

#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxCopyShaders.h"
#include "renderer/device/gfx/QeGfxDX11Internal.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"

#include <cfloat>
#include <cmath>

namespace qevo {

namespace {

// The window or screen gets its pixels either straight from the real back buffer or from a virtual
// one that present copies into it. resize decides between the two through updateAspectCorrection,
// remakes the textures whose size changed and records each old and new handle in a row.
// retargetSetups then swaps those handles inside the render target set-ups, whose views must be
// released before the textures go and created again afterwards. applyTargetSizes takes the same
// path for targets alone, with the back buffer left as it is. createPresentation has to run first,
// since present draws with the shaders, sampler and virtual target it makes.
constexpr float QE_GFX_WIDESCREEN = 1.7777778f;
constexpr uint32_t QE_GFX_MAX_DISPLAY_MODES = 256;

// The size a registered target keeps in its description, and its native texture.
QeGfxNativeTexture* keptSize(QeGfxObject* target, uint32_t* width, uint32_t* height, uint32_t* depth)
{
    // Type records are compared by address, so only these exact types match. The pointer returned
    // points into the target and lives no longer than it does.
    const QeObjectTypeInfo* type = target->getTypeInfo();
    *depth = 1;
    if (type == &QeGfxRenderTarget2DDX11::typeInfo) {
        QeGfxRenderTarget2DDX11* t = static_cast<QeGfxRenderTarget2DDX11*>(target);
        *width = t->desc.width, *height = t->desc.height;
        return &t->native;
    }
    if (type == &QeGfxRenderTarget3DDX11::typeInfo) {
        QeGfxRenderTarget3DDX11* t = static_cast<QeGfxRenderTarget3DDX11*>(target);
        *width = t->desc.width, *height = t->desc.height, *depth = t->desc.depth;
        return &t->native;
    }
    if (type == &QeGfxRenderTargetCubeDX11::typeInfo) {
        QeGfxRenderTargetCubeDX11* t = static_cast<QeGfxRenderTargetCubeDX11*>(target);
        *width = t->desc.size, *height = t->desc.size;
        return &t->native;
    }
    if (type == &QeGfxRenderTargetDepthDX11::typeInfo) {
        QeGfxRenderTargetDepthDX11* t = static_cast<QeGfxRenderTargetDepthDX11*>(target);
        *width = t->desc.width, *height = t->desc.height;
        return &t->native;
    }
    if (type == &QeGfxDepthStencilTargetDX11::typeInfo) {
        QeGfxDepthStencilTargetDX11* t = static_cast<QeGfxDepthStencilTargetDX11*>(target);
        *width = t->desc.width, *height = t->desc.height;
        return &t->native;
    }
    if (type == &QeGfxMSAARenderTargetDX11::typeInfo) {
        QeGfxMSAARenderTargetDX11* t = static_cast<QeGfxMSAARenderTargetDX11*>(target);
        *width = t->desc.width, *height = t->desc.height;
        return &t->native;
    }
    // No check guards this last cast: whatever matched nothing above is taken for the multisampled
    // depth type. A new target type needs its own test before this point.
    QeGfxMSAADepthStencilTargetDX11* t = static_cast<QeGfxMSAADepthStencilTargetDX11*>(target);
    *width = t->desc.width, *height = t->desc.height;
    return &t->native;
}

} // namespace

void QeGfxDX11::createPresentation(const QeGfxDeviceDesc& desc)
{
    // Display modes: each distinct size once, in the order the output lists them.
    QeGfxDisplayMode modes[QE_GFX_MAX_DISPLAY_MODES];
    // At most 256 entries are read, since the array is on the stack.
    const uint32_t count = backend->getDisplayModes(modes, QE_GFX_MAX_DISPLAY_MODES);
    for (uint32_t i = 0; i < count; ++i) {
        bool seen = false;
        for (uint32_t j = 0; j < displayModes.size() && !seen; ++j)
            seen = displayModes[j].width == modes[i].width && displayModes[j].height == modes[i].height;
        // pushBack runs only for a size not seen yet, so a repeated size costs no memory and
        // cannot fail here.
        if (!seen && displayModes.pushBack({modes[i].width, modes[i].height, 0}) != QE_OK) {
            createError = qeSetErrno(QE_ENOMEM);
            return;
        }
    }

    static const QeGfxConstantBlockEntry scaleBiasEntry = {"scaleBias", 1};
    scaleBiasBlock = createVSConstantBlock(&scaleBiasEntry, 1);
    copyVertexShader = createVertexShader(qeGfxCopyVertexShader, qeGfxCopyVertexShaderSize);
    copyPixelShader = createPixelShader(qeGfxCopyPixelShader, qeGfxCopyPixelShaderSize);
    // Failures in this method are reported through createError, and what was already made stays in
    // its members for destroyPresentation.
    if (scaleBiasBlock == nullptr || copyVertexShader == nullptr || copyPixelShader == nullptr ||
        setVSConstantBlockData(scaleBiasBlock, scaleBias) != QE_OK) {
        createError = qeSetErrno(QE_EFAULT);
        return;
    }
    // Point sampling with border addressing: outside the virtual back buffer is transparent black.
    QeGfxNativeSamplerDesc sampler = {};
    sampler.filter = 0;
    sampler.address[0] = sampler.address[1] = sampler.address[2] = 4;
    sampler.maxAnisotropy = 1;
    sampler.comparison = 1;
    sampler.maxLod = FLT_MAX;
    if (backend->createSampler(sampler, &copySampler) != QE_OK) {
        createError = qeSetErrno(QE_EFAULT);
        return;
    }

    // This set-up is tied to the real back buffer for good: present needs it as the destination of
    // the copy, even while getBackBuffer hands out the virtual one.
    backBufferSetup = createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, backBuffer, nullptr});
    // The virtual target starts at 1x1 and gets its working size from the resize call at the end
    // of this method.
    virtualTarget = createRenderTarget2D({0, 1, 1, 1, convertRenderTargetFormatToGfx(backBufferFormat), 0});
    QeGfxBackBufferDX11* virtualBuffer = newObject<QeGfxBackBufferDX11>(QE_GFX_POOL_VIRTUAL_BACK_BUFFER);
    if (backBufferSetup == nullptr || virtualTarget == nullptr || virtualBuffer == nullptr) {
        if (virtualBuffer != nullptr)
            deleteObject(QE_GFX_POOL_VIRTUAL_BACK_BUFFER, virtualBuffer);
        createError = qeSetErrno(QE_EFAULT);
        return;
    }
    QeGfxRenderTarget2DDX11* target = static_cast<QeGfxRenderTarget2DDX11*>(virtualTarget);
    // The virtual back buffer only borrows the target's texture handle. The target owns the
    // texture, so resize must copy the handle again whenever the target is remade.
    virtualBuffer->texture = target->native.texture;
    virtualBuffer->format = target->native.format;
    virtualBuffer->width = virtualBuffer->height = 1;
    virtualBackBuffer = virtualBuffer;

    setDisplayMode(desc.width, desc.height, desc.fullscreen != 0);
    const QEerrno err = resize(desc.width, desc.height, desc.fullscreen != 0, desc.aspectCorrection != 0);
    if (err != QE_OK)
        createError = err;
}

void QeGfxDX11::destroyPresentation()
{
    // The sampler is a bare backend handle, not a device object, so it is released through the
    // backend.
    backend->release(copySampler);
    copySampler = 0;
    destroy(copyPixelShader);
    destroy(copyVertexShader);
    destroy(scaleBiasBlock);
    destroy(virtualTarget);
    // Only the wrapper object is deleted here; the texture it names belongs to virtualTarget.
    if (virtualBackBuffer != nullptr)
        deleteObject(QE_GFX_POOL_VIRTUAL_BACK_BUFFER, static_cast<QeGfxBackBufferDX11*>(virtualBackBuffer));
    destroy(backBufferSetup);
    copyPixelShader = nullptr;
    copyVertexShader = nullptr;
    scaleBiasBlock = nullptr;
    virtualTarget = nullptr;
    virtualBackBuffer = nullptr;
    backBufferSetup = nullptr;
    // With the flag down, present skips the copy and does not touch the objects just destroyed.
    aspectCorrectionActive = false;
}

QEerrno QeGfxDX11::getDisplayMode(uint32_t index, uint32_t* widthHeight) const
{
    // An index past the end leaves widthHeight untouched, so a caller can count up from 0 until
    // QE_ERANGE. The array needs room for two values.
    if (index >= displayModes.size())
        return qeSetErrno(QE_ERANGE);
    widthHeight[0] = displayModes[index].width;
    widthHeight[1] = displayModes[index].height;
    return QE_OK;
}

QEerrno QeGfxDX11::setDisplayMode(uint32_t width, uint32_t height, bool full)
{
    // A windowed size, or any size when no modes were listed, goes to the backend unchanged.
    if (full && displayModes.size() > 0) {
        // The closest listed size, by the sum of the differences.
        uint32_t best = 0;
        uint64_t bestDistance = UINT64_MAX;
        for (uint32_t i = 0; i < displayModes.size(); ++i) {
            // The signed 64-bit casts keep a listed size smaller than the request from wrapping
            // round. Asking for 1900x1000 gives 20 + 80 = 100 for 1920x1080 and 220 + 50 = 270 for
            // 1680x1050, so the first wins.
            const int64_t dw = int64_t(displayModes[i].width) - int64_t(width);
            const int64_t dh = int64_t(displayModes[i].height) - int64_t(height);
            const uint64_t distance = uint64_t(dw < 0 ? -dw : dw) + uint64_t(dh < 0 ? -dh : dh);
            // The strict comparison keeps the earlier entry when two are equally close.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        width = displayModes[best].width;
        height = displayModes[best].height;
    }
    const QEerrno err = backend->setDisplayMode(width, height, full);
    if (err != QE_OK)
        return qeSetErrno(QE_EFAULT);
    // The flag changes only once the backend has accepted the mode, because setGamma relies on it.
    fullscreen = full;
    return QE_OK;
}

namespace {

// The texture made for the target has the size it keeps now.
bool keepsItsTexture(const QeGfxNativeTexture& native, uint32_t width, uint32_t height, uint32_t depth)
{
    const QeGfxNativeTextureDesc& now = native.nativeDesc;
    // Depth counts only for 3D textures. keptSize reports 1 for the other kinds whatever their
    // native description holds, so comparing it could remake them for nothing.
    return now.width == width && now.height == height && (now.shape != QE_GFX_SHAPE_3D || now.depth == depth);
}

} // namespace

// A texture a resize replaced: set-ups that held the old one take the new one and its size.
struct QeGfxDX11::ResizeRow {
    QeGfxHandle oldTexture;
    QeGfxHandle newTexture;
    uint32_t width, height;
};

// Zero sizes are refused first because the aspect and scale calculations divide by them. The rest
// runs in a fixed order: choose the virtual size, release views, remake textures, retarget
// set-ups, create views, update the copy constants.
QEerrno QeGfxDX11::resize(uint32_t width, uint32_t height, bool full, bool aspectFlag)
{
    if (width == 0 || height == 0 || backBuffer == nullptr)
        return qeSetErrno(QE_EINVAL);
    fullscreen = full;
    // Saved before updateAspectCorrection overwrites it: the old state tells which texture set-ups
    // made for the back buffer hold now.
    const bool wasActive = aspectCorrectionActive;
    QeGfxRenderTarget2DDX11* target = static_cast<QeGfxRenderTarget2DDX11*>(virtualTarget);
    if (target != nullptr)
        updateAspectCorrection(width, height, full && aspectFlag);
    const uint32_t effectiveWidth = aspectCorrectionActive ? virtualWidth : width;
    const uint32_t effectiveHeight = aspectCorrectionActive ? virtualHeight : height;
    // The callback runs before targets are compared with their textures, so a size given to a
    // target in it is picked up by this same resize.
    if (preResize != nullptr)
        preResize(preResizeUser, width, height, effectiveWidth, effectiveHeight);

    // Direct3D views hold a reference to their texture. Left alive, they would keep the old back
    // buffer in existence, and a DXGI swap chain cannot resize while its buffers are referenced.
    releaseAllSetupViews();
    // The back-buffer row stands for what getBackBuffer returns, so set-ups made for it follow.
    QeGfxBackBufferDX11* real = static_cast<QeGfxBackBufferDX11*>(backBuffer);
    // Going from 1280x1024 to 1920x1080 switches the virtual buffer off: the old handle is then
    // the virtual texture and the new one is the real back buffer.
    ResizeRow backRow = {wasActive && target != nullptr ? target->native.texture : real->texture, 0, 0, 0};
    // A later failure's code replaces an earlier one's; every step still runs.
    QEerrno result = recreateBackBuffer(width, height);
    // The size must be set before resizeTargets, which finds the mismatch with the existing
    // texture and remakes it.
    if (target != nullptr)
        target->setSize(virtualWidth, virtualHeight);
    QeArray<ResizeRow> rows(*allocator);
    const QEerrno targetsErr = resizeTargets(rows);
    if (targetsErr != QE_OK)
        result = targetsErr;
    if (virtualBackBuffer != nullptr && target != nullptr) {
        QeGfxBackBufferDX11* buffer = static_cast<QeGfxBackBufferDX11*>(virtualBackBuffer);
        buffer->texture = target->native.texture;
        buffer->width = virtualWidth;
        buffer->height = virtualHeight;
    }
    // Read only now, because both handles may have been replaced by the steps above.
    backRow.newTexture = aspectCorrectionActive ? target->native.texture : real->texture;
    backRow.width = effectiveWidth;
    backRow.height = effectiveHeight;
    retargetSetups(rows, backRow);
    if (createAllSetupViews() != QE_OK)
        result = QE_EFAULT;
    updateScaleBias(height, effectiveHeight);

    if (postResize != nullptr)
        postResize(postResizeUser, width, height, effectiveWidth, effectiveHeight);
    return result;
}

QEerrno QeGfxDX11::applyTargetSizes()
{
    bool changed = false;
    // This first pass only looks for a mismatch, so a call with nothing to change leaves all views
    // alone.
    for (uint32_t i = 0; i < targets.size() && !changed; ++i) {
        uint32_t w = 0, h = 0, d = 1;
        const QeGfxNativeTexture* native = keptSize(targets[i], &w, &h, &d);
        changed = !keepsItsTexture(*native, w, h, d);
    }
    if (!changed)
        return QE_OK;
    releaseAllSetupViews();
    QeArray<ResizeRow> rows(*allocator);
    QEerrno result = resizeTargets(rows);
    // An old handle of 0 matches nothing, since retargetSetups skips empty slots.
    const ResizeRow noBackRow = {0, 0, 0, 0}; // the back buffer stays
    retargetSetups(rows, noBackRow);
    if (createAllSetupViews() != QE_OK)
        result = QE_EFAULT;
    return result;
}

void QeGfxDX11::releaseAllSetupViews()
{
    for (uint32_t i = 0; i < setups.size(); ++i)
        releaseSetupViews(*setups[i]);
}

QEerrno QeGfxDX11::createAllSetupViews()
{
    QEerrno result = QE_OK;
    // A failure does not stop the loop, so the remaining set-ups still get their views.
    for (uint32_t i = 0; i < setups.size(); ++i) {
        if (createSetupViews(*setups[i]) != QE_OK)
            result = QE_EFAULT;
    }
    return result;
}

void QeGfxDX11::updateAspectCorrection(uint32_t width, uint32_t height, bool correct)
{
    const float aspect = float(width) / float(height);
    // The correction is the share by which the output is narrower than targetAspect: 1280x1024
    // against 1.7778 gives 1 - 1.25 / 1.7778, about 0.297. It is negative for a wider output.
    correction = correct ? 1.0f - aspect / targetAspect : 0.0f;
    // The virtual buffer is bypassed only when the output is 16:9 and needs no correction. A
    // 1024x768 window therefore uses it even with correction off.
    aspectCorrectionActive = !(std::fabs(aspect - QE_GFX_WIDESCREEN) < 0.00001f && std::fabs(correction) < 0.00001f);
    virtualWidth = aspectCorrectionActive ? width : 1;
    // Full width at 16:9, rounded to nearest: 1280 gives 720. A width of 1 still gives 1, so the
    // height is never 0 here.
    virtualHeight = aspectCorrectionActive ? uint32_t(float(width) * 0.5625f + 0.5f) : 1;
}

QEerrno QeGfxDX11::recreateBackBuffer(uint32_t width, uint32_t height)
{
    QEerrno result = QE_OK;
    QeGfxBackBufferDX11* real = static_cast<QeGfxBackBufferDX11*>(backBuffer);
    // The old buffer is released before the new one is asked for, and the handle is zeroed so that
    // it is not released twice.
    backend->release(real->texture);
    real->texture = 0;
    if (backend->createBackBuffer(width, height, backBufferFormat, &real->texture) != QE_OK)
        result = qeSetErrno(QE_EFAULT);
    real->width = width;
    real->height = height;
    return result;
}

QEerrno QeGfxDX11::resizeTargets(QeArray<ResizeRow>& rows)
{
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < targets.size(); ++i) {
        uint32_t w = 0, h = 0, d = 1;
        QeGfxNativeTexture* native = keptSize(targets[i], &w, &h, &d);
        if (keepsItsTexture(*native, w, h, d))
            continue;
        const QeGfxNativeTextureDesc& now = native->nativeDesc;
        // The description, view format and view dimension are copied out before releaseTexture and
        // createTextureNative work on the same native record.
        QeGfxNativeTextureDesc desc = now;
        desc.width = w;
        desc.height = h;
        desc.depth = now.shape == QE_GFX_SHAPE_3D ? d : now.depth;
        // The old level count is passed on as the request for the new size, with 0 treated as 1.
        desc.mipLevels = qeGfxMipLevels(w, h, now.shape == QE_GFX_SHAPE_3D ? d : 1, now.mipLevels > 1 ? now.mipLevels : 1);
        const QeGfxFormat viewFormat = native->viewFormat;
        const uint32_t viewDimension = native->viewDimension;
        const QeGfxHandle old = native->texture;
        releaseTexture(*native);
        if (createTextureNative(desc, nullptr, viewFormat, viewDimension, native) != QE_OK)
            result = qeSetErrno(QE_EFAULT);
        // A target that had no texture before also counts as a failure: its row carries old handle
        // 0, so no set-up can be led to the new texture.
        if (old == 0 || native->texture == 0)
            result = qeSetErrno(QE_EFAULT);
        // The old handle is released by now and serves only as a key for finding the set-ups that
        // held it.
        if (rows.pushBack({old, native->texture, w, h}) != QE_OK)
            result = qeSetErrno(QE_ENOMEM);
    }
    return result;
}

void QeGfxDX11::retargetSetups(const QeArray<ResizeRow>& rows, const ResizeRow& backRow)
{
    const QeGfxBackBufferDX11* real = static_cast<const QeGfxBackBufferDX11*>(backBuffer);
    for (uint32_t s = 0; s < setups.size(); ++s) {
        QeGfxRenderTargetSetupDX11& setup = *setups[s];
        // The copy's own set-up must stay on the real buffer. Treated like the others, it could
        // match backRow and be moved to the virtual texture, and present would then draw that
        // texture onto itself.
        if (&setup == backBufferSetup) {
            setup.colourTextures[0] = real->texture;
            setup.colourViewDescs[0].format = backBufferFormat;
            setup.width = real->width;
            setup.height = real->height;
            continue;
        }
        QeGfxHandle* textures[5] = {&setup.colourTextures[0], &setup.colourTextures[1], &setup.colourTextures[2],
                                    &setup.colourTextures[3], &setup.depthTexture};
        for (QeGfxHandle* texture : textures) {
            if (*texture == 0)
                continue;
            // backRow is tried before the rows because the old virtual texture can appear in both.
            // When the virtual buffer is switched off, its plain row leads to the 1x1 remake,
            // while backRow leads to the real buffer.
            const ResizeRow* row = *texture == backRow.oldTexture ? &backRow : nullptr;
            for (uint32_t r = 0; r < rows.size() && row == nullptr; ++r)
                row = rows[r].oldTexture == *texture ? &rows[r] : nullptr;
            if (row != nullptr) {
                *texture = row->newTexture;
                // With several slots replaced, the set-up keeps the size of the last one matched,
                // the depth texture coming last.
                setup.width = row->width;
                setup.height = row->height;
            }
        }
    }
}

void QeGfxDX11::updateScaleBias(uint32_t height, uint32_t effectiveHeight)
{
    // Texture coordinates of the copy: the virtual back buffer scaled into the real one, centred.
    const float real_ = float(height), virtual_ = float(effectiveHeight);
    // Only one axis is enlarged, before correction. 1280x1024 over 720 lines gives s2 = 1.4222 and
    // bars above and below; 2560x1080 over 1440 lines gives s1 = 1.3333 and bars at the sides.
    const float s1 = real_ < virtual_ ? virtual_ / real_ : 1.0f;
    const float s2 = (real_ > virtual_ ? real_ / virtual_ : 1.0f) - correction;
    scaleBias[0] = s1;
    scaleBias[1] = s2;
    // Half of the excess goes to each side, which centres the image: a scale of 1.3333 gives
    // 0.1667.
    scaleBias[2] = (s1 - 1.0f) / 2.0f;
    scaleBias[3] = (s2 - 1.0f) / 2.0f;
    if (scaleBiasBlock != nullptr)
        setVSConstantBlockData(scaleBiasBlock, scaleBias);
}

void QeGfxDX11::present()
{
    // When this test fails the copy is left out, but the frame is still presented below.
    if (aspectCorrectionActive && backBufferSetup != nullptr && !frameUnseen) {
        // Straight to the backend: the copy is no draw of the frame and is not counted.
        setRenderTargetSetup(backBufferSetup, true);
        backend->setIndexBuffer(0, true);
        backend->setVertexBuffer(0, 0, 0, 0);
        // With no buffers and no input layout, the vertex shader has only system values such as
        // the vertex index to build the three corners from.
        backend->setInputLayout(0);
        setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
        backend->setShader(QE_GFX_STAGE_VERTEX, static_cast<QeGfxVertexShaderDX11*>(copyVertexShader)->shader);
        backend->setConstantBuffer(QE_GFX_STAGE_VERTEX, 0, qeGfxConstantBlockBuffer(scaleBiasBlock));
        backend->setShader(QE_GFX_STAGE_PIXEL, static_cast<QeGfxPixelShaderDX11*>(copyPixelShader)->shader);
        backend->setSampler(QE_GFX_STAGE_PIXEL, 0, copySampler);
        backend->setTexture(QE_GFX_STAGE_PIXEL, 0, static_cast<QeGfxRenderTarget2DDX11*>(virtualTarget)->native.shaderView);
        backend->draw(QE_GFX_PRIMITIVE_TRIANGLE_LIST, 3, 0, 0);
        endRenderTargetSetup();
    }
    backend->present(presentInterval);
}

void QeGfxDX11::setGamma(float gamma)
{
    if (!fullscreen)
        return; // a windowed output keeps its ramp
    float minimum = 0.0f, maximum = 1.0f;
    const uint32_t points = backend->getGammaRange(&minimum, &maximum);
    // A backend that reports no control points leaves the gamma as it is.
    if (points == 0)
        return;
    float* ramp = static_cast<float*>(allocator->allocate(points * sizeof(float), 4));
    if (ramp == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    for (uint32_t i = 0; i < points; ++i) {
        const float t = (maximum - minimum) * float(i) / float(points) + minimum;
        // A gamma of 0.5 gives exponent 1, a straight ramp. Higher values brighten: at 1.0 an
        // input of 0.25 becomes 0.5, while at 0 it becomes 0.125.
        ramp[i] = std::pow(t, 1.5f - gamma);
    }
    backend->setGammaRamp(ramp, points);
    allocator->deallocate(ramp);
}

} // namespace qevo
