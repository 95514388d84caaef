// The import wizard over a real database folder: fixtures of CSV files as
// spreadsheets write them, the column warnings, every conversion remark,
// the duplicate check, the encodings, Finish as one transaction with a
// record failing or refused, the sample file read back, and the pages
// driven with QTest (messages and file dialogs scripted).
#include "lists/unImportForm.h"

#include "common/cuCodePage1251.h"
#include "common/cuCsv.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "common/cuTextEncoding.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baActions.h"
#include "controls/baAppCmpns.h"
#include "controls/baWizard.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTransactions.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "lists/unListHooks.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unUtils.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"
#include "support/KnotTestSupport.h"
#include "support/ProgressReportHook.h"
#include "support/ScriptedFileDialog.h"
#include "support/TableFileTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Guests to import: a required key name, a room by name, rooms by names,
// a date, a number, a colour, a kind, a flag, a phone, notes and a
// calculated column. "frozen" may not be written, "boom" fails its post.
class TImportTestTable : public TQelTable
{
    // Gives TObjectFactory access to the protected constructor, so tables of this class are made
    // through the factory paths used below, such as CreateTable and CreateIndependent, rather than
    // by the tests themselves.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TImportTestTable"); }
    // Read by CreateFields when the lookup and reference fields are built, so it must point at the
    // rooms table before any table of this class is created. OpenDb sets it before creating
    // Guests, and the peer commit swaps it for its own rooms and then restores it.
    static inline TQelTable* RoomsTable = nullptr;

    bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled) override
    {
        if (FieldByName(QStringLiteral("Name"))->AsVariant() == Variant(QStringLiteral("frozen"))) {
            if (ARaiseException)
                throw Exception(QStringLiteral("You may not change this record"));
            return false;
        }
        return TQelTable::CurrentCheckWriteAccess(ARaiseException, AForceDisabled);
    }

protected:
    TImportTestTable() = default;
    // Files are matched to fields by caption, not by name: the Color field is read from a "Colour"
    // column, while Column() below looks fields up by name. The sample file's header follows this
    // declaration order.
    void CreateFields() override
    {
        AddStringField(
            QStringLiteral("Name"), QStringLiteral("Name"), { foRequired, foKey, foShowInEditFormCaption });
        AddLookupField(QStringLiteral("Room"), QStringLiteral("Room"), RoomsTable);
        AddRefsField(QStringLiteral("Rooms"), QStringLiteral("Rooms"), RoomsTable);
        AddDateField(QStringLiteral("Arrival"), QStringLiteral("Arrival"));
        // The range 0 to 1000 bounds the Count values used in the fixtures; the many-lines test
        // stores i % 1000, so it always stays inside it.
        AddIntegerField(QStringLiteral("Count"), QStringLiteral("Count"), {}, 0, 1000);
        AddColorField(QStringLiteral("Color"), QStringLiteral("Colour"));
        TQelEnumField* kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        kind->Enum()->Add(1, -1, QStringLiteral("Standard"));
        kind->Enum()->Add(2, -1, QStringLiteral("Lux"));
        // "Any" is the union of values 1 and 2. The reader refuses it with a "not supported"
        // remark, while "Lux" is stored as 2.
        kind->Enum()->Add(3, -1, QStringLiteral("Any"))->SetUnion({ 1, 2 });
        AddBooleanField(QStringLiteral("VIP"), QStringLiteral("VIP"));
        AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"));
        AddNotesField();
        TQelIntegerField* calc
            = AddIntegerField(QStringLiteral("Total"), QStringLiteral("Total"), {}, 0, 1000);
        // Not a data field, so a "Total" column in a file draws the calculated-column warning and
        // its values are ignored.
        calc->SetIsDataField(false);
        // Hidden, so the reader treats a "Secret" column like an unknown one and warns about it
        // once.
        TQelStringField* hidden
            = AddStringField(QStringLiteral("Secret"), QStringLiteral("Secret"), { foHidden });
        (void)hidden;
    }
    void BeforePost(int AInsertingIndex, int AEditingIndex) override
    {
        if (DataBase() && FieldByName(QStringLiteral("Name"))->AsVariant() == Variant(QStringLiteral("boom")))
            throw Exception(QStringLiteral("The record cannot be stored"));
        TQelTable::BeforePost(AInsertingIndex, AEditingIndex);
    }
};

// A progress window that shows at once (the ticks run on) and asks to
// cancel at its AtPump-th pump of events; never, with AtPump 0.
class TCancellingProgress : public IProgressWindowFactory, IClockProvider
{
public:
    // Installs itself as both the progress window factory and the clock for as long as it lives.
    // The tests scope it in a block, so the destructor puts the base clock back and clears the
    // factory before the results are checked.
    TCancellingProgress(IClockProvider* ABase, int AAtPump)
        : FBase(ABase)
        , FAtPump(AAtPump)
    {
        SetProgressWindowFactory(this);
        SetClockProvider(this);
    }
    ~TCancellingProgress() override
    {
        SetClockProvider(FBase);
        SetProgressWindowFactory(nullptr);
    }
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData&) override
    {
        return std::make_unique<TWindow>();
    }
    void ProcessMessages() override
    {
        // Pumps is incremented before the comparison, so with AAtPump 0 it never matches. With
        // AAtPump 8, the eighth pump of events requests the cancel, and the work stops part way
        // through.
        if (++Pumps == FAtPump)
            TProgress::RequestCancel();
    }
    TDateTime Now() override { return FBase->Now(); }
    // Each call advances the tick count by 1000, so every elapsed-time check sees time pass. The
    // window shows at once, and reports keep coming, without waiting on the real clock.
    int64_t TickCount() override { return FTicks += 1000; }
    int Pumps = 0;

private:
    // A window that shows nothing and keeps no state; only the pumping and the clock matter to
    // these tests.
    struct TWindow : IProgressWindow
    {
        void SetCaption(const QString&) override { }
        QString Text() const override { return QString(); }
        void SetText(const QString&) override { }
        void SetProgressBarMode(bool) override { }
        int Max() const override { return 1; }
        int Position() const override { return 0; }
        void SetBarPosition(int, int) override { }
    };
    IClockProvider* FBase;
    int FAtPump;
    int64_t FTicks = 0;
};

} // namespace

