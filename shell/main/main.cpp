// The program's entry point.

#include "shell/unStartup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Without a display (a terminal session) the program still starts on
    // the offscreen platform; it shows no window yet.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunProgram();
}
