#pragma once

// A pop-up of thousands of elements (every device of a house) would cost its
// window the time of making every item: it holds only its current item until
// the user reaches it (opens it, focuses it or types on it; a wheel turn over
// it scrolls past it, ClosedPopUps.h), and then the fill makes the whole
// list, the current item chosen again.
//
// Main thread only.

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStyle>

#include <functional>
#include <map>
#include <tuple>
#include <utility>

class CLazyPopUp : public QComboBox
{
public:
    explicit CLazyPopUp(QWidget* parent, std::function<void(QComboBox*)> fill = nullptr)
        : QComboBox(parent)
        , mFill(std::move(fill))
    {
        // Sized by a length, never by measuring every title. The policy is
        // set at the fill: setting it makes the pop-up's list window, which
        // a pop-up the user never reaches does without.
        setMinimumContentsLength(24);
    }

    QSize sizeHint() const override { return mSizedByPolicy ? QComboBox::sizeHint() : Sizes().first; }
    QSize minimumSizeHint() const override
    {
        return mSizedByPolicy ? QComboBox::minimumSizeHint() : Sizes().second;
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

private:
    static constexpr SizeAdjustPolicy kPolicy = QComboBox::AdjustToMinimumContentsLengthWithIcon;

    void Fill()
    {
        if (!mFill)
            return;
        const auto fill = std::move(mFill);
        mFill = nullptr;
        const QSignalBlocker quiet(this);
        setSizeAdjustPolicy(kPolicy);
        mSizedByPolicy = true;
        clear();
        fill(this);
    }

    // What the policy gives, the same for every pop-up of a style, font and
    // length: measured once on a pop-up of its own.
    std::pair<QSize, QSize> Sizes() const
    {
        const auto measure = [this] {
            QComboBox probe;
            if (style() != QApplication::style())
                probe.setStyle(style());
            probe.setFont(font());
            probe.setIconSize(iconSize());
            probe.setMinimumContentsLength(minimumContentsLength());
            probe.setSizeAdjustPolicy(kPolicy);
            return std::make_pair(probe.sizeHint(), probe.minimumSizeHint());
        };
        if (style() != QApplication::style())
            return measure();
        using TKey = std::tuple<const QStyle*, QString, QString, int, int, int>;
        static std::map<TKey, std::pair<QSize, QSize>> sizes;
        const TKey key { style(), style()->name(), font().key(), minimumContentsLength(), iconSize().width(),
            iconSize().height() };
        auto found = sizes.find(key);
        if (found == sizes.end())
            found = sizes.emplace(key, measure()).first;
        return found->second;
    }

    std::function<void(QComboBox*)> mFill;
    bool mSizedByPolicy = false;
};
