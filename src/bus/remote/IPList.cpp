/*
 * Turns server addresses between text, numbers, XML and pushed message items, and keeps them in a
 * list with a cursor. Text from a file or a caller passes through the CIPInfo setters, which
 * decide between dotted quad and host name; equals() and addressText() rely on that choice later.
 * Both XML readers end in readDocument(), which appends what it finds, while a pushed list
 * replaces the entries as a whole. Writing goes the other way: the entries become a DOM document,
 * then bytes in memory, then a temporary file renamed over the old one. Failures come back as
 * false, mostly with a log line, and the XML library is set up before its first use.
 */
#include "bus/remote/IPList.h"

#include "da/message/CRemoteIpAddrList.h"
#include "platform/text/ErrnoText.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"
#include "sys/xml/XmlFileParser.h"
#include "sys/xml/XmlText.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLException.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <sstream>

namespace wyv {

namespace {

// Every login's account answer writes the list, on the I/O thread; setting
// the XML library up for each write and down after it cost milliseconds a
// login. It stays set up from the list's first read or write on.
void keptXmlPlatform()
{
    // A function-local static is built by the first caller only, and later calls cost no more than
    // a check. The object is on the heap and never deleted, so no static destructor shuts the XML
    // library down at exit.
    static CXmlPlatform* const kept = new CXmlPlatform; // held until the process ends
    (void)kept;
}

constexpr uint32_t AREA = 0x1;

CTraceStream& line(int32_t level) { return traceStream().setArea(AREA).setLevel(level); }

// Reads a decimal integer the way a stream extraction does: leading blanks,
// an optional sign, digits up to the first other character.
bool readInteger(const std::string& text, long long& out)
{
    // "12abc" gives 12 and " 7" gives 7. Text without a leading number, or a number too large for
    // long long, fails the extraction.
    std::istringstream in(text);
    long long value = 0;
    if (!(in >> value))
        return false;
    // Written only on success, so a caller's preset value, such as -1, survives a failed read.
    out = value;
    return true;
}

// A file others could change would let them redirect the credentials.
bool isSafeToRead(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true; // missing: the parser reports it
    // Mode 0644 owned by the effective user passes; 0664 does not, because of its group write bit.
    // stat() follows a symbolic link, so the target's owner and mode are judged.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Empty when written; else why not, naming the file.
std::string writeOwnerOnly(const std::string& path, const XMLByte* data, XMLSize_t length)
{
    // The temporary file sits beside the target, so both are on one file system as a rule, which
    // rename() needs.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return "cannot create " + temporary + ": " + errnoText(errno);
    std::string failure;
    // The mode given to open() counts only when the file is created. A temporary file left by an
    // earlier run keeps its old mode, hence this call before any byte is written.
    if (::fchmod(fd, 0600) != 0)
        failure = "cannot make " + temporary + " owner-only: " + errnoText(errno);
    // write() may take fewer bytes than asked. With 1000 bytes and a first write of 600, the next
    // round starts at offset 600 and asks for 400.
    for (XMLSize_t done = 0; failure.empty() && done < length;) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is reported as a full disk; taking it as progress
        // would loop for ever.
        if (n <= 0)
            failure = "cannot write " + temporary + ": " + errnoText(n < 0 ? errno : ENOSPC);
        else
            done += static_cast<XMLSize_t>(n);
    }
    // The close runs after a failure too, so the descriptor is not leaked. Its own error counts
    // only when nothing failed earlier, which keeps the first cause in the message.
    if (::close(fd) != 0 && failure.empty())
        failure = "cannot write " + temporary + ": " + errnoText(errno);
    // The rename swaps the file in one step: a reader opens either the old list or the complete
    // new one. After any earlier failure it is skipped and the old file stays.
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = "cannot replace " + path + ": " + errnoText(errno);
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

std::string attributeText(const xercesc::DOMElement& element, const char* name)
{
    const CXmlString key(name);
    return narrowText(element.getAttribute(key.get()));
}

} // namespace

// ---- CIPInfo ---------------------------------------------------------------

// NOLINTNEXTLINE(bugprone-copy-constructor-init): a copy starts with its own reference count
CIPInfo::CIPInfo(const CIPInfo& other)
    : CRefCounter(), m_text(other.m_text), m_address(other.m_address), m_port(other.m_port)
{
}

// The reference count is left out, as it belongs to the object and its holders and not to the
// value.
CIPInfo& CIPInfo::operator=(const CIPInfo& other)
{
    m_text = other.m_text;
    m_address = other.m_address;
    m_port = other.m_port;
    return *this;
}

bool CIPInfo::setAddress(const std::string& text)
{
    if (text.empty())
        return false;
    // Cleared before parsing, so an entry that ends up as a host name has numeric address 0.
    m_address = 0;
    uint32_t address = 0;
    bool numeric = true;
    size_t start = 0;
    for (int i = 0; i < 4 && numeric; ++i) {
        // The first three parts must each end in a dot, and the fourth runs to the end of the
        // text. "10.1.2" has no third dot and so becomes a host name.
        const size_t dot = i < 3 ? text.find('.', start) : std::string::npos;
        if (i < 3 && dot == std::string::npos) {
            numeric = false;
            break;
        }
        const std::string part = text.substr(start, i < 3 ? dot - start : std::string::npos);
        long long value = -1;
        if (!readInteger(part, value) || value < 0 || value > 255)
            numeric = false;
        else
            address |= static_cast<uint32_t>(value) << (24 - 8 * i);
        start = dot + 1;
    }
    // An empty m_text is the mark of a numeric entry, so it must be cleared when an object that
    // held a host name takes a quad.
    if (numeric) {
        m_text.clear();
        m_address = address;
    } else {
        m_text = text;
    }
    return true;
}

bool CIPInfo::setPort(const std::string& text)
{
    long long value = -1;
    if (text.empty() || !readInteger(text, value) || value < 0 || value > 65535)
        return false;
    m_port = static_cast<uint16_t>(value);
    return true;
}

// The port follows the last colon: a host read from an address list may
// hold one itself and must read back as it was written.
bool CIPInfo::parse(const std::string& text)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    // Both setters run whatever the first one answers, so a failed parse may leave one part
    // changed. locate() and setSingle() parse into a fresh entry and drop it on failure.
    const bool address = setAddress(text.substr(0, colon));
    const bool port = setPort(text.substr(colon + 1));
    return address && port;
}

bool CIPInfo::equals(const CIPInfo& other) const
{
    if (m_port != other.m_port)
        return false;
    if (m_text.empty())
        return other.m_text.empty() && m_address == other.m_address;
    return m_text == other.m_text;
}

std::string CIPInfo::addressText() const
{
    if (!m_text.empty())
        return m_text;
    return std::to_string(m_address >> 24) + "." + std::to_string((m_address >> 16) & 0xFF) + "." +
           std::to_string((m_address >> 8) & 0xFF) + "." + std::to_string(m_address & 0xFF);
}

std::string CIPInfo::portText() const { return std::to_string(m_port); }

std::string CIPInfo::toString() const { return addressText() + ":" + portText(); }

// ---- CIPList ---------------------------------------------------------------

CIPList::CIPList() : m_cursor(m_entries.end()) {}

CIPList::~CIPList() = default;

bool CIPList::getCurrent(LSmartPointer<CIPInfo>& out) const
{
    // Past the end, or with an empty list, `out` keeps what it held.
    if (m_cursor == m_entries.end())
        return false;
    out = *m_cursor;
    return true;
}

// With two entries and the cursor on the first, the calls answer true, false, false. It does not
// wrap round; reset() starts the walk again.
bool CIPList::moveNext()
{
    if (m_cursor == m_entries.end())
        return false;
    ++m_cursor;
    return m_cursor != m_entries.end();
}

void CIPList::reset() { m_cursor = m_entries.begin(); }

bool CIPList::locate(const std::string& text)
{
    // This entry lives on the stack, so it must not be handed to a smart pointer, which would try
    // to delete it.
    CIPInfo wanted;
    if (!wanted.parse(text))
        return false;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (wanted.equals(**it)) {
            m_cursor = it;
            return true;
        }
    }
    return false;
}

