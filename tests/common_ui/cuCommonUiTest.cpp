/*
 * Tests the common UI services against real Qt dialogs on the test platform: message boxes built
 * from MB_ flags, busy cursors, folder browsing, running without a display, the desktop launcher,
 * embedding forms and saving clip regions. A modal dialog blocks the test that opens it, so
 * OnModal first starts a polling timer that runs the test's checks and clicks on the dialog once
 * it is active; each callback must be queued before the call that opens its dialog. The fixture
 * installs the common UI services before each test and uninstalls them after it. The message-box
 * tests lay out a label's text again with QTextLayout to check where the box broke long words with
 * zero-width spaces.
 */
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuUiUtils.h"

#include "support/TestUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs f on the modal widget once it is shown.
void OnModal(std::function<void(QWidget*)> f)
{
    // The timer is parented to qApp, not to a local object, so it keeps polling after OnModal
    // returns; it deletes itself once it finds the modal widget.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, f]() {
        // Ticks come every 10 ms and do nothing until a modal widget is active, so f runs on the
        // first tick after the dialog has been shown by its own loop.
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopping before f runs keeps the callback from running a second time while the same
            // dialog, or one f opens, is still up.
            timer->stop();
            timer->deleteLater();
            f(w);
        }
    });
    timer->start(10);
}

// Records the addresses the desktop would open.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // The URLs in the order they were handed to the recorder.
    QList<QUrl> Urls;
public slots:
    // This must be a slot: setUrlHandler is given the method name "Open" and calls it by name,
    // which is why this file includes its own moc output.
    void Open(const QUrl& url) { Urls << url; }
};

// A text's line breaks (CR LF or LF) as one character each, as the label
// ends a line at them.
QString OwnLines(QString text)
{
    // CR LF is collapsed first, so each break becomes one line separator rather than two.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QChar::LineSeparator);
}

// The lines of a label's text as the label lays it out: its font, its line
// breaks, words wrapped at its width.
QList<QTextLine> LaidOutLines(QTextLayout& layout, const QLabel& label)
{
    // The layout is passed in because the QTextLine values returned refer to it, so it must
    // outlive them.
    layout.setText(OwnLines(label.text()));
    layout.setFont(label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(label.contentsRect().width());
    layout.endLayout();
    QList<QTextLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << layout.lineAt(i);
    return lines;
}

class cuCommonUi : public ::testing::Test
{
protected:
    void SetUp() override { InstallCommonUiServices(); }
    void TearDown() override { UninstallCommonUiServices(); }
};

} // namespace

TEST_F(cuCommonUi, MessageBoxButtonsAndResultCodesForEveryFlagSet)
{
    struct Case
    {
        // Each case has its buttons' codes in button order, the code of the default button and the
        // icon the flags should select.
        unsigned flags;
        QList<int> codes;
        int defaultCode;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        { MB_OK | MB_ICONINFORMATION, { IDOK }, IDOK, QMessageBox::Information },
        { MB_OKCANCEL, { IDOK, IDCANCEL }, IDOK, QMessageBox::NoIcon },
        { MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, { IDOK, IDCANCEL }, IDCANCEL, QMessageBox::Warning },
        { MB_ABORTRETRYIGNORE | MB_ICONERROR, { IDABORT, IDRETRY, IDIGNORE }, IDABORT,
            QMessageBox::Critical },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, { IDYES, IDNO, IDCANCEL }, IDCANCEL, QMessageBox::NoIcon },
        { MB_YESNO | MB_ICONQUESTION, { IDYES, IDNO }, IDYES, QMessageBox::Question },
        { MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, { IDYES, IDNO }, IDNO, QMessageBox::Question },
        { MB_RETRYCANCEL, { IDRETRY, IDCANCEL }, IDRETRY, QMessageBox::NoIcon },
        { MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, { IDCANCEL, IDTRYAGAIN, IDCONTINUE }, IDTRYAGAIN,
            QMessageBox::NoIcon },
    };
    for (const Case& c : cases) {
        // Each button answers its own Windows code.
        for (int expected : c.codes) {
            // The lambda captures by reference; this holds because ShowMessageBox returns only
            // after the callback has run and clicked a button.
            OnModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), "Delete the record?");
                EXPECT_EQ(box->windowTitle(), "Question");
                EXPECT_EQ(box->icon(), c.icon);
                EXPECT_EQ(box->buttons().size(), c.codes.size());
                // CodeOfButton maps a Qt button back to the MB_ style result code it answers.
                EXPECT_EQ(TQtMessageBoxService::CodeOfButton(*box, box->defaultButton()), c.defaultCode);
                for (QAbstractButton* b : box->buttons())
                    if (TQtMessageBoxService::CodeOfButton(*box, b) == expected)
                        b->click();
            });
            EXPECT_EQ(
                ShowMessageBox(QStringLiteral("Delete the record?"), QStringLiteral("Question"), c.flags),
                expected)
                << std::hex << c.flags;
        }
        // Enter presses the default button.
        OnModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        EXPECT_EQ(ShowMessageBox(QStringLiteral("x"), QStringLiteral("c"), c.flags), c.defaultCode)
            << std::hex << c.flags;
    }
}

