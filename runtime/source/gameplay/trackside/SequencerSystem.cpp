/*
 * Owns the loaded sequences and the lists of podiums and set pieces, and ties the three together.
 * Tracks find their set pieces by name whichever arrives first: loading a document binds the
 * spawns already listed, and adding a spawn binds the sequences already loaded. Both paths then
 * hide the set pieces, which they reach through the bound tracks. initialise has to run before any
 * of this, since it takes the pools and creates the two lists, while the sequence array waits for
 * the first load.
 */
#include "gameplay/trackside/SequencerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerComponent.h"
#include "gameplay/presentation/PodiumComponent.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/GameModule.h"
#include "gameplay/trackside/SequencerServices.h"
#include "gameplay/trackside/SequencerSpawnComponent.h"
#include "gameplay/trackside/SequencerTrack.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo SequencerSystem::typeInfo("SequencerSystem", "SequencerSystem", &GameSubsystem::typeInfo);
// The order here fixes the indices of taken: 0 is "SEQUENCER", for sequences and components, and 1
// is "SYSTEM_MODULES", for the podium and spawn lists.
static const GameSubsystemPool s_pools[] = {{"UPDATE", "SEQUENCER"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools SequencerSystem::pools = {s_pools, 2};

// The base class holds no state, so one object can serve every system that has no services of its
// own, and callers need no null check.
static SequencerServices s_noServices;

// A name's index is the type value that typeOfName returns, and readMarker compares it with the
// eMarker constants, so the order must follow theirs. For example, "markercamera" gives 2.
static const char* const kMarkerTypeNames[] = {"MarkerAnimationPlay", "MarkerVFXPlay", "MarkerCamera",
                                               "MarkerFadeIn",        "MarkerFadeOut", "MarkerUIMessage"};

int32_t SequencerMarker::typeOfName(const char* text)
{
    if (text == nullptr)
        return -1;
    for (int32_t i = 0; i < int32_t(sizeof(kMarkerTypeNames) / sizeof(kMarkerTypeNames[0])); ++i)
        if (qeStringCompareNoCase(text, kMarkerTypeNames[i]) == 0)
            return i;
    return -1;
}

SequencerSystem::SequencerSystem() : services(&s_noServices) {}

void SequencerSystem::setServices(SequencerServices* playServices)
{
    services = playServices != nullptr ? playServices : &s_noServices;
}

SequencerSystem::~SequencerSystem()
{
    shutdown();
}

const QeObjectTypeInfo* SequencerSystem::getType() const
{
    return &typeInfo;
}

QEerrno SequencerSystem::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    // The null checks let a repeated call keep the lists that exist and create just the one that
    // is lacking. The system turns active only when both are there.
    if (podiums == nullptr)
        podiums = qeNewFromPool<QeArray<PodiumComponent*>>(taken[1], *taken[1]);
    if (spawns == nullptr)
        spawns = qeNewFromPool<QeArray<SequencerSpawnComponent*>>(taken[1], *taken[1]);
    if (podiums == nullptr || spawns == nullptr)
        return qeSetErrno(QE_ENOMEM);
    active = 1;
    return QE_OK;
}

QEerrno SequencerSystem::registerComponentTypes()
{
    QeComponentFactoryList* factories = owner != nullptr ? owner->getComponentFactories() : nullptr;
    if (factories == nullptr || taken[0] == nullptr)
        return QE_OK;
    const QEerrno err = registerSequencerComponentFactory(*factories, *taken[0], this);
    return err == QE_OK ? registerSequencerSpawnFactory(*factories, *taken[0], this) : err;
}

QEerrno SequencerSystem::addSpawn(SequencerSpawnComponent* spawn)
{
    if (spawns == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QEerrno err = spawns->pushBack(spawn);
    if (err != QE_OK)
        return err;
    // Binding comes before hiding because hideSetPieces finds set pieces through the tracks' spawn
    // pointers; in the other order a newly added one would stay visible.
    bindSpawn(*spawn);
    hideSetPieces();
    return QE_OK;
}

void SequencerSystem::removeSpawn(SequencerSpawnComponent* spawn)
{
    if (spawns == nullptr || spawns->find(spawn) < 0)
        return;
    spawns->removeValue(spawn);
    if (!spawns->isEmpty())
        return;
    spawns->setCapacity(0, QE_NO_MAXIMUM);
    for (uint32_t i = 0; i < getSequenceCount(); ++i)
        for (uint32_t t = 0; t < (*sequences)[i]->tracks.size(); ++t) {
            (*sequences)[i]->tracks[t]->spawn = nullptr;
            (*sequences)[i]->tracks[t]->boneIndex = -1;
        }
}

namespace {

// A bone's model-space matrix: its bind transform, then each ancestor's, up to the root.
QeMatrix4 boneModelMatrix(const QeRnSkeleton& skeleton, uint32_t bone)
{
    QeMatrix4 result;
    skeleton.bindTransforms[bone].toMatrix(&result);
    // Parents come before their children, so the walk ends.
    for (int32_t parent = skeleton.parents[bone]; parent >= 0 && uint32_t(parent) < bone;
         parent = skeleton.parents[parent]) {
        QeMatrix4 local;
        skeleton.bindTransforms[parent].toMatrix(&local);
        // Ancestors multiply on the right: for bone 5 with parent 2 and root 0 the operands run 5,
        // 2, 0. bindSpawn continues the same order with the object's world transform.
        qeMatrixMultiply(&result, result, local);
        // Moving bone along makes the loop test compare a parent with its own child. A parent
        // index that is not below its child's ends the walk with what has been gathered so far.
        bone = uint32_t(parent);
    }
    return result;
}

} // namespace

// Tracks bind by their name: to the set piece's object, or with "use_entity_bones" to each bone of
// the object's model of that name (the last such bone wins), placed where that bone stands.
void SequencerSystem::bindSpawn(SequencerSpawnComponent& spawn)
{
    // In bone mode without a skeleton nothing binds, and the tracks keep the position and set
    // piece they had.
    const QeRnSkeleton* skeleton = spawn.usesEntityBones() ? spawn.getSkeleton() : nullptr;
    for (uint32_t i = 0; i < getSequenceCount(); ++i) {
        SequencerSequence& sequence = *(*sequences)[i];
        for (uint32_t t = 0; t < sequence.tracks.size(); ++t) {
            SequencerTrack& track = *sequence.tracks[t];
            if (!spawn.usesEntityBones()) {
                if (std::strcmp(track.name, spawn.getTrackName()) != 0)
                    continue;
                // A later set piece of the same name overwrites this binding, so the last one
                // bound keeps the track. A boneIndex of -1 marks a track placed by the object
                // itself.
                track.position = spawn.getWorldTransform();
                track.spawn = &spawn;
                track.boneIndex = -1;
                continue;
            }
            for (uint32_t bone = 0; skeleton != nullptr && bone < skeleton->getBoneCount(); ++bone) {
                const char* boneName = skeleton->getBoneEntry(bone);
                if (boneName == nullptr || std::strcmp(boneName, track.name) != 0)
                    continue;
                // The bone's matrix is in model space, so the object's world transform is applied
                // after it to place the track in the world.
                qeMatrixMultiply(&track.position, boneModelMatrix(*skeleton, bone), spawn.getWorldTransform());
                track.spawn = &spawn;
                track.boneIndex = int32_t(bone);
            }
        }
    }
}

void SequencerSystem::showSpawnsOf(const SequencerSequence& sequence, bool visible)
{
    // Tracks may share a set piece, which is then set to the same visibility again.
    for (uint32_t t = 0; t < sequence.tracks.size(); ++t)
        if (sequence.tracks[t]->spawn != nullptr)
            sequence.tracks[t]->spawn->setModelVisible(visible);
}

void SequencerSystem::hideSetPieces()
{
    hidePodiums();
    // Set pieces bound only to sequences with other triggers keep their current visibility.
    for (uint32_t i = 0; i < getSequenceCount(); ++i)
        if ((*sequences)[i]->trigger == eTriggerEndRaceP1)
            showSpawnsOf(*(*sequences)[i], false);
}

QEerrno SequencerSystem::shutdown()
{
    // The array holds bare pointers, so the sequences must be freed before the array that leads to
    // them is deleted.
    unloadSequences();
    qeDeleteFromPoolAndNull(taken[0], sequences);
    qeDeleteFromPoolAndNull(taken[1], podiums);
    qeDeleteFromPoolAndNull(taken[1], spawns);
    return QE_OK;
}

QEerrno SequencerSystem::loadSequences(QeIXmlReader& reader)
{
    QeIAllocPool* pool = taken[0];
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The array is kept between loads, so a second document adds its sequences after those of the
    // first.
    if (sequences == nullptr)
        sequences = qeNewFromPool<QeArray<SequencerSequence*>>(pool, *pool);
    if (sequences == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeXmlToken token;
    if (reader.nextToken(&token) != QE_OK || token.type != QE_XML_ELEMENT_START ||
        qeStringCompareNoCase(token.text, "Sequencer") != 0)
        return qeSetErrno(QE_EIO);
    while (reader.nextToken(&token) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, "Sequence") == 0) {
            SequencerSequence* sequence = qeNewFromPool<SequencerSequence>(pool, *pool);
            if (sequence == nullptr) {
                qeSetErrno(QE_ENOMEM);
            } else if (sequence->read(reader) != QE_OK || sequences->pushBack(sequence) != QE_OK) {
                // The array did not take this sequence, so it is freed here. Only this one is
                // lost, and reading goes on with the next element.
                qeDeleteFromPool(pool, sequence);
            }
        }
        if (reader.leaveElement() != QE_OK)
            break;
    }
    // This walks the sequences of earlier documents too; they are bound again to the same spawns
    // in list order.
    for (uint32_t i = 0; i < getSpawnCount(); ++i)
        bindSpawn(*(*spawns)[i]);
    hideSetPieces();
    return QE_OK;
}

QEerrno SequencerSystem::loadDocument(QeXmlAsset& document)
{
    document.prepare();
    QeXmlReader& reader = document.getReader();
    QEerrno err = reader.open();
    if (err == QE_OK)
        err = loadSequences(reader);
    // Closed on failure as well as success, while the document count rises only when the load
    // succeeded.
    reader.close();
    if (err == QE_OK)
        ++worldDocuments;
    return err;
}

void SequencerSystem::unloadSequences()
{
    // The selection points into the set about to be freed, so it is dropped first, even when no
    // array exists yet.
    selected = nullptr;
    worldDocuments = 0;
    if (sequences == nullptr)
        return;
    // Clearing the array would drop the pointers without freeing the sequences, so each goes back
    // to its pool first.
    for (uint32_t i = 0; i < sequences->size(); ++i)
        qeDeleteFromPool(taken[0], (*sequences)[i]);
    sequences->clear();
    sequences->setCapacity(0, sequences->getMaximum());
}

QEerrno SequencerSystem::registerPodium(PodiumComponent* podium)
{
    if (podiums == nullptr)
        return qeSetErrno(QE_EFAULT);
    return podiums->pushBack(podium);
}

void SequencerSystem::unregisterPodium(PodiumComponent* podium)
{
    if (podiums == nullptr || podiums->find(podium) < 0)
        return;
    podiums->removeValue(podium);
    if (podiums->isEmpty())
        podiums->setCapacity(0, QE_NO_MAXIMUM);
}

void SequencerSystem::lightPodiums(const QeVector4 colours[4])
{
    for (uint32_t i = 0; i < getPodiumCount(); ++i) {
        PodiumComponent* podium = (*podiums)[i];
        const int32_t place = podium->getPlatformPosition();
        // Position 2 takes colours[1], while positions such as 0 or 4 fall outside 1 to 3 and take
        // colours[3].
        podium->light(colours[place >= 1 && place <= 3 ? place - 1 : 3]);
    }
}

void SequencerSystem::podiumColours(int32_t teamMode, const int32_t teamOrder[3], QeVector4 out[4])
{
    static const char* const kPlaceColours[3] = {"teams.podium_colours.1st_colour", "teams.podium_colours.2nd_colour",
                                                 "teams.podium_colours.3rd_colour"};
    // This is 1/255 rounded: a packed byte of 255 becomes 1 and 128 becomes about 0.502.
    constexpr float kByte = 0.003921569f;
    // White goes in first so that every continue below leaves a usable colour. Entry 3 is not
    // written again, which keeps podiums outside the first three places white.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = QeVector4{1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t place = 0; place < 3; ++place) {
        // The place names are 31 characters long, and a team name is 22 plus at most 10 digits, so
        // 48 bytes hold either with its terminator.
        char name[48];
        if (teamMode == 0) {
            qeStringCopy(name, kPlaceColours[place], sizeof(name));
        } else if (teamMode >= 1 && teamMode <= 4 && teamOrder != nullptr && teamOrder[place] >= 0) {
            // With team mode 3 and the order {2, 0, -1}, first place reads
            // "teams.colours.team_id_2", second reads "teams.colours.team_id_0", and third stays
            // white.
            qeStringFormat(name, sizeof(name), "teams.colours.team_id_%i", int(teamOrder[place]));
        } else {
            continue;
        }
        GameValue* value = getGameValue(name);
        GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
        // The type must be checked before the cast below, which would otherwise read another kind
        // of payload as a colour.
        if (payload == nullptr || payload->getType() != GAME_VALUE_COLOUR)
            continue;
        const GameValueRgba c = static_cast<GameValueColour*>(payload)->getPacked();
        out[place] = QeVector4{float(c.r) * kByte, float(c.g) * kByte, float(c.b) * kByte, float(c.a) * kByte};
    }
}

