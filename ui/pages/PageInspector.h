#pragma once

// The page editor's element inspector: the right-hand panes that show the
// page's own settings with nothing selected, one element's settings with one
// selected, and a short pane with several. Its keys ("sel..." and the
// selection counts) read the single selected element of the preview page;
// every setter edits a copy of that element, puts the copy back and sends the
// element to the server's preview page ("PreviewControlPageElemChange" with
// its full dictionary).
//
// Opening changes nothing that was not asked for: a device, variable or page
// the editor's lists lack keeps its stored ID (the pop-up shows it as a
// disabled "missing" item); the one exception is the state pop-up of a device
// element, which writes back the device's first state when the stored one is
// not among its states.
//
// Every inspector update also stores the selected element's look as the
// defaults of its type (PageElemDefaults.h).
//
// Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/pages/PageElemDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CControlPage;
class CPageElem;
class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QWidget;

// What the inspector needs of its editor.
class IPageInspectorHost
{
public:
    virtual ~IPageInspectorHost();
    virtual CControlPage* previewPage() = 0;
    virtual const std::vector<int>& getSelectionList() const = 0;
    // -1: the whole page; else that element.
    virtual void updateServerPreview(int index) = 0;
    virtual void updateCanvasView() = 0;
    // A refreshing image's address was set: the canvas fetches it again.
    virtual void updateUrlImageCache(const CCString& oldUrl, const CCString& newUrl) = 0;
    virtual void focusOnCanvas() = 0;
    // The window that alerts and the action editor belong to.
    virtual QWidget* inspectorWindow() = 0;
    // The server's image files of a control type's folder.
    virtual const std::vector<QString>& controlImageNames(int controlType) const = 0;
};

class PageInspector : public QObject, public CObservable
{
    Q_OBJECT

public:
    // One entry of a device's state list.
    struct SStateEntry
    {
        CCString key;
        QString label;
        bool separator = false;
        bool disabled = false;
    };

    static constexpr std::int64_t kMinControlSize = 1;
    static constexpr std::int64_t kMaxControlSize = 30000;
    static constexpr double kMinRefreshSeconds = 0.1;
    static constexpr double kMaxRefreshSeconds = 86400;

    PageInspector(IPageInspectorHost& host, SPagePickers pickers);
    ~PageInspector() override;

    // The keys, in the order an inspector update tells them.
    static const std::vector<std::string>& Keys();
    // A key's value: IDs as qulonglong (an invalid value for none), colours
    // as QColor, sizes as qlonglong, texts as QString.
    QVariant Value(const std::string& key) const;
    // The key's setter; a key without one, or a value of no use, changes
    // nothing. Failures are shown to the user.
    void SetValue(const std::string& key, const QVariant& value);

    // Tells every key, stores the selected element's look as its type's
    // defaults, rebuilds the state pop-up and, with redraw, the canvas.
    void updateInspectorView(bool redraw);
    // The selected element's server action in the modal action editor, on a
    // copy kept only on OK.
    void editActionHit();
    // The state pop-up's item at the index was chosen.
    void deviceSubKeysPopupHit(int index);

    const SPagePickers& pickers() const { return mPickers; }
    const std::vector<SStateEntry>& deviceSubKeys() const { return mSubKeys; }
    // The selected entry of deviceSubKeys(), -1 for none.
    int deviceSubKeyIndex() const { return mSubKeyIndex; }

    // The entry of the key (separators never match); without one, the first
    // entry that is not a separator, and matched is false; -1 when there is
    // none (nothing to fall back on).
    static int ChooseStateEntry(const std::vector<SStateEntry>& entries, const CCString& key, bool& matched);

    // Adds the element and several-element panes to the editor's tab view
    // (whose first tab is the page's); the tabs follow the selection.
    void AttachTabs(QTabWidget* tabs);
    // Null until an element is first selected.
    QWidget* elemPane() const { return mElemPane; }

private:
    enum class EAfter { Inspector, DelayedInspector, Canvas, Nothing };

    // The selected element when exactly one is selected, else null.
    const CPageElem* _Selected() const;
    int _SelectedIndex() const;
    // The element edit: a copy changed by change (false: no change), put
    // back, sent, then the update asked for.
    template <typename TChange> void _Edit(TChange change, EAfter after, bool refocus);
    QVariant _Get(const std::string& key) const;
    void _Set(const std::string& key, const QVariant& value);
    void _SetTypeTag(std::int32_t type);
    void _SetDevice(std::uint64_t id);
    void _SetVariable(std::uint64_t id);
    void _SetImageName(std::int32_t type, const QString& name);
    void _SetControlSize(bool width, const QVariant& value);
    void _UpdateDeviceSubKeysPopup();
    std::vector<SStateEntry> _StateListOf(std::uint64_t deviceId) const;

    QWidget* _BuildElemPane(QWidget* parent);
    QWidget* _BuildMultiPane(QWidget* parent);
    void _RefreshPanes();
    QPushButton* _ColourButton(QWidget* parent, const char* name, const std::string& key);

    IPageInspectorHost& mHost;
    SPagePickers mPickers;
    std::vector<SStateEntry> mSubKeys;
    int mSubKeyIndex = -1;
    bool mRefreshing = false;

    QPointer<QTabWidget> mTabs;
    QPointer<QScrollArea> mElemScroll;
    QWidget* mElemPane = nullptr;
    QWidget* mMultiPane = nullptr;
    struct SWidgets;
    std::unique_ptr<SWidgets> mW;
};