TEST_F(cuCommonUi, MessageBoxEscapeFinalDotAndCaption)
{
    struct Case
    {
        unsigned flags;
        int code;
    };
    // Escape answers IDOK for a box with only OK, IDCANCEL for a box that has Cancel, and IDNO for
    // Yes/No.
    for (const Case& c : { Case { MB_OK, IDOK }, Case { MB_OKCANCEL, IDCANCEL },
             Case { MB_YESNOCANCEL, IDCANCEL }, Case { MB_YESNO, IDNO } }) {
        OnModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        EXPECT_EQ(ShowMessageBox(QStringLiteral("x"), QString(), c.flags), c.code) << c.flags;
    }

    QString text, title;
    for (const char* t : { "Done", "Done!", "Done?" }) {
        OnModal([&](QWidget* w) {
            text = qobject_cast<QMessageBox*>(w)->text();
            title = w->windowTitle();
            qobject_cast<QMessageBox*>(w)->buttons().first()->click();
        });
        ShowMessageBox(QString::fromLatin1(t));
        // A final full stop is added only to text that ends without one: "Done" becomes "Done.",
        // while "Done!" and "Done?" stay as they are.
        EXPECT_EQ(text, QString::fromLatin1(t) + (QByteArray(t) == "Done" ? "." : ""));
        EXPECT_EQ(title, QGuiApplication::applicationDisplayName()) << "no caption: the application's title";
    }

    QWidget topmost(nullptr, Qt::WindowStaysOnTopHint);
    // MB_TOPMOST sets WindowStaysOnTopHint on the box; without the flag the box does not get it,
    // even while a stay-on-top widget exists.
    auto box = TQtMessageBoxService::CreateMessageBox("t", "c", MB_OK | MB_TOPMOST, nullptr);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    box = TQtMessageBoxService::CreateMessageBox("t", "c", MB_OK, nullptr);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowStaysOnTopHint);
}

