#pragma once

// Helpers of the device class tests: typed XML texts of device dictionaries
// and devices loaded from them.

#include "model/elements/DeviceBase.h"
#include "tests/model/support/ElemTestSupport.h"

#include <string>
#include <vector>

namespace devtest {

inline std::string Int(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}
inline std::string Real(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"real\">" + value + "</" + key + ">";
}
inline std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}
inline std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}
inline std::string Props(const std::string& inner)
{
    return "<Properties type=\"dict\">" + inner + "</Properties>";
}
inline std::string States(const std::string& inner)
{
    return "<States type=\"dict\">" + inner + "</States>";
}

// A device of the class loaded from a dictionary with that "Class", an
// INSTEON protocol unless inner names another, and the inner keys.
template <typename T> T Loaded(std::int32_t classCode, const std::string& inner, const char* name = "Dev")
{
    T device(kDeviceProtocol_Insteon);
    std::string text = "<Device type=\"dict\">" + Int("Class", std::to_string(classCode)) + Str("Name", name);
    if (inner.find("<Protocol ") == std::string::npos)
        text += Int("Protocol", "1");
    text += inner + "</Device>";
    device.SED(elemtest::Parse(text));
    return device;
}

// A plugin device of the class (protocol 999 with a plugin ID) and the inner keys.
template <typename T> T LoadedPlugin(std::int32_t classCode, const std::string& inner)
{
    return Loaded<T>(
        classCode, Int("Protocol", "999") + Str("PluginID", "com.example.plugin") + inner, "Plugin device");
}

// The "Key" of each row, "" for separators.
inline std::vector<std::string> RowKeys(const CXmlVector& list)
{
    std::vector<std::string> keys;
    for (const CXmlContainer& row : list)
        keys.push_back(row.GetDict().GetValue("Key").GetStdString());
    return keys;
}

// The row of that key, or an empty dictionary.
inline CXmlDict RowOf(const CXmlVector& list, const char* key)
{
    for (const CXmlContainer& row : list) {
        if (row.GetDict().GetValue("Key") == key)
            return row.GetDict();
    }
    return CXmlDict(CCString("Item"));
}

// Compact text of the row without its "Key", for comparing labels and types.
inline std::string RowText(const CXmlVector& list, const char* key)
{
    CXmlDict row = RowOf(list, key);
    row.Remove("Key");
    return elemtest::Text(row);
}

// The items' value texts.
inline std::vector<std::string> Items(const CXmlVector& items)
{
    std::vector<std::string> texts;
    for (const CXmlContainer& item : items)
        texts.push_back(item.GetValue().GetStdString());
    return texts;
}

// The error lines recorded, without their type.
inline std::vector<std::string> ErrorLines(const elemtest::CLogRecorder& log)
{
    std::vector<std::string> lines;
    for (const auto& line : log.lines)
        lines.push_back(line.second);
    return lines;
}

} // namespace devtest