class ImportTest : public ModelDataBaseFixture
{
protected:
    // The interface language is saved and set to English, so texts compared without switching
    // language are the English ones. TearDown restores the saved language.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        InstallModelTestHooks(&UserSession);
        // Obtains the class of TImportTestTable before OpenDb creates the Guests table and before
        // NewTemp looks the class up from that table.
        TQelTableClass::Of<TImportTestTable>();
        OpenDb();
    }
    // The order matters: the form and the temporary table refer to Guests, so they go before
    // CloseDb releases it. The grid command hooks and the language are then put back for the next
    // test.
    void TearDown() override
    {
        Form.reset();
        Temp.reset();
        CloseDb();
        SetGridCommandHooks({});
        Localization().SetActiveLanguage(FLanguageBefore);
        ModelDataBaseFixture::TearDown();
    }
    void OpenDb()
    {
        // Open() opens the fixture's database folder. The peer commit opens a second database on
        // the same folder the same way.
        Db = Open();
        Rooms = Db->CreateTable<TNamesTestTable>(QStringLiteral("RT"), QStringLiteral("ImportRooms"));
        // The reference is held until CloseDb, so the rooms table stays loaded while Guests looks
        // rooms up by name.
        Rooms->IncRefCount();
        TImportTestTable::RoomsTable = Rooms;
        Guests = Db->CreateTable<TImportTestTable>(QStringLiteral("IT"), QStringLiteral("ImportGuests"));
        Guests->SetTableCaption(QStringLiteral("Guests"));
        Guests->IncRefCount();
        // Only the rooms 101, 102 and 103 exist, each stored in its own update bracket. Room
        // values such as 999 and 998 in the fixtures are therefore not found.
        for (const char* room : { "101", "102", "103" }) {
            TUpdateBracket update(Rooms);
            Rooms->Append();
            Rooms->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QString::fromLatin1(room)));
            Rooms->Post();
            update.End();
        }
    }
    void CloseDb()
    {
        if (Guests)
            Guests->DecRefCount();
        if (Rooms)
            Rooms->DecRefCount();
        Guests = nullptr;
        Rooms = nullptr;
        Db.reset();
    }
    // Replaces any earlier temporary table with a new independent one of the Guests class, created
    // with no database. That is why BeforePost does not refuse "boom" while reading.
    TQelTable* NewTemp()
    {
        Temp = TQelTableClass::OfTable(Guests)->CreateIndependent({}, nullptr);
        return Temp.get();
    }
    // Reads the text into a new temporary table.
    bool Read(const QString& AText, QStringList& ARemarks)
    {
        NewTemp();
        // Passes false as the fourth argument; ImportReadRecords with true is the call marked "no
        // duplicate check" further down. So Read compares each line with the records already in
        // Guests. ReadResult keeps what the reading found, for the ImportAddRecords call that
        // follows.
        return ImportReadRecords(Guests, Temp.get(), AText, false, ARemarks, &ReadResult);
    }
    // Reads one field of every record in table order. Reference fields give their referenced names
    // joined with ", ". Other fields give their file text, for example a date as "2024.03.05", and
    // an empty string for empty or null values.
    static QStringList Column(TQelTable* ATable, const char* AField)
    {
        QStringList values;
        TReadBracket read(ATable);
        TQelField* field = ATable->FieldByName(QString::fromLatin1(AField));
        for (ATable->First(); !ATable->Eof(); ATable->Next()) {
            if (auto* ref = dynamic_cast<TQelCustomRefField*>(field))
                values << ref->RefTo()->DisplayNameByIDs(ref->GetIDs(), QStringLiteral(", "));
            else
                values << (field->AsVariant().IsEmptyOrNull() ? QString() : field->AsVariant().ToFileText());
        }
        read.End();
        return values;
    }
    // The QFile closes when the function returns, so the file is complete before anyone reads the
    // returned path. EXPECT rather than ASSERT is used because the function returns a value.
    QString WriteFile(const QString& AName, const QByteArray& ABytes)
    {
        const QString name = Files.filePath(AName);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
        return name;
    }
    // Joins recorded messages into one text for failure output.
    static QString Text(const std::vector<QString>& AMessages)
    {
        QStringList all(AMessages.begin(), AMessages.end());
        return all.join(u'\n');
    }

    // Writing switchable.
    struct TSession : TTestUserSession
    {
        bool Write = true;
        using TTestUserSession::HasWriteAccess;
        // The using declaration keeps the other HasWriteAccess overloads visible next to this
        // override, which answers only from Write.
        bool HasWriteAccess(TQelCustomTable*) const override { return Write; }
    } UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TQelTable* Rooms = nullptr;
    TQelTable* Guests = nullptr;
    TOwnedPtr<TQelTable> Temp;
    TImportReadResult ReadResult;
    // Records the text of each message box shown and answers it with its Answer value. Tests clear
    // Texts before counting warnings.
    TRecordingMessageBox Messages;
    QTemporaryDir Files;
    std::unique_ptr<TImportForm> Form;
    uint16_t FLanguageBefore = 0;
};

TEST_F(ImportTest, RequiredFieldsAndTheFirstPageSentence)
{
    // Only Name carries foRequired, so it is the only required caption. The sentence lists it and
    // is rebuilt in the active language; the caption itself stays "Name".
    EXPECT_EQ(ImportRequiredCaptions(Guests), QStringList { "Name" });
    EXPECT_EQ(ImportRequiredSentence(Guests),
        QStringLiteral("The file must have at least the fields that are required in the table, namely: Name. "
                       "The other fields are optional."));
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(ImportRequiredSentence(Guests),
        QStringLiteral(
            "Как минимум должны присутствовать те поля, которые являются обязательными для заполнения в "
            "таблице, а именно: Name. Остальные поля - по желанию."));
}

