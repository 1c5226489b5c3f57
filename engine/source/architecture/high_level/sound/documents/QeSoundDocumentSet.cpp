// The stand-alone document side.
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"

namespace qevo {

// Wires a complete set of document-reading managers to one bank manager. Each makeManagers and
// makeSetup call records addresses alone, and the run-time slots get file-wide placeholder objects
// that all sets share. Reading then goes through the banks member, which reaches the other members
// by those pointers.
static const uint32_t kInitialStringBytes = 4096;

// Run-time slots the documents never reach.
static QeSoundVoiceScheduler s_noVoices;
static QeSoundInstanceCapRegistry s_noCaps;
static QeSoundObjectManager s_noObjects;
static QeSoundObjectRegistry s_noObjectRegistry;
static QeSoundEventManager s_noEvents;
static QeSoundGameObjectManager s_noGameObjects;

static QeSoundManagers makeManagers(QeSoundDocumentSet& set)
{
    QeSoundManagers managers = {};
    managers.gameParameters = &set.gameParameters;
    managers.effects = &set.effects;
    managers.voiceScheduler = &s_noVoices;
    managers.listeners = &set.listeners;
    managers.spatialPresets = &set.spatialPresets;
    managers.mixGroups = &set.mixGroups;
    managers.instanceCaps = &s_noCaps;
    managers.curves = &set.curves;
    managers.sampleDescriptions = &set.samples;
    managers.objectDescriptions = &set.objects;
    managers.objects = &s_noObjects;
    managers.objectRegistry = &s_noObjectRegistry;
    managers.states = &set.states;
    managers.eventDescriptions = &set.events;
    managers.events = &s_noEvents;
    managers.banks = &set.banks;
    managers.gameObjects = &s_noGameObjects;
    return managers;
}

static QeSoundBankManagerSetup makeSetup(QeSoundDocumentSet& set, QeIAllocPool& general, QeIAllocPool& descriptions)
{
    return QeSoundBankManagerSetup{&general, &descriptions, &set.samples, &set.objects, &set.events, &set.managers, &set.names};
}

// Members are built in declaration order, so managers and banks come last, after what they point
// at. managers also takes the address of banks before that object exists, which holds as long as
// nothing follows the pointer during construction.
QeSoundDocumentSet::QeSoundDocumentSet(QeIAllocPool& general, QeIAllocPool& descriptions)
    : gameParameters(general), effects(general), listeners(descriptions), spatialPresets(descriptions),
      mixGroups(descriptions), curves(descriptions), states(general), samples(descriptions), objects(descriptions),
      events(descriptions), names(general, general, kInitialStringBytes), managers(makeManagers(*this)),
      banks(makeSetup(*this, general, descriptions))
{
}

QeSoundDocumentSet::~QeSoundDocumentSet()
{
    // Runs in the destructor body because the members are still alive here. Entry 0 is read afresh
    // on each pass, since unloading changes the list being walked.
    while (banks.listedCount() > 0)
        banks.unloadBank(banks.listedBank(0).assetId);
    banks.unloadConfig();
}

} // namespace qevo
