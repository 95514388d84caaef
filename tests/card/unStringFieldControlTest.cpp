// The text and formula editors: the set-up by the field's options, the
// web-address rule, capitals while typing, suggestions on background tasks
// (taken only while the edit has the focus, freed mid-task), a chosen
// suggestion filling the other parts of the address, the drop-down's
// drawing and width, and the formula check.
#include "card/unStringFieldControl.h"

#include "RefsTestSupport.h"
#include "SuggestionsTestSupport.h"
#include "support/InterfaceLanguage.h"
#include "support/TestLog.h"

#include "common/cuUiServices.h"
#include "controls/baEdits.h"

#include <QDir>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Installs itself as the shell launcher while it lives and puts the previous one back when
// destroyed. It records each address instead of opening it and reports success.
class TRecordingLauncher : public IShellLauncher
{
public:
    TRecordingLauncher() { FBefore = SetShellLauncher(this); }
    ~TRecordingLauncher() override { SetShellLauncher(FBefore); }
    bool OpenUrl(const QUrl& AUrl) override
    {
        Opened << AUrl.toString();
        return true;
    }
    QStringList Opened;

private:
    IShellLauncher* FBefore = nullptr;
};

class StringFieldControlTest : public RefsFixture
{
protected:
    void SetUp() override
    {
        RefsFixture::SetUp();
        // Form owns the layout, the editors and Other. Other is a second widget the tests move the
        // focus to.
        Form = std::make_unique<QWidget>();
        Layout = new QVBoxLayout(Form.get());
        Other = new QLineEdit(Form.get());
        Layout->addWidget(Other);
        Controls = TCardFieldControls::CreateEx();
    }
    void TearDown() override
    {
        // The controls are freed before the form that owns their edits. Then up to 10 s is given
        // for pool tasks to finish, so none still runs when the base fixture tears down.
        Controls.reset();
        Form.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        RefsFixture::TearDown();
    }
    TEditStringFieldControl* Editor(TQelStringField* AField)
    {
        // The edit is owned by Form. The cast assumes that a string field is given a
        // TEditStringFieldControl.
        auto* edit = new TComEdit(Form.get());
        Layout->addWidget(edit);
        return static_cast<TEditStringFieldControl*>(Controls->Assoc(AField, edit, nullptr, nullptr, {}));
    }
    void ShowForm()
    {
        // The focus tests need an active window. The ASSERT ends only this helper, not the calling
        // test.
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    // Types the characters as the keyboard sends them (any script).
    static void TypeKeys(QWidget* AWidget, const QString& AText)
    {
        // Key_unknown with the character as its text lets any script, Cyrillic included, be typed
        // as if from the keyboard.
        for (QChar c : AText)
            QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    std::unique_ptr<QWidget> Form;
    QVBoxLayout* Layout = nullptr;
    QLineEdit* Other = nullptr;
    TOwnedPtr<TCardFieldControls> Controls;
};

TEST(WebAddress, OnlyWebAndMailLinksOpen)
{
    struct TCase
    {
        QString Text;
        QString Opened; // empty: nothing
    };
    // Accepted: a bare host gets https, surrounding spaces are trimmed, and the scheme and host
    // are lowercased, while the path keeps its case. Refused: other schemes, local or network
    // paths, and empty text.
    const TCase cases[] = {
        { "example.com", "https://example.com" },
        { "  https://example.com/a?b=1 ", "https://example.com/a?b=1" },
        { "HTTP://Example.org", "http://example.org" },
        { "mailto:guest@example.com", "mailto:guest@example.com" },
        { "www.example.com:8080/p", "https://www.example.com:8080/p" },
        { "ftp://example.com", "" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "smb://server/share", "" },
        { "/etc/passwd", "" },
        { "~/notes.txt", "" },
        { "../x.sh", "" },
        { "C:\\Windows\\notepad.exe", "" },
        { "\\\\server\\share", "" },
        { "", "" },
    };
    TRecordingLauncher launcher;
    TTestLog log;
    for (const TCase& c : cases) {
        launcher.Opened.clear();
        log.Clear();
        EXPECT_EQ(WebAddressToOpen(c.Text), c.Opened) << c.Text.toStdString();
        // OpenWebAddress must agree with WebAddressToOpen and must reach the launcher only with
        // the accepted address.
        const bool opened = OpenWebAddress(c.Text);
        EXPECT_EQ(opened, !c.Opened.isEmpty()) << c.Text.toStdString();
        EXPECT_EQ(launcher.Opened, c.Opened.isEmpty() ? QStringList() : QStringList { c.Opened });
        // Each refused text that is not blank writes exactly one WebAddressRefused line. Blank
        // text is not checked for a log line.
        if (c.Opened.isEmpty() && !c.Text.trimmed().isEmpty()) {
            EXPECT_EQ(log.Lines().filter(QStringLiteral("WebAddressRefused")).size(), 1)
                << c.Text.toStdString();
        }
    }
}

TEST_F(StringFieldControlTest, SetUpByTheFieldsOptions)
{
    // A field with fixed items gets a drop-down filtered by text and no background task.
    TEditStringFieldControl* choice = Editor(Holder->Choice);
    EXPECT_EQ(choice->Control()->EditKind(), ekDropDownItems);
    EXPECT_TRUE(choice->Control()->Options().Contains(eoDropDownByDoubleClick));
    EXPECT_EQ(choice->Control()->Items(), (QStringList { "Single", "Double" }));
    EXPECT_EQ(choice->Control()->ItemsFilterMethod(), ifmByText);
    EXPECT_EQ(choice->FillTask(), nullptr);
    // Suggestions without a kind: owner-drawn, no task.
    TEditStringFieldControl* plain = Editor(Holder->Plain);
    EXPECT_EQ(plain->FillTask(), nullptr);
    EXPECT_EQ(plain->Control()->DropDownStyle(), lbOwnerDrawFixed);
    EXPECT_EQ(plain->Control()->DropDownItemHeight(), 42);
    EXPECT_TRUE(plain->Control()->Options().Contains(eoNoSelectAllByDropDownChoice));
    EXPECT_TRUE(plain->Control()->Options().Contains(eoDropDownAutoHeight));
    EXPECT_EQ(plain->Control()->ItemsFilterMethod(), ifmNone);
    EXPECT_FALSE(plain->Control()->OnDelayedTyping);
    // A kind option starts a task on delayed typing.
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    EXPECT_NE(country->FillTask(), nullptr);
    EXPECT_TRUE(bool(country->Control()->OnDelayedTyping));
    // A web address gets the link look.
    TEditStringFieldControl* site = Editor(Holder->Site);
    EXPECT_EQ(site->Control()->TextHint(), QStringLiteral("https://"));
    // Freeing the editors gives the events back.
    TComEdit* countryEdit = country->Control();
    Controls->Clear();
    EXPECT_FALSE(countryEdit->OnDelayedTyping);
    EXPECT_FALSE(countryEdit->OnDropDownDrawItem);
}

TEST_F(StringFieldControlTest, DoubleClickOpensOnlyASafeWebAddress)
{
    TRecordingLauncher launcher;
    TEditStringFieldControl* site = Editor(Holder->Site);
    ShowForm();
    // The padded text is trimmed and opened with https. The file address is refused, so only one
    // address is recorded.
    for (const QString& text :
        { QStringLiteral(" example.com/rooms "), QStringLiteral("file:///etc/passwd") }) {
        site->Control()->SetText(text);
        QTest::mouseDClick(site->Control(), Qt::LeftButton);
    }
    EXPECT_EQ(launcher.Opened, QStringList { "https://example.com/rooms" });
}

TEST_F(StringFieldControlTest, WordsStartWithCapitalsWhileTyping)
{
    TEditStringFieldControl* city = Editor(Holder->Addr->City());
    ASSERT_TRUE(city->FieldOptions().Contains(foWordsFirstCaps));
    ShowForm();
    city->Control()->setFocus();
    // Each word gets a capital as it is typed at the end of the text: "иван петров" becomes "Иван
    // Петров".
    TypeKeys(city->Control(), QStringLiteral("иван петров"));
    EXPECT_EQ(city->Control()->Text(), QStringLiteral("Иван Петров"));
    // Not at the end of the text: as typed.
    city->Control()->setCursorPosition(0);
    TypeKeys(city->Control(), QStringLiteral("о "));
    EXPECT_EQ(city->Control()->Text(), QStringLiteral("о Иван Петров"));
    // Without the option nothing changes.
    TEditStringFieldControl* plain = Editor(Holder->Name);
    plain->Control()->setFocus();
    TypeKeys(plain->Control(), QStringLiteral("иван"));
    EXPECT_EQ(plain->Control()->Text(), QStringLiteral("иван"));
}

class SuggestingFieldControlTest : public StringFieldControlTest
{
protected:
    // A member, so it is constructed before SetUp and destroyed after TearDown, for every test of
    // this class.
    TSuggestionsFixture Dictionaries;
};

TEST_F(SuggestingFieldControlTest, LocalSuggestionsFillTheItemsOnlyWithTheFocus)
{
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    ShowForm();
    int filled = 0;
    country->FillTask()->OnFilled = [&] { ++filled; };
    TComEdit* edit = country->Control();
    edit->setFocus();
    edit->SetText(QStringLiteral("Ро"));
    // The handler is called directly instead of waiting for the typing delay to pass.
    edit->OnDelayedTyping(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filled == 1; }, 10000));
    // The card tests run in English: "Ро" finds Russia by its Russian name.
    EXPECT_TRUE(edit->Items().contains(QStringLiteral("Russia")));
    EXPECT_TRUE(edit->DroppedDown());
    edit->SetDroppedDown(false);
    // The focus gone: no task, nothing taken.
    Other->setFocus();
    edit->SetText(QStringLiteral("Фр"));
    edit->OnDelayedTyping(edit);
    EXPECT_FALSE(country->FillTask()->Running());
    // Any answer the pool posts is delivered here; the count staying at 1 shows that nothing was
    // taken without the focus.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents(); // an answer the pool posted
    EXPECT_EQ(filled, 1);
}

