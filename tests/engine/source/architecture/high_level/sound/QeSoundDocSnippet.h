// An inline sound-document snippet opened for reading: the text, a document reader over it and
// the sound reading rules over that, with a curve manager for mapping lists and a string table
// for the names read. The snippet's own pool must be empty again when it goes.
#pragma once
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/documents/QeSoundDocReader.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <string>

namespace qetest {

class QeSoundDocSnippet {
public:
    explicit QeSoundDocSnippet(const std::string& document)
        : text(document), stream(text.data(), uint32_t(text.size())), xml(&stream, &pool, 2048), curves(pool),
          names(pool, pool, 256), doc(xml, pool, curves, &names)
    {
        qevo::qeSoundSetStringTable(&names);
        opened = xml.open();
    }
    ~QeSoundDocSnippet() { qevo::qeSoundSetStringTable(nullptr); }

    // Enters the root element (any name) and its first child.
    qevo::QEerrno enterFirstChild()
    {
        qevo::QeXmlToken token;
        qevo::QEerrno err = xml.nextTokenOfType(qevo::QE_XML_ELEMENT_START, &token);
        return err != qevo::QE_OK ? err : doc.enterChild(&token);
    }
    // Enters the root element and leaves its properties to be read as its children.
    qevo::QEerrno enterRoot()
    {
        qevo::QeXmlToken token;
        return xml.nextTokenOfType(qevo::QE_XML_ELEMENT_START, &token);
    }

    QeTestPool pool;
    std::string text;
    qevo::QeMemoryReadStream stream;
    qevo::QeXmlReader xml;
    qevo::QeSoundCurveManagerLocal curves;
    qevo::QeSoundStringTable names;
    qevo::QeSoundDocReader doc;
    qevo::QEerrno opened;
};

} // namespace qetest
