#pragma once

// The control-page editor. It never edits the mirror's page: it works on a
// private copy, the preview page, which it adds to the server under the
// reserved name "_preview_" + the page's name when it opens, so that a
// browser showing the preview follows the edit live. Every change made in the
// window is sent at once (a page change replaces the preview page, an element
// change goes as "PreviewControlPageElemChange"). OK sends the copy as the
// control-page list's replace (opened on a page's ID) or add (opened on no
// page) and waits for the server's answer without blocking: the window
// closes when the server takes it, and only then is the preview removed; on a
// refusal every edit stays. Cancel removes the preview page, and so does every
// way the client itself leaves the connection (Quit, Disconnect, another
// server, a database it asks for, the local server stopped), before it goes
// (LeavingConnection). When the connection ends otherwise (lost, or the server
// switched its database on its own) the preview stays where it is: the server
// now answering may hold another database, in which a page of that name is
// not this editor's.
//
// An editor removes only the preview page it added itself, by name, whether
// or not the mirror has it yet; editors of new pages never share a name.
// A real page never takes a name beginning with "_preview_", and a page
// named so (CControlPage::IsPreviewName) is never opened in an editor.
//
// One editor per saved page (the window registry, "PageEditor" and the ID);
// any number for new pages. The editor belongs to the connection it opened on.
//
// Main thread only.

#include "controlpages/ControlPage.h"
#include "foundation/CCString.h"
#include "ui/kit/WindowController.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageInspector.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CCError;
class DeviceElem;
class PageMarginView;
class QComboBox;
class QPushButton;
class QScrollArea;
class QTabWidget;

// While it lives, the shell's control-page entry points open this editor and
// page elements are measured with this machine's fonts (the application makes
// one at start-up); the previous registrations come back afterwards.
class CPageEditorInstall
{
public:
    CPageEditorInstall();
    ~CPageEditorInstall();
    CPageEditorInstall(const CPageEditorInstall&) = delete;
    CPageEditorInstall& operator=(const CPageEditorInstall&) = delete;

private:
    std::function<void(std::uint64_t)> mPreviousOpener;
    std::unique_ptr<class StPageMetricsOverride> mMetrics;
};

