// The test scene: its bundle, camera and models, and the poses it posts every frame.
#include "engine/systems/renderer_modules/QeTestSceneModule.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/renderer/QeRenderCamera.h"
#include "architecture/low_level/renderer/QeRenderNewModel.h"
#include "architecture/low_level/renderer/QeRnMaterial.h"
#include "architecture/low_level/renderer/QeRnMeshGroup.h"
#include "architecture/low_level/renderer/QeRnModel.h"
#include "architecture/low_level/renderer/QeRnResourceFactories.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/modules/QeApplicationServices.h"
#include "engine/systems/modules/QeFrameTiming.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "engine/systems/renderer_modules/QeRendererModule.h"
#include "engine/systems/services/QeApplicationStorage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qevo {

// Loads a bundle, builds a camera and three models from it, and posts their poses on each update
// once they exist. The work is spread over calls to update: one requests the bundle, later ones
// poll it, and when it is ready build runs and the first poses go out in the same call. A failure
// sets a flag that stops further attempts while update still reports success. The dependencies
// must be resolved before update runs, and shutdown undoes both the build and the load.
const QeObjectTypeInfo QeTestSceneModule::typeInfo("TestScene", "QeTestSceneModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeTestSceneModule> s_creator("QeTestSceneModule");

// Sky first, then ground and kart, in the order of QeTestSceneModule::models.
const char* const kModelAssets[QeTestSceneModule::kModelCount] = {
    "iaid://ixo_package/render/scene_sky.md", "iaid://ixo_package/render/scene_ground.md",
    "iaid://ixo_package/render/scene_kart.md"};
// Index of the kart in kModelAssets, so it must follow any change to that order; postFrame turns
// only this model.
const uint32_t kKart = 2;
// Size of the node array on the stack in postFrame. The check in build turns away larger models,
// so the two must keep using the same constant.
const uint32_t kMaxNodes = 16;

const char kCameraName[16] = "camera0";
const float kFieldOfView = 60.0f; // degrees
const float kNearClip = 0.1f;
const float kFarClip = 500.0f;
// The eye must not stand straight above or below the target: the sideways axis in cameraPlacement
// would then have length zero and its normalisation would divide by zero.
const float kEye[3] = {0.0f, 2.4f, 5.5f};
const float kTarget[3] = {0.0f, 0.4f, 0.0f};

// Needs a vector of non-zero length.
void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

QeMatrix4 identity()
{
    QeMatrix4 m = {};
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    return m;
}
} // namespace

const QeObjectTypeInfo* QeTestSceneModule::getTypeInfo() const
{
    return &typeInfo;
}

QeTestSceneModule::~QeTestSceneModule()
{
    // Also covers a module destroyed without an explicit shutdown. After a regular one this call
    // finds the load handle already reset and requests no second unload.
    shutdown();
}

// The remainder keeps the sign of the time, so a negative time gives a negative angle; the size
// stays below one full turn.
float QeTestSceneModule::kartYaw(double gameTime)
{
    // Wrapped in double first, so a long run keeps the float's precision.
    return float(std::fmod(gameTime * double(kTurnRate), 2.0 * 3.14159265358979323846));
}

// Builds an orthonormal frame with the axes in rows 0 to 2 and the eye position in row 3. With the
// constants above, back is (0, 2, 5.5) over 5.85, about (0, 0.34, 0.94), which gives right (1, 0,
// 0) and up about (0, 0.94, -0.34).
void QeTestSceneModule::cameraPlacement(QeMatrix4* out)
{
    float back[3] = {kEye[0] - kTarget[0], kEye[1] - kTarget[1], kEye[2] - kTarget[2]};
    normalise(back);
    // right = world up x back; up = back x right.
    float right[3] = {back[2], 0.0f, -back[0]};
    // The cross product with the world's up axis is shorter than 1 when the camera is tilted, here
    // about 0.94, so it needs scaling. The up vector does not, being the product of two
    // perpendicular unit vectors.
    normalise(right);
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    *out = QeMatrix4{};
    out->row[0] = QeVector4{right[0], right[1], right[2], 0.0f};
    out->row[1] = QeVector4{up[0], up[1], up[2], 0.0f};
    out->row[2] = QeVector4{back[0], back[1], back[2], 0.0f};
    out->row[3] = QeVector4{kEye[0], kEye[1], kEye[2], 1.0f};
}

// Both services are required, and the later steps use them without testing again, apart from the
// null checks on the application in initialise and shutdown.
QEerrno QeTestSceneModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    return application != nullptr && renderer != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeTestSceneModule::initialise()
{
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    // The defaults are set before the configuration is consulted, so without one the scene stays
    // off and the bundle name is still valid.
    enabled = false;
    snprintf(bundleName, sizeof(bundleName), "testscene");
    if (config != nullptr) {
        config->getBool("TestScene.enabled", &enabled, false);
        config->getString("TestScene.bundle", bundleName, sizeof(bundleName), "testscene");
    }
    return QE_OK;
}