// A box draws every character of its text: a word too wide for it (a long
// name, a name's run of escaped spaces) breaks inside and wraps, every line
// fits the box, and the lines all fit in the box's height; a word that fits
// is drawn whole. Copying the text gives it without the breaks.
TEST_F(cuCommonUi, MessageBoxDrawsEveryCharacterOfAWordTooWideForIt)
{
    // Breaks the box puts into a word are zero-width spaces, so taking them out must give back the
    // text exactly.
    const QChar zeroWidthSpace(0x200B);
    const auto spaces = [](int count) {
        QString run;
        for (int i = 0; i < count; ++i)
            run += QStringLiteral("\\u0020");
        return run;
    };
    struct Case
    {
        QString text;
        bool broken; // a word too wide for the box
        QString drawnTogether; // a part drawn together with what comes before it
    };
    const QString sentence = QStringLiteral("All data are shown, nothing to do: press OK.");
    // The first case has a 200-character word, the second long runs of escaped spaces around a
    // sentence, and the third its own CR LF, 300 Cyrillic letters and a 60-letter word that fits.
    // The last has nothing too wide, so nothing is broken.
    const Case cases[] = {
        { QStringLiteral("The data folder holds \"%1Delete.ts\" (a FIFO): it was not read.")
                .arg(QString(200, u'x')),
            true, QStringLiteral("\"xxxx") },
        { QStringLiteral("\"Data/Guests.ts (a FIFO): it was not read. %1%2%3.ts\" is no file.")
                .arg(spaces(110), sentence, spaces(60)),
            true, sentence },
        { QStringLiteral("Two words\r\nbroken by\\u0020\\xFF a %1 line: \"%2\"")
                .arg(QString(300, QChar(0x0436)), QString(60, u'y')),
            true, QString() },
        { QStringLiteral("\"Data/20261216_164436786{}950.ts\" and \"%1\" fit.").arg(QString(60, u'y')), false,
            QString() },
    };
    // The box may grow only up to the available screen width.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        auto box = TQtMessageBoxService::CreateMessageBox(
            c.text, QStringLiteral("c"), MB_OK | MB_ICONWARNING, nullptr);
        box->show();
        QApplication::processEvents();
        // qt_msgbox_label is the object name QMessageBox gives its text label.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().contains(zeroWidthSpace), c.broken) << c.text.toStdString();
        // Apart from the zero-width spaces it puts in, the box shows the text unchanged.
        EXPECT_EQ(QString(label->text()).remove(zeroWidthSpace), c.text);
        EXPECT_LE(box->width(), screen.width());
        EXPECT_LE(label->geometry().right(), box->contentsRect().right());
        QTextLayout layout;
        const QList<QTextLine> lines = LaidOutLines(layout, *label);
        qreal height = 0;
        QString drawn;
        for (const QTextLine& line : lines) {
            // Every laid-out line must fit the label's contents width; with no break inside a
            // too-wide word, a line would be clipped.
            EXPECT_LE(line.naturalTextWidth(), label->contentsRect().width()) << c.text.toStdString();
            height += line.height();
            drawn += layout.text().mid(line.textStart(), line.textLength());
        }
        // The lines joined up hold every character of the text, so nothing is cut off or elided.
        EXPECT_EQ(drawn.remove(zeroWidthSpace), OwnLines(c.text));
        // The text's own lines stay.
        for (qsizetype at = layout.text().indexOf(QChar::LineSeparator); at >= 0;
             at = layout.text().indexOf(QChar::LineSeparator, at + 1))
            EXPECT_EQ(layout.lineForTextPosition(int(at + 1)).textStart(), at + 1);
        // All the lines together must fit in the label's height, with one pixel allowed over.
        EXPECT_LE(height, label->contentsRect().height() + 1) << c.text.toStdString();
        // A word that fits is never broken inside; a word too wide goes on
        // after what comes before it rather than on a line of its own.
        EXPECT_EQ(label->text().contains(QString(60, u'y')), c.text.contains(QString(60, u'y')));
        if (!c.drawnTogether.isEmpty()) {
            // Where the part's first character is in the laid-out text.
            qsizetype at = 0;
            // The laid-out text holds extra zero-width spaces, so this counts down only the other
            // characters until as many have been passed as come before the part in the original
            // text, then steps over any breaks, landing on the part's first character.
            for (qsizetype before = c.text.indexOf(c.drawnTogether);
                 before > 0 || layout.text()[at] == zeroWidthSpace; ++at)
                before -= layout.text()[at] == zeroWidthSpace ? 0 : 1;
            // The line holding that character starts earlier, so the part shares a line with what
            // comes before it instead of starting a line of its own.
            EXPECT_LT(layout.lineForTextPosition(int(at)).textStart(), at) << c.text.toStdString();
        }
        if (!c.broken)
            continue;
        // A selection of the text copies without the breaks.
        auto* selectable = const_cast<QLabel*>(label);
        // The label counts each CR LF as one position, so the selection length is the text's size
        // less one for each CR LF pair.
        selectable->setSelection(0, int(label->text().size() - label->text().count(QStringLiteral("\r\n"))));
        // Clearing first keeps an earlier copy from passing the check below.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(selectable, Qt::Key_C, Qt::ControlModifier);
        // The copy has the text's own break as LF and none of the zero-width spaces the box put
        // in.
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    // The title and text of a box with buttons of its own break alike.
    TCustomMessageBox custom;
    custom.Title = QStringLiteral("\"%1Keep.ts\" was not read.").arg(QString(200, u'x'));
    custom.Text = QStringLiteral("Remove \"%1Keep.ts\".").arg(QString(200, u'x'));
    custom.Buttons = { { QStringLiteral("OK"), 1 } };
    // In a custom box Title becomes the box's text and Text its informative text, and both get
    // breaks.
    auto box = TQtMessageBoxService::CreateCustomMessageBox(custom, nullptr);
    EXPECT_TRUE(box->text().contains(zeroWidthSpace));
    EXPECT_TRUE(box->informativeText().contains(zeroWidthSpace));
    EXPECT_EQ(box->text().remove(zeroWidthSpace), custom.Title);
    EXPECT_EQ(box->informativeText().remove(zeroWidthSpace), custom.Text);
}

