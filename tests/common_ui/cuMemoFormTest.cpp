/*
 * Tests the memo dialog, which shows text lines in an editor under a label, offers an optional
 * command button, and is run by MemoFormExecute either modal or asynchronous. Recorder services
 * replace the cursor and message-box services, so the busy cursor and error boxes can be checked
 * without a real screen cursor or dialog. The fixture installs the cursor recorder in SetUp.
 * TearDown restores the previous service, clears the image-icon function some tests set, and runs
 * pending deferred deletes so no form outlives its test. Modal runs are inspected through
 * OnModalMemo, which acts on the form from inside the modal loop.
 */
#include "common/ui/cuMemoForm.h"

#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Keeps every cursor set, in order, and reports the last one as the current screen cursor.
class TCursorRecorder : public ICursorService
{
public:
    QList<TCursor> Set;
    TCursor Current = crDefault;
    TCursor ScreenCursor() override { return Current; }
    void SetScreenCursor(TCursor cursor) override
    {
        Set << cursor;
        Current = cursor;
    }
};

// Records each message text and answers IDOK without showing anything.
class TMessageRecorder : public IMessageBoxService
{
public:
    QStringList Texts;
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDOK;
    }
};

// Runs f on the memo form once it is the modal widget.
void OnModalMemo(std::function<void(TMemoForm*)> f)
{
    // The timer is parented to qApp so it outlives the caller's frame and keeps firing inside the
    // modal loop. It stops and schedules its own deletion before calling f, so f runs exactly
    // once.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, f]() {
        if (auto* form = qobject_cast<TMemoForm*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            f(form);
        }
    });
    timer->start(10);
}

// Collects the live top-level memo forms; the tests use it to check that a finished form was
// freed.
QList<TMemoForm*> MemoForms()
{
    QList<TMemoForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMemoForm*>(w))
            forms << form;
    return forms;
}

// Delivers pending deleteLater requests now, so forms freed that way are gone before the test
// checks for them.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList Lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of the journal").arg(i);
    return lines;
}

class cuMemoForm : public ::testing::Test
{
protected:
    // The previous cursor service is kept so TearDown can put it back.
    void SetUp() override { FBefore = SetCursorService(&FCursor); }
    void TearDown() override
    {
        SetCursorService(FBefore);
        SetImageIconFunc(nullptr);
        FlushDeletes();
    }
    TCursorRecorder FCursor;
    ICursorService* FBefore = nullptr;
};

} // namespace

TEST_F(cuMemoForm, LayoutButtonsAndCommandButtonWidth)
{
    struct Case
    {
        QString caption;
        bool wide;
    };
    // The short caption keeps the standard 89-pixel button width. The long caption must widen the
    // button to its text width plus 20.
    for (const Case& c : { Case { QStringLiteral("Go"), false },
             Case { QStringLiteral("Сохранить журнал в файл на рабочем столе"), true } }) {
        TMemoForm form;
        TMemoFormParams params;
        params.Command.Caption = c.caption;
        params.Command.Hint = QStringLiteral("hint");
        form.Fill(QStringLiteral("Caption"), QStringLiteral("Label"), { QStringLiteral("a") }, params);
        form.PrepareShow();
        form.show();
        EXPECT_EQ(form.size(), QSize(705, 449));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Caption"));
        EXPECT_FALSE(form.btOK->isVisible());
        EXPECT_FALSE(form.btCancel->isVisible());
        EXPECT_TRUE(form.btClose->isVisible());
        // 705 - 8 - 89 = 608: Close sits 8 pixels from the right edge.
        EXPECT_EQ(form.btClose->geometry(), QRect(608, 8, 89, 25));
        EXPECT_EQ(form.pn1->height(), 41);
        EXPECT_EQ(form.lb1->geometry().top(), 24);
        EXPECT_EQ(form.mm1->geometry().left(), 8);
        // right() is left + width - 1, so 696 leaves an 8-pixel margin on the right, matching the
        // left one.
        EXPECT_EQ(form.mm1->geometry().right(), 705 - 8 - 1);

        ASSERT_NE(form.btCommand, nullptr);
        const int textWidth = form.btCommand->fontMetrics().horizontalAdvance(c.caption);
        EXPECT_EQ(form.btCommand->geometry().topLeft(), QPoint(8, 8));
        EXPECT_EQ(form.btCommand->height(), 25);
        EXPECT_EQ(form.btCommand->width(), c.wide ? textWidth + 20 : 89) << c.caption.toStdString();
        // Checks against the real font metrics that the case flags hold, so the wide case really
        // exceeds 89 pixels.
        EXPECT_EQ(c.wide, textWidth + 20 > 89);
        EXPECT_EQ(form.btCommand->toolTip(), QStringLiteral("hint"));

        // Close stays at the right edge, OK and Cancel are centred as a pair.
        form.resize(905, 500);
        EXPECT_EQ(form.btClose->geometry(), QRect(905 - 8 - 89, 8, 89, 25));
        // The pair is 89 + 8 + 89 = 186 wide; (905 - 186) / 2 = 359 in integer division, so Cancel
        // starts at 359 + 97 = 456.
        const int left = (905 - (89 + 8 + 89)) / 2;
        EXPECT_EQ(form.btOK->geometry(), QRect(left, 8, 89, 25));
        EXPECT_EQ(form.btCancel->geometry(), QRect(left + 89 + 8, 8, 89, 25));
    }
}

