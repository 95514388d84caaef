/*
 * Lays out DrawText-style text into lines with positions, widths and underline indices, without
 * drawing anything. LayoutText strips the "&" prefixes, splits the text at line ends and wraps
 * each paragraph. It then drops partly visible lines for DT_EDITCONTROL, and finally measures,
 * shortens and aligns each line. Every width goes through MeasureLine and LineOffsetOf, which add
 * tab stops when DT_EXPANDTABS is set, so wrapping, ellipsis and alignment agree on a line's
 * width. The only outside input is the measurer that is passed in.
 */
#include "common/ui/cuDrawText.h"

#include <algorithm>

namespace {

int TabWidth(const ITextMeasurer& AMeasurer)
{
    // Kept at least 1, so the tab-stop division in LineOffsetOf cannot divide by zero. An average
    // width of 6 puts the stops 48 pixels apart.
    return std::max(1, 8 * AMeasurer.AverageCharWidth());
}

// Removes the prefix characters: "&x" underlines x, "&&" gives "&".
QString StripPrefixes(const QString& AText, int& AUnderline)
{
    AUnderline = -1;
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != u'&') {
            result += c;
            continue;
        }
        if (i + 1 >= AText.size())
            break; // a lone "&" at the end shows nothing
        ++i;
        if (AText[i] != u'&')
            AUnderline = int(result.size());
        result += AText[i];
    }
    return result;
}

struct TRawLine
{
    QString Text;
    int Start = 0; // index of its first character in the stripped text
};