class PageEditorController : public CWindowController,
                             public ICancelHit,
                             public IPageCanvasHost,
                             public IPageInspectorHost
{
    Q_OBJECT

public:
    static const CCString& WindowName(); // "PageEditor"

    // Brings the open editor of the page forward, or opens one; 0 opens a new
    // page. Always true; failures are logged.
    static bool openDialogFor(std::uint64_t pageId);

    // A page the mirror lacks, or a preview page: "ElementNotFoundError",
    // nothing opened or sent.
    explicit PageEditorController(std::uint64_t pageId);
    ~PageEditorController() override;

    // ---- the editor's state --------------------------------------------------------------
    CControlPage* previewPage() override { return mPreviewPage.get(); }
    const CControlPage& page() const { return *mPreviewPage; }
    const CCString& previewPageName() const { return mPreviewPageName; }
    const CCString& origName() const { return mOrigNameStr; }
    std::uint64_t origElemID() const { return mOrigElemID; }
    bool replaceExisting() const { return mReplaceExisting; }
    PageCanvasView* canvas() const { return mCanvas; }
    bool isSaving() const { return mSaving; }
    // The canvas' mouse gesture runs: the elements are not to be added,
    // removed or reselected under it.
    bool isGestureRunning() const { return mCanvas && mCanvas->isGestureRunning(); }
    bool useOverrideForPageSize() const { return mUseOverrideForPageSize; }
    std::int64_t pageWidthOverride() const { return mPageWidthOverride; }
    std::int64_t pageHeightOverride() const { return mPageHeightOverride; }
    // The file names of the image lists, as the server answered them.
    const std::vector<QString>& backgroundImageNames() const { return mBackgroundImages; }
    const std::vector<QString>& controlImageNames(int controlType) const override;
    // The element inspector (the "sel..." keys and their panes).
    PageInspector& inspector() { return *mInspector; }

    // ---- keys -------------------------------------------------------------------------------
    void setBackgroundImageName(const QString& name);
    QString backgroundImageName() const;
    void setUseImageForPageSize(bool use);
    void setUseOverrideForPageSize(bool use);
    // Kept within 5 ... 30000; none (an empty field) gives 5, a text that
    // is no number changes nothing.
    void setPageWidthOverride(const QVariant& value);
    void setPageHeightOverride(const QVariant& value);
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;
    void usePreset(int tag);
    void setShowGrid(bool show);
    void setSnapGrid(bool snap);
    void setShowZOrder(bool show);
    void setGridSize(int size);

    // ---- actions ----------------------------------------------------------------------------
    // A new element of the type in "DefaultControlType" with its type's
    // stored look, centred in the visible part of the page and selected.
    void newPageElemHit();
    void dupPageElemHit();
    void delPageElemHit();
    void backgroundImageRefreshHit();
    void backgroundImageShowFolderHit();
    void browserPreviewHit();
    void updateHit(); // OK
    void cancelHit() override;
    // Removes the preview page.
    void LeavingConnection() override;
    // Any change of the page, its notes or flags, or its name.
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { updateHit(); }

    // ---- IPageCanvasHost ------------------------------------------------------------------------
    const std::vector<int>& getSelectionList() const override { return mSelection; }
    int selCount() const { return static_cast<int>(mSelection.size()); }
    bool selectionContains(int index) const override;
    bool addToSelection(int index, bool updateInspector) override;
    bool removeFromSelection(int index, bool updateInspector) override;
    bool setSingleSelection(int index, bool updateInspector) override;
    void selectAllElems() override;
    void selectionChangeEnd() override;
    CCRect getSelectionListSnapBounds() const override;
    CCRect getSelectionListQuickRedrawBounds() const override;
    void updateServerPreview(int index) override;
    QByteArray getSelectionDataForDragAndCopyForType(int type) const override;

    // ---- IPageInspectorHost -------------------------------------------------------------------
    void updateCanvasView() override;
    void updateUrlImageCache(const CCString& oldUrl, const CCString& newUrl) override;
    void focusOnCanvas() override { _FocusOnCanvas(); }
    QWidget* inspectorWindow() override { return window(); }

    // ---- the pasteboard (PageEditorPasteboard.cpp) -----------------------------------------
    // Page element texts are read as passive typed XML (no document type, no
    // entities) of at most kMaxPageElemText bytes.
    static constexpr std::size_t kMaxPageElemText = 4u << 20;
    // A "PageElemList" with one "PageElem" child at least.
    static bool validatePageListXML(const QByteArray& text);
    // The texts of the list's "PageElem" children in order; false for a text
    // validatePageListXML refuses.
    static bool readPageListXML(const QByteArray& text, std::vector<QByteArray>& texts);
    // One element's text appended at the front of the page as it was copied
    // (position, look, references); a second server status or icon is refused
    // with the alert. Throws for a text that is no element.
    bool addPageElemFromXML(const QByteArray& text, bool addToSelection);
    // A paste or a drop: every text, or, when one cannot be read, none (an
    // alert says so). The added elements become the selection.
    bool addPageElemsFromXML(const std::vector<QByteArray>& texts);
    // A device control for the device, at the page point.
    void addPageElemFromItemNode(const DeviceElem& device, const CCPoint& pagePoint, bool addToSelection);
    // Pasted data that cannot be read: the alert, nothing changed.
    void refusePaste();
    PageMarginView* marginView() const { return mMarginView; }

protected:
    void ReleaseParts() override;
    void ConnectionEnded() override;

private:
    void _OpenExisting(std::uint64_t pageId);
    void _OpenNew();
    void _AddPreviewToServer();
    void _RemoveOwnPreview();
    void _BuildWindow();
    QWidget* _BuildPagePane(QWidget* parent);
    // The background list asked for without waiting; the pop-up filled when it comes.
    void _RequestBackgroundList();
    void _FillBackgroundPopUp();
    void _ShowBackgroundList(const CXmlContainer& reply);
    void _FillControlImageLists() const;
    // The background image's size; false when it cannot be had (a failed
    // request or the placeholder of an image that did not load).
    static bool _BackgroundImageSize(const CCString& name, CCPoint& size);
    void _SetPageSize(const CCPoint& size);
    void _PageChanged();
    void _DisplayPrefChanged();
    void _SaveDone(const CCError* error);
    void _FocusOnCanvas();
    static CPageElem _ReadPageElem(const QByteArray& text);
    // False when the page may hold no second element of the type.
    bool _AppendPageElem(const CPageElem& elem, bool addToSelection);

    std::unique_ptr<CControlPage> mPreviewPage;
    CCString mPreviewPageName;
    std::uint64_t mOrigElemID = 0;
    CCString mOrigNameStr;
    bool mReplaceExisting = false;
    std::vector<int> mSelection;
    QString mWinTitle;
    QString mNewNameStr;
    QString mNewDescStr;
    bool mHideTabBarInTavik = true;
    std::int64_t mPageWidthOverride = 1024;
    std::int64_t mPageHeightOverride = 768;
    bool mUseOverrideForPageSize = false;
    bool mPreviewAdded = false;
    bool mSaving = false;
    bool mEdited = false;
    std::vector<QString> mBackgroundImages;
    // Fetched on first use (controlImageNames).
    mutable std::vector<QString> mDeviceImages;
    mutable std::vector<QString> mVariableImages;
    mutable std::vector<QString> mStaticImages;
    mutable bool mControlImagesFetched = false;

    std::unique_ptr<PageInspector> mInspector;
    PageCanvasView* mCanvas = nullptr;
    QScrollArea* mScroll = nullptr;
    PageMarginView* mMarginView = nullptr;
    QComboBox* mBackgroundPopup = nullptr;
    QPushButton* mOkButton = nullptr;
};