TEST_F(SuggestingFieldControlTest, AChosenCityFillsCountryAndRegion)
{
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    TEditStringFieldControl* region = Editor(Holder->Addr->Region());
    TEditStringFieldControl* city = Editor(Holder->Addr->City());
    // The city editor finds the country and region editors, and the country editor finds the city
    // editor created after it, so the links do not depend on the order of creation.
    EXPECT_EQ(city->CountryEdit(), country->Control());
    EXPECT_EQ(city->RegionEdit(), region->Control());
    EXPECT_EQ(country->CityEdit(), city->Control());
    ShowForm();
    int filled = 0;
    city->FillTask()->OnFilled = [&] { ++filled; };
    TComEdit* edit = city->Control();
    edit->setFocus();
    edit->SetText(QStringLiteral("Мыт"));
    edit->OnDelayedTyping(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filled == 1; }, 10000));
    ASSERT_TRUE(edit->DroppedDown());
    edit->PopupList()->setCurrentRow(0);
    // The changed flags are cleared so that Changed() below shows only the fill caused by the
    // choice.
    Controls->ResetChanged();
    edit->CloseUp(true);
    EXPECT_EQ(edit->Text(), QStringLiteral("Мытищи"));
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Russia"));
    EXPECT_EQ(region->Control()->Text(), QStringLiteral("Московская область"));
    EXPECT_TRUE(region->Changed());
    // A street address item fills all three; absent editors are skipped.
    TStreetAddressSuggestionItem street;
    street.Country = QStringLiteral("Франция");
    street.Region = QStringLiteral("Иль-де-Франс");
    street.City = QStringLiteral("Париж");
    country->FillByItem(&street);
    EXPECT_EQ(city->Control()->Text(), QStringLiteral("Париж"));
    EXPECT_EQ(region->Control()->Text(), QStringLiteral("Иль-де-Франс"));
}

