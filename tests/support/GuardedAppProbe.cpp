// A program whose application object is the product's, for the test of the
// last-resort handler (tests/common_ui/cuGuardedApplicationTest.cpp).
// Arguments: the log file. A main window holds a widget whose paint event
// throws; the window is painted several times, then a button of it is
// clicked. Prints "shown=<message boxes shown>" and "answered=<1 when the
// click was handled>", and ends with 0.
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUiServices.h"
#include "common/ui/cuGuardedApplication.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

namespace {

class TThrowingPainter : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { throw Exception(QStringLiteral("The picture cannot be drawn")); }
};

class TCountingMessageBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString&, const QString&, unsigned) override { return ++Shown, 1; }
    int ShowCustomMessageBox(const TCustomMessageBox&) override { return 0; }
    int Shown = 0;
};

} // namespace

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TLog::CreateMajor(QString::fromLocal8Bit(argv[1]), 0, 0);
    TCountingMessageBox boxes;
    SetMessageBoxService(&boxes);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new TThrowingPainter(central));
    auto* button = new QPushButton(QStringLiteral("Answer"), central);
    layout->addWidget(button);
    window.setCentralWidget(central);
    bool answered = false;
    QObject::connect(button, &QPushButton::clicked, [&answered] { answered = true; });
    window.resize(300, 200);
    window.show();
    for (int i = 0; i < 3; ++i) {
        window.repaint();
        // The error's message box is a queued call.
        QCoreApplication::processEvents();
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    std::printf("shown=%d\nanswered=%d\n", boxes.Shown, answered ? 1 : 0);
    SetMessageBoxService(nullptr);
    FreeGlobalLog();
    return 0;
}