TEST_F(cuMemoForm, NoCommandCaptionNoButton)
{
    TMemoForm form;
    // With no command caption there is no command button, and the text stays read-only.
    form.Fill(QString(), QString(), {}, TMemoFormParams::Create());
    form.PrepareShow();
    EXPECT_EQ(form.btCommand, nullptr);
    EXPECT_TRUE(form.mm1->isReadOnly());
    EXPECT_FALSE(form.EditMode());
}

TEST_F(cuMemoForm, CommandButtonCallsOnClickAndShowsItsError)
{
    TMessageRecorder messages;
    // The recorder is swapped in for the two clicks and the old service is restored before any
    // assertion, so a failing check cannot leave it installed.
    IMessageBoxService* before = SetMessageBoxService(&messages);
    int clicks = 0;
    TMemoForm form;
    TMemoFormParams params;
    params.Command.Caption = QStringLiteral("Export");
    // The first click succeeds. The second throws, and the form must catch it and show the message
    // with a full stop added.
    params.Command.OnClick = [&]() {
        if (++clicks == 2)
            throw Exception(QStringLiteral("Disk full"));
    };
    form.Fill(QString(), QString(), {}, params);
    form.PrepareShow();
    form.show();
    QTest::mouseClick(form.btCommand, Qt::LeftButton);
    QTest::mouseClick(form.btCommand, Qt::LeftButton);
    SetMessageBoxService(before);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(messages.Texts, QStringList { QStringLiteral("Disk full.") });
}

TEST_F(cuMemoForm, FontAndItsSizeIncreaseApply)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(10);
    struct Case
    {
        const QFont* font;
        int increase;
        QString family;
        int points;
    };
    // The editor's default point size, read from a fresh form, is the base for the case without a
    // font.
    const int basePoints = TMemoForm().mm1->font().pointSize();
    const Case cases[] = {
        { &font, 0, QStringLiteral("DejaVu Sans Mono"), 10 },
        { &font, 3, QStringLiteral("DejaVu Sans Mono"), 13 },
        { nullptr, 2, QString(), basePoints + 2 },
    };
    for (const Case& c : cases) {
        TMemoForm form;
        TMemoFormParams params;
        params.Font = c.font;
        params.FontSizeIncreaze = c.increase;
        form.Fill(QString(), QString(), {}, params);
        // A null font keeps the default family, so the family is checked only when a case names
        // one.
        if (!c.family.isEmpty()) {
            EXPECT_EQ(form.mm1->font().family(), c.family);
        }
        EXPECT_EQ(form.mm1->font().pointSize(), c.points);
    }
}

