// The event-target interface of components: what an event link calls on the components of its
// source and target objects. A component offers it through queryInterface with this record. The
// four link words and the two 64-bit listener values belong to the event system and pass through
// unchanged. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;

struct QeEventLinkWords {
    uint32_t words[4];
    bool operator==(const QeEventLinkWords& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
               words[3] == other.words[3];
    }
};

class QeEventTargetInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "EventTarget"
    virtual ~QeEventTargetInterface();
    // The source side: this object's events now also reach `target` (its Exist component's interface).
    virtual QEerrno connect(QeEventTargetInterface* target, const QeEventLinkWords& words);
    // The target side: `source` sends to this object.
    virtual QEerrno addListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2);
    virtual QEerrno disconnect(QeEventTargetInterface* target, const QeEventLinkWords& words);
    virtual QEerrno removeListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2);
};

} // namespace qevo