// While a box with a broken word is open, what another program puts on the
// clipboard stays as it is, every format byte for byte, whatever it holds
// of the box's text; a copy of a part of the box's text loses the breaks
// the box put in, and only those (not one its own text held).
TEST_F(cuCommonUi, MessageBoxTakesOnlyItsOwnBreaksOutOfWhatIsCopied)
{
    const QChar zeroWidthSpace(0x200B);
    // The long word already holds one zero-width space of its own between its x and y runs, and
    // the text holds a no-break space; both must survive copying.
    const QString text = QStringLiteral("Keep \"%1%2%3.ts\" as\u00A0it is.")
                             .arg(QString(150, u'x'), zeroWidthSpace, QString(150, u'y'));
    auto box
        = TQtMessageBoxService::CreateMessageBox(text, QStringLiteral("c"), MB_OK | MB_ICONWARNING, nullptr);
    box->show();
    QApplication::processEvents();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const QString shown = label->text();
    // Far more than the text's single own break shows that the box put breaks in.
    ASSERT_GT(shown.count(zeroWidthSpace), 10);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Another program's contents: set while the box is open, not copied out
    // of it, both while nothing in it is selected and while all is.
    const QString quote
        = QStringLiteral("The box said: ") + shown + zeroWidthSpace + QStringLiteral(" (sic)");
    // Each entry is one clipboard content another program might set. The last has three formats,
    // including a custom MIME type whose data holds a zero byte, which is why that QByteArray is
    // given an explicit length of 4.
    const QList<QList<std::pair<QString, QByteArray>>> others = {
        { { QStringLiteral("text/plain"), QStringLiteral("\u200B").toUtf8() } },
        { { QStringLiteral("text/plain"), quote.toUtf8() } },
        { { QStringLiteral("text/plain"), shown.mid(6, 40).toUtf8() } },
        { { QStringLiteral("text/plain"), shown.toUtf8() + "\n" } },
        { { QStringLiteral("text/plain"), quote.toUtf8() },
            { QStringLiteral("text/html"), "<b>" + quote.toUtf8() + "</b>" },
            { QStringLiteral("application/x-quorvin-test"), QByteArray("\xE2\x80\x8B\0", 4) } },
    };
    // The clipboard must stay as it is both with nothing selected in the label and with the whole
    // text selected.
    for (const bool selected : { false, true }) {
        label->setSelection(0, selected ? int(shown.size()) : 0);
        ASSERT_EQ(label->hasSelectedText(), selected);
        for (const auto& formats : others) {
            auto* data = new QMimeData;
            QStringList names;
            for (const auto& [name, bytes] : formats) {
                data->setData(name, bytes);
                names << name;
            }
            // The clipboard takes ownership of data, so nothing deletes it here.
            clipboard->setMimeData(data);
            // The events are processed so that the box can react to the clipboard change before it
            // is read back.
            QApplication::processEvents();
            const QMimeData* held = clipboard->mimeData();
            ASSERT_NE(held, nullptr);
            // The formats must come back in the order set, with none added or removed.
            EXPECT_EQ(held->formats(), names) << formats.first().second.toStdString();
            for (const auto& [name, bytes] : formats)
                EXPECT_EQ(held->data(name), bytes) << name.toStdString() << " " << selected;
        }
    }

    // A part of the box's text, from inside the long word to its end: the
    // breaks put in go, the text's own one and its no-break space stay (as
    // every copy of a label gives that one: as a space).
    const qsizetype from = text.indexOf(u'x') + 9;
    const qsizetype to = text.indexOf(QStringLiteral("it is"));
    qsizetype shownFrom = 0;
    // The loop advances shownFrom past each checked character, so it stops one past the tenth x of
    // the shown text, where breaks may sit between the x's. If that x is at index k, the loop ends
    // at k + 1 and the decrement below brings it back to k.
    for (int xs = 0; xs < 10; ++shownFrom)
        xs += shown[shownFrom] == u'x' ? 1 : 0;
    --shownFrom;
    // The selection runs to the same "it is" in the shown text, so it covers the same characters
    // as text.mid(from, to - from), plus the breaks.
    label->setSelection(int(shownFrom), int(shown.indexOf(QStringLiteral("it is")) - shownFrom));
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    // The copy is the original slice with its no-break space turned into a plain space.
    EXPECT_EQ(clipboard->text(), text.mid(from, to - from).replace(QChar::Nbsp, u' '));
    // The one zero-width space left is the text's own.
    EXPECT_EQ(clipboard->text().count(zeroWidthSpace), 1);
    // The HTML form of the copy holds no zero-width space at all.
    EXPECT_FALSE(clipboard->mimeData()->html().contains(zeroWidthSpace));
}