TEST_F(cuMemoForm, ModalFiveThousandLinesBusyCursorScrollSelectAllAndEsc)
{
    TMemoFormParams params;
    params.Options = { mfoScrollLastLine };
    int result = -1;
    bool checked = false;
    // Runs inside the modal loop, after the form has filled and scrolled.
    OnModalMemo([&](TMemoForm* form) {
        QObject::connect(form, &QDialog::finished, [&](int r) { result = r; });
        QScrollBar* bar = form->mm1->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "scrolled to the last line";
        EXPECT_EQ(form->mm1->document()->blockCount(), 5000);
        QTest::keyClick(form->mm1, Qt::Key_A, Qt::ControlModifier);
        const QTextCursor cursor = form->mm1->textCursor();
        EXPECT_EQ(cursor.selectionStart(), 0);
        // characterCount counts the final paragraph separator, so the end of all text is one less.
        EXPECT_EQ(cursor.selectionEnd(), form->mm1->document()->characterCount() - 1);
        checked = true;
        QTest::keyClick(form->mm1, Qt::Key_Escape);
    });
    MemoFormExecute(QStringLiteral("Log"), QStringLiteral("The journal:"), Lines(5000), params);
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, mrClose);
    // 5,000 lines switch the cursor to busy and back, while 1,000 lines (see the next test) leave
    // it alone, so the threshold lies between them.
    EXPECT_EQ(FCursor.Set, (QList<TCursor> { crHourGlass, crDefault })) << "busy while the lines were copied";
    // MemoFormExecute must free the modal form before it returns.
    EXPECT_TRUE(MemoForms().isEmpty()) << "the modal dialog is freed";
}

TEST_F(cuMemoForm, ModalCloseButtonEndsWithClose)
{
    int result = -1;
    OnModalMemo([&](TMemoForm* form) {
        QObject::connect(form, &QDialog::finished, [&](int r) { result = r; });
        QTest::mouseClick(form->btClose, Qt::LeftButton);
    });
    MemoFormExecute(QStringLiteral("Log"), QString(), Lines(1000));
    EXPECT_EQ(result, mrClose);
    EXPECT_TRUE(FCursor.Set.isEmpty()) << "1,000 lines need no busy cursor";
}

TEST_F(cuMemoForm, AsyncFormShowsAndFreesItselfWhenClosed)
{
    TMemoFormParams params;
    params.Options = { mfoAsync };
    // In async mode the call returns with the form still shown and not modal.
    MemoFormExecute(QStringLiteral("Report"), QStringLiteral("Done"), Lines(3), params);
    const QList<TMemoForm*> forms = MemoForms();
    ASSERT_EQ(forms.size(), 1);
    // QPointer becomes null when the form is deleted, so the test can check the deletion without
    // touching a dangling pointer.
    QPointer<TMemoForm> form = forms.first();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    QTest::keyClick(form->mm1, Qt::Key_Escape);
    FlushDeletes();
    EXPECT_TRUE(form.isNull());
}

TEST_F(cuMemoForm, AsyncFailingFillFreesTheFormAndPassesTheError)
{
    int dummy = 0;
    // The icon function throws while the caption icon is loaded, so Fill fails inside
    // MemoFormExecute. The exception must reach the caller, and the half-built form must still be
    // freed.
    SetImageIconFunc(
        [](const TCustomImageList*, int) -> QIcon { throw Exception(QStringLiteral("No image")); });
    TMemoFormParams params;
    params.Options = { mfoAsync };
    // The address only serves as a non-null image-list handle for the icon function, which never
    // reads it.
    params.Images = reinterpret_cast<const TCustomImageList*>(&dummy); // never dereferenced here
    params.CaptionImageIndex = 4;
    EXPECT_THROW(MemoFormExecute(QStringLiteral("Report"), QString(), Lines(3), params), Exception);
    FlushDeletes();
    EXPECT_TRUE(MemoForms().isEmpty());
}

TEST_F(cuMemoForm, WindowIconFromTheImageList)
{
    int dummy = 0;
    int asked = -1;
    // Records the requested index and returns a solid 16x16 icon, so the test can check both the
    // index passed and the icon applied.
    SetImageIconFunc([&](const TCustomImageList*, int index) {
        asked = index;
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    });
    TMemoForm form;
    TMemoFormParams params;
    params.Images = reinterpret_cast<const TCustomImageList*>(&dummy);
    params.CaptionImageIndex = 207;
    form.Fill(QString(), QString(), {}, params);
    EXPECT_EQ(asked, 207);
    EXPECT_FALSE(form.windowIcon().pixmap(16, 16).isNull());
}

TEST_F(cuMemoForm, Screenshot)
{
    TMemoForm form;
    TMemoFormParams params;
    params.Command.Caption = QStringLiteral("Copy to clipboard");
    form.Fill(QStringLiteral("Import log"),
        QStringLiteral(
            "The import finished with warnings. The lines below name the records that were skipped "
            "and why; nothing else was changed."),
        Lines(40), params);
    form.PrepareShow();
    form.show();
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/memo_form.png");
    // The image is written next to the test binary; only the successful save is checked.
    EXPECT_TRUE(form.grab().save(file));
}
