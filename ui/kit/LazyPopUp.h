#pragma once

// A pop-up of thousands of elements (every device of a house) would cost its
// window the time of making every item: it holds only its current item until
// the user reaches it (opens it, focuses it, types or scrolls on it), and
// then the fill makes the whole list, the current item chosen again.
//
// Main thread only.

#include <QComboBox>
#include <QSignalBlocker>

#include <functional>
#include <utility>

class CLazyPopUp : public QComboBox
{
public:
    explicit CLazyPopUp(QWidget* parent, std::function<void(QComboBox*)> fill = nullptr)
        : QComboBox(parent)
        , mFill(std::move(fill))
    {
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(24);
    }

    // The fill to run when the user first reaches the pop-up; null: none.
    void SetFill(std::function<void(QComboBox*)> fill) { mFill = std::move(fill); }
    bool IsFilled() const { return !mFill; }

    void showPopup() override
    {
        Fill();
        QComboBox::showPopup();
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        Fill();
        QComboBox::focusInEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        Fill();
        QComboBox::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        Fill();
        QComboBox::wheelEvent(event);
    }

private:
    void Fill()
    {
        if (!mFill)
            return;
        const auto fill = std::move(mFill);
        mFill = nullptr;
        const QSignalBlocker quiet(this);
        clear();
        fill(this);
    }

    std::function<void(QComboBox*)> mFill;
};
