/*
 * Collects the shell's helpers for forms elsewhere in the program: a Lanczos-3 resampler, the
 * save-on-close question, one shared balloon hint window, a letter-script test and the fitting of
 * a picture into a box. The resampler builds one weight table per axis, runs a horizontal pass
 * into a buffer of doubles and then a vertical pass into the result. FitBitmapIntoBox uses the
 * resampler to shrink pictures. InstallShellServices hands ShellPromptSaveOnExit, ImageListIcon
 * and the style getter to the lower libraries' hooks, so it must run before those libraries ask
 * for them.
 */
#include "shell/base/unUtils.h"

#include "controls/baEdits.h"
#include "shell/base/unDateEdits.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuStdRES.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuDialogUtils.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuProgressForm.h"
#include "common/ui/cuStyleColors.h"
#include "common/unImages.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Lanczos-3

double Sinc(double AX)
{
    // The limit of sin(πx)/(πx) at zero is 1, and this test also avoids dividing by zero.
    if (AX == 0)
        return 1;
    const double x = M_PI * AX;
    return std::sin(x) / x;
}

// Zero outside the open interval (-3, 3). Inside it, sinc is multiplied by sinc stretched three
// times as wide.
double Lanczos3(double AX)
{
    return std::abs(AX) < 3 ? Sinc(AX) * Sinc(AX / 3) : 0;
}

// The weights of one target pixel belong to consecutive source pixels, starting at First.
struct TContribution
{
    int First = 0;
    std::vector<double> Weights;
};

// The source pixels and weights of every target pixel of one axis.
std::vector<TContribution> Contributions(int ASource, int ATarget)
{
    // When shrinking, scale is above 1, so the kernel widens by scale and more source pixels count
    // toward each target pixel. When enlarging, the kernel keeps its own support of 3. Example:
    // source 100 and target 50 give scale 2 and support 6. Target pixel 0 then has center 0.5,
    // first max(0, ceil(-5.5)) = 0 and last floor(6.5) = 6, so seven weights are taken at
    // (j-0.5)/2.
    std::vector<TContribution> result(ATarget);
    const double scale = double(ASource) / ATarget;
    const double support = 3 * std::max(scale, 1.0);
    const double filterScale = std::max(scale, 1.0);
    for (int i = 0; i < ATarget; ++i) {
        // Maps the centre of target pixel i into source coordinates, treating pixel centres as
        // lying at half-integers.
        const double center = (i + 0.5) * scale - 0.5;
        const int first = std::max(0, int(std::ceil(center - support)));
        const int last = std::min(ASource - 1, int(std::floor(center + support)));
        TContribution& c = result[i];
        c.First = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = Lanczos3((j - center) / filterScale);
            c.Weights.push_back(w);
            sum += w;
        }
        // Normalizing to a sum of 1 keeps flat colours unchanged, including at the edges where the
        // window is clipped. A zero sum leaves the weights as they are.
        if (sum != 0)
            for (double& w : c.Weights)
                w /= sum;
    }
    return result;
}

// Rounds to the nearest integer and then clamps, because the negative lobes of the kernel can push
// sums below 0 or above 255.
int Clamp255(double AValue)
{
    return std::clamp(int(std::lround(AValue)), 0, 255);
}

} // namespace

