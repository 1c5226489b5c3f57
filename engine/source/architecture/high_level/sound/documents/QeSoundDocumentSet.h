// The document side of the sound system on its own: the configuration's managers, the three
// description tables, the string table and a bank manager over them, made from two pools. Tools,
// fuzz targets and benchmarks read sound documents through it without starting the system.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"
#include "architecture/high_level/sound/config/QeSoundStates.h"
#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"
#include "architecture/high_level/sound/documents/QeSoundBankManagerLocal.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"

namespace qevo {

class QeSoundDocumentSet {
public:
    // Both pools must outlive the set; `descriptions` holds what the documents describe,
    // `general` the managers' own records, the string table and the document reader.
    QeSoundDocumentSet(QeIAllocPool& general, QeIAllocPool& descriptions);
    ~QeSoundDocumentSet(); // unloads every bank and the configuration

    QeSoundGameParameterSetLocal gameParameters;
    QeSoundEffectManagerLocal effects;
    QeSoundListenerManagerLocal listeners;
    QeSoundSpatialPresetManagerLocal spatialPresets;
    QeSoundMixGroupManagerLocal mixGroups;
    QeSoundCurveManagerLocal curves;
    QeSoundStateManagerLocal states;
    QeSoundSampleDescriptionTableLocal samples;
    QeSoundObjectDescriptionTableLocal objects;
    QeSoundEventDescriptionTableLocal events;
    QeSoundStringTable names;
    QeSoundManagers managers; // the above, null objects in the run-time slots
    QeSoundBankManagerLocal banks;
};

} // namespace qevo
