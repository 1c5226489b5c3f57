// The process-wide socket layer. Its state is created in a pool by the first start and given
// back by the matching stop; the object itself holds nothing, so any number of holders (the
// engine application embeds one) reach the same state. Start and stop may run on any thread.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeLog;

class QeSocketLayer {
public:
    // Creates the state in `pool` (12 when it refuses) and starts the socket library; the pool
    // and the log are kept for the layer's messages. 16 while another start is under way, 37
    // when the layer is already started or its start failed. The flag is not used.
    QEerrno start(QeIAllocPool* pool, QeLog* log, uint32_t flag);
    // 12 when there is no state, 16 while starting, 37 when not started or its start failed;
    // otherwise one start less, and at the last the library is shut down and the state freed.
    QEerrno stop();

    static bool isStarted();
};

} // namespace qevo
