/*
 * Turns the Field elements of a dialog description into controls in a laid-out area and makes
 * fields enable or show one another. BuildConfigFields creates and registers every control first,
 * then looks for cycles, and links last, so a field may name one that comes after it. The links
 * are observers whose callbacks hold raw pointers to controls and proxies kept by the
 * CConfigFieldSet, so they must not outlive it. A bad description throws CNamedException, and the
 * half-built set is released on the way out.
 */
#include "plugins/ConfigUiBuilder.h"

#include "foundation/NamedException.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

const char kDialogError[] = "KVXDialogControllerError";

std::string _Lower(const CCString& text)
{
    std::string lower = text.GetStdString();
    // Taking each byte as unsigned char keeps tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A chain of links that comes back to a field it passed would make the
// fields follow each other for ever; refuse it when the dialog is built.
void _CheckCycles(const std::vector<std::shared_ptr<KVXControl>>& fields,
    const std::map<CCString, std::shared_ptr<KVXControl>>& dict, bool enabledLinks)
{
    // Gives the field that this one follows, or null at the end of the chain. A hidden field ends
    // it because BuildConfigFields makes no links for hidden fields; an unknown target ends it too
    // and is left for the link functions to report.
    auto next = [&](const KVXControl& field) -> const KVXControl* {
        if (field.isHidden())
            return nullptr;
        const CCString& target = enabledLinks ? field.enabledBinding() : field.visibleBinding();
        if (target.IsEmpty())
            return nullptr;
        auto it = dict.find(target);
        return it == dict.end() ? nullptr : it->second.get();
    };
    for (const auto& start : fields) {
        // Remembers the fields passed, so the walk ends even when the start leads into a cycle
        // without being part of it. With A to B, B to C and C to B, the walk from A meets B twice
        // and breaks; the walk from B comes back to B and throws, naming B.
        std::set<const KVXControl*> seen { start.get() };
        for (const KVXControl* at = next(*start); at; at = next(*at)) {
            if (at == start.get())
                throw CNamedException(kDialogError,
                    CCString("The following field ID is part of a cycle of ")
                        + CCString(enabledLinks ? "enableBinding" : "visibleBinding")
                        + CCString(" identifiers: ") + start->identifier());
            if (!seen.insert(at).second)
                break; // a cycle further down, reported from its own fields
        }
    }
}

// Sets the field's enabled state from its source now, then keeps it in step through an observer
// stored in the set. Throws when no field has the named identifier.
void _LinkEnabled(CConfigFieldSet& set, KVXControl& field)
{
    auto it = set.fieldDict.find(field.enabledBinding());
    if (it == set.fieldDict.end())
        throw CNamedException(kDialogError,
            CCString("The following field ID has an invalid enableBinding identifier: ")
                + field.identifier());
    KVXControl& source = *it->second;
    KVXControl* dependent = &field;
    // In a chain the field copies whether its source is enabled, not the source's value: if A
    // follows B and B follows C, A is enabled just when B is. The negate flag counts only for the
    // kinds handled further down.
    if (!source.enabledBinding().IsEmpty()) {
        KVXControl* src = &source;
        dependent->setEnabled(src->enabled());
        set.links.push_back(src->Observe(
            "enabled", [src, dependent](const std::string&) { dependent->setEnabled(src->enabled()); }));
        return;
    }
    const bool negate = field.negateEnabledBinding();
    KVXControl* src = &source;
    // Just check boxes and lists are handled here. With a source of another kind, such as a menu,
    // no link is made and the field's enabled state is left as it was.
    if (source.kind() == EKvxFieldKind::kCheckBox) {
        auto apply = [src, dependent, negate] {
            // The != flips the value when negate is set: a ticked box gives true != true, so the
            // field is disabled, and an unticked one gives false != true, so it is enabled.
            dependent->setEnabled(ConfigBoolValue(src->valueString()) != negate);
        };
        apply();
        set.links.push_back(src->Observe("valueString", [apply](const std::string&) { apply(); }));
    } else if (source.kind() == EKvxFieldKind::kList) {
        auto apply = [src, dependent, negate] { dependent->setEnabled(src->somethingSelected() != negate); };
        apply();
        set.links.push_back(src->Observe("somethingSelected", [apply](const std::string&) { apply(); }));
    }
}

// Puts a proxy between source and field. The proxy receives the source's value and visibility, and
// the field copies the proxy's result, so a change in the source's visibility also reaches fields
// further down a chain.
void _LinkVisible(CConfigFieldSet& set, KVXControl& field)
{
    auto it = set.fieldDict.find(field.visibleBinding());
    if (it == set.fieldDict.end())
        throw CNamedException(kDialogError,
            CCString("The following field ID has an invalid visibleBinding identifier: ")
                + field.identifier());
    KVXControl* src = it->second.get();
    auto proxy = std::make_unique<KVXVisibleBindingProxy>(field.visibleBindingValue());
    KVXVisibleBindingProxy* p = proxy.get();
    KVXControl* dependent = &field;
    // The set takes ownership because the callbacks below keep only the raw pointer p.
    set.visibleBindingObjects.push_back(std::move(proxy));
    // Both inputs are set before the result is read, so the field starts from the source's current
    // value and visibility together.
    p->setValueString(src->valueString());
    p->setParentVisible(src->visible());
    dependent->setVisible(p->visible());
    set.links.push_back(
        src->Observe("valueString", [p, src](const std::string&) { p->setValueString(src->valueString()); }));
    set.links.push_back(
        src->Observe("visible", [p, src](const std::string&) { p->setParentVisible(src->visible()); }));
    set.links.push_back(
        p->Observe("visible", [p, dependent](const std::string&) { dependent->setVisible(p->visible()); }));
}

} // namespace