TEST_F(ImportTest, FixturesReadIntoTheTemporaryTable)
{
    struct TCase
    {
        const char* Name;
        const char* Text;
        // The answer given to every column warning in the case. IDNO makes the reading return
        // false.
        int Answer; // to a column warning
        QStringList Names; // the temporary records' names
        QStringList Remarks; // each a part of one remark, in order
        QString Error; // the start of the error raised
        // The number of message boxes expected. Cases with an unknown, calculated or hidden column
        // expect one.
        int Warnings = 0;
    };
    // The remarks in the system's Russian wording (the notes' caption is
    // Russian then too).
    Localization().SetActiveLanguage(LangRussian);
    const std::vector<TCase> cases {
        { "header without data", "Name;Room\r\n", IDYES, {}, {}, "Данные в этом файле не обнаружены" },
        { "title line then blank line", "Guests of May\r\n\r\nName;Count\r\nAnna;2\r\nBoris;3\r\n", IDYES,
            { "Anna", "Boris" }, {}, "" },
        { "trailing separators", "Name;Count;;;\r\nAnna;2;;;\r\n", IDYES, { "Anna" }, {}, "" },
        { "caption-only column", "Name;Комментарий\r\nAnna;\r\nBoris;\r\n", IDYES, { "Anna", "Boris" }, {},
            "" },
        { "unknown column, Yes", "Name;Shoe size\r\nAnna;38\r\n", IDYES, { "Anna" }, {}, "", 1 },
        { "unknown column, No", "Name;Shoe size\r\nAnna;38\r\n", IDNO, {}, {}, "", 1 },
        { "calculated column, Yes", "Name;Total\r\nAnna;5\r\n", IDYES, { "Anna" }, {}, "", 1 },
        { "hidden field is unknown", "Name;Secret\r\nAnna;x\r\n", IDYES, { "Anna" }, {}, "", 1 },
        { "missing required column", "Room;Count\r\n101;2\r\n", IDYES, {}, {},
            "В файле отсутствует обязательное поле \"Name\". Добавьте такой столбец в файл. Импорт "
            "прерван." },
        { "every conversion remark",
            "Name;Room;Rooms;Arrival;Count;Colour;Kind;VIP\r\n"
            "Anna;999;101, 998;31.02.2024;many;#zz0000;Any;yes\r\n"
            ";101;;;;;Suite;\r\n",
            IDYES, { "Anna", "" },
            { "Строка 2: Значение \"999\" для поля \"Room\" не найдено в таблице. Значение не импортировано.",
                "Строка 2: Значение \"998\" для поля \"Rooms\" не найдено в таблице. Значение не "
                "импортировано.",
                "Строка 2: Значение \"31.02.2024\" для поля \"Arrival\" указано в неправильном формате. "
                "Требуется "
                "формат ДД.ММ.ГГГГ. Значение не импортировано.",
                "Строка 2: Значение \"many\" для столбца \"Count\" имеет некорректный формат. Значение не "
                "импортировано.",
                "Строка 2: Значение \"#zz0000\" для поля \"Colour\" указано в неправильном формате. "
                "Требуется формат "
                "#ffffff. Значение не импортировано.",
                "Строка 2: Значение \"Any\" для поля \"Kind\" не поддерживается. Значение не импортировано.",
                "Строка 3: Значение \"Suite\" для поля \"Kind\" не поддерживается. Значение не "
                "импортировано.",
                "Строка 3: Значение для столбца \"Name\" должно быть задано." },
            "" },
        { "quoted line break counts its lines",
            "Name;Комментарий\r\n\"Anna\";\"two\nlines\"\r\nBad;x\r\n;\r\n", IDYES, { "Anna", "Bad" }, {},
            "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared per case, so the size compared at the end counts only this case's warnings.
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        QStringList remarks;
        bool read = false;
        // Error cases must throw, and all others must not. After a throw, the rest of the checks
        // are skipped, because no records or remarks are defined then.
        try {
            read = Read(QString::fromUtf8(c.Text), remarks);
            EXPECT_TRUE(c.Error.isEmpty()) << "no error raised";
        } catch (const Exception& e) {
            EXPECT_TRUE(!c.Error.isEmpty() && e.Message().startsWith(c.Error)) << e.Message().toStdString();
            continue;
        }
        // The reading succeeds unless a warning was answered No. "unknown column, No" has Warnings
        // 1 and IDNO, so false is expected; a case with no warnings succeeds whatever the answer.
        EXPECT_EQ(read, c.Answer == IDYES || c.Warnings == 0);
        EXPECT_EQ(int(Messages.Texts.size()), c.Warnings) << Text(Messages.Texts).toStdString();
        // Names are compared only after a successful reading; a refused reading leaves the
        // temporary table undefined for this check.
        if (read) {
            EXPECT_EQ(Column(Temp.get(), "Name"), c.Names);
        }
        EXPECT_EQ(remarks, c.Remarks) << remarks.join(u'\n').toStdString();
    }
}

TEST_F(ImportTest, ColumnWarningTexts)
{
    Localization().SetActiveLanguage(LangRussian);
    Messages.Answer = IDYES;
    QStringList remarks;
    // The unknown column is written " Shoe size " with spaces. The warning names it trimmed and
    // counts columns from 1, so it is column 2 and Total is column 3. Both warnings are answered
    // Yes.
    ASSERT_TRUE(Read(QStringLiteral("Name; Shoe size ;Total\r\nAnna;38;1\r\n"), remarks));
    ASSERT_EQ(Messages.Texts.size(), size_t(2));
    EXPECT_EQ(Messages.Texts[0],
        QStringLiteral(
            "Поле \"Shoe size\" (номер столбца: 2), указанное в файле, отсутствует в таблице Guests. Укажите "
            "корректное название поля или удалите такой столбец из файла.\r\n\r\nЕсли продолжить, программа "
            "проигнорирует данные из этого столбца.\r\nContinue?"));
    EXPECT_TRUE(
        Messages.Texts[1].startsWith(QStringLiteral("Поле \"Total\" (номер столбца: 3) не может быть "
                                                    "импортировано, т.к. в таблице Guests это поле не хранит "
                                                    "данные, а является расчетным.")));
}

// The import's remarks, warnings and errors are in the interface's language:
// English has no Cyrillic letter in them, Russian keeps its own texts.
TEST_F(ImportTest, MessagesAreInTheLanguageOfTheInterface)
{
    struct TCase
    {
        const char* Name;
        const char* Text;
        const char* English; // the start of the message
        const char* Russian;
    };
    const TCase cases[] = {
        { "no data", "Name;Room\r\n", "No data is found in this file", "Данные в этом файле не обнаружены" },
        { "missing required column", "Room\r\n101\r\n", "The required field \"Name\" is missing",
            "В файле отсутствует обязательное поле \"Name\"" },
        { "unknown column", "Name;Shoe size\r\nAnna;38\r\n", "The field \"Shoe size\" (column number: 2)",
            "Поле \"Shoe size\" (номер столбца: 2)" },
        { "value not found", "Name;Room\r\nAnna;999\r\n", "Line 2: The value \"999\" of the field \"Room\"",
            "Строка 2: Значение \"999\" для поля \"Room\"" },
        { "bad date", "Name;Arrival\r\nAnna;31.02.2024\r\n", "Line 2: The value \"31.02.2024\"",
            "Строка 2: Значение \"31.02.2024\"" },
        { "bad number", "Name;Count\r\nAnna;many\r\n", "Line 2: The value \"many\" of the column",
            "Строка 2: Значение \"many\" для столбца" },
        { "value required", "Name;Count\r\n;2\r\n", "Line 2: The value of the column \"Name\" must be given.",
            "Строка 2: Значение для столбца \"Name\" должно быть задано." },
    };
    // Matches any character of the Unicode Cyrillic block, U+0400 to U+04FF.
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    Messages.Answer = IDYES;
    for (const uint16_t language : { LangEnglishUS, LangRussian })
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (language == LangRussian ? " (Russian)" : " (English)"));
            Localization().SetActiveLanguage(language);
            Messages.Texts.clear();
            QStringList messages;
            // Errors raised by the reading are caught into the same list as the remarks. The
            // recorded warnings are appended next, so each case must produce exactly one message
            // of any kind.
            try {
                Read(QString::fromUtf8(c.Text), messages);
            } catch (const Exception& e) {
                messages << e.Message();
            }
            messages += QStringList(Messages.Texts.begin(), Messages.Texts.end());
            ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
            const QString& message = messages[0];
            if (language == LangRussian) {
                EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.Russian))) << message.toStdString();
            } else {
                EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.English))) << message.toStdString();
                EXPECT_FALSE(message.contains(cyrillic)) << message.toStdString();
            }
        }
}

TEST_F(ImportTest, ValuesConvertedByFieldClass)
{
    QStringList remarks;
    // The Rooms value is quoted because it holds a comma. The reading gives no remarks, since
    // every value is valid for its field.
    ASSERT_TRUE(Read(QStringLiteral("Name;Room;Rooms;Arrival;Count;Colour;Kind;VIP;Phone\r\n"
                                    "Anna;102;\"101, 103\";05.03.2024;7;#FF0000;Lux;yes;+7 900 1234567\r\n"),
        remarks));
    EXPECT_TRUE(remarks.isEmpty()) << remarks.join(u'\n').toStdString();
    EXPECT_EQ(Column(Temp.get(), "RoomID"), QStringList { "102" });
    EXPECT_EQ(Column(Temp.get(), "Rooms"), QStringList { "101, 103" });
    // The date is read in DD.MM.YYYY form, so 05.03.2024 is stored as 2024.03.05.
    EXPECT_EQ(Column(Temp.get(), "Arrival"), QStringList { "2024.03.05" });
    EXPECT_EQ(Column(Temp.get(), "Count"), QStringList { "7" });
    // The colour #FF0000 is stored as the number 255, Kind "Lux" as its value 2, and VIP "yes" as
    // 1.
    EXPECT_EQ(Column(Temp.get(), "Color"), QStringList { "255" });
    EXPECT_EQ(Column(Temp.get(), "Kind"), QStringList { "2" });
    EXPECT_EQ(Column(Temp.get(), "VIP"), QStringList { "1" });
    EXPECT_EQ(Column(Temp.get(), "Phone"), QStringList { "+7 900 1234567" });
}

// Document types and countries read in English are stored by their
// Russian names, as the card stores them; a name the dictionaries do not
// know is stored as read.
TEST_F(ImportTest, DocumentTypesAndCountriesInEnglishAreStoredByTheirRussianNames)
{
    // A scoped interface language. The header below is built from the clients' captions, so it
    // matches the language in force.
    TInterfaceLanguage english(LangEnglishUS);
    auto* clients = dynamic_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
    ASSERT_NE(clients, nullptr);
    TOwnedPtr<TQelTable> temp = TQelTableClass::OfTable(clients)->CreateIndependent({}, nullptr);
    const QString text = QStringList { clients->Name()->Caption(), clients->PassportKind->Caption(),
        clients->Nationality->Caption() }
                             .join(u';')
        + QStringLiteral("\r\nAnna;Driving licence;germany\r\nBoris;Seaman's book;Atlantis\r\n");
    QStringList remarks;
    // Read with true for the fourth argument, so no duplicate check, and with no ReadResult
    // passed.
    ASSERT_TRUE(ImportReadRecords(clients, temp.get(), text, true, remarks));
    EXPECT_TRUE(remarks.isEmpty()) << remarks.join(u'\n').toStdString();
    TIDs added;
    QStringList refused;
    ASSERT_TRUE(ImportAddRecords(clients, temp.get(), added, refused));
    ASSERT_EQ(added.size(), 2);
    // The expected stored values in file order. The known English names are stored in Russian,
    // while "Seaman's book" and "Atlantis" are stored as read.
    const QStringList kinds { QStringLiteral("Водительское удостоверение"), QStringLiteral("Seaman's book") };
    const QStringList countries { QStringLiteral("Германия"), QStringLiteral("Atlantis") };
    TReadBracket read(clients);
    // The added identifiers come back in the file's order, so index i pairs each record with its
    // expected kind and country.
    for (qsizetype i = 0; i < added.size(); ++i) {
        ASSERT_TRUE(clients->Locate(added[i]));
        EXPECT_EQ(clients->PassportKind->Value(), kinds[i]);
        EXPECT_EQ(clients->Nationality->Value(), countries[i]);
    }
    read.End();
}

