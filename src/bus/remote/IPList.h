#pragma once
// The server address list: the ordered entries the server link walks when a
// connection fails, with a cursor on the entry in use. It is read from the
// address-list file in the data folder, replaced by a list a server pushes in
// its user-account reply, and then written back.
//
// The file (XML):
//
//   <route>
//   <entry ipaddr="10.1.2.3" port="5111"/>
//   <entry ipaddr="feed.example.net" port="5111"/>
//   </route>
//
// The reader takes the first "route" element anywhere in the document and
// every child element of it that has at least one attribute; a missing
// attribute reads as empty. An entry's address is a dotted quad (kept as a
// number, first octet in the most significant byte) or else a host name.
//
// The list has no lock of its own: its owner (the proxy manager) guards it.
// The file decides where credentials go, so it is written owner-only, and a
// file that another user owns or that others may write is refused.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <list>
#include <string>

namespace wyv {

class CRemoteIpAddrList;

class CIPInfo : public virtual CRefCounter {
public:
    CIPInfo() = default;
    CIPInfo(const CIPInfo& other);
    CIPInfo& operator=(const CIPInfo& other);

    // A dotted quad is kept as a number, anything else as a host name; false
    // (nothing changed) for an empty text.
    bool setAddress(const std::string& text);
    // Decimal 0..65535, read as a stream reads an integer; false otherwise
    // (the port stays).
    bool setPort(const std::string& text);
    // "address:port"; true only when both parts are good.
    bool parse(const std::string& text);
    // From a RemoteIpAddrList entry holding both RemoteAddr and RemotePort.
    template <typename Item>
    bool setFromMessageItem(const Item& item)
    {
        uint32_t address = 0;
        uint16_t port = 0;
        if (!item.tryGetRemoteAddr(address) || !item.tryGetRemotePort(port))
            return false;
        m_address = address;
        m_port = port;
        return true;
    }
    // Same port and, for a numeric entry, the same number, else the same host
    // name (case-sensitive); a host name never equals a dotted quad.
    bool equals(const CIPInfo& other) const;

    std::string addressText() const;
    std::string portText() const;
    std::string toString() const; // "address:port"

    const std::string& hostName() const { return m_text; }
    uint32_t numericAddress() const { return m_address; }
    uint16_t port() const { return m_port; }

private:
    std::string m_text;
    uint32_t m_address = 0;
    uint16_t m_port = 0;
};

class CIPList : public virtual CRefCounter {
public:
    CIPList();
    ~CIPList() override;

    // The file is the data folder's (makeDataPath) file of that name. False,
    // with its log line, on any failure; entries read before a bad one stay.
    // A file that does not exist is not logged: see fileMissing().
    bool readXML(const std::string& fileName);
    bool writeXML(const std::string& fileName);
    // The same walk over a document held in memory (the file's reader).
    bool readXMLText(const std::string& text);

    bool getCurrent(LSmartPointer<CIPInfo>& out) const;
    // False when already past the end (it stays there); else moves on and
    // answers whether it now stands on an entry.
    bool moveNext();
    void reset();
    // Moves the cursor to the first entry equal to "address:port"; false
    // (cursor unchanged) when the text is bad or no entry matches.
    bool locate(const std::string& text);
    // Appends the parsed "address:port"; false when the text is bad.
    bool setSingle(const std::string& text);
    // Replaces the entries by the complete items of a pushed list and puts
    // the cursor on the first; false (list unchanged) when none is complete.
    bool readFromMessage(CRemoteIpAddrList& list);
    void append(const LSmartPointer<CIPInfo>& entry);
    uint16_t size() const { return static_cast<uint16_t>(m_entries.size()); }
    bool isReadOnly() const { return m_readOnly; }
    // The last readXML found no file of that name.
    bool fileMissing() const { return m_missing; }

private:
    bool readDocument(const std::string& path, const std::string* text);

    std::list<LSmartPointer<CIPInfo>> m_entries;
    std::list<LSmartPointer<CIPInfo>>::iterator m_cursor;
    bool m_readOnly = false;
    bool m_missing = false;
};

} // namespace wyv
