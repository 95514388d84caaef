/*
 * Builds and runs the text dialog: a label, a non-wrapping editor and a fixed-height bottom panel
 * whose buttons have absolute geometry. Fill loads the caption, label, parameters and text,
 * applies the font and icon, and leaves only Close visible. PrepareShow then scrolls and adds the
 * optional command button, and MemoFormExecute calls Fill, then PrepareShow, before showing the
 * dialog. The buttons are repositioned whenever the panel or the form resizes or shows. Esc in the
 * editor, the close box and Close all end the dialog with mrClose.
 */
#include "cuMemoForm.h"

#include "common/cuStdRES.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// The designed geometry (logical pixels).
constexpr int kClientWidth = 705, kClientHeight = 449;
// The label is padded 8 pixels at the sides and 24 above and below; the memo keeps only the side
// padding.
constexpr int kSideMargin = 8, kLabelMargin = 24;
constexpr int kPanelHeight = 41;
constexpr int kButtonTop = 8, kButtonWidth = 89, kButtonHeight = 25;
// With 89-pixel buttons, OK spans 264..353, Cancel 360..449 and Close 608..697, leaving an 8-pixel
// gap at the 705-pixel width.
constexpr int kOkLeft = 264, kCancelLeft = 360, kCloseLeft = 608;
// The Close button keeps its distance from the panel's right edge.
constexpr int kCloseRightGap = kClientWidth - kCloseLeft - kButtonWidth;
// Lines above this count are copied under the busy cursor.
constexpr int kBusyLineCount = 1000;

// The buttons sit outside any layout, so ArrangeButtons has to move them after every resize.
QPushButton* MakeButton(QWidget* parent, const QString& caption, int left)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    return button;
}

} // namespace

TMemoForm::TMemoForm(QWidget* parent)
    : TBaseForm(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);
    setFont(QApplication::font("QMessageBox"));
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lb1 = new QLabel(this);
    lb1->setObjectName(QStringLiteral("lb1"));
    lb1->setWordWrap(true);
    lb1->setTextFormat(Qt::PlainText);
    auto* labelBox = new QVBoxLayout;
    labelBox->setContentsMargins(kSideMargin, kLabelMargin, kSideMargin, kLabelMargin);
    labelBox->addWidget(lb1);
    layout->addLayout(labelBox);

    mm1 = new QPlainTextEdit(this);
    mm1->setObjectName(QStringLiteral("mm1"));
    mm1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mm1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mm1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The editor's filter handles Ctrl+A and Esc; the panel's filter reacts to its resizes.
    mm1->installEventFilter(this);
    auto* memoBox = new QHBoxLayout;
    memoBox->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    memoBox->addWidget(mm1);
    layout->addLayout(memoBox, 1);

    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    pn1->setFixedHeight(kPanelHeight);
    pn1->installEventFilter(this);
    layout->addWidget(pn1);

    btOK = MakeButton(pn1, GetLocalizedString(SOK), kOkLeft);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, [this]() { done(mrOk); });
    btCancel = MakeButton(pn1, GetLocalizedString(SCancel), kCancelLeft);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btCancel, &QPushButton::clicked, this, [this]() { done(mrCancel); });
    btClose = MakeButton(pn1, GetLocalizedString(SClose), kCloseLeft);
    btClose->setObjectName(QStringLiteral("btClose"));
    connect(btClose, &QPushButton::clicked, this, [this]() { done(mrClose); });

    // The form is resized only after every child exists, so the first resize arranges the buttons.
    resize(kClientWidth, kClientHeight);
}

void TMemoForm::Fill(
    const QString& caption, const QString& label, const QStringList& lines, const TMemoFormParams& params)
{
    setWindowTitle(caption);
    lb1->setText(label);
    FParams = params;

    {
        // The busy cursor is held only while the text is set: it is emplaced above 1,000 lines and
        // released at the closing brace.
        std::optional<TBusyCursor> busy;
        if (lines.size() > kBusyLineCount)
            busy.emplace();
        mm1->setPlainText(lines.join(QLatin1Char('\n')));
    }

    mm1->setReadOnly(!FEditMode);
    // The text area takes the window colour as its base, so it blends with the form.
    QPalette palette = mm1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    mm1->setPalette(palette);
    // A negative index or a missing image list keeps the default icon, and so does an index that
    // yields a null icon.
    if (FParams.Images && FParams.CaptionImageIndex >= 0) {
        const QIcon icon = ImageIcon(FParams.Images, FParams.CaptionImageIndex);
        if (!icon.isNull())
            setWindowIcon(icon);
    }
    QFont font = FParams.Font ? *FParams.Font : mm1->font();
    // The increase goes to the point size when the font has one, otherwise to its pixel size, with
    // a floor of 1. For example, 9 pt + 2 gives 11 pt and 9 pt − 20 gives 1 pt.
    if (FParams.FontSizeIncreaze != 0) {
        if (font.pointSizeF() > 0)
            font.setPointSizeF(std::max(1.0, font.pointSizeF() + FParams.FontSizeIncreaze));
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, font.pixelSize() + FParams.FontSizeIncreaze));
    }
    // The editor's font changes only when a font or a size change was asked for.
    if (FParams.Font || FParams.FontSizeIncreaze != 0)
        mm1->setFont(font);

    btOK->hide();
    btCancel->hide();
    btClose->show();
}