TEST_F(ImportTest, EncodingsOfTheFile)
{
    const QString text = QStringLiteral("Name;Notes\r\nЁлка;Пётр\r\n");
    struct TCase
    {
        const char* File;
        QByteArray Bytes;
    };
    // The same text is written as UTF-8, as UTF-8 with a byte order mark, and in the ANSI code
    // page. Each must read back to exactly the original text, with no mark left in front.
    for (const TCase& c : { TCase { "utf8.csv", text.toUtf8() },
             TCase { "utf8bom.csv", QByteArray("\xEF\xBB\xBF") + text.toUtf8() },
             TCase { "cp1251.csv", EncodeText(text, TTextEncoding::teAnsi) } }) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(ReadImportFileText(WriteFile(QString::fromLatin1(c.File), c.Bytes)), text);
    }
    try {
        // A missing file raises an error, and the message must name the file.
        ReadImportFileText(Files.filePath(QStringLiteral("missing.csv")));
        ADD_FAILURE() << "a missing file raises";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("missing.csv")));
    }
}

TEST_F(ImportTest, TheSameFileTwiceSkipsEveryLineAndFinishIsOneTransaction)
{
    Localization().SetActiveLanguage(LangRussian);
    const QString text = QStringLiteral("Name;Room\r\nAnna;999\r\nBoris;101\r\n");
    QStringList remarks;
    ASSERT_TRUE(Read(text, remarks));
    // A missing reference: empty field, remark, the record still imported.
    EXPECT_EQ(remarks.size(), 1);
    EXPECT_EQ(Column(Temp.get(), "RoomID"), (QStringList { "", "101" }));
    // Each data file in the folder stands for one written transaction, so one new file after the
    // add means the whole add was a single transaction.
    const int filesBefore = int(DataFiles().size());
    TIDs added;
    QStringList refused;
    ImportAddRecords(Guests, Temp.get(), added, refused, &ReadResult);
    EXPECT_EQ(int(DataFiles().size()), filesBefore + 1);
    EXPECT_EQ(added.size(), 2);
    // Added records leave the temporary table; it is empty once all of them went in.
    EXPECT_EQ(Temp->RecordCount(), 0);
    EXPECT_EQ(Column(Guests, "Name"), (QStringList { "Anna", "Boris" }));
    EXPECT_EQ(Column(Guests, "RoomID"), (QStringList { "", "101" }));
    // Again: every line already there.
    remarks.clear();
    // This reading checks for duplicates, so both lines match existing records. Nothing reaches
    // the temporary table, and each line gets a remark that carries its file line number.
    ASSERT_TRUE(Read(text, remarks));
    EXPECT_EQ(Temp->RecordCount(), 0);
    ASSERT_EQ(remarks.size(), 2);
    EXPECT_EQ(remarks[0],
        QStringLiteral(
            "Строка 2: Запись \"Anna\" уже существует в таблице Guests. Возможно, запись была занесена ранее "
            "или уже импортировалась. Запись будет проигнорирована."));
    EXPECT_TRUE(remarks[1].startsWith(QStringLiteral("Строка 3: Запись \"Boris\" уже существует")));
}

TEST_F(ImportTest, FailingAndRefusedRecordsAtFinish)
{
    QStringList remarks;
    // File lines: Anna 2, frozen 3, Boris 4, boom 5, Cleo 6.
    ASSERT_TRUE(Read(QStringLiteral("Name\r\nAnna\r\nfrozen\r\nBoris\r\nboom\r\nCleo\r\n"), remarks));
    TIDs added;
    QStringList refused;
    try {
        ImportAddRecords(Guests, Temp.get(), added, refused, &ReadResult);
        ADD_FAILURE() << "the failing record raises";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("5"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("The record cannot be stored")));
    }
    // What was added before is written once; the refused and the rest stay.
    EXPECT_EQ(Column(Guests, "Name"), (QStringList { "Anna", "Boris" }));
    EXPECT_EQ(added.size(), 2);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(QStringLiteral("3")));
    // The temporary table keeps the refused record, the failing one and every record after it, in
    // file order.
    EXPECT_EQ(Column(Temp.get(), "Name"), (QStringList { "frozen", "boom", "Cleo" }));
    // The file holds what was added: reopened, the records are there.
    CloseDb();
    OpenDb();
    EXPECT_EQ(Column(Guests, "Name"), (QStringList { "Anna", "Boris" }));
}

// A file of a hotel's history, whole and cancelled: exactly the records
// added are in the table (one transaction each time, and after reopening),
// their identifiers are returned in the file's order, and exactly the
// others stay in the temporary table in that order, still found by
// identifier. A cancelled reading leaves nothing.
TEST_F(ImportTest, ManyLinesWholeAndCancelledLeaveExactlyWhatWasAdded)
{
    // With Count at i % 1000, every value stays within the field's range of 0 to 1000.
    constexpr int LineCount = 20000;
    QString text = QStringLiteral("Name;Count\r\n");
    QStringList names;
    for (int i = 0; i < LineCount; ++i) {
        names << QStringLiteral("Guest %1").arg(i);
        text += names.last() + QStringLiteral(";%1\r\n").arg(i % 1000);
    }
    // Collects every identifier of a table in order, under a read bracket.
    auto ids = [](TQelTable* ATable) {
        TReadBracket read(ATable);
        TIDs all = ATable->CollectAll();
        read.End();
        return all;
    };
    // Whole.
    QStringList remarks;
    ASSERT_TRUE(Read(text, remarks));
    EXPECT_TRUE(remarks.isEmpty());
    const TIDs first = ids(Temp.get());
    ASSERT_EQ(first.size(), LineCount);
    QStringList files = DataFiles();
    TIDs added;
    QStringList refused;
    EXPECT_TRUE(ImportAddRecords(Guests, Temp.get(), added, refused, &ReadResult));
    // The added identifiers are those the temporary table held, in the same order, so the records
    // keep their identifiers when they move into Guests.
    EXPECT_EQ(added, first);
    EXPECT_EQ(ids(Guests), first);
    EXPECT_EQ(Column(Guests, "Name"), names);
    // Rows 998, 999 and 1000 hold counts 998, 999 and 0, because 1000 % 1000 is 0.
    EXPECT_EQ(Column(Guests, "Count").mid(998, 3), (QStringList { "998", "999", "0" }));
    EXPECT_EQ(Temp->RecordCount(), 0);
    EXPECT_EQ(DataFiles().size(), files.size() + 1) << "one transaction";
    // The same file again (no duplicate check), cancelled early on.
    NewTemp();
    // The fourth argument true skips the duplicate check, so all 20000 lines are read again as new
    // records.
    ASSERT_TRUE(ImportReadRecords(Guests, Temp.get(), text, true, remarks, &ReadResult));
    const TIDs second = ids(Temp.get());
    files = DataFiles();
    added.clear();
    {
        // The cancel is requested at the eighth pump of events. The block ends the progress object
        // before the checks, which puts the clock back.
        TCancellingProgress progress(&Clock, 8);
        EXPECT_FALSE(ImportAddRecords(Guests, Temp.get(), added, refused, &ReadResult));
    }
    const int count = int(added.size());
    // Some records, but not all, must have gone in before the cancel took effect.
    ASSERT_TRUE(count > 0 && count < LineCount) << count;
    EXPECT_EQ(added, second.mid(0, count));
    EXPECT_EQ(ids(Guests), first + added);
    EXPECT_EQ(ids(Temp.get()), second.mid(count));
    EXPECT_EQ(Column(Temp.get(), "Name"), names.mid(count));
    // The records that remain are still found by identifier, and the added ones are gone from the
    // temporary table's index.
    EXPECT_TRUE(Temp->Locate(second.last()));
    EXPECT_FALSE(Temp->Locate(second.first()));
    EXPECT_EQ(DataFiles().size(), files.size() + 1) << "what was added is written, once";
    // Still empty from the earlier add, since no record of this file is refused.
    EXPECT_TRUE(refused.isEmpty());
    // A reading cancelled half-way: nothing read, nothing kept for Finish.
    NewTemp();
    {
        // A later pump, during the reading itself. A cancelled reading returns false and keeps
        // neither records nor line data for a later add.
        TCancellingProgress progress(&Clock, 20);
        EXPECT_FALSE(ImportReadRecords(Guests, Temp.get(), text, true, remarks, &ReadResult));
    }
    EXPECT_EQ(Temp->RecordCount(), 0);
    EXPECT_TRUE(ReadResult.Lines.isEmpty());
    // Released before CloseDb, because the temporary table was made from the Guests class.
    Temp.reset();
    // The files hold every added record and no other.
    CloseDb();
    OpenDb();
    // After reopening, the table holds the first import and the part of the second that was added.
    EXPECT_EQ(ids(Guests), first + added);
}

