// Builds a configuration dialog's fields from arbitrary bytes read as a
// plugin's configuration XML, then drives every field with values cut from
// the same bytes. A malformed document may only fail with the named errors or
// a parse error; a built one must lay out and follow its links without end.

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/NamedException.h"
#include "plugins/ConfigUiBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CQuietSink : public ILogSink
{
public:
    void Write(int, const CCString&) override { }
};

void Drive(CConfigFieldSet& set, const std::string& text)
{
    std::size_t at = 0;
    for (const auto& control : set.fields) {
        const std::size_t length = text.empty() ? 0 : (at % 7);
        const std::string piece = text.substr(at % (text.size() + 1), length);
        at += 13;
        control->setValueString(CCString(piece));
        control->userSetChecked(piece.size() % 2 == 0);
        control->userEndEdit(CCString(piece + "x"));
        control->userChooseItem(static_cast<int>(at % 5));
        control->userSelectRows({ at % 3, at % 4 });
        control->setVisible(piece.size() % 3 != 0);
        control->setEnabled(piece.size() % 2 != 0);
        control->setErrorString(CCString(piece));
    }
    if (set.area.height() < 5)
        std::abort();
    for (const auto& control : set.area.subviews())
        if (control->frame().height < 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CQuietSink sink;
    static ILogSink* const previous = SetLogSink(&sink);
    (void)previous;
    static const CKvxFixedMetrics metrics;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const TConfigXmlDoc doc = ParseConfigXml(CCString(text));
        auto set = BuildConfigFields(*doc, metrics);
        Drive(*set, text);
        (void)doc->PrettyText();
    } catch (const CNamedException& e) {
        const std::string& name = e.GetName().GetStdString();
        if (name != "KVXDialogControllerError" && name != "KVXControlCreationError"
            && name != "KVXListCreationError" && name != "KVXPopUpButtonCreationError")
            std::abort();
    } catch (const CCError& e) {
        if (e.GetKind() != CCString(kFileParseError))
            std::abort();
    }
    return 0;
}
