// Pictures of the main window drawn by the program itself: the frames of
// the main menu button (imlMain: eight 40-pixel frames from rest to hot),
// the shadow under it (imlShadow, 45 pixels), the counters of the status
// bar's notification icons (imlCounters: "1" to "9" and "9+", 9 pixels
// high) and the program's window icon.
//
// User interface thread only.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

constexpr int MainFrameCount = 8;

std::vector<QPixmap> MainButtonFrames();
QPixmap MainButtonShadow();
std::vector<QPixmap> CounterImages();
QIcon ProgramIcon();