TEST_F(ImportTest, SampleFileReadsBackThroughTheReader)
{
    const QString name = Files.filePath(QStringLiteral("sample.csv"));
    // Writes a sample file for Guests, which is then read through the same text reader a user's
    // file goes through.
    SaveImportSample(Guests, name);
    const QString text = ReadImportFileText(name);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Name;Rooms;Arrival;Count;Colour;Kind;VIP;Phone;")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("Name 1;;01.01.2000;;;;;+70000000000;This is a note on the record")))
        << text.toStdString();
    QStringList remarks;
    // The sample's own line reads back as one record, and its date 01.01.2000 is stored as
    // 2000.01.01.
    ASSERT_TRUE(Read(text, remarks));
    EXPECT_EQ(Column(Temp.get(), "Name"), QStringList { "Name 1" });
    EXPECT_EQ(Column(Temp.get(), "Arrival"), QStringList { "2000.01.01" });
}

TEST_F(ImportTest, WizardPagesFinishAndTheGridShowsTheAdded)
{
    // Until Answer is set, the scripted file dialog answers as if cancelled, which the first Next
    // relies on.
    TScriptedFileDialog dialogs;
    const QString file = WriteFile(QStringLiteral("guests.csv"),
        QStringLiteral("Name;Room;Count\r\nAnna;101;2\r\nBoris;999;3\r\n").toUtf8());
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    TImportForm* form = Form.get();
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Import"));
    EXPECT_EQ(form->Wizard->ActivePage(), form->wp1);
    EXPECT_TRUE(
        form->lb1->text().contains(QStringLiteral("in the table Guests exactly. The file must have")));
    // A cancelled file dialog stays silently on the first page.
    QTest::mouseClick(form->Wizard->NextButton(), Qt::LeftButton);
    EXPECT_EQ(form->Wizard->ActivePage(), form->wp1);
    EXPECT_TRUE(Messages.Texts.empty());
    ASSERT_EQ(dialogs.Requests.size(), 1);
    EXPECT_EQ(dialogs.Requests[0].Filters, QStringList { "All supported formats (*.xls *.xlsx *.csv)" });
    dialogs.Answer = QStringList { file };
    QTest::mouseClick(form->Wizard->NextButton(), Qt::LeftButton);
    ASSERT_EQ(form->Wizard->ActivePage(), form->wpFileContent) << Text(Messages.Texts).toStdString();
    // The preview shows the file with its line breaks as "\n".
    EXPECT_TRUE(form->mmFileContent->toPlainText().startsWith(QStringLiteral("Name;Room;Count\nAnna;101;2")));
    QTest::mouseClick(form->Wizard->NextButton(), Qt::LeftButton);
    ASSERT_EQ(form->Wizard->ActivePage(), form->wpRecords) << Text(Messages.Texts).toStdString();
    EXPECT_TRUE(form->pnErrors->isVisible());
    EXPECT_TRUE(form->mmErrors->toPlainText().startsWith(QStringLiteral("Line 3: The value \"999\"")));
    EXPECT_TRUE(form->Wizard->DoneButton()->isEnabled());
    QCoreApplication::processEvents();
    // Saves a picture of the records page next to the test program, for looking at by eye.
    EXPECT_TRUE(form->grab().toImage().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("import-records-page.png"))));
    const int filesBefore = int(DataFiles().size());
    // Done adds both records in one transaction, so exactly one new data file appears.
    QTest::mouseClick(form->Wizard->DoneButton(), Qt::LeftButton);
    EXPECT_EQ(int(DataFiles().size()), filesBefore + 1);
    EXPECT_EQ(form->AddedRecords().size(), 2);
    EXPECT_EQ(Column(Guests, "Name"), (QStringList { "Anna", "Boris" }));
}

// Each page's subtitle ends short of the head image at the page's right, in
// either language: the window opens wide enough for it.
TEST_F(ImportTest, EachSubtitleEndsShortOfTheHeadImage)
{
    QTemporaryDir work;
    TGlobalParams params;
    // Points the program's work path at a temporary folder while TGlobal lives.
    params.Arguments = { QStringLiteral("WorkPath=") + work.path() };
    const TGlobal global(std::move(params));
    // The program's pictures of its image lists.
    struct TProgramIcons
    {
        // Installs the program's image-list icons for this test only, so the pages have a head
        // image to measure.
        TProgramIcons() { SetImageIconFunc(&ImageListIcon); }
        ~TProgramIcons() { SetImageIconFunc(nullptr); }
    } icons;
    TScriptedFileDialog dialogs;
    dialogs.Answer = QStringList { WriteFile(
        QStringLiteral("guests.csv"), QStringLiteral("Name;Count\r\nAnna;2\r\n").toUtf8()) };
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        // A scoped active language; each pass builds its own form.
        const TActiveLanguage active(language);
        TImportForm form(TImportFormParams::Create(Guests));
        form.show();
        QTest::mouseClick(form.Wizard->NextButton(), Qt::LeftButton);
        QTest::mouseClick(form.Wizard->NextButton(), Qt::LeftButton);
        ASSERT_EQ(form.Wizard->ActivePage(), form.wpRecords) << Text(Messages.Texts).toStdString();
        // As narrow as the user can drag it.
        form.resize(form.minimumSize());
        QCoreApplication::processEvents();
        const QFontMetrics metrics(form.Wizard->HeadSubCaptionFont().ToQFont());
        for (TWizardPage* page : { form.wp1, form.wpFileContent, form.wpRecords }) {
            SCOPED_TRACE(page->SubCaption().toStdString());
            const TRect image = page->HeadImageRect();
            ASSERT_FALSE(image.IsEmpty()) << "the program's head image";
            // The head image sits at the page's right, inset from the right edge by as much as
            // from the top.
            EXPECT_EQ(image.Right, page->width() - image.Top) << "at the right, as far in as down";
            // The subtitle's measured width in the head font, added to a fixed offset of 48, must
            // end left of the image in both languages.
            EXPECT_LT(48 + metrics.horizontalAdvance(page->SubCaption()), image.Left);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            form.grab().toImage().save(QDir(QCoreApplication::applicationDirPath())
                                           .filePath(QStringLiteral("import-records-%1.png").arg(language))));
    }
}

