// The sound bank document (root "SoundBank"): samples, the sound-object tree, events with their
// actions, and the bank's states. Everything read is registered under the bank's asset id; the
// caller removes it all again when the read fails.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeSoundDocReader;
class QeSoundEventDescriptionTableLocal;
class QeSoundObjectDescriptionTableLocal;
class QeSoundSampleDescriptionTableLocal;
class QeSoundSampleSource;
struct QeSoundManagers;

struct QeSoundBankTarget {
    uint64_t bankAssetId;
    QeSoundSampleDescriptionTableLocal* samples;
    QeSoundObjectDescriptionTableLocal* objects;
    QeSoundEventDescriptionTableLocal* events;
    const QeSoundManagers* managers; // the configuration's records
    QeSoundSampleSource* sampleSource;
};

// Reads every root child through doc, whose root the caller has entered. Returns the code of
// the first failing element (the caller reports the bank as failed with 1).
QEerrno qeSoundReadBankLists(QeSoundDocReader& doc, const QeSoundBankTarget& target);

} // namespace qevo
