/*
 * Turns plugin XML text into a tree of elements, and answers lookups and text conversions on that
 * tree. ParseConfigXml checks the size and runs the parser, which calls a builder back for tags
 * and character data. The builder keeps a stack of the open elements, so new elements and text go
 * to the one on top, and its root becomes the result. Lookups compare names exactly, case
 * included.
 */
#include "plugins/ConfigUiXml.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <cctype>

// The pointer leads into the attribute vector, so it holds only until that vector changes. With a
// repeated name the first one wins.
const CCString* CConfigXmlElement::Attribute(const char* attrName) const
{
    for (const auto& [key, value] : attributes)
        if (key.GetStdString() == attrName)
            return &value;
    return nullptr;
}

// An absent attribute and an empty one look the same here; use Attribute or HasAttribute to tell
// them apart.
CCString CConfigXmlElement::AttributeText(const char* attrName) const
{
    const CCString* value = Attribute(attrName);
    return value ? *value : CCString();
}

const CConfigXmlElement* CConfigXmlElement::FirstChild(const char* childName) const
{
    for (const auto& child : children)
        if (child->name.GetStdString() == childName)
            return child.get();
    return nullptr;
}

// Looks at direct children only and keeps their order. The pointers are borrowed and need the tree
// to stay alive.
std::vector<const CConfigXmlElement*> CConfigXmlElement::Children(const char* childName) const
{
    std::vector<const CConfigXmlElement*> found;
    for (const auto& child : children)
        if (child->name.GetStdString() == childName)
            found.push_back(child.get());
    return found;
}

namespace {

void _AppendStringValue(const CConfigXmlElement& element, std::string& out, int depth)
{
    out += element.text.GetStdString();
    // Bounds the recursion for trees put together by hand; a parsed tree ends at depth 31 and
    // never gets here.
    if (depth > kConfigXmlMaxDepth)
        return;
    for (const auto& child : element.children)
        _AppendStringValue(*child, out, depth + 1);
}

void _Escape(const std::string& text, std::string& out, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            // In element text a quote needs no escape, so it is copied as it stands; only inside
            // an attribute would it end the value early.
            [[fallthrough]];
        default:
            out += c;
            break;
        }
    }
}

void _Pretty(const CConfigXmlElement& element, std::string& out, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    out += indent + "<" + element.name.GetStdString();
    for (const auto& [key, value] : element.attributes) {
        out += " " + key.GetStdString() + "=\"";
        _Escape(value.GetStdString(), out, true);
        out += "\"";
    }
    if (element.children.empty() && element.text.IsEmpty()) {
        out += "/>\n";
        return;
    }
    out += ">";
    // Text of a childless element stays on the tag's line, so no indentation gets mixed into it.
    if (element.children.empty()) {
        _Escape(element.text.GetStdString(), out, false);
        out += "</" + element.name.GetStdString() + ">\n";
        return;
    }
    out += "\n";
    for (const auto& child : element.children)
        _Pretty(*child, out, depth + 1);
    out += indent + "</" + element.name.GetStdString() + ">\n";
}

class CTreeBuilder : public IXmlParserCB
{
public:
    void StartElement(const char* name, const CXmlAttributeMap& attributes) override
    {
        // Tested before the push: 32 elements may be open at once and the 33rd throws. This also
        // limits how deep the recursive walks over the tree go.
        if (mStack.size() >= static_cast<std::size_t>(kConfigXmlMaxDepth))
            throw CXmlReaderFailure { kXmlReaderTooDeep, CCString("elements nested too deeply") };
        if (++mCount > kConfigXmlMaxElements)
            throw CXmlReaderFailure { kXmlReaderInstantiationError, CCString("too many elements") };
        auto element = std::make_shared<CConfigXmlElement>();
        element->name = CCString(name);
        for (std::size_t i = 0; i < attributes.GetCount(); ++i)
            element->attributes.emplace_back(
                CCString(attributes.GetNameAt(i)), CCString(attributes.GetValueAt(i)));
        if (mStack.empty()) {
            if (mRoot)
                throw CXmlReaderFailure { kXmlReaderNoOpenElement, CCString("second root element") };
            mRoot = element;
        } else {
            mStack.back()->children.push_back(element);
        }
        // The raw pointer is good while the element is open, because mRoot or the parent's
        // children already own it.
        mStack.push_back(element.get());
    }
    void EndElement(const char*) override
    {
        if (mStack.empty())
            throw CXmlReaderFailure { kXmlReaderNoElementToClose, CCString() };
        mStack.pop_back();
    }
    void CharacterData(const char* text, std::size_t length) override
    {
        // Appends, because the parser may deliver one text in several pieces. Text around a child
        // is joined, so "a<b/>c" leaves "ac" in the outer element; text outside the root is
        // dropped.
        if (!mStack.empty())
            mStack.back()->text.Append(CCString(std::string(text, length)));
    }
    void Comment(const char*) override { }

    std::shared_ptr<CConfigXmlElement> mRoot;

private:
    std::vector<CConfigXmlElement*> mStack;
    std::size_t mCount = 0;
};

} // namespace

CCString CConfigXmlElement::StringValue() const
{
    std::string out;
    _AppendStringValue(*this, out, 0);
    return CCString(std::move(out));
}

CCString CConfigXmlElement::PrettyText() const
{
    std::string out;
    _Pretty(*this, out, 0);
    return CCString(std::move(out));
}

TConfigXmlDoc ParseConfigXml(const CCString& text)
{
    // Runs before the parser sees anything; a text of exactly 1048576 bytes still passes.
    if (text.GetLength() > kConfigXmlMaxBytes)
        ThrowSilentError(kFileParseError, "XML Parse Error: configuration XML too large");
    CTreeBuilder builder;
    CXmlParser parser;
    parser.Parse(text.GetBytes(), text.GetLength(), &builder, false);
    if (!builder.mRoot)
        ThrowSilentError(kFileParseError, "XML Parse Error: no document element");
    return builder.mRoot;
}

// Example: " -007" skips the space, the sign and two zeros, then finds 7 and is true. "0", "+" and
// the empty text run out of characters and are false, as is "on".
bool ConfigBoolValue(const CCString& text)
{
    const std::string& s = text.GetStdString();
    std::size_t i = 0;
    // The cast matters: isspace is undefined for negative values, which bytes above 127 can be as
    // plain char.
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    while (i < s.size() && s[i] == '0')
        ++i;
    if (i >= s.size())
        return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
