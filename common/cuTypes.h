// Small value types shared by every layer: colours in the Windows layout,
// the bit-set over an enum, and rectangles, points and sizes with the
// exclusive right and bottom edges of the design's arithmetic.
//
// Thread-safe: plain value types and a constant table.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// ---------------------------------------------------------------------------
// Colours

// $00BBGGRR: red in the low byte, then green, then blue. A value with the
// highest bit set is a system colour whose low byte is the system colour
// index; it must be resolved (ColorToRGB) before its channels are read.
using TColor = quint32;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

// System colours: the high bit and the Windows system colour index.
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// A system colour resolved through the fixed table of the standard
// Windows colours; any other value (clNone and clDefault included) is
// returned unchanged. An unknown system index resolves to black.
TColor ColorToRGB(TColor color);

constexpr quint8 GetRValue(TColor color)
{
    return static_cast<quint8>(color & 0xFF);
}
constexpr quint8 GetGValue(TColor color)
{
    return static_cast<quint8>((color >> 8) & 0xFF);
}
constexpr quint8 GetBValue(TColor color)
{
    return static_cast<quint8>((color >> 16) & 0xFF);
}
constexpr TColor RGB(quint8 r, quint8 g, quint8 b)
{
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

// ---------------------------------------------------------------------------
// Sets over an enum

// A set of the members of the enum E (ordinals 0 .. N - 1), as Delphi's
// "set of". Including an ordinal outside that range is a programming error
// (std::bitset raises std::out_of_range).
template <typename E, std::size_t N = 128> class TSet
{
    static_assert(std::is_enum_v<E>, "TSet is a set over an enum");

public:
    constexpr TSet() = default;
    TSet(std::initializer_list<E> members)
    {
        for (E m : members)
            Include(m);
    }

    TSet& Include(E m)
    {
        FBits.set(Index(m));
        return *this;
    }
    TSet& Exclude(E m)
    {
        FBits.reset(Index(m));
        return *this;
    }
    bool Contains(E m) const { return FBits.test(Index(m)); }
    bool IsEmpty() const { return FBits.none(); }
    std::size_t Count() const { return FBits.count(); }
    void Clear() { FBits.reset(); }

    // Union, difference, intersection.
    friend TSet operator+(TSet a, const TSet& b) { return a += b; }
    friend TSet operator-(TSet a, const TSet& b) { return a -= b; }
    friend TSet operator*(TSet a, const TSet& b) { return a *= b; }
    TSet& operator+=(const TSet& b)
    {
        FBits |= b.FBits;
        return *this;
    }
    TSet& operator-=(const TSet& b)
    {
        FBits &= ~b.FBits;
        return *this;
    }
    TSet& operator*=(const TSet& b)
    {
        FBits &= b.FBits;
        return *this;
    }
    friend bool operator==(const TSet& a, const TSet& b) { return a.FBits == b.FBits; }
    // Subset and superset, as Delphi's <= and >= on sets.
    friend bool operator<=(const TSet& a, const TSet& b) { return (a.FBits & ~b.FBits).none(); }
    friend bool operator>=(const TSet& a, const TSet& b) { return b <= a; }

    // The set as the bit mask Delphi stores for a set of at most 64
    // members (bit i = ordinal i), for files that carry sets as numbers.
    // False when a member above 63 is included.
    bool TryToBits(quint64& bits) const
    {
        quint64 result = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (!FBits.test(i))
                continue;
            if (i >= 64)
                return false;
            result |= quint64(1) << i;
        }
        bits = result;
        return true;
    }
    // The set of the bits of a mask; bits at or above N are ignored.
    static TSet FromBits(quint64 bits)
    {
        TSet s;
        for (std::size_t i = 0; i < 64 && i < N; ++i)
            if (bits & (quint64(1) << i))
                s.FBits.set(i);
        return s;
    }

    // Calls f(E) for every member in ordinal order.
    template <typename F> void ForEach(F&& f) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (FBits.test(i))
                f(static_cast<E>(i));
    }

private:
    static std::size_t Index(E m)
    {
        return static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(m));
    }
    std::bitset<N> FBits;
};

// ---------------------------------------------------------------------------
// Points, sizes and rectangles

struct TPoint
{
    int X = 0;
    int Y = 0;

    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
    QPoint ToQPoint() const { return QPoint(X, Y); }
    static TPoint FromQPoint(const QPoint& p) { return { p.x(), p.y() }; }
};

struct TSize
{
    int cx = 0;
    int cy = 0;

    int Width() const { return cx; }
    int Height() const { return cy; }
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
    QSize ToQSize() const { return QSize(cx, cy); }
    static TSize FromQSize(const QSize& s) { return { s.width(), s.height() }; }
};

// Left and Top are the first pixel; Right and Bottom lie one past the last
// (Right - 1 is the last column), so Width() = Right - Left.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    TSize Size() const { return { Width(), Height() }; }
    TPoint TopLeft() const { return { Left, Top }; }
    TPoint BottomRight() const { return { Right, Bottom }; }
    // No pixel inside: Right <= Left or Bottom <= Top.
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Left <= X < Right and Top <= Y < Bottom.
    bool Contains(const TPoint& p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    void Offset(int dx, int dy)
    {
        Left += dx;
        Right += dx;
        Top += dy;
        Bottom += dy;
    }
    // Grows every side outwards (shrinks for negative amounts).
    void Inflate(int dx, int dy)
    {
        Left -= dx;
        Right += dx;
        Top -= dy;
        Bottom += dy;
    }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;

    // QRect keeps an inclusive right and bottom: the same pixels.
    QRect ToQRect() const { return QRect(QPoint(Left, Top), QSize(Width(), Height())); }
    static TRect FromQRect(const QRect& r)
    {
        return { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
    }
};

constexpr TPoint Point(int x, int y)
{
    return { x, y };
}
constexpr TRect Rect(int left, int top, int right, int bottom)
{
    return { left, top, right, bottom };
}
// A rectangle from its top-left corner and its size.
constexpr TRect Bounds(int left, int top, int width, int height)
{
    return { left, top, left + width, top + height };
}