// Finds and checks the three models before it allocates anything, so a missing one leaves no
// objects behind. If an allocation fails later, what was already made stays in the members and
// shutdown frees it.
QEerrno QeTestSceneModule::build()
{
    QeRnResourceFactories* resources = renderer->getResources();
    if (resources == nullptr)
        return qeSetErrno(QE_ENOENT);
    QeRnModelResource* found[kModelCount] = {};
    for (uint32_t m = 0; m < kModelCount; ++m) {
        found[m] = static_cast<QeRnModelResource*>(resources->findResource(qeMd5Hash64(kModelAssets[m])));
        // The node limit protects the fixed array that postFrame fills.
        if (found[m] == nullptr || found[m]->nodeCount > kMaxNodes) {
            qeTraceChannel("RENDER", "TestScene: the model %s is missing from the bundle\n", kModelAssets[m]);
            return qeSetErrno(QE_ENOENT);
        }
    }
    camera = qeNewFromPool<QeRenderCamera>(application->getPool("APPLICATION", "IXO_APPLICATION"));
    if (camera == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t m = 0; m < kModelCount; ++m) {
        models[m] = qeNewFromPool<QeRenderNewModel>(application->getPool("APPLICATION", "IXO_APPLICATION"), found[m],
                                                    nullptr, -1, 0u, 0u);
        if (models[m] == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The materials' tints go into each cell's own constants, where the shaders read them.
        const QeRnModelResource& model = *found[m];
        for (uint32_t lod = 0; lod < model.lodCount; ++lod)
            for (uint32_t node = 0; node < model.nodeCount; ++node) {
                // Empty cells are normal and are skipped. The tint is taken from the first mesh's
                // material only and stands for the whole cell.
                const QeRnMeshGroupResource* group = model.getMeshGroup(lod, node);
                if (group == nullptr || group->meshCount == 0 || group->meshes[0].material == nullptr)
                    continue;
                const QeRnMaterialResource& material = *group->meshes[0].material;
                // The index counts vectors of four floats, so index 2 starts at float 8. A
                // negative index means that the material has no such vector, and the cell keeps
                // the value it had.
                const int32_t tint = material.findVector("g_tint");
                if (tint >= 0)
                    QeRnModelParameters::setByName(*models[m], lod, node, "g_tint",
                                                   reinterpret_cast<const QeVector4*>(material.vectors + 4 * tint), 1);
            }
    }
    return QE_OK;
}

void QeTestSceneModule::postFrame(double gameTime)
{
    // Posted every frame: a bind made before the pipeline declared "camera0" finds nothing.
    QeMatrix4 placement;
    cameraPlacement(&placement);
    camera->postVector2(kCameraName);
    camera->postVec3(kFieldOfView, kNearClip, kFarClip);
    camera->postMatrix3(placement);

    QeTransform nodes[kMaxNodes];
    for (uint32_t m = 0; m < kModelCount; ++m) {
        const QeRnModelResource& model = *models[m]->getModel();
        const QeRnSkeleton& skeleton = model.nodeSkeleton;
        const uint32_t count = model.nodeCount;
        // Model-space node transforms from the bind transforms, parents first.
        for (uint32_t n = 0; n < count; ++n) {
            // Nodes beyond the bone count are treated as roots.
            const int32_t parent = n < skeleton.getBoneCount() ? skeleton.parents[n] : -1;
            const QeTransform& local = skeleton.bindTransforms[n];
            // The parent must come earlier in the array, because only then has its model-space
            // transform been computed in this loop. With parents -1, 0 and 1, node 2 combines the
            // finished node 1 with its own local transform. A parent index at or after the node
            // makes the node a root.
            if (parent >= 0 && uint32_t(parent) < n)
                QeTransform::multiply(&nodes[n], nodes[parent], local);
            else
                nodes[n] = local;
        }
        QeMatrix4 world = identity();
        // Sky and ground keep the identity placement. The kart's yaw comes from the game time
        // alone, not from a stored angle, so it does not drift and stands still when that time
        // does.
        if (m == kKart) {
            QeTransform turn;
            qeTransformFromYaw(&turn, kartYaw(gameTime));
            turn.toMatrix(&world);
        }
        models[m]->setPose(world, nodes, count);
    }
}

QEerrno QeTestSceneModule::update(const QeFrameTiming& timing)
{
    // The failure flag keeps a broken bundle from being requested and traced again on later
    // frames.
    if (!enabled || failed)
        return QE_OK;
    // The handle doubles as the state: while it is empty the request has not been made, so the
    // wait for storage simply repeats on the next update.
    if (!load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader == nullptr)
            return QE_OK; // storage is not up yet
        load = loader->requestLoad(bundleName);
        if (!load) {
            failed = true;
            qeTraceChannel("RENDER", "TestScene: cannot ask for the bundle \"%s\"\n", bundleName);
            return QE_OK;
        }
    }
    if (!isBuilt()) {
        const QEerrno status = load->status();
        if (status == QE_EINPROGRESS)
            return QE_OK;
        // The order of the test matters: build looks up resources from the bundle, so it may run
        // only after the load has ended well.
        if (status != QE_OK || build() != QE_OK) {
            failed = true;
            qeTraceChannel("RENDER", "TestScene: the bundle \"%s\" did not load (%d)\n", bundleName, int(status));
            return QE_OK;
        }
    }
    postFrame(timing.gameTime);
    return QE_OK;
}

// Deletes the models and the camera before the bundle is given up, because the models were created
// from resources found in it.
QEerrno QeTestSceneModule::shutdown()
{
    QeIAllocPool* pool = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION") : nullptr;
    if (pool != nullptr) {
        for (QeRenderNewModel*& model : models)
            qeDeleteFromPoolAndNull(pool, model);
        qeDeleteFromPoolAndNull(pool, camera);
    }
    // A handle exists only if update got one through the application, so the application can be
    // used here without a test. Resetting it makes a repeated call harmless.
    if (load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader != nullptr)
            loader->requestUnload(bundleName);
        load.reset();
    }
    return QE_OK;
}

} // namespace qevo