// The pages follow the window (the subtitle shows whole, the records grid
// grows) and the edit mode edits the records in place.
TEST_F(ImportTest, TheWizardGrowsWithItsWindowAndEditsTheRecordsInPlace)
{
    TScriptedFileDialog dialogs;
    dialogs.Answer = QStringList { WriteFile(
        QStringLiteral("guests.csv"), QStringLiteral("Name;Count\r\nAnna;2\r\nBoris;3\r\n").toUtf8()) };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    TImportForm* form = Form.get();
    form->show();
    QTest::mouseClick(form->Wizard->NextButton(), Qt::LeftButton);
    QTest::mouseClick(form->Wizard->NextButton(), Qt::LeftButton);
    ASSERT_EQ(form->Wizard->ActivePage(), form->wpRecords) << Text(Messages.Texts).toStdString();
    // Opened wide enough for every subtitle.
    for (TWizardPage* page : { form->wp1, form->wpFileContent, form->wpRecords })
        EXPECT_LE(form->SubCaptionWidth(page), page->width()) << page->objectName().toStdString();
    const QSize before = form->size();
    const QSize gridBefore = form->TempGridSubForm()->size();
    QPushButton* cancel = form->Wizard->CancelButton();
    const QRect cancelBefore = cancel->geometry();
    // Growing the window by 300 by 200 must grow the records grid by the same amount and move the
    // Cancel button by the same offset.
    form->resize(before + QSize(300, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->wpRecords->width(), form->width());
    EXPECT_EQ(form->TempGridSubForm()->size(), gridBefore + QSize(300, 200));
    EXPECT_EQ(cancel->geometry(), cancelBefore.translated(300, 200)) << "the buttons keep to the corner";
    // Shrinking back restores the button and grid geometry exactly.
    form->resize(before);
    QCoreApplication::processEvents();
    EXPECT_EQ(cancel->geometry(), cancelBefore);
    EXPECT_EQ(form->TempGridSubForm()->size(), gridBefore);

    // The edit mode opens the focused cell's editor in the grid, with its
    // value, and never a window of its own.
    const auto expectEditorInTheGrid = [](TImportForm* AForm, const QStringList& AValues) {
        TGridSubForm* grid = AForm->TempGridSubForm();
        ASSERT_GE(grid->NodeCount(), 1);
        grid->SetSelectedIDs({ grid->VisibleIDs().value(0) });
        grid->TreeList->setFocus();
        const QWidgetList windowsBefore = QApplication::topLevelWidgets();
        grid->GridCommands()->acEditing->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(grid->EditingChecked());
        EXPECT_TRUE(grid->TreeList->Editing());
        // The cell's editor in the grid's view (the window need not be
        // active under a loaded test run, so not found by the focus).
        QString text;
        bool found = false;
        // Scans the grid's visible child editors. The last line edit, text edit or combo box found
        // gives the text, because the focus cannot be relied on when the window is not active.
        for (QWidget* edit : grid->TreeList->findChildren<QWidget*>()) {
            if (!edit->isVisible())
                continue;
            if (auto* line = qobject_cast<QLineEdit*>(edit))
                text = line->text();
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(edit))
                text = memo->toPlainText();
            else if (auto* combo = qobject_cast<QComboBox*>(edit))
                text = combo->currentText();
            else
                continue;
            found = true;
        }
        // An empty list means only that an editor must open without a new window; its value is not
        // checked.
        if (!AValues.isEmpty()) {
            EXPECT_TRUE(found);
            EXPECT_TRUE(AValues.contains(text)) << text.toStdString();
        }
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_TRUE(!window->isVisible() || windowsBefore.contains(window))
                << "a new window: " << window->metaObject()->className() << " "
                << window->objectName().toStdString();
    };
    expectEditorInTheGrid(form, { QStringLiteral("Anna"), QStringLiteral("Boris") });
    Form.reset();

    // The clients table is referenced here and released after its form is destroyed, so the form
    // never outlives the table.
    TQelTable* clients = Db->Table(&ClientsTableSlot);
    ASSERT_TRUE(clients);
    clients->IncRefCount();
    dialogs.Answer = QStringList { WriteFile(
        QStringLiteral("clients.csv"), QStringLiteral("Имя\r\nАнна Петрова\r\n").toUtf8()) };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(clients));
    Form->show();
    QTest::mouseClick(Form->Wizard->NextButton(), Qt::LeftButton);
    QTest::mouseClick(Form->Wizard->NextButton(), Qt::LeftButton);
    // The clients' first columns are the marks and lookups: the mode starts
    // past them, and no empty list pops up.
    if (Form->Wizard->ActivePage() == Form->wpRecords)
        expectEditorInTheGrid(Form.get(), {});
    else
        ADD_FAILURE() << Text(Messages.Texts).toStdString();
    Form.reset();
    clients->DecRefCount();
}