TEST_F(cuCommonUi, BusyCursorUsesTheOverrideCursor)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // The first bracket forces the wait cursor, and a nested bracket with crAppStart switches
        // to the busy cursor.
        TBusyCursor outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        TBusyCursor inner(crAppStart);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        inner.End();
        // Ending the inner bracket while the outer one is still open keeps the busy cursor.
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor before the brackets: none forced";

    // Outside any bracket, the restore cursor takes effect at once as the override cursor.
    SetBusyRestoreCursor(crHandPoint);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    BeginBusyCursor();
    // Set inside a bracket, the restore cursor is applied when the bracket ends.
    SetBusyRestoreCursor(crIBeam);
    EndBusyCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    // crDefault removes the override cursor completely.
    SetBusyRestoreCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(cuCommonUi, BrowseForFolderStaysUnderTheRoot)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/child")));

    OnModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Pick a folder");
        // Canonical paths are compared so that different spellings of the same folder still match.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(root).canonicalPath());
        dialog->selectFile(root + QStringLiteral("/child"));
        static_cast<QDialog*>(dialog)->accept();
    });
    QString folder;
    EXPECT_TRUE(BrowseForFolder(QStringLiteral("Pick a folder"), root, folder));
    EXPECT_EQ(QDir(folder).canonicalPath(), QDir(root + QStringLiteral("/child")).canonicalPath());

    OnModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // The temporary folder lies above root, so choosing it must be refused.
        dialog->selectFile(dir.path());
        static_cast<QDialog*>(dialog)->accept();
    });
    QString outside;
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), root, outside))
        << "a folder above the root is no choice";

    // A cancelled dialog returns false and leaves folder as it was.
    OnModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    folder = root;
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), QString(), folder));
    EXPECT_EQ(folder, root);
}