// An English computer finds Germany by "Germ" and stores the Russian name a
// Russian computer of the same hotel reads; the Russian one works as before.
TEST_F(SuggestingFieldControlTest, ACountryChosenInEnglishIsStoredByItsRussianName)
{
    const TID id = AddHolder();
    const auto stored = [&] {
        TReadBracket read(Holder);
        Holder->Locate(id);
        const QString value = Holder->Addr->Country()->Value();
        read.End();
        return value;
    };
    const auto show = [&] {
        Holder->Locate(id);
        Controls->ShowValues(false);
        Controls->ResetChanged();
    };
    // Writes the editors' values into the record at id within an update bracket, between Edit and
    // Post.
    const auto apply = [&] {
        TUpdateBracket update(Holder);
        Holder->Locate(id);
        Holder->Edit();
        Controls->ApplyValues(false);
        Holder->Post();
        update.End();
    };
    // Types the text and takes the first suggestion; the lines offered.
    const auto choose = [&](TEditStringFieldControl* ACountry, const QString& AText) {
        int filled = 0;
        ACountry->FillTask()->OnFilled = [&] { ++filled; };
        TComEdit* edit = ACountry->Control();
        edit->setFocus();
        edit->SetText(AText);
        edit->OnDelayedTyping(edit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return filled == 1; }, 10000));
        const QStringList lines = edit->Items();
        if (edit->DroppedDown()) {
            edit->PopupList()->setCurrentRow(0);
            edit->CloseUp(true);
        }
        ACountry->FillTask()->OnFilled = nullptr;
        return lines;
    };
    ShowForm();
    {
        TInterfaceLanguage english(LangEnglishUS);
        // Called after each change of language, before any editor of that language is made.
        FinalizeSuggestions();
        TEditStringFieldControl* country = Editor(Holder->Addr->Country());
        country->Control()->show();
        show();
        EXPECT_EQ(choose(country, QStringLiteral("Germ")), QStringList { "Germany" });
        EXPECT_EQ(country->Control()->Text(), QStringLiteral("Germany"));
        // The edit shows the English name, while the value given to the field is the Russian name.
        EXPECT_EQ(country->AsVariant().AsString(), QStringLiteral("Германия"));
        apply();
        EXPECT_EQ(stored(), QStringLiteral("Германия"));
        show();
        EXPECT_EQ(country->Control()->Text(), QStringLiteral("Germany"));
        // Text that names no country is stored as typed.
        country->Control()->SetText(QStringLiteral("Atlantis"));
        apply();
        EXPECT_EQ(stored(), QStringLiteral("Atlantis"));
        // The English editor is freed before the Russian language is set, while the English scope
        // is still alive.
        Controls->Clear();
    }
    TInterfaceLanguage russian(LangRussian);
    FinalizeSuggestions();
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    country->Control()->show();
    // In Russian, "Germ" offers nothing, and "Герм" offers the Russian name.
    EXPECT_EQ(choose(country, QStringLiteral("Germ")), QStringList());
    EXPECT_EQ(choose(country, QStringLiteral("Герм")), QStringList { QStringLiteral("Германия") });
    apply();
    EXPECT_EQ(stored(), QStringLiteral("Германия"));
    show();
    EXPECT_EQ(country->Control()->Text(), QStringLiteral("Германия"));
}

