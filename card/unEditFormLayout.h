// The record card's geometry: the size of its client area on the first
// show and the place of every part on each resize. Every margin is derived
// from the gap between the OK and Cancel buttons (7 pixels).
//
// Pure arithmetic; any thread.
#pragma once

#include <QRect>
#include <QSize>

// The gap between OK and Cancel; every margin of the card derives from it.
constexpr int EditFormGap = 7;
// OK and Cancel: 89 x 25.
constexpr int EditFormButtonWidth = 89;
constexpr int EditFormButtonHeight = 25;
// The page size a card starts from, and its height on a low screen (at
// most 799 pixels high) and with efoHeightSmall.
constexpr int EditFormTabWidth = 609;
constexpr int EditFormTabHeight = 570;
constexpr int EditFormTabHeightLowScreen = 530;
constexpr int EditFormLowScreenHeight = 799;
constexpr int EditFormTabHeightSmall = 380;

// The page size wanted at creation: 609 x 570, 530 high when the screen
// is at most 799 pixels high.
QSize EditFormInitialTabSize(int AScreenHeight);

// What the first show is sized from.
struct TEditFormSizeInput
{
    QSize TabSize; // the page size wanted (grown by the tabs)
    bool HeightSmall = false; // efoHeightSmall
    bool PreMaximized = false; // efoPreMaximized
    QSize MonitorSize; // the monitor of the card
    int OKHeight = EditFormButtonHeight;
    bool StripVisible = true;
    int StripHeight = 0;
};

// The client size on the first show: page width + 4 gaps by page height +
// 2 gaps + OK height (+ strip height + 5 gaps with a visible strip); with
// efoPreMaximized the monitor less 100 by less 120.
QSize EditFormClientSize(const TEditFormSizeInput& AInput);

// What a resize lays out.
struct TEditFormLayoutInput
{
    QSize Client;
    int TopBandHeight = 0; // 0: no top band
    int BottomBandHeight = 0; // 0: no bottom band
    bool StripVisible = true;
    int StripHeight = 0;
    QSize OK { EditFormButtonWidth, EditFormButtonHeight };
    QSize Cancel { EditFormButtonWidth, EditFormButtonHeight };
    QSize More;
};

struct TEditFormLayout
{
    QRect TopBand; // empty without a band
    QRect Strip;
    QRect Pages;
    QRect BottomBand; // empty without a band
    QRect OK;
    QRect Cancel;
    QRect More;
    // The line painted under the pages (when the card has a tab): at this
    // y across the whole client width.
    int LineY = 0;
};

TEditFormLayout EditFormLayout(const TEditFormLayoutInput& AInput);