// Without a display nothing is shown and nothing waits: each box answers
// its default at once, what it says is logged, and the text of an error or
// warning reaches standard error; the folder dialog chooses nothing. A
// platform asked for (the tests' offscreen) keeps the real boxes.
TEST_F(cuCommonUi, WithoutADisplayNothingWaitsAndFailuresReachStandardError)
{
    struct TNoDisplayRun
    {
        // Turns on the no-display mode and reinstalls the services so they pick it up; the
        // destructor turns it off and reinstalls them even when an ASSERT leaves the block early.
        TNoDisplayRun()
        {
            SetNoDisplay(true);
            InstallCommonUiServices();
        }
        ~TNoDisplayRun()
        {
            SetNoDisplay(false);
            InstallCommonUiServices();
        }
    };
    // A box that shows anyway is closed (and counted) rather than waited for.
    int shown = 0;
    // Any box that shows anyway is closed and counted; the test expects a count of zero.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ++shown;
            w->close();
        }
    });
    closer.start(10);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray errorFile = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    QByteArray error;
    QString folder = dir.path();
    {
        const TNoDisplayRun run;
        // stderr is flushed before file descriptor 2 is redirected, so that output buffered
        // earlier does not land in the file.
        std::fflush(stderr);
        // The saved duplicate of descriptor 2 is what puts standard error back afterwards.
        const int saved = ::dup(2);
        const int file = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        ::close(file);
        // The error's CR LF is written as LF and gets a final full stop.
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Broken\r\nhere"), QStringLiteral("c"), MB_OK | MB_ICONERROR),
            IDOK);
        // With no display the box answers its default, here IDNO from MB_DEFBUTTON2, and a warning
        // is written to standard error.
        EXPECT_EQ(
            ShowMessageBox(QStringLiteral("Careful"), QString(), MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING),
            IDNO);
        // Information and question boxes answer their default but write nothing to standard error.
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Saved"), QString(), MB_OK | MB_ICONINFORMATION), IDOK);
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Go on?"), QString(), MB_YESNO | MB_ICONQUESTION), IDYES);
        TCustomMessageBox box;
        box.Title = QStringLiteral("Not read");
        box.Text = QStringLiteral("the file");
        box.Icon = MB_ICONERROR;
        box.Buttons = { { QStringLiteral("Retry"), 1 }, { QStringLiteral("Skip"), 2 } };
        box.DefaultCode = 2;
        box.EscapeCode = 1;
        // The custom box answers its DefaultCode, and its title and text are written with a blank
        // line between them.
        EXPECT_EQ(ShowCustomMessageBox(box), 2);
        EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), QString(), folder));
        // Flushing before restoring descriptor 2 keeps the last messages in the file and not on
        // the console.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        error = ReadWholeFile(QFile::decodeName(errorFile));
    }
    closer.stop();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(folder, dir.path());
    // Only the error, the warning and the custom error reach standard error, in the order they
    // were shown.
    EXPECT_EQ(error, QByteArray("Broken\nhere.\nCareful.\nNot read\n\nthe file\n"));
    // With the platform asked for, the real box again.
    OnModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Once the no-display run has ended, a real box appears again, and Escape answers IDNO.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("x"), QString(), MB_YESNO), IDNO);
}