void SequencerSystem::hidePodiums()
{
    for (uint32_t i = 0; i < getPodiumCount(); ++i)
        (*podiums)[i]->hide();
}

SequencerMarker* SequencerSystem::readMarker(QeIAllocPool& pool, QeIXmlReader& reader)
{
    char typeText[64] = {};
    SequencerMarker values;
    // All eight attributes are bound whatever the type, because the type is known only after the
    // parse. They fill the table, so another attribute needs a larger one.
    QeValueBindings<8> bindings;
    bindings.add(QE_BIND_TEXT_BUFFER, "type", typeText, false, sizeof(typeText));
    bindings.add(QE_BIND_FLOAT, "time", &values.time);
    bindings.add(QE_BIND_TEXT_BUFFER, "camera", values.camera, false, sizeof(values.camera));
    bindings.add(QE_BIND_FLOAT, "length", &values.length);
    bindings.add(QE_BIND_INT, "animID", &values.animId);
    bindings.add(QE_BIND_INT, "randomMin", &values.randomMin);
    bindings.add(QE_BIND_INT, "randomMax", &values.randomMax);
    bindings.add(QE_BIND_INT, "relative_track_id", &values.relativeTrackId);
    uint32_t found = 0;
    if (bindings.parseEight(reader, &found) != QE_OK)
        return nullptr;
    const int32_t markerType = SequencerMarker::typeOfName(typeText);
    if (markerType < 0)
        return nullptr;
    // Each kind keeps only the attributes of its own.
    SequencerMarker marker;
    // Attributes foreign to the type are dropped: a "MarkerFadeIn" written with a length of 2
    // keeps the default length.
    marker.markerType = markerType;
    marker.time = values.time;
    if (markerType == eMarkerAnimationPlay) {
        marker.animId = values.animId;
        marker.randomMin = values.randomMin;
        marker.randomMax = values.randomMax;
    } else if (markerType == eMarkerCamera) {
        qeStringCopy(marker.camera, values.camera, sizeof(marker.camera));
        marker.length = values.length;
        marker.relativeTrackId = values.relativeTrackId;
    }
    return qeNewFromPool<SequencerMarker>(&pool, marker);
}

} // namespace game
