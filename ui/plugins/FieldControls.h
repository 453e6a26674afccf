#pragma once

// The widgets of the configuration dialog's fields: each follows its field
// model (plugins/ConfigUiFields.h) and passes the user's changes back; the
// field area places them where the model's layout says. Plugin texts are
// plain text throughout, secure fields are masked.

#include "foundation/Observable.h"
#include "plugins/ConfigUiFields.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

// Text measured with the application's font.
class CQtKvxMetrics : public IKvxTextMetrics
{
public:
    CKvxSize TextSize(const CCString& text, EKvxFont font) const override;
    int WrappedHeight(const CCString& text, int width, EKvxFont font) const override;
};

class CKvxFieldWidget : public QWidget
{
    Q_OBJECT
public:
    CKvxFieldWidget(std::shared_ptr<KVXControl> control, QWidget* parent);
    ~CKvxFieldWidget() override;

    KVXControl& control() { return *mControl; }
    // The widget that takes keyboard focus, or null.
    QWidget* responder() const { return mWidget; }
    void placeFromModel();
    // Ends an edit in progress (the text field commits its text).
    void commitEditing();
    // A text field shows typed text its field has not taken yet.
    bool holdsUncommittedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _Build();
    void _Sync(const std::string& key);
    void _SyncItems();
    void _SyncValue();
    void _SyncState();

    std::shared_ptr<KVXControl> mControl;
    QLabel* mLabel = nullptr;
    QWidget* mWidget = nullptr;
    bool mUpdating = false;
    CObservation mWatch;
};

class CKvxFieldAreaWidget : public QWidget
{
    Q_OBJECT
public:
    CKvxFieldAreaWidget(
        KVXView& area, const std::vector<std::shared_ptr<KVXControl>>& fields, QWidget* parent);
    ~CKvxFieldAreaWidget() override;

    void commitEditing();
    QWidget* firstResponder() const;
    QWidget* lastResponder() const;
    const std::vector<CKvxFieldWidget*>& fieldWidgets() const { return mWidgets; }

private:
    void _Place();

    KVXView& mArea;
    std::vector<CKvxFieldWidget*> mWidgets;
    CObservation mWatch;
};
