/*
 * Plays flip-book animations on a grandstand crowd by writing frame numbers and a sweep to its
 * model's material. Requests arrive as graph events or as idle prompts from update, go out to the
 * crowd system, and are answered through requestAnimation. An accepted request is prepared in the
 * pending animation and waits for its start delay, while the current one plays on;
 * makePendingCurrent swaps it in. The cooldown turns away unforced requests until the accepted one
 * has had its time.
 */
#include "gameplay/presentation/CrowdComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/CrowdSystem.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/presentation/ModelMaterialValue.h"

#include <cmath>

namespace game {

using namespace qevo;

const QeObjectTypeInfo CrowdComponent::typeInfo("CrowdComponent", "game::CrowdComponent", &QeGameComponent::typeInfo);

namespace {

// Every crowd starts from the same seed, so its random delays repeat from run to run for the same
// sequence of requests.
constexpr uint32_t kCrowdSeed = 305419896u;
// Share of the direction's x that widens the sweep of the animation across the sheet.
constexpr float kSweepWidening = 0.132f;
// Force levels in requestAnimation: 0 respects the cooldown, any other value overrides it, and
// this one also skips the wait for the start delay.
constexpr int32_t kForcePlayNow = 2;

const uint32_t s_requestAnimationEvent = qeEventNameId("RequestAnimation");
const uint32_t s_messageTypeItem = qeEventNameId("MessageType");

// Every crowd made belongs to the environment that registered the factory.
class CrowdComponentFactory : public QeComponentFactory {
public:
    CrowdComponentFactory() : QeComponentFactory("CrowdComponent") {}
    QeGameComponent* create() override
    {
        // The component's own alignment: it holds pointers and a vtable.
        void* block = allocateBlock(sizeof(CrowdComponent), alignof(CrowdComponent));
        return block != nullptr ? new (block) CrowdComponent(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        CrowdComponent* crowd = static_cast<CrowdComponent*>(component);
        crowd->~CrowdComponent();
        return freeBlock(crowd);
    }

    EnvironmentSubSystem* owner = nullptr;
};

CrowdComponentFactory s_factory;

// A missing property is reported by name and the report's result becomes the error; other errors
// pass through unchanged.
QEerrno readDelay(const QeGameObjectScopeChain& scopes, const char* property, float* out)
{
    const QEerrno err = scopes.getFloat(property, out);
    return err == QE_ENOATTR ? QeGameObjectBuildContext::reportMissing(err, property, "float") : err;
}

} // namespace

QEerrno registerCrowdComponentFactory(QeComponentFactoryList& list, QeIAllocPool& pool, EnvironmentSubSystem* owner)
{
    s_factory.owner = owner;
    return list.add(s_factory, pool);
}

CrowdComponent::CrowdComponent(EnvironmentSubSystem* owner) : owner(owner)
{
    random.seed(kCrowdSeed);
}

// onDeactivate may have removed the crowd already, so removeCrowd has to accept one that is no
// longer listed.
CrowdComponent::~CrowdComponent()
{
    if (owner != nullptr)
        owner->removeCrowd(this);
}

const QeObjectTypeInfo* CrowdComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CrowdComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    if (parent != nullptr) {
        events = static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo));
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
    }
    // Both are read whatever the first gives; the last error is the answer.
    for (const QEerrno err : {readDelay(context.scopeChain, "MinDelay", &minDelay),
                              readDelay(context.scopeChain, "MaxDelay", &maxDelay)})
        if (err != QE_OK)
            result = err;
    findModelMaterialValue(model, "m_textureFrames", &textureFrames);
    findModelMaterialValue(model, "m_animationDef", &animationDef);
    clearAnimation();
    return result;
}

