#pragma once

// The small element tree that configuration dialogs read a plugin's XML into:
// names, attributes in document order, children and text. Read over expat with
// no document type, no entities, and caps on size, depth and element count, so
// a hostile plugin cannot make the client parse without end.

#include "foundation/CCString.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class CConfigXmlElement
{
public:
    CCString name;
    std::vector<std::pair<CCString, CCString>> attributes;
    std::vector<std::shared_ptr<CConfigXmlElement>> children;
    // The element's own character data, in order (not its children's).
    CCString text;

    // Null when absent.
    const CCString* Attribute(const char* attrName) const;
    bool HasAttribute(const char* attrName) const { return Attribute(attrName) != nullptr; }
    // The attribute, or the empty text.
    CCString AttributeText(const char* attrName) const;
    // The first child of that name, or null.
    const CConfigXmlElement* FirstChild(const char* childName) const;
    std::vector<const CConfigXmlElement*> Children(const char* childName) const;
    // The text of the element and all its descendants, in document order.
    CCString StringValue() const;
    // The element as indented XML, for error reports.
    CCString PrettyText() const;
};

using TConfigXmlDoc = std::shared_ptr<const CConfigXmlElement>;

inline constexpr std::size_t kConfigXmlMaxBytes = 1024 * 1024;
inline constexpr int kConfigXmlMaxDepth = 32;
inline constexpr std::size_t kConfigXmlMaxElements = 20000;

// The document element. "FileParseError" (not logged here) for a text that
// does not parse, is larger than the caps allow, or has a document type or an
// entity.
TConfigXmlDoc ParseConfigXml(const CCString& text);

// The platform's boolean reading of a text: after leading white space, an
// optional sign and leading zeros, a first character Y, y, T, t or 1 to 9.
bool ConfigBoolValue(const CCString& text);