std::vector<TRawLine> SplitParagraphs(const QString& AText, unsigned AFlags)
{
    std::vector<TRawLine> result;
    if (AFlags & DT_SINGLELINE) {
        result.push_back({ AText, 0 });
        return result;
    }
    int start = 0;
    for (int i = 0; i < int(AText.size()); ++i) {
        const QChar c = AText[i];
        if (c != u'\r' && c != u'\n')
            continue;
        result.push_back({ AText.mid(start, i - start), start });
        // CR LF counts as one break, so "a\r\nb" gives two paragraphs. A trailing break adds a
        // final empty paragraph: "a\n" gives "a" and "".
        if (c == u'\r' && i + 1 < int(AText.size()) && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    result.push_back({ AText.mid(start), start });
    return result;
}

// Breaks one paragraph into lines no wider than AWidth where possible.
void WrapParagraph(const ITextMeasurer& M, const TRawLine& AParagraph, int AWidth, unsigned AFlags,
    std::vector<TRawLine>& AOut)
{
    const QString& s = AParagraph.Text;
    const int n = int(s.size());
    int lineStart = 0;
    while (true) {
        if (MeasureLine(M, s.mid(lineStart), AFlags) <= AWidth) {
            AOut.push_back({ s.mid(lineStart), AParagraph.Start + lineStart });
            return;
        }
        // the longest prefix ending before a space that fits
        int breakAt = -1;
        // Candidates are each space and the paragraph's end. The loop keeps the last one that fits
        // and stops at the first that does not. Example with width 6 per character and AWidth 40,
        // "aaa bbb ccc": "aaa" (18) fits and "aaa bbb" (42) does not, so the line is "aaa".
        for (int i = lineStart + 1; i <= n; ++i) {
            if (i < n && s[i] != u' ')
                continue;
            if (MeasureLine(M, s.mid(lineStart, i - lineStart), AFlags) > AWidth)
                break;
            breakAt = i;
            if (i == n)
                break;
        }
        int next;
        if (breakAt > lineStart) {
            AOut.push_back({ s.mid(lineStart, breakAt - lineStart), AParagraph.Start + lineStart });
            next = breakAt;
        } else {
            // the first word alone is too wide
            int end = lineStart;
            while (end < n && s[end] != u' ')
                ++end;
            if (AFlags & DT_EDITCONTROL) {
                // Cuts the word at the most characters that fit, but takes at least one so the
                // loop always advances. With width 6 and AWidth 20, "abcdefg" gives "abc" (18),
                // because 4 characters measure 24.
                int fit = lineStart + 1; // at least one character per line
                while (fit < end && MeasureLine(M, s.mid(lineStart, fit + 1 - lineStart), AFlags) <= AWidth)
                    ++fit;
                end = fit;
            }
            AOut.push_back({ s.mid(lineStart, end - lineStart), AParagraph.Start + lineStart });
            next = end;
        }
        // Spaces at a break are dropped instead of starting the next line; trailing spaces end the
        // paragraph.
        while (next < n && s[next] == u' ')
            ++next;
        if (next >= n)
            return;
        lineStart = next;
    }
}

QString WithEllipsis(const ITextMeasurer& M, const QString& ALine, int AWidth, unsigned AFlags)
{
    if (MeasureLine(M, ALine, AFlags) <= AWidth)
        return ALine;
    const QString dots = QStringLiteral("...");
    // Drops characters from the end until the rest plus "..." fits. With width 6 and AWidth 30,
    // "abcdefgh" (48) becomes "ab..." (30).
    for (int keep = int(ALine.size()) - 1; keep > 0; --keep) {
        const QString candidate = ALine.left(keep) + dots;
        if (MeasureLine(M, candidate, AFlags) <= AWidth)
            return candidate;
    }
    // When no character fits together with the dots, fewer dots are tried, then the empty string.
    for (int keep = 3; keep > 0; --keep)
        if (M.Advance(dots.left(keep)) <= AWidth)
            return dots.left(keep);
    return QString();
}

} // namespace

int LineOffsetOf(const ITextMeasurer& AMeasurer, const QString& ALine, int AIndex, unsigned AFlags)
{
    const QString part = ALine.left(AIndex);
    // Without tabs to expand, the plain advance is the answer. Otherwise each segment between tabs
    // is measured and the pen jumps to the next stop. With width 6 and stops 48 apart, "ab\tc"
    // gives 12, then 48, then 54.
    if (!(AFlags & DT_EXPANDTABS) || !part.contains(u'\t'))
        return AMeasurer.Advance(part);
    const int tab = TabWidth(AMeasurer);
    int x = 0;
    int segmentStart = 0;
    for (int i = 0; i <= int(part.size()); ++i) {
        if (i < int(part.size()) && part[i] != u'\t')
            continue;
        x += AMeasurer.Advance(part.mid(segmentStart, i - segmentStart));
        if (i < int(part.size()))
            x = (x / tab + 1) * tab;
        segmentStart = i + 1;
    }
    return x;
}

int MeasureLine(const ITextMeasurer& AMeasurer, const QString& ALine, unsigned AFlags)
{
    return LineOffsetOf(AMeasurer, ALine, int(ALine.size()), AFlags);
}

TTextLayout LayoutText(
    const ITextMeasurer& AMeasurer, const QString& AText, const TRect& ARect, unsigned AFlags)
{
    TTextLayout layout;
    int underline = -1;
    // With DT_NOPREFIX the underline stays -1, so no line gets one.
    const QString text = (AFlags & DT_NOPREFIX) ? AText : StripPrefixes(AText, underline);
    const int width = ARect.Width();

    std::vector<TRawLine> lines;
    for (const TRawLine& paragraph : SplitParagraphs(text, AFlags)) {
        if ((AFlags & DT_WORDBREAK) && !(AFlags & DT_SINGLELINE))
            WrapParagraph(AMeasurer, paragraph, width, AFlags, lines);
        else
            lines.push_back(paragraph);
    }
    // An empty text would otherwise leave one empty paragraph; clearing it gives no lines and a
    // height of 0.
    if (text.isEmpty())
        lines.clear();

    const int lineHeight = AMeasurer.LineHeight();
    if ((AFlags & DT_EDITCONTROL) && lines.size() > 1) {
        size_t visible = 1;
        // Keeps the lines that fit wholly between Top and Bottom, and at least the first one. With
        // Top 0, Bottom 25 and line height 10, two lines stay, because three would need 30.
        while (visible < lines.size() && ARect.Top + int(visible + 1) * lineHeight <= ARect.Bottom)
            ++visible;
        lines.resize(visible);
    }

    int y = ARect.Top;
    // With DT_CALCRECT the line stays at Top, so Extent starts where the lines do.
    if ((AFlags & DT_SINGLELINE) && !(AFlags & DT_CALCRECT)) {
        if (AFlags & DT_VCENTER)
            y = ARect.Top + (ARect.Height() - lineHeight) / 2;
        else if (AFlags & DT_BOTTOM)
            y = ARect.Bottom - lineHeight;
    }
    int widest = 0;
    for (const TRawLine& raw : lines) {
        TTextLine line;
        line.Text = raw.Text;
        if (AFlags & DT_END_ELLIPSIS)
            line.Text = WithEllipsis(AMeasurer, raw.Text, width, AFlags);
        line.Width = MeasureLine(AMeasurer, line.Text, AFlags);
        // The underline is kept only when its character lies in this line and the ellipsis left
        // the text up to it unchanged. A character cut off by "..." loses its underline.
        if (underline >= raw.Start && underline < raw.Start + int(raw.Text.size())) {
            const int index = underline - raw.Start;
            if (index < int(line.Text.size()) && line.Text.left(index) == raw.Text.left(index))
                line.UnderlineIndex = index;
        }
        line.X = ARect.Left;
        if (AFlags & DT_CENTER)
            line.X = ARect.Left + (width - line.Width) / 2;
        else if (AFlags & DT_RIGHT)
            line.X = ARect.Right - line.Width;
        line.Y = y;
        y += lineHeight;
        widest = std::max(widest, line.Width);
        layout.Lines.push_back(line);
    }
    // Height counts only the lines kept. Vertical centring moves the lines, but Extent still
    // begins at Top.
    layout.Height = int(layout.Lines.size()) * lineHeight;
    layout.Extent = { ARect.Left, ARect.Top, ARect.Left + widest, ARect.Top + layout.Height };
    return layout;
}