TEST_F(ImportTest, TheTableWriteRightAndTheFileSizeAreCheckedBeforeReading)
{
    TScriptedFileDialog dialogs;
    dialogs.Answer = QStringList { WriteFile(QStringLiteral("ok.csv"), QByteArray("Name\r\nAnna\r\n")) };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    // Write access is withdrawn, and RefreshUserAccess applies it to the table before ReadFile
    // runs.
    UserSession.Write = false;
    Guests->RefreshUserAccess();
    EXPECT_THROW(Form->ReadFile(), Exception);
    // The refusal comes before the file dialog opens, so no request is recorded.
    EXPECT_TRUE(dialogs.Requests.isEmpty()) << "refused before the file is asked for";
    UserSession.Write = true;
    Guests->RefreshUserAccess();
    // A file over the limit: a clear error before anything is read (a
    // sparse file takes no room).
    QFile big(Files.filePath(QStringLiteral("big.csv")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing to one byte over ImportMaxFileSize makes the file too big without writing its data.
    ASSERT_TRUE(big.resize(ImportMaxFileSize + 1));
    big.close();
    dialogs.Answer = QStringList { big.fileName() };
    try {
        Form->ReadFile();
        ADD_FAILURE() << "a file over the limit is read";
    } catch (const Exception& e) {
        // The error must name the file and contain "256".
        EXPECT_TRUE(
            e.Message().contains(QStringLiteral("big.csv")) && e.Message().contains(QStringLiteral("256")))
            << e.Message().toStdString();
    }
    // After the refused file, the form has nothing to load into records.
    EXPECT_FALSE(Form->NeedLoadRecords());
}

// The preview shows the first lines only, each cut to a readable length;
// every line is still read.
TEST_F(ImportTest, ThePreviewShowsTheFirstLinesOnly)
{
    // File lines: header, one line of 5000 W's, then 2N guest lines, where N is
    // ImportPreviewLines. That is 2N + 2 lines in all.
    QByteArray bytes = "Name;Room;Count\r\n" + QByteArray(5000, 'W') + ";101;1\r\n";
    for (int i = 0; i < 2 * ImportPreviewLines; ++i)
        bytes += "Guest " + QByteArray::number(i) + ";101;1\r\n";
    TScriptedFileDialog dialogs;
    dialogs.Answer = QStringList { WriteFile(QStringLiteral("many.csv"), bytes) };
    Form = std::make_unique<TImportForm>(TImportFormParams::Create(Guests));
    Form->ReadFile();
    const QStringList shown = Form->mmFileContent->toPlainText().split(u'\n');
    // N file lines are shown, followed by one closing line saying how many were left out.
    ASSERT_EQ(shown.size(), ImportPreviewLines + 1);
    EXPECT_EQ(shown[0], QStringLiteral("Name;Room;Count"));
    // The long line is cut to ImportPreviewLineLength characters, followed by "...".
    EXPECT_EQ(shown[1], QString(ImportPreviewLineLength, u'W') + QStringLiteral("..."));
    // Shown line N - 1 is file line N - 1. Guest k sits at index k + 2, so it is guest N - 3.
    EXPECT_EQ(shown[ImportPreviewLines - 1], QStringLiteral("Guest %1;101;1").arg(ImportPreviewLines - 3));
    // Of the 2N + 2 lines, N are shown, which leaves N + 2 not shown.
    EXPECT_EQ(shown.last(), QStringLiteral("... (%1 more lines are not shown)").arg(ImportPreviewLines + 2));
    Form->ReadRecords();
    // The records read from the whole file, not just the preview: the W line plus 2N guests, so 2N
    // + 1 names.
    EXPECT_EQ(Column(Form->TempTable(), "Name").size(), 2 * ImportPreviewLines + 1);
}

TEST_F(ImportTest, ThePreviewOfATextIsThePreviewOfItsLines)
{
    QString many;
    for (int i = 0; i < ImportPreviewLines + 5; ++i)
        many += QStringLiteral("Guest %1\r").arg(i);
    // Cases: empty text, mixed line endings, blank lines, a lone CRLF, more than N lines ending in
    // bare CR (with and without a final unterminated line), and a line one character over the cut
    // length.
    const QString cases[] = { QString(), QStringLiteral("a\r\nb\nc\rd"), QStringLiteral("a\n\n\r\r\nb\r\n"),
        QStringLiteral("\r\n"), many, many + QStringLiteral("last"),
        QString(ImportPreviewLineLength + 1, u'W') + QStringLiteral("\n") };
    for (const QString& text : cases)
        EXPECT_EQ(ImportPreviewText(text), ImportPreviewText(TCSVTable::TextLines(text)))
            << text.left(40).toStdString();
}

TEST_F(ImportTest, GridImportCommandFiltersToTheAddedRecords)
{
    // Installs the list hooks, which must provide the grid's Import command.
    InstallListHooks();
    ASSERT_TRUE(bool(GridCommandHooks().Import));
    TScriptedFileDialog dialogs;
    dialogs.Answer
        = QStringList { WriteFile(QStringLiteral("two.csv"), QByteArray("Name\r\nAnna\r\nBoris\r\n")) };
    // A record added before the import; it must not be among the records selected afterwards.
    const QString other = [&] {
        TUpdateBracket update(Guests);
        Guests->Append();
        Guests->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QStringLiteral("Earlier")));
        Guests->Post();
        const TID id = Guests->Cur();
        update.End();
        return id;
    }();
    auto grid = std::make_unique<TGridSubForm>();
    grid->Initialize(Guests, TGridFormOptions {});
    grid->resize(600, 400);
    grid->show();
    grid->SetFormShowing(true);
    bool scripted = false;
    // Scripts the import form when it opens from the grid command: Next twice, then Done.
    OnDialog<TImportForm>([&](TImportForm* AForm) {
        scripted = true;
        QTest::mouseClick(AForm->Wizard->NextButton(), Qt::LeftButton);
        QTest::mouseClick(AForm->Wizard->NextButton(), Qt::LeftButton);
        QTest::mouseClick(AForm->Wizard->DoneButton(), Qt::LeftButton);
    });
    // Captures the log lines written while the command runs.
    TTestLog log;
    grid->GridCommands()->Import();
    EXPECT_TRUE(scripted);
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;ImportFormExecute")))
        << log.Lines().join(u'\n').toStdString();
    // After the import, the grid selects exactly the two added records.
    const TIDs selected = grid->SelectedIDs();
    EXPECT_EQ(selected.size(), 2);
    EXPECT_FALSE(selected.contains(other));
    grid.reset();
}

