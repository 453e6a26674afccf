#pragma once

// Shared helpers of the control-page tests: measurements without fonts or
// images, the views as a list of the calls they received, and the compact
// text of XML values.

#include "controlpages/ControlPage.h"
#include "controlpages/ControlPageViewSink.h"
#include "controlpages/PageElem.h"
#include "controlpages/PageMetrics.h"

#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pagetest {

inline std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}
inline std::string Text(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}
inline CXmlDict Dict(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text)).GetDict();
}

template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// Texts are 6 points wide per byte at 12 points (scaled with the size) and
// the point size + 4 high; wrapped texts break at the wrap width. Images
// come from a table; an image that is not there fails as the image cache
// would.
class CFakeMetrics : public IPageMetrics
{
public:
    CFakeMetrics()
        : mOverride(this)
    {
    }

    CCPoint CalcTextSize(const CCString& text, const CCString& fontName, std::int64_t wrapWidth,
        std::int32_t pointSize) override
    {
        textCalls.push_back(text.GetStdString() + "|" + fontName.GetStdString() + "|"
            + std::to_string(wrapWidth) + "|" + std::to_string(pointSize));
        std::int64_t width = static_cast<std::int64_t>(text.GetLength()) * 6 * pointSize / 12;
        std::int64_t lines = 1;
        if (wrapWidth > 0 && width > wrapWidth) {
            lines = (width + wrapWidth - 1) / wrapWidth;
            width = wrapWidth;
        }
        return CCPoint { width, lines * (pointSize + 4) };
    }

    CCPoint GetControlImageSize(const CCString& subfolder, const CCString& fileName) override
    {
        const std::string key = subfolder.GetStdString() + "/" + fileName.GetStdString();
        imageCalls.push_back(key);
        auto it = images.find(key);
        if (it == images.end())
            ThrowError(kImageError, CCString("no image ") + CCString(key));
        return it->second;
    }

    std::map<std::string, CCPoint> images;
    std::vector<std::string> textCalls;
    std::vector<std::string> imageCalls;

private:
    StPageMetricsOverride mOverride;
};

// The page list model, the outline and the main window as one list of calls.
// Pages whose name begins with "hidden" are left out of the list model.
class CRecordingPageViews : public IControlPageViewSink
{
public:
    CRecordingPageViews()
        : mOverride(this)
    {
    }

    bool HandleServerAdd(const CControlPage& page) override
    {
        calls.push_back("add " + Describe(page));
        return Shown(page);
    }
    void HandleServerRemove(std::uint64_t pageID) override
    {
        calls.push_back("remove " + std::to_string(pageID));
    }
    bool HandleServerReplace(std::uint64_t pageID, const CControlPage& page) override
    {
        calls.push_back("replace " + std::to_string(pageID) + " with " + Describe(page));
        return Shown(page);
    }
    void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID) override
    {
        calls.push_back("leaf add type " + std::to_string(elemType) + " " + std::to_string(elemID));
    }
    void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType) override
    {
        calls.push_back("leaf remove " + std::to_string(elemID) + " type " + std::to_string(elemType));
    }
    void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID) override
    {
        calls.push_back("leaf select type " + std::to_string(elemType) + " " + std::to_string(elemID));
    }
    void UpdateBindingsFor(std::int32_t elemType) override
    {
        calls.push_back("bindings " + std::to_string(elemType));
    }

    static std::string Describe(const CControlPage& page)
    {
        return std::to_string(page.GID()) + " \"" + page.GetName().GetStdString() + "\"";
    }
    static bool Shown(const CControlPage& page) { return !page.IsHiddenInUI(); }

    std::vector<std::string> calls;

private:
    StControlPageViewSinkOverride mOverride;
};

// A "PageElem" or "ControlPage" dictionary as the server sends it, with the
// keys in the order the writer puts them.
inline std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}
inline std::string Int(const char* key, std::int64_t value)
{
    return std::string("<") + key + " type=\"integer\">" + std::to_string(value) + "</" + key + ">";
}
inline std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}

// The "ActionGroup" of an element without steps.
inline const std::string kNoActions
    = "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"></ActionSteps><ObjVers "
      "type=\"integer\">2</ObjVers></ActionGroup>";

} // namespace pagetest
