#pragma once

// Plain values of the control pages: points and sizes, rectangles and
// colours. Page coordinates have their origin at the page's top-left corner
// with y growing downwards.

#include <cstdint>

struct CCPoint
{
    std::int64_t x = 0; // or a width
    std::int64_t y = 0; // or a height

    bool operator==(const CCPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const CCPoint& other) const { return !(*this == other); }
};

struct CCRect
{
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    // The empty union of rectangles: any rectangle united with it is itself.
    static constexpr CCRect Empty() { return CCRect { 32000, 32000, -32000, -32000 }; }

    bool operator==(const CCRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const CCRect& other) const { return !(*this == other); }
};

struct CCColor
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // From the packed form of the XML reader (red in the low byte).
    static CCColor FromPacked(std::uint32_t packed)
    {
        return CCColor { static_cast<std::uint8_t>(packed & 0xFF),
            static_cast<std::uint8_t>((packed >> 8) & 0xFF),
            static_cast<std::uint8_t>((packed >> 16) & 0xFF) };
    }

    bool operator==(const CCColor& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const CCColor& other) const { return !(*this == other); }
};
