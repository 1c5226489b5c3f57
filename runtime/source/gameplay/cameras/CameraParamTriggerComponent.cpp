// The camera parameter trigger: its template texts, and the sets it hands the chase logics of the
// karts inside its volume.
#include "gameplay/cameras/CameraParamTriggerComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/text/QeString.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "kart/component/Kart.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

// Lends two chase parameter sets to the cameras of karts inside a trigger volume. initialise reads
// the texts naming the sets and looks up the volume; update then collects the objects inside, goes
// from kart to viewport camera to chase logic, and hands over the addresses of its own params and
// boostParams. Because only addresses are lent, release has to make the chase cameras forget them
// before the component goes away. Activation merely switches update on and off.
const qevo::QeObjectTypeInfo CameraParamTriggerComponent::typeInfo("CamParamTrigger", "CameraParamTriggerComponent",
                                                                   &qevo::QeGameComponent::typeInfo);

namespace {

constexpr const char* kChaseParamsTemplate = "chaseparams2";
constexpr uint32_t kTextScratchBytes = 1024; // the six texts of one trigger

// The three texts naming one parameter record.
struct ParamsRecordNames {
    const char* name;
    const char* root;
    const char* recordType;
};
const ParamsRecordNames kCameraSetNames = {"GDVParamsName", "GDVParamsRoot", "GDVParamsTemplate"};
const ParamsRecordNames kBoostSetNames = {"BoostGDVParamsName", "BoostGDVParamsRoot", "BoostGDVParamsTemplate"};

// Reads one record's three texts into `out`. 0 with *stop set when the name is empty; the
// scope's code at the first text it cannot give.
QEerrno readParamsRecord(const qevo::QeGameObjectScopeChain& scopes, qevo::QeIAllocPool& scratch,
                         const ParamsRecordNames& names, ChaseParams* out, bool* stop)
{
    // All three strings draw on the caller's scratch pool, which the second record goes on using.
    qevo::QeString name(scratch), root(scratch), recordType(scratch);
    QEerrno err = scopes.getTextReported(names.name, name);
    if (err != qevo::QE_OK)
        return err;
    // An empty name is no error: it ends the reading with success, and the caller tells the two
    // apart by the stop flag.
    if (name.isEmpty()) {
        *stop = true;
        return qevo::QE_OK;
    }
    err = scopes.getTextReported(names.root, root);
    if (err == qevo::QE_OK)
        err = scopes.getTextReported(names.recordType, recordType);
    if (err != qevo::QE_OK)
        return err;
    // With another template the texts still count as present, so the trigger can be complete while
    // this set keeps its defaults.
    if (std::strcmp(recordType.c_str(), kChaseParamsTemplate) == 0)
        ChaseParams::read(root.c_str(), name.c_str(), out);
    return qevo::QE_OK;
}

} // namespace

const qevo::QeObjectTypeInfo* CameraParamTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CameraParamTriggerComponent::readParams(const qevo::QeGameObjectScopeChain& scopes, bool* complete)
{
    // The texts are needed only while reading, so a stack buffer holds them and nothing has to be
    // freed.
    alignas(16) uint8_t bytes[kTextScratchBytes];
    qevo::QeMemoryAllocOnly scratch(bytes, sizeof(bytes), qevo::QeAllocDesc("unknown"));
    bool stop = false;
    QEerrno err = readParamsRecord(scopes, scratch, kCameraSetNames, &params, &stop);
    // The boost record is read only after the camera record was complete.
    if (err == qevo::QE_OK && !stop)
        err = readParamsRecord(scopes, scratch, kBoostSetNames, &boostParams, &stop);
    *complete = err == qevo::QE_OK && !stop;
    return err;
}

QEerrno CameraParamTriggerComponent::initialise(qevo::QeGameObjectBuildContext& context,
                                                qevo::QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != qevo::QE_OK)
        return err;
    bool complete = false;
    err = readParams(context.scopeChain, &complete);
    // Here err may be success: an empty name leaves volume null, and update then returns early
    // every frame.
    if (!complete)
        return err;
    // A trigger with all six texts acts through its object's trigger volume.
    qevo::QeGameComponent* found = parent != nullptr ? parent->findComponent(&qevo::QeStaticPhysicsComponent::typeInfo) : nullptr;
    // The cast is sound because the component was looked up by this very type; a null stays null
    // and becomes the error below.
    volume = static_cast<qevo::QeStaticPhysicsComponent*>(found);
    return volume != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EDOOFUS);
}

// The chase logics keep the sets' addresses after the kart has left; a camera that outlives the
// track would read freed sets.
QEerrno CameraParamTriggerComponent::release(qevo::QeComponentFactoryList& factories)
{
    // A trigger that no longer has a system has no cameras to tell, so the loop is skipped.
    const uint32_t cameras = system != nullptr ? system->getChaseCameraCount() : 0;
    // Every chase camera is told, not just those with a kart inside now, since a logic may still
    // hold a set from an earlier frame.
    for (uint32_t i = 0; i < cameras; ++i)
        system->getChaseCamera(i)->getChaseLogic().forgetParamTrigger(&params, &boostParams);
    volume = nullptr;
    enabled = false;
    return QeGameComponent::release(factories);
}

QEerrno CameraParamTriggerComponent::onActivate()
{
    enabled = true;
    return qevo::QE_OK;
}

QEerrno CameraParamTriggerComponent::onDeactivate()
{
    enabled = false;
    return qevo::QE_OK;
}

// Applies the sets afresh each frame to whoever is inside; nothing is done here for a kart that
// leaves, as the chase logic notices that the calls have stopped.
QEerrno CameraParamTriggerComponent::update(float)
{
    if (volume == nullptr || !enabled || system == nullptr)
        return qevo::QE_OK;
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    qevo::QeMemoryAllocOnly scratch(bytes, sizeof(bytes), qevo::QeAllocDesc("unknown"));
    qevo::QeArray<qevo::QeGameComponent*> inside(scratch);
    // A failed query skips the trigger for this frame without passing an error on.
    if (volume->collectInside(inside, kTriggerQueryFlags) != qevo::QE_OK)
        return qevo::QE_OK;
    for (qevo::QeGameComponent* object : inside) {
        const Kart* kart = kartOfObject(object);
        if (kart == nullptr || kartHasFinished(*kart))
            continue;
        CameraChaseComponent* camera = nullptr;
        // A negative viewport means that no viewport camera follows this kart, for instance one
        // without a local player, so camera is not used.
        if (findViewportFollowing(*system, *kart, &camera) < 0)
            continue;
        for (uint32_t slot = 0; slot < CameraChaseComponent::kSlots; ++slot) {
            CameraLogicBase* logic = camera->getLogic(slot);
            // The stack is filled from slot 0, so the first empty slot ends the search.
            if (logic == nullptr)
                break;
            // isA makes the downcast valid, and the break after it gives the sets to the lowest
            // chase logic only.
            if (logic->getType()->isA(&CameraLogicChase3::typeInfo)) {
                static_cast<CameraLogicChase3*>(logic)->applyParamTrigger(&params, &boostParams);
                break;
            }
        }
    }
    return qevo::QE_OK;
}

} // namespace game
