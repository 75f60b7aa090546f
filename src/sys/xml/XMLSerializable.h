#pragma once
// Base of every object whose settings live as elements of an XML
// configuration document (the trace log, the server-link manager, proxy
// definitions and their list).
//
// The tag names an object understands are made by createTagNames and given
// back by releaseTagNames; begin/end calls count their users, so nested walks
// share one set. createTagNames runs at every begin (an implementation makes
// its names only when it has none); releaseTagNames runs when the last user
// ends.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace wyv {

class XMLSerializable : public virtual CRefCounter {
public:
    ~XMLSerializable() override;

    // Writes the object's settings to the calling thread's trace stream.
    virtual void dump() = 0;
    // Top-level configuration objects (the trace log, the server-link
    // manager) answer true; nested ones false.
    virtual bool isTopLevel() const;

    // Add a tag-name user and answer what createTagNames answers.
    virtual int beginWrite();
    // Drop a user; the last one answers what releaseTagNames answers, the
    // others the remaining count.
    virtual int endWrite();
    virtual int beginRead();
    virtual int endRead();

    virtual int createTagNames();
    virtual int releaseTagNames();

    // Writes the object's current value for one child element into that
    // element's text; false when the object does not handle the tag.
    virtual bool writeElement(xercesc::DOMElement* element, void* context) = 0;
    // Takes the value of one child element; false when the object does not
    // handle the tag.
    virtual bool readElement(xercesc::DOMElement* element, void* context) = 0;

    // Walk the element children of parent between beginRead and endRead (or
    // beginWrite and endWrite). Each child the object does not take is logged
    // (level 5) and makes the answer false; the walk goes on regardless.
    bool readChildren(xercesc::DOMNode* parent, void* context);
    bool writeChildren(xercesc::DOMNode* parent, void* context);

    uint16_t tagNameUsers() const { return m_tagNameUsers; }

private:
    uint16_t m_tagNameUsers = 0;
};

} // namespace wyv
