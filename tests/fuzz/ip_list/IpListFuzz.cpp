// The server address-list reader: the input is the file's text. Whatever it
// reads must give every entry back in the form the writer and the manager
// use ("address:port"), and that form must parse to an equal entry.

#include "bus/remote/IPList.h"
#include "sys/xml/XmlText.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Held for the whole run: initialising Xerces costs more than a parse.
    static CXmlPlatform platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CIPList list;
    (void)list.readXMLText(text);
    list.reset();
    for (uint16_t i = 0; i < list.size(); ++i, list.moveNext()) {
        LSmartPointer<CIPInfo> entry;
        if (!list.getCurrent(entry))
            fuzz::fail("an entry of the list has no cursor position");
        CIPInfo again;
        if (!again.parse(entry->toString()) || !again.equals(*entry))
            fuzz::fail("an entry read does not survive its own text form");
    }
    CIPInfo raw;
    (void)raw.parse(text);
    return 0;
}
