// Small readers over QeIXmlReader for documents read once, front to back: an attribute by
// name, and a walk over the children of the entered element.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/xml/QeXmlReader.h"

namespace qevo {

// True when the token starts an element of that name, in any case.
bool qeXmlIsElement(const QeXmlToken& token, const char* name);

// The value of the current element's attribute, or null; valid until the element is left.
const char* qeXmlAttribute(QeIXmlReader& reader, const char* name);

// The next child element of the entered element, comments passed over. The reader's code when
// none is left (QE_ENOMSG at the end of the children); 5, recorded, for anything else, which is
// left. On success the caller leaves the returned element.
QEerrno qeXmlNextElement(QeIXmlReader& reader, QeXmlToken* token);

// Ends a read-once document: after a failure (err) the reader is reset and err recorded and
// returned; otherwise the reader is closed and its result recorded when it fails.
QEerrno qeXmlFinishDocument(QeIXmlReader& reader, QEerrno err);

// Calls visit(name) for every child element of the entered element, leaving each child after
// the visit (other tokens are passed over). QE_OK at the end of the children; otherwise the
// reader's error, after which the walk stops.
template <class Visit>
QEerrno qeXmlForEachChild(QeIXmlReader& reader, Visit visit)
{
    QeXmlToken token;
    QEerrno err;
    while ((err = reader.nextToken(&token)) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START)
            visit(token.text);
        reader.leaveElement();
    }
    return err == QE_ENOMSG ? QE_OK : err;
}

} // namespace qevo
