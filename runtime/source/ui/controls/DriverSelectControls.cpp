// The trio toggle's horn preview and the avatar button.
#include "ui/controls/DriverSelectControls.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "audio/SplitScreenAudioRouter.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

#include <cstdio>

namespace ui {

namespace {

// Plays a horn sound as a local player steps through trios: the bound choice becomes a trio id,
// the id a hashed event name, and the event plays on one sound object the toggle owns. Stepping
// stays silent until readProperties or setData has supplied the manager's data. Sounds go through
// the HornSounds table, which the constructor points at the sound system and setHornSounds can
// replace. Event numbers are one above the trio ids, so trio 0 asks for "play_horn_01". The avatar
// button adds just a game module pointer to the base button.
uint32_t hornEventId(const char* format, int32_t trio)
{
    char name[32];
    std::snprintf(name, sizeof(name), format, unsigned(trio + 1));
    return qevo::qeSoundEventNameHash(name);
}

} // namespace

bool trioAtChoice(const ManagerData& data, const TrioChoice& choice, int32_t* trio)
{
    if (choice.quadrant >= ManagerData::kLocalPlayers)
        return false;
    const TrioIdList& list = data.driverTrioLists[choice.quadrant];
    // The position must lie within the filled part of the list and also within the fixed id array,
    // whatever the count says. On failure *trio is left untouched.
    if (choice.position >= list.count || choice.position >= TrioIdList::kMaxTrios)
        return false;
    *trio = list.ids[choice.position];
    return true;
}

// ---- DriverSelectTrioToggle

const qevo::QeObjectTypeInfo DriverSelectTrioToggle::typeInfo("DriverSelectTrioToggle", "DriverSelectTrioToggle",
                                                              &MultiUserToggle::typeInfo);

DriverSelectTrioToggle::DriverSelectTrioToggle(qevo::QeUIOwner* owner) : MultiUserToggle(owner)
{
    // playSound casts the context back to this class to reach the sound object, so it must be the
    // toggle itself for the default functions.
    sounds.context = this;
    sounds.exists = &soundExists;
    sounds.play = &playSound;
}

DriverSelectTrioToggle::~DriverSelectTrioToggle()
{
    // Runs even when no horn was played and the object is still empty.
    qevo::qeSoundReleaseGameObject(&soundObject);
}

const char* DriverSelectTrioToggle::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno DriverSelectTrioToggle::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = MultiUserToggle::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game::GameModule::getInstance());
    if (manager == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // A pointer is kept, not a copy, so later changes to the trio lists show in the next preview.
    data = &manager->getData();
    return qevo::QE_OK;
}

void DriverSelectTrioToggle::onStepped(qevo::QeUIDataBinding& binding)
{
    const auto* choice = static_cast<const TrioChoice*>(binding.value(sizeof(TrioChoice)));
    if (choice != nullptr)
        previewHorn(*choice);
}

// The last horn stops before the next plays; with no stop event for it nothing plays, so two
// horns never sound at once.
void DriverSelectTrioToggle::previewHorn(const TrioChoice& choice)
{
    int32_t trio = 0;
    if (data == nullptr || sounds.exists == nullptr || sounds.play == nullptr || !trioAtChoice(*data, choice, &trio))
        return;
    // The same trio chosen again skips the stop and just plays. Going from trio 2 to 4 sends
    // "stop_horn_03", then "play_horn_05". lastHorn starts at 0, so a first preview of trio 4
    // looks up "stop_horn_01" although no horn has played.
    if (trio != lastHorn) {
        const uint32_t stop = hornEventId("stop_horn_%02u", lastHorn);
        if (!sounds.exists(sounds.context, stop))
            return;
        sounds.play(sounds.context, stop);
    }
    const uint32_t play = hornEventId("play_horn_%02u", trio);
    // The stop has already gone out by now. lastHorn keeps the old trio, so the next change looks
    // up that same stop again.
    if (!sounds.exists(sounds.context, play))
        return;
    sounds.play(sounds.context, play);
    // The routing cue depends on the player's quadrant and follows only a horn that was found.
    sounds.play(sounds.context, game::SplitScreenAudioRouter::familyEventId(game::SplitScreenAudioRouter::kDriverSelect,
                                                                           choice.quadrant));
    // Set last, so it names the horn that the next change has to stop.
    lastHorn = trio;
}

bool DriverSelectTrioToggle::soundExists(void*, uint32_t eventId)
{
    qevo::QeSoundEventDescriptionHandle event;
    return qevo::qeSoundFindEvent(event, eventId) == qevo::QE_OK;
}

void DriverSelectTrioToggle::playSound(void* self, uint32_t eventId)
{
    auto* toggle = static_cast<DriverSelectTrioToggle*>(self);
    // Made on the first play and reused afterwards, so a stop event reaches the same object its
    // horn was played on. If creation fails, the sound is dropped and a later call can try again.
    if (toggle->soundObject.isEmpty() && qevo::qeSoundCreateGameObject(&toggle->soundObject) != qevo::QE_OK)
        return;
    qevo::QeSoundEventDescriptionHandle event;
    if (qevo::qeSoundFindEvent(event, eventId) == qevo::QE_OK)
        toggle->soundObject.get()->playEvent(event);
}

qevo::QEerrno DriverSelectTrioToggle::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<DriverSelectTrioToggle>(module, blockCount);
}

// ---- ToggleAvatarButton

const qevo::QeObjectTypeInfo ToggleAvatarButton::typeInfo("ToggleAvatarButton", "ToggleAvatarButton",
                                                          &qevo::QeUIButton::typeInfo);

const char* ToggleAvatarButton::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno ToggleAvatarButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIButton::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // A missing module fails the read, so a button whose properties were read has a non-null game.
    game = game::GameModule::getInstance();
    return game != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EINVAL);
}

qevo::QEerrno ToggleAvatarButton::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ToggleAvatarButton>(module, blockCount);
}

} // namespace ui
