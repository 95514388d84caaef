/*
 * Builds the compaction prompt with fixed pixel geometry and wires it to a
 * TCompoundStartCountdown. The countdown object holds the logic, and the form supplies the means:
 * a one-second timer, the OK caption and closing with OK. The constructor assigns the three
 * countdown callbacks and only then calls Start. Each sign of attention (clicking "More", or a
 * press on the form, the picture or the prompt) ends in StopCountdown. CompoundStartFormExecute
 * copies two choices in, runs the form modally and copies them back only on OK;
 * InstallCompoundStartForm places it into the compaction hooks.
 */
#include "model/ui/unCompoundStartForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/ui/cuCommonUi.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelCompound.h"
#include "generated/cuIconNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace {

const TLocalizedText SCaption { u"Database maintenance", u"Обслуживание базы данных" };
const TLocalizedText SNotNow { u"Not now", u"Не сейчас" };
const TLocalizedText SPrompt {
    u"The database needs to be compacted from time to time to keep the program fast. "
    u"This may take a few minutes.\n\nCompact it now?",
    u"Для ускорения работы программы требуется периодически выполнять компоновку базы данных. "
    u"Этот процесс может занимать несколько минут.\n\nВыполнить компоновку сейчас?"
};
const TLocalizedText SMore { u"More", u"Дополнительно" };
const TLocalizedText SForceSaveAll { u"Compact every table, the unchanged ones too",
    u"Скомпоновать все таблицы, включая неизмененные" };
const TLocalizedText SKeepLast { u"Keep the last 500 transactions uncompacted, so that actions can be undone",
    u"Не компоновать последние 500 транзакций для возможности отмены действий" };
const TLocalizedText SAcceptFuture { u"Accept transactions of future versions",
    u"Принять транзакции будущих версий" };

} // namespace

