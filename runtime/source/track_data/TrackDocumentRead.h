// The walk both track documents share: open, every top-level element, finish.
#pragma once
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

namespace game {

// Opens the reader on its stream, calls visit(name) with each top-level element entered (and
// leaves it after), then closes. The open's code (traced with `what`), the first reading fault
// (the reader reset), or the close's.
template <class Visit>
qevo::QEerrno readTrackDocument(qevo::QeIXmlReader& reader, const char* what, Visit visit)
{
    qevo::QEerrno err = reader.open();
    if (err != qevo::QE_OK) {
        qevo::qeTrace("%s: cannot open the document (%d)\n", what, int(err));
        return err;
    }
    qevo::QeXmlToken token;
    while ((err = reader.nextToken(&token)) == qevo::QE_OK) {
        if (token.type == qevo::QE_XML_ELEMENT_START)
            visit(token.text);
        reader.leaveElement();
    }
    return qevo::qeXmlFinishDocument(reader, err == qevo::QE_ENOMSG ? qevo::QE_OK : err);
}

} // namespace game
