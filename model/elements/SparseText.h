#pragma once

// A text that most elements leave empty, such as a device's plugin fields or
// error state: held behind a pointer, an empty one costs a pointer's room,
// not a string's, in each of the mirror's thousands of elements. Reads as the
// CCString it holds (the empty text when none).

#include "foundation/CCString.h"

#include <memory>

class CSparseText
{
public:
    CSparseText() noexcept = default;
    CSparseText(const CSparseText& other)
        : mText(other.mText ? std::make_unique<CCString>(*other.mText) : nullptr)
    {
    }
    CSparseText(CSparseText&& other) noexcept = default;
    CSparseText& operator=(const CSparseText& other)
    {
        if (this != &other)
            *this = other.Get();
        return *this;
    }
    CSparseText& operator=(CSparseText&& other) noexcept = default;
    CSparseText& operator=(const CCString& text)
    {
        if (text.IsEmpty())
            mText.reset();
        else if (mText)
            *mText = text;
        else
            mText = std::make_unique<CCString>(text);
        return *this;
    }

    const CCString& Get() const { return mText ? *mText : CCString::EmptyString(); }
    operator const CCString&() const { return Get(); }
    bool IsEmpty() const { return !mText; }
    const char* GetCString() const { return Get().GetCString(); }

    friend bool operator==(const CSparseText& a, const CCString& b) { return a.Get() == b; }
    friend bool operator==(const CCString& a, const CSparseText& b) { return a == b.Get(); }
    friend bool operator!=(const CSparseText& a, const CCString& b) { return a.Get() != b; }
    friend bool operator!=(const CCString& a, const CSparseText& b) { return a != b.Get(); }

private:
    std::unique_ptr<CCString> mText;
};