// Separable resampling of a premultiplied picture.
QImage ResampleLanczos(const QImage& ASource, int AWidth, int AHeight)
{
    // Premultiplied channels let a transparent pixel contribute nothing to the colour of its
    // neighbours when weights are mixed.
    const QImage source = ASource.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width(), sh = source.height();
    const std::vector<TContribution> horizontal = Contributions(sw, AWidth);
    const std::vector<TContribution> vertical = Contributions(sh, AHeight);
    // horizontal pass: sh rows of AWidth pixels, four channels
    std::vector<double> temp(size_t(sh) * AWidth * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < AWidth; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            const TContribution& c = horizontal[x];
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const QRgb p = line[c.First + int(k)];
                const double w = c.Weights[k];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            // The buffer has one row per source row and AWidth pixels per row, each pixel holding
            // four doubles in the order a, r, g, b.
            double* t = &temp[(size_t(y) * AWidth + x) * 4];
            t[0] = a, t[1] = r, t[2] = g, t[3] = b;
        }
    }
    // The vertical pass mixes buffer rows c.First onward for each column x.
    QImage result(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < AHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        const TContribution& c = vertical[y];
        for (int x = 0; x < AWidth; ++x) {
            double v[4] = { 0, 0, 0, 0 };
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const double* t = &temp[(size_t(c.First + int(k)) * AWidth + x) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] += c.Weights[k] * t[ch];
            }
            // Alpha is clamped first, and each colour channel is then capped at alpha, which
            // premultiplied ARGB32 requires.
            const int a = Clamp255(v[0]);
            line[x] = qRgba(
                std::min(Clamp255(v[1]), a), std::min(Clamp255(v[2]), a), std::min(Clamp255(v[3]), a), a);
        }
    }
    return result;
}

namespace {

// Prefers the active window and falls back to the active modal widget. The result is nullptr when
// neither exists.
QWidget* BalloonAnchor()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return QApplication::activeModalWidget();
}

} // namespace

// ---------------------------------------------------------------------------