bool CIPList::setSingle(const std::string& text)
{
    LSmartPointer<CIPInfo> entry(new CIPInfo);
    if (!entry->parse(text))
        return false;
    append(entry);
    return true;
}

void CIPList::append(const LSmartPointer<CIPInfo>& entry)
{
    // A cursor past the end stays there, so the new entry does not become current by itself. After
    // setSingle() on an empty list, getCurrent() still answers false until reset() or locate() is
    // called.
    const bool atEnd = m_cursor == m_entries.end();
    m_entries.push_back(entry);
    if (atEnd)
        m_cursor = m_entries.end();
}

bool CIPList::readFromMessage(CRemoteIpAddrList& list)
{
    // Collected apart from the list, so that a push without one complete item leaves the entries
    // and the cursor alone.
    std::list<LSmartPointer<CIPInfo>> entries;
    while (LSmartPointer<CRemoteIpAddrItem> item = list.nextEntry()) {
        LSmartPointer<CIPInfo> entry(new CIPInfo);
        if (entry->setFromMessageItem(*item))
            entries.push_back(entry);
    }
    if (entries.empty())
        return false;
    m_entries.swap(entries);
    // The old cursor points into the entries just swapped out, which go when this method returns,
    // so it has to be set anew.
    m_cursor = m_entries.begin();
    return true;
}