TEST_F(SuggestingFieldControlTest, FreeingTheEditorMidTaskIsSafe)
{
    TEditStringFieldControl* city = Editor(Holder->Addr->City());
    ShowForm();
    TComEdit* edit = city->Control();
    edit->setFocus();
    // Three fill tasks are started one after another and are still running when the editor is
    // freed.
    for (const QString& text : { QStringLiteral("М"), QStringLiteral("Мо"), QStringLiteral("Мос") }) {
        edit->SetText(text);
        edit->OnDelayedTyping(edit);
    }
    Controls->Clear();
    delete edit;
    // The answers of the freed tasks are waited for and delivered; the test passes if this does
    // not crash.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents(); // an answer the pool posted
    QCoreApplication::processEvents();
}

TEST_F(SuggestingFieldControlTest, DropDownRowsAndWidth)
{
    TEditStringFieldControl* plain = Editor(Holder->Plain);
    TComEdit* edit = plain->Control();
    ShowForm();
    int width = 100;
    int height = 0;
    // 100 grows to 600, or to the room up to the screen's right edge if that is less. For example,
    // an edit at x=100 on a screen 1920 wide has a room of 1820, giving 600.
    edit->OnDropDownMeasureList(edit, width, height);
    const QRect screen = edit->screen()->availableGeometry();
    const int room = screen.right() + 1 - edit->mapToGlobal(QPoint(0, 0)).x();
    EXPECT_EQ(width, std::min(600, room));
    // A larger request is kept but cut to the room: 5000 becomes 1820 in the same example.
    width = 5000;
    edit->OnDropDownMeasureList(edit, width, height);
    EXPECT_EQ(width, room);
}

