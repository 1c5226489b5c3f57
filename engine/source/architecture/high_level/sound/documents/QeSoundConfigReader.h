// The sound configuration document (root "SoundConfig"): the runtime-settings pass, read with
// the text reader before the sound system exists, and the full read of its lists into the
// configuration managers. A list that fails leaves what it and the lists before it added; the
// caller keeps the configuration "not loaded" then.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeSoundDocReader;
class QeStream;
struct QeSoundManagers;
struct QeSoundSettings;

// Reads the "RuntimeConfig" block into settings. Every value read before a failure stays; the
// first failure is returned (2 wrong root, 1 version, 5 a block child of another name, 86 a
// malformed value ...). A document whose first root child is another element changes nothing.
QEerrno qeSoundReadRuntimeSettings(QeStream& stream, QeIAllocPool& pool, QeSoundSettings& settings);

// Reads every root child of the configuration through doc, whose root the caller has entered.
// 0 when all seven lists were read; 1 when one is missing, one failed, or a root child other
// than "RuntimeConfig" has no usable "count" (reading stops there).
QEerrno qeSoundReadConfigLists(QeSoundDocReader& doc, const QeSoundManagers& managers);

} // namespace qevo
