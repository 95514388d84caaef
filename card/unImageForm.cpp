/*
 * Shows one picture in a top-level window that deletes itself when closed. LoadPicture decodes a
 * file or a stream into a 32-bit image, sizes the window from the picture and the work area, and
 * sets the caption. paintEvent draws the picture scaled into PictureRect, and the two turn actions
 * rotate the held image in place. The button bar starts hidden and appears only when LoadPicture
 * is asked for buttons; each resize re-centres its buttons. The ImageFormExecute helpers create,
 * load and show the window, deleting it when loading raises.
 */
#include "card/unImageForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "controls/baButtonsControl.h"
#include "controls/baKitGlobals.h"
#include "controls/baScreen.h"
#include "controls/baStyledPainter.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelValueFormats.h"
#include "shell/base/unSessionForms.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QKeyEvent>
#include <QPainter>
#include <QTransform>

namespace {

// Room the window keeps free around the picture on the work area.
constexpr int WorkAreaReserve = 80;
const TLocalizedText STurnLeft { u"Rotate left", u"Повернуть влево" };
const TLocalizedText STurnRight { u"Rotate right", u"Повернуть вправо" };

} // namespace

TImageForm::TImageForm(QWidget* AParent)
    : QWidget(AParent, Qt::Window)
{
    // Closing deletes the widget, so the pointer ImageFormExecuteEx returns must not be used once
    // the user has closed the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QApplication::font());
    setAutoFillBackground(false);
    resize(DesignedClientWidth, DesignedClientHeight);

    // Each button made below copies its action's tooltip as its hint, so the tooltip must be set
    // before the loop runs.
    acTurn270 = new QAction(QStringLiteral("\u21BA"), this);
    acTurn270->setObjectName(QStringLiteral("acTurn270"));
    acTurn270->setToolTip(GetLocalizedString(STurnLeft));
    connect(acTurn270, &QAction::triggered, this, [this] { Turn(false); });
    acTurn90 = new QAction(QStringLiteral("\u21BB"), this);
    acTurn90->setObjectName(QStringLiteral("acTurn90"));
    acTurn90->setToolTip(GetLocalizedString(STurnRight));
    connect(acTurn90, &QAction::triggered, this, [this] { Turn(true); });

    bc1 = new TButtonsControl(this);
    bc1->setObjectName(QStringLiteral("bc1"));
    bc1->SetPainter(KitGlobals().StdButtonPainter());
    bc1->SetOptions({ bcoAutoHeight });
    for (QAction* action : { acTurn270, acTurn90 }) {
        TDifButton* button = bc1->Buttons().Add();
        button->SetAction(action);
        button->SetHint(action->toolTip());
        button->SetHeight(32);
        button->SetWidth(40);
    }
    // The 41-pixel height is set only here; CenterButtons later keeps the bar's own height and
    // only stretches it to the window's width.
    bc1->setGeometry(0, 0, width(), 41);
    bc1->hide();

    // The form is registered here and taken out again both in closeEvent and in the destructor.
    AddUserSessionForm(this);
}

TImageForm::~TImageForm()
{
    RemoveUserSessionForm(this);
}