TEST_F(SuggestingFieldControlTest, DropDownPicture)
{
    TEditStringFieldControl* country = Editor(Holder->Addr->Country());
    ShowForm();
    TComEdit* edit = country->Control();
    edit->setFocus();
    edit->SetText(QStringLiteral("Ро"));
    TSuggestionStrings list;
    auto region = std::make_shared<TRegionSuggestionItem>();
    region->Country = QStringLiteral("Россия");
    region->SubText = QStringLiteral("Россия, Ростовская область");
    list.Add(QStringLiteral("Ростовская область"), region);
    auto company = std::make_shared<TCompanySuggestionItem>();
    company->Active = false;
    company->SubText = QStringLiteral("ИНН 7700000000, Москва");
    list.Add(QStringLiteral("ООО \"Ромашка\""), company);
    list.Add(QStringLiteral("Без описания"));
    // The list is filled directly, without the task, and includes one row with no item data.
    country->FillTask()->Fill(list);
    ASSERT_TRUE(edit->DroppedDown());
    TPopupList* popup = edit->PopupList();
    EXPECT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->ItemHeight(), 42);
    EXPECT_GE(popup->width(), std::min(600, edit->screen()->availableGeometry().width()));
    const QImage image = popup->grab().toImage();
    // A picture for a person to look at: the inactive company struck out.
    EXPECT_FALSE(image.isNull());
    // The picture is saved next to the test program for a person to look at.
    const QString path
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("suggestions-drop-down.png"));
    EXPECT_TRUE(image.save(path));
    edit->SetDroppedDown(false);
}

TEST_F(StringFieldControlTest, FormulaCheckCompilesTheText)
{
    auto* edit = new TComEdit(Form.get());
    TFieldControl* fc = Controls->Assoc(Holder->Formula, edit, nullptr, {});
    // A formula field gets TFormulaFieldControl, with an ellipsis button, whose links table is the
    // holder.
    ASSERT_EQ(fc->ClassName(), QStringLiteral("TFormulaFieldControl"));
    auto* formula = static_cast<TFormulaFieldControl*>(fc);
    EXPECT_EQ(formula->LinksTable(), Holder);
    EXPECT_EQ(edit->EditKind(), ekEllipsis);
    struct TCase
    {
        QString Text;
        bool Fails;
    };
    // Blank text passes the check, and an unfinished formula fails it.
    for (const TCase& c :
        { TCase { "1+2", false }, TCase { "  ", false }, TCase { "1+", true }, TCase { "(2", true } }) {
        edit->SetText(c.Text);
        QString message;
        try {
            // A failing check throws Exception, whose message starts with the formula prefix.
            Controls->CheckValues();
        } catch (const Exception& E) {
            message = E.Message();
        }
        EXPECT_EQ(message.startsWith(QStringLiteral("Error in the formula. ")), c.Fails)
            << c.Text.toStdString();
        EXPECT_EQ(message.size() > 18, c.Fails);
    }
}

} // namespace