CConfigFieldSet::CConfigFieldSet(int areaWidth, int visibleWidth)
    : area(areaWidth, visibleWidth)
{
}

CConfigFieldSet::~CConfigFieldSet()
{
    // Runs before any member is destroyed, so the links go while the controls and proxies they
    // refer to still exist.
    releaseLinks();
}

void CConfigFieldSet::releaseLinks()
{
    links.clear();
}

// Case does not matter: "CheckBox" finds "checkbox". On an unknown type kind is not written, so
// read it only after true.
bool KvxFieldKindForType(const CCString& type, EKvxFieldKind& kind)
{
    static const std::map<std::string, EKvxFieldKind> kKinds {
        { "textfield", EKvxFieldKind::kTextField },
        { "colorpicker", EKvxFieldKind::kColorPicker },
        { "menu", EKvxFieldKind::kMenu },
        { "list", EKvxFieldKind::kList },
        { "checkbox", EKvxFieldKind::kCheckBox },
        { "separator", EKvxFieldKind::kSeparator },
        { "label", EKvxFieldKind::kLabel },
        { "button", EKvxFieldKind::kButton },
    };
    auto it = kKinds.find(_Lower(type));
    if (it == kKinds.end())
        return false;
    kind = it->second;
    return true;
}

std::unique_ptr<CConfigFieldSet> BuildConfigFields(
    const CConfigXmlElement& configUi, const IKvxTextMetrics& metrics, int areaWidth, int visibleWidth)
{
    const auto fieldElements = configUi.Children("Field");
    if (fieldElements.empty())
        throw CNamedException(
            kDialogError, "Dialogs must contain at least one <Field> element.", configUi.PrettyText());
    auto set = std::make_unique<CConfigFieldSet>(areaWidth, visibleWidth);
    for (const CConfigXmlElement* element : fieldElements) {
        const CCString* type = element->Attribute("type");
        if (!type)
            throw CNamedException(
                kDialogError, "Fields must contain a 'type' attribute.", element->PrettyText());
        EKvxFieldKind kind;
        if (!KvxFieldKindForType(*type, kind))
            throw CNamedException(kDialogError,
                "Fields must contain a valid 'type' attribute: textfield, menu, checkbox, list, separator, "
                "label, "
                "button.",
                element->PrettyText());
        auto control = std::make_shared<KVXControl>(*element, kind, metrics);
        // Must precede the assignment below, which would silently replace the earlier control and
        // send links meant for it to the later one.
        if (set->fieldDict.count(control->identifier()))
            throw CNamedException(kDialogError,
                CCString("Field ID ") + control->identifier()
                    + CCString(" was already used. Every <Field> element must have a unique field ID."),
                element->PrettyText());
        set->area.addSubview(control);
        set->fieldDict[control->identifier()] = control;
        set->fields.push_back(control);
    }
    set->area.adjustLabelRightMargins();
    set->area.adjustLayout(); // an area whose fields are all hidden is empty, not unset
    // The two kinds of link are checked apart, so A enabled by B while B is shown by A is not a
    // cycle.
    _CheckCycles(set->fields, set->fieldDict, true);
    _CheckCycles(set->fields, set->fieldDict, false);
    for (const auto& field : set->fields) {
        // A hidden field follows nothing, so a wrong identifier in its bindings is not reported.
        // It stays in fieldDict and can still be the source for others.
        if (field->isHidden())
            continue;
        if (!field->enabledBinding().IsEmpty())
            _LinkEnabled(*set, *field);
        if (!field->visibleBinding().IsEmpty())
            _LinkVisible(*set, *field);
    }
    return set;
}
