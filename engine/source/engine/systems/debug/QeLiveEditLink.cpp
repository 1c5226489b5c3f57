// The live-edit link interface has no state of its own; the field-table helper only loops.
#include "engine/systems/debug/QeLiveEditLink.h"

namespace qevo {

QeLiveEditLink::~QeLiveEditLink() {}

QEerrno QeLiveEditLink::registerProperties(const QeLiveEditPath& path, const QeLiveEditField* fields, uint32_t count,
                                           const char* group)
{
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        const QEerrno err = registerProperty(path, fields[i].name, fields[i].address, fields[i].size, group);
        if (err != QE_OK)
            result = err;
    }
    return result;
}

} // namespace qevo