// May run many times in a crowd's life. The event handler stays through deactivation, and
// handlerAdded stops a second one being added. A failed addCrowd does not prevent the handler from
// being added; the first error is returned.
QEerrno CrowdComponent::onActivate()
{
    // A model built after this component has its render model only now.
    if (!textureFrames.isValid())
        findModelMaterialValue(model, "m_textureFrames", &textureFrames);
    if (!animationDef.isValid())
        findModelMaterialValue(model, "m_animationDef", &animationDef);
    QEerrno result = owner != nullptr ? owner->addCrowd(this) : QE_OK;
    if (events != nullptr && !handlerAdded) {
        const QEerrno err = events->addEventHandler(s_requestAnimationEvent, QeObjectEventHandler{&onRequestAnimation, this});
        handlerAdded = err == QE_OK;
        if (result == QE_OK)
            result = err;
    }
    return result;
}

QEerrno CrowdComponent::onDeactivate()
{
    if (owner != nullptr)
        owner->removeCrowd(this);
    return QE_OK;
}

QEerrno CrowdComponent::release(QeComponentFactoryList& factories)
{
    if (events != nullptr && handlerAdded) {
        const QeObjectEventHandler* handler = events->findEventHandler(s_requestAnimationEvent);
        // The event has one handler per name here, and it may belong to another component; the
        // context shows whether it is this crowd's to remove.
        if (handler != nullptr && handler->context == this)
            events->handlers.remove(s_requestAnimationEvent);
    }
    handlerAdded = false;
    events = nullptr;
    model = nullptr;
    return QeGameComponent::release(factories);
}

void CrowdComponent::onRequestAnimation(void* self, uint32_t, QeWorldObjectNode& node)
{
    static_cast<CrowdComponent*>(self)->onRequestAnimationEvent(node.desc.dataAddress(s_messageTypeItem, sizeof(int32_t)));
}

void CrowdComponent::onRequestAnimationEvent(const void* messageTypeItem)
{
    // A request without a message type is still passed on, marked as having none.
    const int32_t type = messageTypeItem != nullptr ? qeEventDataInt(messageTypeItem) : kNoMessageType;
    if (CrowdAnimationRequests* r = requests())
        r->requestMessage(*this, type);
}

// Looks the crowd system up on first need and keeps it. While it cannot be found the result is
// null and the next call tries again, so callers test it.
CrowdAnimationRequests* CrowdComponent::requests()
{
    if (animationRequests == nullptr && owner != nullptr && owner->owner != nullptr)
        animationRequests = owner->owner->findSystem<CrowdSystem>();
    return animationRequests;
}

// A refused request returns false and changes nothing. An accepted one replaces any request still
// waiting, so at most one is pending.
bool CrowdComponent::requestAnimation(const CrowdShowing& s)
{
    if (s.force == 0 && cooldown > 0.0f)
        return false;
    cooldown = s.occupyingTime;
    showing = s;
    shown = true;

    pending = CrowdAnimation();
    pending.startFrame = s.from;
    pending.endFrame = s.to;
    pending.loop = s.repeatable;
    pending.periodA = s.timeStill;
    pending.blend = s.noiseScale;
    pending.periodB = s.noiseExtent;
    pending.phaseDivisor = s.swipeDuration;
    pending.frameTime = 0.0f;
    pendingWaits = true;

    // The sweep's direction across the sheet, slowed so the widened sweep keeps the request's pace.
    const float length = std::sqrt(s.animation.x * s.animation.x + s.animation.y * s.animation.y +
                                   s.animation.z * s.animation.z);
    const QeVector4 n = length > 0.0f ? QeVector4{s.animation.x / length, s.animation.y / length, s.animation.z / length, 0.0f}
                                      : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // For direction (1, 0, 0) k is 0.132 and the divisor 2k + 1 is 1.264; a frameDuration of 1.264
    // and a swipeDuration of 2 give u = 0.5 and a phase offset of -0.066. As n.x lies between -1
    // and 1, the divisor stays between 0.736 and 1.264 and cannot reach zero.
    const float k = kSweepWidening * n.x;
    // A zero divisor would make the sweep infinite: such a request does not sweep.
    const float u = s.swipeDuration != 0.0f ? s.frameDuration / (2.0f * k + 1.0f) / s.swipeDuration : 0.0f;
    pending.animation = QeVector4{u * n.x, u * n.y, u * n.z, s.animation.w};
    pending.phaseOffset = -u * k;
    pending.requestScale = s.frameDuration;

    // With delays 0.5 to 2 and a request delay of 1, the wait is 1.5 to 3. Equal or reversed
    // limits give minDelay and draw no random number.
    startDelay = (maxDelay > minDelay ? random.rangeFloat(minDelay, maxDelay) : minDelay) + s.delay;
    if (s.force == kForcePlayNow)
        makePendingCurrent();
    return true;
}

