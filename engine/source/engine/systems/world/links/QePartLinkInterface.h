// The part-link interface of components: a component that watches other objects through its
// object's presence component (QeExistComponent::addEventLink, the 16-byte watch name as the link
// words) hears here when a watched object comes into existence and when it goes. It offers the
// interface through queryInterface with this record. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGameComponent;
class QeObjectTypeInfo;

class QePartLinkInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "PartLink"
    virtual ~QePartLinkInterface();
    // `part` is the root component of the watched object; `watchName` the 16 bytes of the watch.
    virtual QEerrno onPartLinked(QeGameComponent* part, const uint8_t watchName[16]) = 0;
    virtual QEerrno onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16]) = 0;
};

} // namespace qevo