void TMemoForm::PrepareShow()
{
    // This first scroll runs before the viewport has its final size, so showEvent repeats it.
    if (FParams.Options.Contains(mfoScrollLastLine))
        ScrollToLastLine();
    CreateCommandButton();
}

void TMemoForm::ScrollToLastLine()
{
    mm1->moveCursor(QTextCursor::End);
    mm1->ensureCursorVisible();
    mm1->verticalScrollBar()->setValue(mm1->verticalScrollBar()->maximum());
}

void TMemoForm::CreateCommandButton()
{
    // The command button is created at most once, and only when its caption is not empty.
    if (btCommand || FParams.Command.Caption.isEmpty())
        return;
    btCommand = new QPushButton(FParams.Command.Caption, pn1);
    btCommand->setObjectName(QStringLiteral("btCommand"));
    btCommand->setAutoDefault(false);
    const int textWidth = btCommand->fontMetrics().horizontalAdvance(FParams.Command.Caption);
    // The button is placed at the left, with x equal to the buttons' top offset, and is at least
    // as wide as Close or as its text plus 20.
    btCommand->setGeometry(
        btClose->y(), btClose->y(), std::max(btClose->width(), textWidth + 20), btClose->height());
    btCommand->setToolTip(FParams.Command.Hint);
    btCommand->show();
    connect(btCommand, &QPushButton::clicked, this, [this]() {
        // An empty OnClick makes the click do nothing.
        if (FParams.Command.OnClick)
            RunGuarded(FParams.Command.OnClick);
    });
}

void TMemoForm::ArrangeButtons()
{
    // At width 705, Close goes to 705 − 8 − 89 = 608. The OK and Cancel pair is 89 + 8 + 89 = 186
    // wide, so it starts at (705 − 186) / 2 = 259, with Cancel at 356.
    const int width = pn1->width();
    btClose->move(width - kCloseRightGap - btClose->width(), btClose->y());
    const int gap = btClose->y();
    const int pair = btOK->width() + gap + btCancel->width();
    const int left = (width - pair) / 2;
    btOK->move(left, btOK->y());
    btCancel->move(left + btOK->width() + gap, btCancel->y());
}

void TMemoForm::reject()
{
    done(mrClose);
}

bool TMemoForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pn1 && event->type() == QEvent::Resize) {
        ArrangeButtons();
    } else if (watched == mm1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+A selects all whether or not the keypad flag is set; any other modifier lets the
        // key through. Returning true consumes the key.
        if (key->key() == Qt::Key_A && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            mm1->selectAll();
            return true;
        }
        // Esc in the editor ends the dialog here, since the editor would otherwise receive the
        // key.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            done(mrClose);
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TMemoForm::resizeEvent(QResizeEvent* event)
{
    TBaseForm::resizeEvent(event);
    // Resizing the form also arranges the buttons.
    ArrangeButtons();
}

void TMemoForm::showEvent(QShowEvent* event)
{
    TBaseForm::showEvent(event);
    ArrangeButtons();
    // The viewport has its size only now.
    if (FParams.Options.Contains(mfoScrollLastLine))
        ScrollToLastLine();
}

void MemoFormExecute(
    const QString& caption, const QString& label, const QStringList& lines, const TMemoFormParams& params)
{
    // The owner is read before the form exists, so the new form cannot be its own owner.
    QWidget* owner = QApplication::activeWindow();
    auto form = std::make_unique<TMemoForm>();
    form->Fill(caption, label, lines, params);
    form->PrepareShow();
    CenterOnOwner(form.get(), owner);
    if (params.Options.Contains(mfoAsync)) {
        // The form deletes itself on close, and release() stops the unique_ptr from deleting it on
        // return. A throw from Fill or PrepareShow still frees the form.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        form.release(); // frees itself when closed
        return;
    }
    // The dialog runs modally, its result is ignored, and the unique_ptr frees it when the
    // function returns.
    form->exec();
}