void CrowdComponent::makePendingCurrent()
{
    // Saved before the copy overwrites it, so the material gets the old frame and the new start
    // frame as its pair: leaving frame 7 for a start at 12 gives 7 and 12.
    const int32_t was = current.currentFrame;
    current = pending;
    current.currentFrame = current.startFrame;
    current.previousFrame = was;
    current.playing = true;
    pendingWaits = false;
}

void CrowdComponent::clearAnimation()
{
    current.startFrame = current.endFrame = current.previousFrame = current.currentFrame = 0;
    current.loop = current.playing = false;
    pendingWaits = false;
    cooldown = 0.0f;
    startDelay = 0.0f;
    shown = false;
}

void CrowdComponent::writeMaterialValues()
{
    // A zero divisor gives phase 0 instead of a division by zero. A frameTime of 0.5 over a
    // divisor of 2, with an offset of -0.066, writes 0.184.
    const float phase = current.phaseDivisor != 0.0f ? current.frameTime / current.phaseDivisor : 0.0f;
    writeModelMaterialValue(model, textureFrames,
                            QeVector4{float(current.previousFrame), float(current.currentFrame), current.blend,
                                      phase + current.phaseOffset});
    writeModelMaterialValue(model, animationDef, current.animation);
}

void CrowdComponent::advanceFrames(float dt)
{
    current.frameTime += dt;
    // A frame lasts periodA + periodB, and one call moves on by one frame at most. With 0.3 + 0.2
    // and steps of 0.2 the time runs 0.2, 0.4, 0.6 and then the frame changes; the extra 0.1 is
    // dropped.
    if (current.frameTime <= current.periodA + current.periodB)
        return;
    current.previousFrame = current.currentFrame;
    current.frameTime = 0.0f;
    ++current.currentFrame;
    // A looping animation does not stop by itself, so a waiting request takes over here, at a
    // frame change, once its delay has run out.
    if (pendingWaits && startDelay <= 0.0f)
        makePendingCurrent();
    // The end frame is part of the range: 4 to 6 runs 4, 5, 6 and then returns to 4 when looping,
    // or else holds 6 and stops.
    if (current.currentFrame > current.endFrame) {
        if (current.loop) {
            current.currentFrame = current.startFrame;
        } else {
            current.currentFrame = current.endFrame;
            current.frameTime = 0.0f;
            current.playing = false;
        }
    }
}

void CrowdComponent::update(float dt)
{
    if (!current.playing)
        current.frameTime = kNotPlayingFrameTime;
    // Written before the step, so the material shows the state the last update left, and a stopped
    // crowd shows the fixed time set just above.
    writeMaterialValues();
    advanceFrames(dt);
    // While the delay runs, the cooldown stands still and no idle is asked for: a delay of 1 and
    // an occupying time of 3 block unforced requests for about 4 seconds.
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return;
    }
    // With a request waiting and nothing playing, the else branch starts it at once. Otherwise the
    // cooldown runs down first, and then a stopped crowd asks for an idle on each update until
    // something plays.
    if (current.playing || !pendingWaits) {
        if (cooldown > 0.0f) {
            cooldown -= dt;
        } else if (!current.loop && !current.playing) {
            if (CrowdAnimationRequests* r = requests())
                r->requestIdle(*this);
        }
    } else {
        makePendingCurrent();
    }
}

} // namespace game