void TImageForm::LoadPicture(
    const QString& ACaption, const QString& AFileName, QIODevice* AStream, bool AShowButtons)
{
    TUniversalImage image;
    qint64 size = 0;
    // A file name takes precedence over the stream. With neither, the image stays empty and the
    // call raises.
    if (!AFileName.isEmpty()) {
        image.LoadFromFile(AFileName);
        size = QFileInfo(AFileName).size();
    } else if (AStream) {
        // The stream is rewound so the whole stream is decoded, matching the size taken from its
        // full length.
        AStream->seek(0);
        size = AStream->size();
        image.LoadFromStream(*AStream);
    }
    if (image.IsEmpty())
        throw EReadError(QStringLiteral("Stream read error"));
    // The stored picture is 32 bits a pixel whatever the source format.
    FPicture = image.Image()->convertToFormat(QImage::Format_ARGB32);

    // The bar only with buttons.
    bc1->setVisible(AShowButtons);

    // Twice the picture when that fits the work area with room to
    // spare, else the picture itself, else the designed size.
    const QRect work = ScreenService()->WorkAreaRect(frameGeometry().center());
    const int w = FPicture.width(), h = FPicture.height();
    // With a 1920x1040 work area, an 800x450 picture gives 1680 and 980, so the window becomes
    // 1600x900. A 1000x600 picture fails the doubled test at 2080 and gets 1000x600.
    if (2 * w + WorkAreaReserve <= work.width() && 2 * h + WorkAreaReserve <= work.height())
        resize(2 * w, 2 * h);
    else if (w + WorkAreaReserve <= work.width() && h + WorkAreaReserve <= work.height())
        resize(w, h);
    else
        resize(DesignedClientWidth, DesignedClientHeight);

    // The caption with the size of the picture and of its bytes.
    setWindowTitle(ACaption + QStringLiteral("   %1x%2   %3").arg(w).arg(h).arg(SizeToText(size)));
    update();
}

QRect TImageForm::PictureRect() const
{
    if (FPicture.isNull())
        return QRect();
    // The picture is scaled both up and down. In an 800x600 window a 400x400 picture becomes
    // 600x600 at (100, 0).
    const QSize fitted = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void TImageForm::Turn(bool AClockwise)
{
    if (FPicture.isNull())
        return;
    QImage copy = FPicture.convertToFormat(QImage::Format_ARGB32);
    // A quarter turn swaps width and height; the window keeps its size and PictureRect refits the
    // turned picture.
    FPicture = copy.transformed(QTransform().rotate(AClockwise ? 90 : 270));
    update();
}

void TImageForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole client area is painted white on each paint, since automatic background filling is
    // switched off.
    painter.fillRect(rect(), Qt::white);
    if (!FPicture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(PictureRect(), FPicture);
    }
}

void TImageForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The base handler runs first so that width() already holds the new size when the buttons are
    // re-centred.
    CenterButtons();
}

void TImageForm::CenterButtons()
{
    bc1->setGeometry(0, 0, width(), bc1->height());
    // Only visible buttons are counted, with one spacing between each neighbouring pair.
    int used = 0, count = 0;
    bc1->UpdateButtonSizes();
    for (int i = 0; i < bc1->Buttons().Count(); ++i) {
        TDifButton* button = bc1->Buttons()[i];
        if (!button->Visible())
            continue;
        used += button->OriginalSize().X;
        ++count;
    }
    if (count > 1)
        used += bc1->Spacing() * (count - 1);
    // With an 800-pixel window, two 40-pixel buttons and a spacing of 4, used is 84 and the left
    // padding is 358. It is clamped to 0 when the buttons are wider than the window.
    bc1->Padding().SetLeft(std::max(0, (width() - used) / 2));
}

void TImageForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Escape closes the window, and closing also deletes it.
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TImageForm::closeEvent(QCloseEvent* AEvent)
{
    RemoveUserSessionForm(this);
    QWidget::closeEvent(AEvent);
}

TImageForm* ImageFormExecuteEx(
    const QString& ACaption, const QString& AFileName, QIODevice* AStream, bool AShowButtons)
{
    WriteLog(QStringLiteral("ImageFormExecuteEx"));
    // The form has no parent, so it becomes its own window.
    auto* form = new TImageForm();
    try {
        form->LoadPicture(ACaption, AFileName, AStream, AShowButtons);
    } catch (...) {
        // It is freed here because the caller never received it; the original error passes on.
        delete form;
        throw;
    }
    form->show();
    return form;
}

TImageForm* ImageFormExecute(const QString& ACaption, const QString& AFileName, bool AShowButtons)
{
    return ImageFormExecuteEx(ACaption, AFileName, nullptr, AShowButtons);
}

TImageForm* ImageFormExecute(const QString& ACaption, QIODevice& AStream, bool AShowButtons)
{
    return ImageFormExecuteEx(ACaption, QString(), &AStream, AShowButtons);
}