QIcon ImageListIcon(const TCustomImageList* AImages, int AIndex)
{
    // A missing list or an index out of range gives an empty icon, and so does a null picture.
    if (!AImages || AIndex < 0 || AIndex >= AImages->Count())
        return QIcon();
    const QImage image = AImages->Image(AIndex);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

int ShellPromptSaveOnExit(const QString& AMessage)
{
    // In the task-dialog path, Enter gives Save and Escape gives Cancel. Any answer other than yes
    // or no is reported as mrCancel.
    if (IsVistaOrLater() && IsStyleEnabled()) {
        TCustomMessageBox box;
        box.Caption = GetLocalizedString(SWarning);
        box.Title = AMessage;
        box.Icon = MB_ICONWARNING;
        box.Buttons = { { GetLocalizedString(SSave), mrYes }, { GetLocalizedString(SDoNotSave), mrNo },
            { GetLocalizedString(SCancel), mrCancel } };
        box.DefaultCode = mrYes;
        box.EscapeCode = mrCancel;
        const int answer = ShowCustomMessageBox(box);
        return answer == mrYes || answer == mrNo ? answer : mrCancel;
    }
    // The plain message box answers with IDYES or IDNO, which are mapped to mrYes or mrNo. Every
    // other answer becomes mrCancel.
    const int answer
        = ShowMessageBox(AMessage, GetLocalizedString(SWarning), MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDYES)
        return mrYes;
    if (answer == IDNO)
        return mrNo;
    return mrCancel;
}

// ---------------------------------------------------------------------------
// Balloon

TBalloonHint::TBalloonHint()
    : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , FHideTimer(new QTimer(this))
{
    // The tool-tip window does not take activation or focus, so the user keeps typing into the
    // window below it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::RichText);
    setMargin(8);
    setWordWrap(true);
    setMaximumWidth(480);
    setStyleSheet(
        QStringLiteral("TBalloonHint { background: palette(tooltip-base); color: palette(tooltip-text); "
                       "border: 1px solid palette(mid); }"));
    // The timer fires once and hides the balloon 4,000 ms after the last ShowMessage.
    FHideTimer->setSingleShot(true);
    FHideTimer->setInterval(4000);
    connect(FHideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void TBalloonHint::ShowMessage(const QString& ATitle, const QString& AText)
{
    FTitle = ATitle;
    FText = AText;
    // Both parts are HTML-escaped because the label shows rich text. Line breaks in the text
    // become <br>.
    setText(QStringLiteral("<b>") + ATitle.toHtmlEscaped() + QStringLiteral("</b><br>")
        + AText.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
    // Resizing to the new text first makes width() and height() correct for centring.
    adjustSize();
    QRect area;
    if (QWidget* anchor = BalloonAnchor())
        area = anchor->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Centres the balloon on the anchor's frame, or on the primary screen's available area when
    // there is no anchor.
    move(area.center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    // start() restarts a running timer, so a replacing message stays up for the full interval.
    FHideTimer->start();
}

TBalloonHint* MessageBalloonHint()
{
    // QPointer becomes null if the balloon is deleted, and a new one is then made on the next
    // call.
    static QPointer<TBalloonHint> balloon;
    if (!balloon)
        balloon = new TBalloonHint(); // lives for the whole run
    return balloon;
}

void ShowBalloonMessage(const QString& AText, const QString& ATitle)
{
    // Only the text's length is logged, not the text itself.
    WriteLog(QStringLiteral("MBOXHint ") + QString::number(AText.size()));
    QString text = AText;
    if (!text.isEmpty()) {
        const QChar last = text.back();
        // Example: "Done" becomes "Done." and "42" becomes "42.", while "Done!" stays as it is,
        // because '!' is not above '!'. A trailing space is left alone as well.
        if (last > u'!' && last != u'.' && last != u'?')
            text += u'.';
    }
    QString title = ATitle;
    if (title.isEmpty())
        title = Localization().ApplicationOriginalTitle();
    if (title.isEmpty())
        title = ApplicationTitle();
    // The appended line break turns into a trailing <br> in ShowMessage.
    MessageBalloonHint()->ShowMessage(title, text + u'\n');
}

// ---------------------------------------------------------------------------

bool HasLatinAndOtherLetters(const QString& AText)
{
    // Letters of the Latin supplements and extensions (ü, é, ß, ł...) are
    // Latin letters too: only a letter of another script is "other".
    bool latin = false, other = false;
    // toUcs4 turns each surrogate pair into one code point, so letters outside the basic plane are
    // classified correctly. The loop returns as soon as both kinds of letter have been seen.
    for (const char32_t c : AText.toUcs4()) {
        if (!QChar::isLetter(c))
            continue;
        if (QChar::script(c) == QChar::Script_Latin)
            latin = true;
        else
            other = true;
        if (latin && other)
            return true;
    }
    return false;
}

void FitBitmapIntoBox(QImage& ABitmap, int AWidth, int AHeight)
{
    // Negative sizes give an empty image. A null picture or a non-positive size leaves only the
    // white box.
    QImage box(std::max(AWidth, 0), std::max(AHeight, 0), QImage::Format_ARGB32);
    box.fill(Qt::white);
    if (!ABitmap.isNull() && AWidth > 0 && AHeight > 0) {
        int w = ABitmap.width(), h = ABitmap.height();
        QImage drawn = ABitmap;
        // Resamples only when FitSizeProportionally returns true and leaves both sizes positive.
        // Example: 200x100 shrunk into 100x100 gives 100x50, drawn at offset (0, 25).
        if (FitSizeProportionally(w, h, AWidth, AHeight) && w > 0 && h > 0)
            drawn = ResampleLanczos(ABitmap, w, h);
        QPainter painter(&box);
        painter.drawImage((AWidth - drawn.width()) / 2, (AHeight - drawn.height()) / 2, drawn);
    }
    ABitmap = box;
}

// ---------------------------------------------------------------------------

void InstallShellServices()
{
    // Each call sets the same hooks again, so calling it more than once changes nothing.
    SetPromptSaveOnExitHook(&ShellPromptSaveOnExit);
    SetSetupDateEditHook(&ShellSetupDateEdit);
    SetLayerImagesStyleGetter([] { return int(Style()); });
    SetImageIconFunc(&ImageListIcon);
    SetProgressIconFunc(&ImageListIcon);
}
