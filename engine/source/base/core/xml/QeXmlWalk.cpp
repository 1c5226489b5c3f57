/*
 * Supports one forward pass over a document: callers step through child elements, test names and
 * read attributes, then hand the outcome to qeXmlFinishDocument, which closes or resets the
 * reader.
 */
#include "base/core/xml/QeXmlWalk.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"

namespace qevo {

bool qeXmlIsElement(const QeXmlToken& token, const char* name)
{
    return token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, name) == 0;
}

const char* qeXmlAttribute(QeIXmlReader& reader, const char* name)
{
    QeTextValueReader pair;
    reader.firstAttribute();
    return reader.findAttribute(name, &pair) == QE_OK ? pair.value : nullptr;
}

QEerrno qeXmlNextElement(QeIXmlReader& reader, QeXmlToken* token)
{
    for (;;) {
        QEerrno err = reader.nextToken(token);
        if (err != QE_OK)
            return err;
        if (token->type == QE_XML_ELEMENT_START)
            return QE_OK;
        // Leaves the unwanted token before deciding, so both a skipped comment and the error
        // return have left it.
        reader.leaveElement();
        if (token->type != QE_XML_COMMENT)
            return qeSetErrno(QE_EIO);
    }
}

QEerrno qeXmlFinishDocument(QeIXmlReader& reader, QEerrno err)
{
    if (err != QE_OK) {
        // Resetting comes first so that err is the code recorded last.
        reader.reset();
        return qeSetErrno(err);
    }
    err = reader.close();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

} // namespace qevo