// While the records are added, another computer's commit to the same table
// and the user's click on the list change nothing in the middle: at every
// later report the grid keeps its rows and its current row; once the work
// ends the grid refills once, and the click, dropped while the work
// pumped events, never acts. The other computer's record reaches this one
// when the table is read again, beside the imported ones.
TEST_F(ImportTest, APeersCommitAndAClickDuringTheAddingWaitForTheEndAndTheClickIsDropped)
{
    // Two records already in Guests; the grid must show these and only these while the import
    // runs.
    TIDs shown;
    for (const char* name : { "Earlier", "Other" }) {
        TUpdateBracket update(Guests);
        Guests->Append();
        Guests->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QString::fromLatin1(name)));
        Guests->Post();
        shown << Guests->Cur();
        update.End();
    }
    // Four records: the first report is at 25 %, so the window shows.
    QStringList remarks;
    // With four records the first report comes at 25 %, so the progress window shows during the
    // add.
    ASSERT_TRUE(Read(QStringLiteral("Name\r\nAnna\r\nBoris\r\nCleo\r\nDina\r\n"), remarks));
    auto grid = std::make_unique<TGridSubForm>();
    // Built with gfoWaitForRecordsFilled, the option under which the refill waits until the adding
    // ends.
    grid->Initialize(Guests, TGridFormOptions { gfoWaitForRecordsFilled });
    grid->resize(600, 400);
    grid->show();
    // The grid is made the active window, so the posted mouse events reach its view.
    QApplication::setActiveWindow(grid.get());
    grid->SetFormShowing(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    ASSERT_EQ(grid->VisibleIDs(), shown);
    grid->SetSelectedIDs({ shown[0] });
    auto current = [&grid] { return grid->NodeID(grid->FocusedNode()); };
    ASSERT_EQ(current(), shown[0]);
    QWidget* viewport = grid->TreeList->viewport();
    // Centre of the second row, the target of the click posted during the work and of the click
    // after it.
    const QPoint second = grid->TreeList->visualRect(grid->Model()->index(1, 0)).center();
    const int fills = grid->FillCount();

    // Another computer: a database of its own on the same folder.
    auto peerCommit = [this] {
        std::unique_ptr<TQelDataBase> peer = Open();
        TQelTable* rooms
            = peer->CreateTable<TNamesTestTable>(QStringLiteral("RT"), QStringLiteral("ImportRooms"));
        TImportTestTable::RoomsTable = rooms;
        TQelTable* guests
            = peer->CreateTable<TImportTestTable>(QStringLiteral("IT"), QStringLiteral("ImportGuests"));
        TImportTestTable::RoomsTable = Rooms;
        guests->IncRefCount();
        TUpdateBracket update(guests);
        guests->AppendWithID(QStringLiteral("peer1"));
        guests->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QStringLiteral("Peer")));
        guests->Post();
        update.End();
        guests->DecRefCount();
    };
    TProgressReportHook hook(&Clock);
    int checked = 0;
    // At the first report the peer commits, the change notice is raised, and a press and a release
    // are queued on the viewport. At every later report, the rows, the current row and the fill
    // count must be unchanged.
    hook.OnReport = [&](int AReport) {
        if (AReport == 1) {
            peerCommit();
            // The notice of another computer's change as a table gets it.
            Guests->Changed({ qtcRecordCount, qtcData });
            for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QCoreApplication::postEvent(viewport,
                    new QMouseEvent(type, second, viewport->mapToGlobal(second), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
            return;
        }
        ++checked;
        EXPECT_EQ(grid->VisibleIDs(), shown) << AReport;
        EXPECT_EQ(current(), shown[0]) << AReport;
        EXPECT_EQ(grid->FillCount(), fills) << AReport;
    };
    TIDs added;
    QStringList refused;
    ASSERT_TRUE(ImportAddRecords(Guests, Temp.get(), added, refused, &ReadResult));
    hook.OnReport = nullptr;
    ASSERT_EQ(added.size(), 4);
    // At least two reports after the first one must have run their checks.
    EXPECT_GE(checked, 2) << "reports came after the events";
    QCoreApplication::processEvents();
    // Pumping events after the work must not deliver the queued click; the current row stays on
    // the first record.
    EXPECT_EQ(current(), shown[0]) << "the click was dropped, not delivered after the work";
    // Exactly one refill happens, and it catches the grid up with the table's version, adding the
    // four imported records.
    EXPECT_EQ(grid->FillCount(), fills + 1) << "one refill, after the work";
    EXPECT_EQ(grid->FilledVersion(), Guests->TableVersion());
    EXPECT_EQ(grid->VisibleIDs(), shown + added);
    // The other computer's record, read from the files with this one's.
    Guests->ReloadFromFiles();
    EXPECT_EQ(Column(Guests, "Name"),
        (QStringList { "Earlier", "Other", "Peer", "Anna", "Boris", "Cleo", "Dina" }));
    EXPECT_TRUE(grid->VisibleIDs().contains(QStringLiteral("peer1")));
    // A click now acts.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, second);
    EXPECT_EQ(current(), grid->VisibleIDs().value(1));
    grid.reset();
}

// An import of guests whose columns repeat (every column of the clients
// table a file may fill given one value, the names numbered, as an old
// system's export gives them) compresses so well that its file, compressed
// as the writers always did, would pass the bound by its bytes (here 40
// bytes a byte and 16 KiB beside, the file's count at this size being some
// 80 a byte): the commit writes it so that it passes, and a new session, a
// compaction, a guest edited since and a silent compaction (which checks
// the table files it rewrites, reading their records in pieces as a table
// load does) all read every guest, as does each reading of the table file
// compacted.
TEST_F(ImportTest, AnImportOfRepeatedColumnsIsReadByEveryLaterReading)
{
    // Within this test, Guests is a count that hides the fixture's table pointer; the test works
    // on the clients table.
    constexpr int Guests = 1000;
    constexpr int64_t Allowance = 16 * 1024;
    constexpr int64_t PerByte = 40;
    // Resets both cost settings on every exit, including a failed ASSERT.
    const auto restore = qScopeGuard([] {
        SetKnotFileCostAllowance(0);
        SetKnotFileCostPool(0);
    });
    // A 16 KiB allowance and 40 units per byte, the bound the import's file has to pass.
    SetKnotFileCostAllowance(Allowance, Allowance, PerByte);
    // The writer counts on no pool beside the allowance: read without one.
    SetKnotFileCostPool(1, 1);
    TInterfaceLanguage russian(LangRussian);
    auto* clients = dynamic_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
    ASSERT_NE(clients, nullptr);
    // Every data field a file may fill, by its caption: texts, dates and
    // numbers of one value each.
    QStringList columns;
    QStringList values;
    qsizetype nameAt = -1;
    // Keeps each data field a file may fill. It skips the identifier, read-only fields, fields
    // without a caption, repeated captions and reference fields. Dates, whole and decimal numbers,
    // and strings each get one value; other fields are skipped.
    for (int i = 0; i < clients->DataFieldCount(); ++i) {
        TQelField* field = clients->DataFields(i);
        if (field == static_cast<TQelField*>(clients->ID()) || field->ReadOnly() || field->Caption().isEmpty()
            || columns.contains(field->Caption()) || dynamic_cast<TQelCustomRefField*>(field))
            continue;
        QString value;
        if (dynamic_cast<TQelDateField*>(field))
            value = QStringLiteral("01.01.2000");
        else if (dynamic_cast<TQelIntegerField*>(field) || dynamic_cast<TQelFloatField*>(field))
            value = QStringLiteral("1");
        else if (dynamic_cast<TQelStringField*>(field))
            value = QStringLiteral("Одно значение для всех");
        else
            continue;
        // Notes the column of the client's name, so each row can get its own number there.
        if (field == static_cast<TQelField*>(clients->Name()))
            nameAt = columns.size();
        columns << field->Caption();
        values << value;
    }
    // The clients table has enough fillable columns for the repetition to compress well.
    ASSERT_GT(columns.size(), 30);
    ASSERT_GE(nameAt, 0);
    QString text = columns.join(u';') + QStringLiteral("\r\n");
    for (int i = 0; i < Guests; ++i) {
        QStringList row = values;
        // Zero-padded names: i = 42 gives "Гость 000042".
        row[nameAt] = QStringLiteral("Гость %1").arg(i, 6, 10, QLatin1Char('0'));
        text += row.join(u';') + QStringLiteral("\r\n");
    }
    TOwnedPtr<TQelTable> temp = TQelTableClass::OfTable(clients)->CreateIndependent({}, nullptr);
    QStringList remarks;
    // Columns of fields the import does not fill are left out.
    Messages.Answer = IDYES;
    ASSERT_TRUE(ImportReadRecords(clients, temp.get(), text, true, remarks));
    // Only a few columns draw a warning; each warning is answered Yes and its column is left out.
    EXPECT_LT(Messages.Texts.size(), columns.size() - 30) << Text(Messages.Texts).toStdString();
    TIDs added;
    QStringList refused;
    ASSERT_TRUE(ImportAddRecords(clients, temp.get(), added, refused));
    ASSERT_EQ(added.size(), Guests);
    const QStringList files = DataFiles();
    ASSERT_FALSE(files.isEmpty());
    // The import's file, counted as its readers count it, needs the bytes
    // it was given: compressed as before, its file would be refused.
    const QByteArray written = ReadWholeFile(DataPath() + files.last());
    int64_t held = 0;
    // The file's bytes must pass the bounds unchanged, and held reports what counting them took.
    EXPECT_EQ(MeetKnotReadingBounds(written, TransactionFileBound(), &held), written);
    // What was held exceeds the bound the file would meet when compressed in the default way, yet
    // stays within the bound set by its actual size.
    EXPECT_GT(held, PerByte * DefaultCompressedSize(written) + Allowance);
    EXPECT_LE(held, PerByte * written.size() + Allowance);
    // Reopens the database each time, so the count comes from what the files hold.
    const auto guestsRead = [this] {
        CloseDb();
        OpenDb();
        TQelTable* table = Db->Table(&ClientsTableSlot);
        table->IncRefCount();
        const int count = table->RecordCount();
        table->DecRefCount();
        return count;
    };
    EXPECT_EQ(guestsRead(), Guests + 0);
    // After compaction no transaction files remain, and all the guests are read again.
    ASSERT_TRUE(Db->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(guestsRead(), Guests);
    {
        TQelTable* table = Db->Table(&ClientsTableSlot);
        table->IncRefCount();
        TUpdateBracket update(table);
        ASSERT_TRUE(table->Locate(added[7]));
        table->Edit();
        table->FieldByName(QStringLiteral("Notes"))->SetAsVariant(Variant(QStringLiteral("edited")));
        table->Post();
        update.End();
        table->DecRefCount();
    }
    // The silent session is switched back on any exit by the guard; the explicit call ends it
    // before the file checks.
    Session->SetSilent(true);
    const auto loud = qScopeGuard([this] { Session->SetSilent(false); });
    EXPECT_EQ(guestsRead(), Guests);
    ASSERT_TRUE(Db->Compound(false, false, 0));
    EXPECT_TRUE(DataFiles().isEmpty());
    EXPECT_EQ(guestsRead(), Guests);
    Session->SetSilent(false);
    // The table file compacted, read by the compaction's check and in
    // pieces as a table loads it.
    EXPECT_EQ(TableFileRecordsReadAsLoaded(DataPath() + QStringLiteral("Clients.dat")), Guests);
    EXPECT_EQ(guestsRead(), Guests);
    TQelTable* table = Db->Table(&ClientsTableSlot);
    table->IncRefCount();
    TReadBracket read(table);
    // The guest edited before the silent compaction keeps its note.
    ASSERT_TRUE(table->Locate(added[7]));
    EXPECT_EQ(
        table->FieldByName(QStringLiteral("Notes"))->AsVariant().ToFileText(), QStringLiteral("edited"));
    read.End();
    table->DecRefCount();
}