TCompoundStartForm::TCompoundStartForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("CompoundStartForm"));
    setWindowTitle(GetLocalizedString(SCaption));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The size is fixed: the options that "More" reveals go into space left free below the prompt
    // from the start, so nothing has to be moved or resized.
    setFixedSize(473, 265);
    setFont(QApplication::font());

    // No caption is set here. The OK button gets its text only through the countdown's
    // SetOkCaption callback.
    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(144, 232, 89, 25);
    btOK->setDefault(true);
    btCancel = new QPushButton(GetLocalizedString(SNotNow), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(240, 232, 89, 25);

    im1 = new QLabel(this);
    im1->setObjectName(QStringLiteral("im1"));
    im1->setGeometry(16, 24, 41, 41);
    im1->setAlignment(Qt::AlignCenter);
    im1->setPixmap(ImageIcon(KitGlobals().iml40(), Icon40::Compaction).pixmap(40, 40));
    // The form filters the picture's events and the prompt's events, so that a press on either one
    // stops the countdown (see eventFilter).
    im1->installEventFilter(this);

    lb3 = new QLabel(this);
    lb3->setObjectName(QStringLiteral("lb3"));
    lb3->setGeometry(72, 24, 393, 81);
    lb3->setWordWrap(true);
    lb3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lb3->setText(GetLocalizedString(SPrompt));
    lb3->installEventFilter(this);

    // Each timeout calls FCountdown.Tick, so while the timer runs the countdown advances once per
    // second.
    tm1 = new QTimer(this);
    tm1->setObjectName(QStringLiteral("tm1"));
    tm1->setInterval(1000);

    btMore = new TUserWinButton(this);
    btMore->setObjectName(QStringLiteral("btMore"));
    btMore->SetPainter(KitGlobals().ExpandPainter());
    btMore->SetOptions({ boAutoWidth, boAutoHeight, boTransparent });
    btMore->setGeometry(72, 104, 80, 14);
    btMore->SetCaption(GetLocalizedString(SMore));

    // The options take the prompt text's width, so that they fit in
    // either language.
    const int optionsWidth = lb3->width();
    cbForceSaveAllDataFiles = new QCheckBox(GetLocalizedString(SForceSaveAll), this);
    cbForceSaveAllDataFiles->setObjectName(QStringLiteral("cbForceSaveAllDataFiles"));
    cbForceSaveAllDataFiles->setGeometry(72, 120, optionsWidth, 17);
    // Created without text, because a plain check box text does not wrap; its caption is the
    // word-wrapped label built below.
    cbKeepLastTransactions = new QCheckBox(this);
    cbKeepLastTransactions->setObjectName(QStringLiteral("cbKeepLastTransactions"));
    cbKeepLastTransactions->setGeometry(72, 184, optionsWidth, 33);
    {
        // A check box with a word-wrapped text: the box and a label beside it.
        auto* text = new QLabel(GetLocalizedString(SKeepLast), cbKeepLastTransactions);
        text->setObjectName(QStringLiteral("lbKeepLastTransactions"));
        text->setWordWrap(true);
        // The label starts 20 pixels in to leave room for the box itself, and it is as tall as the
        // check box.
        text->setGeometry(20, 0, optionsWidth - 20, 33);
        // Clicks pass through the label to the check box, so clicking the text still toggles the
        // box.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    cbAcceptFutureTransactions = new QCheckBox(GetLocalizedString(SAcceptFuture), this);
    cbAcceptFutureTransactions->setObjectName(QStringLiteral("cbAcceptFutureTransactions"));
    cbAcceptFutureTransactions->setGeometry(72, 152, optionsWidth, 17);
    // The options stay hidden until btMoreClick shows them.
    for (QCheckBox* box : { cbForceSaveAllDataFiles, cbKeepLastTransactions, cbAcceptFutureTransactions })
        box->hide();

    // Tab order follows the order on screen: the buttons, then "More", then the options from top
    // to bottom.
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btMore);
    setTabOrder(btMore, cbForceSaveAllDataFiles);
    setTabOrder(cbForceSaveAllDataFiles, cbAcceptFutureTransactions);
    setTabOrder(cbAcceptFutureTransactions, cbKeepLastTransactions);

    // OK and Cancel close with the form's own result codes, which CompoundStartFormExecute
    // compares against mrOk.
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    btMore->OnClick = [this](QObject*) { btMoreClick(); };

    // All three callbacks are in place before FCountdown.Start is called below, so anything Start
    // does through them reaches the timer and the OK button.
    FCountdown.SetTimerEnabled = [this](bool AEnabled) {
        if (AEnabled)
            tm1->start();
        else
            tm1->stop();
    };
    FCountdown.SetOkCaption = [this](const QString& ACaption) { btOK->setText(ACaption); };
    // When the countdown runs out, it closes the form just as a click on OK would.
    FCountdown.CloseWithOk = [this] { done(mrOk); };
    connect(tm1, &QTimer::timeout, this, [this] { FCountdown.Tick(); });
    FCountdown.Start();

    // Centres the form on the available area of the primary screen; with no screen the form stays
    // where Qt placed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TCompoundStartForm::btMoreClick()
{
    // The countdown is stopped first, so it cannot close the form while the user is looking at the
    // options.
    StopCountdown();
    btMore->hide();
    for (QCheckBox* box : { cbForceSaveAllDataFiles, cbKeepLastTransactions, cbAcceptFutureTransactions })
        box->show();
}

void TCompoundStartForm::mousePressEvent(QMouseEvent* AEvent)
{
    // A press anywhere on the form's own area counts as attention, and the event is then handled
    // as usual.
    StopCountdown();
    TBaseForm::mousePressEvent(AEvent);
}

bool TCompoundStartForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Only presses on the picture and on the prompt are acted on. The event is not consumed, so it
    // still reaches its target.
    if ((AWatched == im1 || AWatched == lb3) && AEvent->type() == QEvent::MouseButtonPress)
        StopCountdown();
    return TBaseForm::eventFilter(AWatched, AEvent);
}

bool CompoundStartFormExecute(
    bool AKeepLastDisabled, bool& AForceSaveAllDataFiles, bool& AAcceptFutureTransactions)
{
    WriteLog(QStringLiteral("CompoundStartFormExecute"));
    // No one sees the prompt: it confirms at once, as its countdown would,
    // leaving the choices as they are.
    if (NoDisplay()) {
        WriteLog(QStringLiteral("CompoundStartForm.NoDisplay ")
            + GetLocalizedString(SPrompt).replace(u'\n', u' ') + QStringLiteral(" -> OK"));
        // The two references are left untouched, which matches OK with the check boxes as they
        // were passed in.
        return true;
    }
    // The form is owned here and destroyed on return, after its check boxes have been read.
    auto form = std::make_unique<TCompoundStartForm>(QApplication::activeWindow());
    form->cbForceSaveAllDataFiles->setChecked(AForceSaveAllDataFiles);
    form->cbAcceptFutureTransactions->setChecked(AAcceptFutureTransactions);
    // AKeepLastDisabled only greys out the keep-last option.
    form->cbKeepLastTransactions->setEnabled(!AKeepLastDisabled);
    const bool result = form->exec() == mrOk;
    // Cancel or closing the window leaves both references as they were.
    if (result) {
        AForceSaveAllDataFiles = form->cbForceSaveAllDataFiles->isChecked();
        AAcceptFutureTransactions = form->cbAcceptFutureTransactions->isChecked();
    }
    return result;
}

void InstallCompoundStartForm()
{
    CompoundHooks().CompoundStartFormExecute = &CompoundStartFormExecute;
}