bool CIPList::readXML(const std::string& fileName)
{
    const std::string path = makeDataPath(fileName);
    line(LOG_INFO) << "Read XML ip-list: " << path << CTraceStream::endLine;
    // Also true for a file that does not exist, since access() fails then too. writeXML() does not
    // consult it.
    m_readOnly = ::access(path.c_str(), R_OK | W_OK) != 0;
    // Nothing to parse: the caller says there is no list, and where it goes.
    struct stat st {};
    // lstat() looks at the link itself, so a symbolic link whose target is gone does not count as
    // missing and goes on to the parser, which fails on it.
    m_missing = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (m_missing)
        return false;
    if (!isSafeToRead(path)) {
        line(LOG_ERROR) << "Refusing ip-list that other users may change: " << path << CTraceStream::endLine;
        return false;
    }
    return readDocument(path, nullptr);
}

bool CIPList::readXMLText(const std::string& text) { return readDocument(std::string(), &text); }

// A non-null `text` is what gets parsed; `path` then serves only the log lines.
bool CIPList::readDocument(const std::string& path, const std::string* text)
{
    keptXmlPlatform();
    try {
        CXmlFileParser parser;
        const CXmlFileParser::Result result = text ? parser.parseText(*text) : parser.parseFile(path);
        if (result != CXmlFileParser::Result::Parsed) {
            traceStream().setLevel(LOG_ERROR) << "An error occurred during parsing " << path << CTraceStream::endLine;
            return false;
        }
        xercesc::DOMDocument* document = parser.document();
        if (!document) {
            traceStream().setLevel(LOG_ERROR)
                << "Empty configuration or config file missing from current directory." << CTraceStream::endLine;
            return false;
        }
        // The XML library's exceptions do not derive from std::exception, so the outer handler
        // would not catch them.
        try {
            const CXmlString routeName("route");
            xercesc::DOMNodeList* routes = document->getElementsByTagName(routeName.get());
            // A document without a route counts as read: the answer is true, and entries and
            // cursor stay as they were.
            if (!routes || routes->getLength() == 0)
                return true;
            for (xercesc::DOMNode* node = routes->item(0)->getFirstChild(); node; node = node->getNextSibling()) {
                if (node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
                    continue;
                auto* element = static_cast<xercesc::DOMElement*>(node);
                const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
                if (!attributes || attributes->getLength() == 0)
                    continue;
                const std::string address = attributeText(*element, "ipaddr");
                const std::string port = attributeText(*element, "port");
                LSmartPointer<CIPInfo> entry(new CIPInfo);
                // A missing ipaddr reads as empty and is refused here, which ends the whole read;
                // a missing port does the same below. The cursor is not reset in either case.
                if (!entry->setAddress(address)) {
                    line(LOG_ERROR) << "Read invalid IP: " << address << CTraceStream::endLine;
                    return false;
                }
                if (!entry->setPort(port)) {
                    line(LOG_ERROR) << "Read invalid Port: " << port << CTraceStream::endLine;
                    return false;
                }
                // Entries go after those already held, as nothing here empties the list: reading a
                // file of two into a list of two makes four.
                append(entry);
            }
        } catch (const xercesc::XMLException& e) {
            CTraceStream& s = traceStream().setLevel(LOG_ERROR);
            s << "An error occurred during reading of parsed data: ";
            putXMLText(s, e.getMessage()) << CTraceStream::endLine;
            return false;
        } catch (const xercesc::DOMException& e) {
            CTraceStream& s = traceStream().setLevel(LOG_ERROR);
            s << "An error occurred during reading of parsed data: ";
            putXMLText(s, e.getMessage()) << CTraceStream::endLine;
            return false;
        }
        // append() leaves a cursor that was past the end where it is, so without this a freshly
        // read list would have no current entry.
        reset();
        return true;
    } catch (const std::exception& e) {
        traceStream().setLevel(LOG_ERROR) << e.what() << CTraceStream::endLine;
        return false;
    }
}

bool CIPList::writeXML(const std::string& fileName)
{
    const std::string path = makeDataPath(fileName);
    line(LOG_INFO) << "Write XML ip-list: " << path << CTraceStream::endLine;
    keptXmlPlatform();
    try {
        const CXmlString core("Core");
        xercesc::DOMImplementation* implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(core);
        if (!implementation) {
            line(LOG_ERROR) << "Failed XML creation for: " << path << CTraceStream::endLine;
            return false;
        }
        const CXmlString routeName("route"), entryName("entry"), ipaddr("ipaddr"), portName("port"), lf("\n");
        // DOM documents are given back with release(), not delete, hence the custom deleter, which
        // also covers the early return and the exceptions below.
        std::unique_ptr<xercesc::DOMDocument, void (*)(xercesc::DOMDocument*)> document(
            implementation->createDocument(nullptr, routeName.get(), nullptr),
            [](xercesc::DOMDocument* d) { d->release(); });
        xercesc::DOMElement* route = document->getDocumentElement();
        // The line-feed text nodes are what put each entry on a line of its own; the reader skips
        // them because they are not elements.
        route->appendChild(document->createTextNode(lf.get()));
        for (const LSmartPointer<CIPInfo>& info : m_entries) {
            xercesc::DOMElement* entry = document->createElement(entryName.get());
            route->appendChild(entry);
            const CXmlString address(info->addressText()), port(info->portText());
            entry->setAttribute(ipaddr.get(), address.get());
            entry->setAttribute(portName.get(), port.get());
            route->appendChild(document->createTextNode(lf.get()));
        }
        const CXmlString ls("LS");
        auto* lsImplementation =
            static_cast<xercesc::DOMImplementationLS*>(xercesc::DOMImplementationRegistry::getDOMImplementation(ls));
        if (!lsImplementation) {
            line(LOG_ERROR) << "Failed XML creation for: " << path << CTraceStream::endLine;
            return false;
        }
        xercesc::DOMLSSerializer* serializer = lsImplementation->createLSSerializer();
        xercesc::DOMLSOutput* output = lsImplementation->createLSOutput();
        // Serialising into memory first means that a failure there never touches the file on disk.
        xercesc::MemBufFormatTarget target;
        output->setByteStream(&target);
        const bool written = serializer->write(document.get(), output);
        output->release();
        serializer->release();
        // getRawBuffer() points into `target`, which therefore has to outlive the write.
        const std::string failure = written ? writeOwnerOnly(path, target.getRawBuffer(), target.getLen())
                                            : std::string("the document could not be serialised");
        if (!failure.empty()) {
            line(LOG_ERROR) << "Unknown XML error when saving: " << path << ": " << failure << CTraceStream::endLine;
            return false;
        }
        return true;
    } catch (const xercesc::DOMException& e) {
        line(LOG_ERROR) << "XML error when saving: " << path << "DOMException code is:  " << e.code
                        << CTraceStream::endLine;
    } catch (...) {
        line(LOG_ERROR) << "Unknown XML error when saving: " << path << CTraceStream::endLine;
    }
    return false;
}

} // namespace wyv