TEST_F(cuCommonUi, DesktopLauncherPassesOnlyCheckedAddresses)
{
    TUrlRecorder recorder;
    // QDesktopServices::openUrl hands a URL whose scheme has a handler to that handler, so the
    // recorder sees whatever reaches the desktop.
    for (const char* scheme : { "http", "https", "mailto", "file", "ftp", "smb" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    QTemporaryDir dir;
    const QString doc = dir.path() + QStringLiteral("/report.pdf");
    ASSERT_TRUE(WriteWholeFile(doc, "%PDF-1.4"));
    const QString script = dir.path() + QStringLiteral("/report.sh");
    ASSERT_TRUE(WriteWholeFile(script, "#!/bin/sh\n"));

    EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.com/")));
    EXPECT_TRUE(ShellOpen(doc));
    EXPECT_TRUE(SendMailTo(QStringLiteral("ivan@example.com")));
    // An ftp address and a shell script are refused with an Exception before they reach the
    // desktop.
    EXPECT_THROW(ShellOpen(QStringLiteral("ftp://example.com/")), Exception);
    EXPECT_THROW(ShellOpen(script), Exception);
    TDesktopLauncher launcher;
    // TDesktopLauncher refuses these by returning false instead of throwing.
    EXPECT_FALSE(launcher.OpenUrl(QUrl(QStringLiteral("smb://server/share"))));
    EXPECT_FALSE(launcher.OpenUrl(QUrl::fromLocalFile(script))) << "checked again at the desktop boundary";
    // The handlers are removed while the recorder still exists.
    for (const char* scheme : { "http", "https", "mailto", "file", "ftp", "smb" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // Only the https address, the document and the mail address, passed as a mailto URL, reached
    // the desktop.
    EXPECT_EQ(recorder.Urls,
        QList<QUrl>({ QUrl(QStringLiteral("https://example.com/")), QUrl::fromLocalFile(doc),
            QUrl(QStringLiteral("mailto:ivan@example.com")) }));
}

TEST_F(cuCommonUi, EmbedFormMakesABorderlessChild)
{
    QWidget host;
    host.resize(400, 300);

    QLabel* fixed = nullptr;
    // Given a null pointer, EmbedForm creates the widget as a non-window child of host.
    EmbedForm(fixed, &host, alNone, true);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->parentWidget(), &host);
    EXPECT_FALSE(fixed->isWindow());
    EXPECT_EQ(host.layout(), nullptr) << "alNone leaves the parent's layout alone";

    QWidget panel;
    panel.resize(400, 300);
    QWidget* client = nullptr;
    QWidget* top = nullptr;
    EmbedForm(client, &panel, alClient, true);
    QWidget* hidden = nullptr;
    // A widget embedded with the visible flag false stays hidden in the panel.
    EmbedForm(hidden, &panel, alBottom, false);
    EXPECT_FALSE(hidden->isVisibleTo(&panel));
    auto sized = std::make_unique<QWidget>();
    sized->resize(100, 40);
    // Ownership leaves the unique_ptr before the widget is embedded.
    top = sized.release();
    EmbedWidget(top, &panel, alTop, true);
    panel.show();
    QCoreApplication::processEvents();
    // The top widget keeps its own height of 40 and takes the panel's full width; the hidden
    // bottom widget takes no room, so the client fills the remaining 300 - 40 = 260 pixels.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(client->geometry(), QRect(0, 40, 400, 260));

    struct TFailing : QWidget
    {
        explicit TFailing(QWidget* p)
            : QWidget(p)
        {
            throw Exception(QStringLiteral("no"));
        }
    };
    // The pointer starts out non-null, so the check below shows that EmbedForm sets it to null
    // when the constructor throws.
    TFailing* failing = reinterpret_cast<TFailing*>(&host);
    // The Exception from the constructor passes out of EmbedForm.
    EXPECT_THROW(EmbedForm(failing, &host, alClient, true), Exception);
    EXPECT_EQ(failing, nullptr);
}

TEST_F(cuCommonUi, ClipRegionIsSavedAndRestored)
{
    QImage image(50, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    QRegion saved;
    bool exists = true;
    // With no clipping set, SaveClipRegion reports that there is no region to keep.
    SaveClipRegion(painter, saved, exists);
    EXPECT_FALSE(exists);
    painter.setClipRect(QRect(0, 0, 10, 10));
    // Restoring a missing region removes the clip set in the meantime.
    RestoreClipRegion(painter, saved, exists);
    EXPECT_FALSE(painter.hasClipping());

    painter.setClipRect(QRect(5, 5, 20, 20));
    SaveClipRegion(painter, saved, exists);
    EXPECT_TRUE(exists);
    painter.setClipRect(QRect(0, 0, 2, 2));
    // With a clip saved, restoring gives back exactly the saved region.
    RestoreClipRegion(painter, saved, exists);
    EXPECT_EQ(painter.clipRegion(), QRegion(QRect(5, 5, 20, 20)));
}

#include "cuCommonUiTest.moc"
