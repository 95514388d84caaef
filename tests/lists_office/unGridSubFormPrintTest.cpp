// Printing of a grid's list with the private office: a real database folder,
// the print selection dialog answered by script, and the shown document
// (caught by the recording launcher) read back from its saved copy.
#include "lists/unGridSubForm.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baActions.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridCommands.h"
#include "lists/unItemsPrintForm.h"
#include "lists/unListHooks.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unClients.h"
#include "model/unRooms.h"
#include "office/unExcelWriter.h"
#include "office/unOOConnection.h"
#include "office/unOOPageStyles.h"
#include "office/unOOUno.h"
#include "office/unOOWriter.h"
#include "office/unWordWriter.h"
#include "shell/base/unSettings.h"
#include "shell_base/ShellTestSupport.h"
#include "support/InterfaceLanguage.h"
#include "support/OfficeTestSupport.h"
#include "support/PrivateCups.h"
#include "support/ProgressReportHook.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>
#include <com/sun/star/util/XCloseable.hpp>
#include <gtest/gtest.h>

namespace {

// A caption of exactly ALength characters.
QString CaptionOf(int ALength, QChar AMark)
{
    return QString(AMark) + QString(ALength - 1, u'x');
}

// A text field whose display text "cancel" cancels the progress run, as if
// the user pressed Esc while that cell was printed.
class TCancellingField : public TQelStringField
{
    friend struct ::TObjectFactory;

public:
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override
    {
        const QString text = TQelStringField::AsDisplayText(AOptions);
        if (text == QLatin1String("cancel"))
            TProgress::RequestCancel();
        return text;
    }

protected:
    TCancellingField() = default;
};

// The printed list: a tree of records with a total, long captions, a
// number-like text and notes.
class TPrintTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPrintTestTable"); }
    TQelStringField* Title = nullptr;
    TQelStringField* Caption32 = nullptr;
    TQelStringField* Caption33 = nullptr;
    TQelStringField* Phone = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TCancellingField* Marker = nullptr;
    TQelStringField* Extra1 = nullptr;
    TQelStringField* Extra2 = nullptr;
    TQelRefField* Parent = nullptr;
    TQelIntegerField* Order = nullptr;

protected:
    TPrintTestTable() = default;
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), CaptionOf(30, u'T'));
        Caption32 = AddStringField(QStringLiteral("C32"), CaptionOf(32, u'B'));
        Caption33 = AddStringField(QStringLiteral("C33"), CaptionOf(33, u'C'));
        Phone = AddStringField(QStringLiteral("Phone"), QStringLiteral("Телефон"));
        Amount = AddCurrencyField(QStringLiteral("Amount"), QStringLiteral("Сумма"), { foPrintTotal });
        Marker = TQelField::CreateEx<TCancellingField>(
            this, QStringLiteral("Marker"), QStringLiteral("Отметка"), {});
        Extra1 = AddStringField(QStringLiteral("Extra1"), QStringLiteral("Доп1"));
        Extra2 = AddStringField(QStringLiteral("Extra2"), QStringLiteral("Доп2"));
        Parent = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        SetTreeParentField(Parent);
        Order = AddIntegerField(QStringLiteral("Order"), QStringLiteral("Order"), { foHidden }, -1000, 1000);
        AddNotesField();
        SetSortFieldsByDefault({ Order });
    }
};

// A list with a footer: the prices summed under their column.
class TFooterTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFooterTestTable"); }
    TQelStringField* Name = nullptr;
    TQelCurrencyField* Price = nullptr;

protected:
    TFooterTestTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Заказ"));
        Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Стоимость"), { foFooterSummary });
    }
};

// A list with a column of every kind of field the grid prints.
class TKindsTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TKindsTestTable"); }
    TQelStringField* Name = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelPercentField* Share = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelRefField* Link = nullptr;

protected:
    TKindsTestTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Название"));
        Memo = AddMemoField(QStringLiteral("Memo"), QStringLiteral("Описание"));
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Телефон"));
        Count = AddIntegerField(QStringLiteral("Count"), QStringLiteral("Количество"), {}, -1000, 1000000);
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Коэффициент"));
        Share = AddPercentField(QStringLiteral("Share"), QStringLiteral("Доля"));
        Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Цена"), { foPrintTotal });
        Day = AddDateField(QStringLiteral("Day"), QStringLiteral("Дата"));
        Hour = AddTimeField(QStringLiteral("Hour"), QStringLiteral("Время"));
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Отметка"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Тип"));
        Kind->Enum()->Add(1, -1, QStringLiteral("Одноместный"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Двухместный"));
        Link = AddRefField(QStringLiteral("Link"), QStringLiteral("Ссылка"), this);
        SetSortFieldsByDefault({ Name });
    }
};

// A list of 62 columns, as wide as the guests list with its minor fields:
// texts, and every third column a number, aligned to the right.
class TWideTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    static constexpr int Columns = 62;
    QString ClassName() const override { return QStringLiteral("TWideTestTable"); }
    static bool IsNumber(int AColumn) { return AColumn % 3 == 2; }
    // The text of a record's column.
    static QString Text(int ARecord, int AColumn)
    {
        return IsNumber(AColumn) ? QString::number(ARecord * 100 + AColumn)
                                 : QStringLiteral("r%1c%2").arg(ARecord).arg(AColumn);
    }

protected:
    TWideTestTable() = default;
    void CreateFields() override
    {
        for (int i = 0; i < Columns; ++i)
            if (IsNumber(i))
                AddIntegerField(
                    QStringLiteral("F%1").arg(i), QStringLiteral("Column %1").arg(i), {}, 0, 1000);
            else
                AddStringField(QStringLiteral("F%1").arg(i), QStringLiteral("Column %1").arg(i));
    }
};

// What a saved document holds, in document order: the paragraphs outside
// tables and the rows of the tables (cell texts); the raw XML for styles.
struct TDocumentText
{
    QStringList Paragraphs;
    QList<QStringList> Rows;
    QByteArray Content;
    QByteArray Styles;
    bool Shown = false;

    // The row whose first non-empty cell is AText, or an empty list.
    QStringList Row(const QString& AText) const
    {
        for (const QStringList& row : Rows)
            for (const QString& cell : row)
                if (!cell.isEmpty()) {
                    if (cell == AText)
                        return row;
                    break;
                }
        return {};
    }
    int RowIndex(const QString& AText) const
    {
        for (int i = 0; i < Rows.size(); ++i)
            if (Rows[i].contains(AText))
                return i;
        return -1;
    }
};

// The text of one paragraph element, blanks (text:s) included.
QString ParagraphText(QXmlStreamReader& AReader)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !AReader.atEnd()) {
        AReader.readNext();
        if (AReader.isStartElement()) {
            ++depth;
            if (AReader.name() == QLatin1String("s")) {
                const int count = AReader.attributes().value(QLatin1String("text:c")).toInt();
                text += QString(std::max(count, 1), u' ');
            } else if (AReader.name() == QLatin1String("tab")) {
                text += u'\t';
            } else if (AReader.name() == QLatin1String("line-break")) {
                text += u'\n';
            }
        } else if (AReader.isEndElement()) {
            --depth;
        } else if (AReader.isCharacters()) {
            text += AReader.text();
        }
    }
    return text;
}

TDocumentText ReadDocument(const QString& AFile)
{
    TDocumentText result;
    result.Content = UnzipMember(AFile, QStringLiteral("content.xml"));
    result.Styles = UnzipMember(AFile, QStringLiteral("styles.xml"));
    QXmlStreamReader reader(result.Content);
    int tableDepth = 0;
    QStringList row;
    QString cell;
    bool inCell = false;
    int repeat = 1;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("table") && reader.prefix() == QLatin1String("table"))
                ++tableDepth;
            else if (name == QLatin1String("table-row"))
                row.clear();
            else if (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell")) {
                inCell = true;
                cell.clear();
                repeat = std::max(
                    1, reader.attributes().value(QLatin1String("table:number-columns-repeated")).toInt());
            } else if ((name == QLatin1String("p") || name == QLatin1String("h"))) {
                const QString text = ParagraphText(reader);
                if (inCell)
                    cell += cell.isEmpty() ? text : u'\n' + text;
                else if (tableDepth == 0)
                    result.Paragraphs << text;
            }
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("table") && reader.prefix() == QLatin1String("table"))
                --tableDepth;
            else if (name == QLatin1String("table-row")) {
                while (!row.isEmpty() && row.last().isEmpty())
                    row.removeLast();
                if (!row.isEmpty())
                    result.Rows << row;
            } else if (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell")) {
                inCell = false;
                // Long runs of empty cells (the sheet's end) are not spelled out.
                for (int i = 0; i < std::min(repeat, 64); ++i)
                    row << cell;
            }
        }
    }
    return result;
}

// The one document the last print showed; Shown False when none.
TDocumentText ShownDocument()
{
    TDocumentText result;
    if (OfficeShellLauncher().Urls.size() != 1)
        return result;
    const QString file = OfficeShellLauncher().Urls[0].toLocalFile();
    result = ReadDocument(file);
    result.Shown = true;
    QFile::remove(file);
    OfficeShellLauncher().Urls.clear();
    return result;
}

class GridPrintTest : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        EnsureOfficeRunning();
        OfficeShellLauncher().Urls.clear();
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        Messages = std::make_unique<TRecordingMessageBox>();
        Messages->Answer = IDYES;
        StateIniFile(Dir.path());
        Db = Open();
        Db->SetDataBaseID(QStringLiteral("PrintDataBase0000001"));
        Db->SetEnabledModules({ ModuleClients });
        Db->UserDefined();
        Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        Rooms = Db->Table(&RoomsTableSlot);
        Table = Db->CreateTable<TPrintTestTable>(QStringLiteral("PT"), QStringLiteral("PrintTest"));
        Db->UserDefined();
        for (TQelTable* table : { static_cast<TQelTable*>(Clients), Rooms, static_cast<TQelTable*>(Table) })
            table->IncRefCount();
        SetGridCommandHooks({});
        InstallListHooks();
    }
    void TearDown() override
    {
        StopScript();
        Grid.reset();
        for (TQelTable* table : { static_cast<TQelTable*>(Clients), Rooms, static_cast<TQelTable*>(Table) })
            table->DecRefCount();
        Db.reset();
        FreeStateIniFile();
        Messages.reset();
        SetGridCommandHooks({});
        ResetAppSettings();
        OfficeShellLauncher().Urls.clear();
        ModelDataBaseFixture::TearDown();
    }

    void Add(const TID& AID, int AOrder, const TID& AParent, const QString& APhone, double AAmount,
        const QString& AMarker = QString(), const QString& ANotes = QString())
    {
        Table->BeginUpdate();
        Table->AppendWithID(AID);
        Table->Title->SetValue(QStringLiteral("Row ") + AID);
        Table->Order->SetValue(AOrder);
        Table->Parent->SetValue(AParent);
        Table->Phone->SetValue(APhone);
        if (AAmount != 0)
            Table->Amount->SetValue(Currency::FromDouble(AAmount));
        Table->Marker->SetValue(AMarker);
        if (!ANotes.isEmpty())
            Table->FieldByName(QStringLiteral("Notes"))->SetAsVariant(ANotes);
        Table->Post();
        Table->EndUpdate();
    }
    // Three records stored out of order: P1 with its child C1, then P2.
    void AddTree()
    {
        Add(QStringLiteral("P2"), 3, TID(), QStringLiteral("555"), 200);
        Add(QStringLiteral("C1"), 2, QStringLiteral("P1"), QStringLiteral("0012"), 1000.25);
        Add(QStringLiteral("P1"), 1, TID(), QString(), 0);
    }
    // A grid showing the first AColumns of the printable fields of the test
    // table (Title, C32, C33, Phone, Amount, Marker, Extra1, Extra2, Notes).
    TGridSubForm* MakeGrid(TQelTable* ATable, int AColumns = 5, TGridFormOptions AOptions = {})
    {
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(900, 500);
        AOptions.Include(gfoWaitForRecordsFilled);
        std::vector<TQelField*> shown;
        if (ATable == Table) {
            for (TQelField* field : { static_cast<TQelField*>(Table->Title),
                     static_cast<TQelField*>(Table->Caption32), static_cast<TQelField*>(Table->Caption33),
                     static_cast<TQelField*>(Table->Phone), static_cast<TQelField*>(Table->Amount),
                     static_cast<TQelField*>(Table->Marker), static_cast<TQelField*>(Table->Extra1),
                     static_cast<TQelField*>(Table->Extra2), Table->FieldByName(QStringLiteral("Notes")) })
                if (int(shown.size()) < AColumns)
                    shown.push_back(field);
        }
        if (shown.empty())
            Grid->Initialize(ATable, AOptions);
        else
            Grid->Initialize(ATable, AOptions, [shown](TQelField* AField, bool& AShow) {
                AShow = std::find(shown.begin(), shown.end(), AField) != shown.end();
            });
        Grid->show();
        Grid->SetFormShowing(true);
        return Grid.get();
    }
    int VisibleColumns() const
    {
        int count = 0;
        for (int i = 0; i < Grid->ColumnCount(); ++i)
            count += Grid->Columns(i)->Visible;
        return count;
    }

    // Answers the print selection dialog once it opens: AScript, then OK
    // unless the script closed it. The names checked when it opened are
    // kept.
    void Script(std::function<void(TItemsPrintForm*)> AScript = {})
    {
        StopScript();
        FScript = new QTimer;
        FScript->setInterval(10);
        QObject::connect(FScript, &QTimer::timeout, [this, AScript] {
            auto* form = qobject_cast<TItemsPrintForm*>(QApplication::activeModalWidget());
            if (!form)
                return;
            FScript->stop();
            Offered.clear();
            for (const TItemsPrintItem& item : form->CheckedItems())
                Offered << item.Text;
            ShowedPrintNow = form->cbForcePrint->isVisibleTo(form);
            ShowedInfo = form->btInfo->isVisibleTo(form);
            if (AScript)
                AScript(form);
            if (form->isVisible())
                form->btOK->click();
        });
        FScript->start();
    }
    void StopScript()
    {
        delete FScript;
        FScript = nullptr;
    }
    // Prints through the grid's action (errors shown, not raised).
    void Print(std::function<void(TItemsPrintForm*)> AScript = {})
    {
        Script(std::move(AScript));
        Grid->GridCommands()->Execute(Grid->GridCommands()->acPrint);
        StopScript();
    }
    // The Nth field item of the grid's table checked alone.
    static std::function<void(TItemsPrintForm*)> CheckAll()
    {
        return [](TItemsPrintForm* AForm) { AForm->miSelectAll->trigger(); };
    }

    TTestUserSession UserSession;
    std::unique_ptr<TRecordingMessageBox> Messages;
    std::unique_ptr<TQelDataBase> Db;
    TClientsTable* Clients = nullptr;
    TQelTable* Rooms = nullptr;
    TPrintTestTable* Table = nullptr;
    std::unique_ptr<TGridSubForm> Grid;
    QTimer* FScript = nullptr;
    QStringList Offered;
    bool ShowedPrintNow = false;
    bool ShowedInfo = false;
};

// The stages OnPrint was called with, and whether each had exactly the
// writer of the document kind.
struct TStageProbe
{
    QList<TGridPrintStage> Stages;
    bool Writers = true;
    void Attach(TGridSubForm* AGrid, bool AText)
    {
        AGrid->OnPrint = [this, AText](QWidget*, TWordWriter* AWord, TExcelWriter* AExcel, TDateTime ADate,
                             TGridPrintStage AStage) {
            Stages << AStage;
            Writers = Writers && ADate == 0 && (AText ? AWord && !AExcel : AExcel && !AWord);
        };
    }
};

TEST_F(GridPrintTest, TheSpreadsheetOfOneGrid)
{
    AppSettings().PrintView = 1;
    AppSettings().PrintFontName = QStringLiteral("DejaVu Serif");
    AddTree();
    MakeGrid(Table, 5);
    Grid->setWindowTitle(QStringLiteral("Список номеров"));
    TStageProbe probe;
    probe.Attach(Grid.get(), false);
    Print();
    // A spreadsheet is never sent to the printer: no check box.
    EXPECT_FALSE(ShowedPrintNow);
    EXPECT_FALSE(ShowedInfo);
    const TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown) << Messages->Texts.size();
    EXPECT_EQ(probe.Stages,
        QList<TGridPrintStage>({ gpsBeforeTitle, gpsAfterTitle, gpsAfterTable, gpsAfterTotal }));
    EXPECT_TRUE(probe.Writers);
    ASSERT_GE(doc.Rows.size(), 6);
    EXPECT_EQ(doc.Rows[0].value(0), QStringLiteral("Список номеров"));
    EXPECT_TRUE(doc.Content.contains("table:number-columns-spanned=\"5\""));
    // The head: captions whole, bold.
    EXPECT_EQ(doc.Rows[1],
        QStringList({ CaptionOf(30, u'T'), CaptionOf(32, u'B'), CaptionOf(33, u'C'),
            QStringLiteral("Телефон"), QStringLiteral("Сумма") }));
    EXPECT_TRUE(doc.Content.contains("fo:font-weight=\"bold\""));
    // Tree order, the child under its parent; "0012" stays text, the
    // currency is a number.
    EXPECT_EQ(doc.Rows[2].value(0), QStringLiteral("Row P1"));
    EXPECT_EQ(doc.Rows[3].value(0), QStringLiteral("Row C1"));
    EXPECT_EQ(doc.Rows[3].value(3), QStringLiteral("0012"));
    EXPECT_EQ(doc.Rows[4].value(0), QStringLiteral("Row P2"));
    EXPECT_FALSE(doc.Content.contains("office:value=\"12\""));
    EXPECT_FALSE(doc.Content.contains("'0012"));
    EXPECT_TRUE(doc.Content.contains("office:value-type=\"float\" office:value=\"1000.25\""))
        << doc.Content.left(4000).constData();
    // The total: a row apart, in the first column.
    const QString total = QStringLiteral("Итого:  ")
        + Table->Amount->AsSummaryValue(Variant(1200.25), { dvoNoSkipEmpty, dvoMacroValue });
    EXPECT_EQ(doc.Rows.last(), QStringList({ total }));
    // Never turned, however many columns.
    EXPECT_FALSE(doc.Styles.contains("style:print-orientation=\"landscape\""));
    EXPECT_TRUE(doc.Content.contains("DejaVu Serif"));
    EXPECT_FALSE(TProgress::Visible());
}

TEST_F(GridPrintTest, TheTextDocumentOfOneGrid)
{
    AppSettings().PrintView = 0;
    AppSettings().PrintFontName = QStringLiteral("DejaVu Serif");
    AppSettings().PrintCurrencyMode = 0;
    AddTree();
    MakeGrid(Table, 5);
    Grid->setWindowTitle(QStringLiteral("Список номеров"));
    TStageProbe probe;
    probe.Attach(Grid.get(), true);
    Print();
    EXPECT_TRUE(ShowedPrintNow);
    const TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown)
        << QStringList(Messages->Texts.begin(), Messages->Texts.end()).join(u'\n').toStdString();
    EXPECT_EQ(probe.Stages,
        QList<TGridPrintStage>({ gpsBeforeTitle, gpsAfterTitle, gpsAfterTable, gpsAfterTotal }));
    EXPECT_TRUE(probe.Writers);
    ASSERT_FALSE(doc.Paragraphs.isEmpty());
    EXPECT_EQ(doc.Paragraphs.first(), QStringLiteral("Список номеров"));
    // The head: 30 and 32 characters whole, 33 cut to 30 and "...".
    ASSERT_EQ(doc.Rows.size(), 4);
    EXPECT_EQ(doc.Rows[0],
        QStringList(
            { CaptionOf(30, u'T'), CaptionOf(32, u'B'), CaptionOf(33, u'C').left(30) + QStringLiteral("..."),
                QStringLiteral("Телефон"), QStringLiteral("Сумма") }));
    EXPECT_TRUE(doc.Content.contains("fo:font-weight=\"bold\""));
    EXPECT_EQ(doc.Rows[1].value(0), QStringLiteral("Row P1"));
    EXPECT_EQ(doc.Rows[2].value(0), QStringLiteral("Row C1"));
    EXPECT_EQ(doc.Rows[3].value(0), QStringLiteral("Row P2"));
    // The currency as the grid shows it.
    TReadBracket read(Table);
    ASSERT_TRUE(Table->Locate(QStringLiteral("C1")));
    EXPECT_EQ(doc.Rows[2].value(4), Table->Amount->AsDisplayText());
    EXPECT_NE(doc.Rows[2].value(4), QStringLiteral("1000.25"));
    read.End();
    const QString total = QStringLiteral("Итого:  ")
        + Table->Amount->AsSummaryValue(Variant(1200.25), { dvoNoSkipEmpty, dvoMacroValue });
    EXPECT_EQ(doc.Paragraphs.last(), total);
    EXPECT_TRUE(doc.Content.contains("DejaVu Serif"));
    EXPECT_FALSE(doc.Styles.contains("style:print-orientation=\"landscape\""));
    EXPECT_FALSE(TProgress::Visible());
}

// The sizes of the title, the running text and the table follow the
// setting PrintFontSize.
TEST_F(GridPrintTest, FontSizesFollowThePrintFontSize)
{
    AddTree();
    MakeGrid(Table, 5);
    Grid->setWindowTitle(QStringLiteral("Список"));
    const struct
    {
        int View;
        int Size;
        std::vector<const char*> Sizes;
    } cases[] = {
        { 1, 0, { "16pt" } },
        { 1, 2, { "24pt" } },
        { 0, 0, { "16pt", "8pt" } },
        { 0, 2, { "24pt", "12pt" } },
    };
    for (const auto& c : cases) {
        AppSettings().PrintView = c.View;
        AppSettings().PrintFontSize = c.Size;
        Print();
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << c.View << " " << c.Size;
        for (const char* size : c.Sizes)
            EXPECT_TRUE(doc.Content.contains(QByteArray("fo:font-size=\"") + size + '"'))
                << c.View << " " << c.Size << " " << size;
        EXPECT_FALSE(doc.Content.contains("fo:font-size=\"20pt\"")) << c.View << " " << c.Size;
    }
}

TEST_F(GridPrintTest, TheEmptyGridAsksFirst)
{
    MakeGrid(Table, 5);
    const QString russian = QStringLiteral("На печать не пойдет ни одной записи таблицы.\n\nContinue?");
    const struct
    {
        uint16_t Language;
        int View;
        QString Question;
        QString Total; // how a spreadsheet's total line starts
    } cases[] = {
        { LangRussian, 0, russian, QString() },
        { LangRussian, 1, russian, QStringLiteral("Итого:  ") },
        { LangEnglishUS, 1, QStringLiteral("None of the table's records will be printed.\n\nContinue?"),
            QStringLiteral("Total:  ") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.Language << ", view " << c.View);
        TInterfaceLanguage language(c.Language);
        AppSettings().PrintView = c.View;
        Messages->Texts.clear();
        Messages->Answer = IDNO;
        Print();
        ASSERT_EQ(Messages->Texts.size(), 1u);
        EXPECT_EQ(Messages->Texts[0], c.Question);
        EXPECT_EQ(Messages->Captions[0], QStringLiteral("Confirmation"));
        EXPECT_EQ(Messages->Flags[0], unsigned(MB_YESNO | MB_ICONEXCLAMATION));
        EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
        Messages->Answer = IDYES;
        Print();
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown);
        // The head row alone (a spreadsheet has its total line below).
        ASSERT_EQ(doc.Rows.size(), c.View == 0 ? 1 : 2);
        EXPECT_EQ(doc.Rows[0].value(3), QStringLiteral("Телефон"));
        if (c.View == 1) {
            EXPECT_TRUE(doc.Rows[1].value(0).startsWith(c.Total)) << doc.Rows[1].value(0).toStdString();
        }
    }
}

// "Notes" is preselected only when a record shown has notes.
TEST_F(GridPrintTest, NotesArePreselectedByTheRecordsShown)
{
    AppSettings().PrintView = 1;
    Clients->BeginUpdate();
    Clients->AppendWithID(QStringLiteral("K1"));
    Clients->Name()->SetValue(QStringLiteral("Иванов"));
    Clients->Post();
    Clients->EndUpdate();
    MakeGrid(Clients, 0, {});
    ASSERT_TRUE(Grid->FieldToColumn(Clients->FieldByName(QStringLiteral("Notes"))));
    const QString notes = Clients->FieldByName(QStringLiteral("Notes"))->Caption();
    Script([](TItemsPrintForm* AForm) { AForm->btCancel->click(); });
    Grid->PrintRecords();
    EXPECT_FALSE(Offered.contains(notes)) << Offered.join(u',').toStdString();
    EXPECT_FALSE(Offered.isEmpty());

    Clients->BeginUpdate();
    ASSERT_TRUE(Clients->Locate(QStringLiteral("K1")));
    Clients->Edit();
    Clients->FieldByName(QStringLiteral("Notes"))->SetAsVariant(QStringLiteral("постоянный гость"));
    Clients->Post();
    Clients->EndUpdate();
    Script([](TItemsPrintForm* AForm) { AForm->btCancel->click(); });
    Grid->PrintRecords();
    EXPECT_TRUE(Offered.contains(notes)) << Offered.join(u',').toStdString();
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
}

// Nine visible columns turn the text page, eight do not, whatever is
// printed; a spreadsheet is never turned.
TEST_F(GridPrintTest, NineVisibleColumnsTurnTheTextPage)
{
    AddTree();
    const struct
    {
        int View;
        int Columns;
        bool Landscape;
    } cases[] = { { 0, 9, true }, { 0, 8, false }, { 1, 9, false } };
    for (const auto& c : cases) {
        AppSettings().PrintView = c.View;
        MakeGrid(Table, c.Columns);
        ASSERT_EQ(VisibleColumns(), c.Columns);
        // Two columns printed only.
        Print([](TItemsPrintForm* AForm) {
            AForm->miClear->trigger();
            AForm->GridSubForm()->SetFocusedNode(AForm->GridSubForm()->AllNodes()[0]);
            AForm->ToggleFocused();
            AForm->GridSubForm()->SetFocusedNode(AForm->GridSubForm()->AllNodes()[3]);
            AForm->ToggleFocused();
        });
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << c.View << " " << c.Columns;
        ASSERT_FALSE(doc.Rows.isEmpty());
        EXPECT_EQ(doc.Rows[0].size(), 2) << c.View << " " << c.Columns;
        const bool landscape = doc.Styles.contains("style:print-orientation=\"landscape\"")
            || doc.Content.contains("style:print-orientation=\"landscape\"");
        EXPECT_EQ(landscape, c.Landscape) << c.View << " " << c.Columns;
    }
}

// A list of many columns is printed within its page: a fitted table that
// comes out wider than the page's text area spans that area (eight visible
// columns on a portrait page, nine on a landscape one), its long texts
// wrapping in their cells; a narrow one stays as narrow as its content.
// The document declares the widths of the table and its columns within
// the text area, for any reader of its absolute widths, however late the
// office lays the table out again (once here not before the document is
// saved: its view held locked); the cells keep their texts off their side
// borders.
TEST_F(GridPrintTest, APrintedTableIsNoWiderThanItsPage)
{
    AppSettings().PrintView = 0;
    AddTree();
    Table->BeginUpdate();
    ASSERT_TRUE(Table->Locate(QStringLiteral("P1")));
    Table->Edit();
    Table->Extra1->SetValue(QStringLiteral("Acme Trading Company of the Northern Riverside, main office"));
    Table->Post();
    Table->EndUpdate();
    const struct
    {
        int Columns;
        bool Wide;
        bool Landscape;
        bool Held;
    } cases[] = { { 2, false, false, false }, { 8, true, false, false }, { 8, true, false, true },
        { 9, true, true, false } };
    for (const auto& c : cases) {
        MakeGrid(Table, c.Columns);
        if (c.Held)
            Grid->OnPrint
                = [](QWidget*, TWordWriter* AWord, TExcelWriter*, TDateTime, TGridPrintStage AStage) {
                      if (AStage == gpsBeforeTitle)
                          HoldViewLocked(AWord->OpenOffice());
                  };
        Print();
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << c.Columns;
        const int area = SavedTextAreaWidth(doc.Styles);
        const QList<TSavedTextTable> tables = SavedTextTables(doc.Content);
        ASSERT_EQ(tables.size(), 1) << c.Columns;
        const TSavedTextTable& table = tables[0];
        ASSERT_EQ(table.Columns.size(), doc.Rows.value(0).size()) << c.Columns;
        ASSERT_GE(table.Columns.size(), std::min(c.Columns, 8)) << c.Columns;
        EXPECT_EQ(doc.Styles.contains("style:print-orientation=\"landscape\""), c.Landscape) << c.Columns;
        // A landscape A4 page is wider than the portrait one's 17 cm.
        EXPECT_GT(area, c.Landscape ? 20000 : 15000) << c.Columns;
        int sum = 0;
        for (const int width : table.Columns) {
            EXPECT_GT(width, 0) << c.Columns;
            sum += width;
        }
        EXPECT_NEAR(sum, table.Width, table.Columns.size()) << c.Columns;
        EXPECT_GE(table.CellSidePadding, 50) << c.Columns;
        if (c.Wide) {
            EXPECT_LE(table.Width, area) << c.Columns << ": " << table.Width << " on " << area;
            EXPECT_GE(table.Width, area - 10) << c.Columns << ": the fitted table spans the page";
        } else {
            EXPECT_LT(table.Width, area - 1000) << c.Columns;
            EXPECT_EQ(table.Align, QStringLiteral("left")) << c.Columns;
        }
        EXPECT_GE(doc.RowIndex(QStringLiteral("Acme Trading Company of the Northern Riverside, main office")),
            c.Columns > 6 ? 1 : -1)
            << c.Columns;
    }
}

// A list of 62 columns (the guests list with its minor fields) printed as
// a text document: no error (the alignments of the columns past the 26th
// once named cells the table does not have); the document holds the head
// and every row whole, on a landscape page, the table fitted to it.
TEST_F(GridPrintTest, AListOfSixtyTwoColumnsPrintsWhole)
{
    AppSettings().PrintView = 0;
    auto* wide = Db->CreateTable<TWideTestTable>(QStringLiteral("PW"), QStringLiteral("Wide"));
    Db->UserDefined();
    wide->IncRefCount();
    constexpr int records = 3;
    wide->BeginUpdate();
    for (int r = 0; r < records; ++r) {
        wide->AppendWithID(QStringLiteral("W%1").arg(r));
        for (int c = 0; c < TWideTestTable::Columns; ++c)
            wide->FieldByName(QStringLiteral("F%1").arg(c))
                ->SetAsVariant(
                    TWideTestTable::IsNumber(c) ? Variant(r * 100 + c) : Variant(TWideTestTable::Text(r, c)));
        wide->Post();
    }
    wide->EndUpdate();
    MakeGrid(wide, 0);
    ASSERT_EQ(VisibleColumns(), TWideTestTable::Columns);
    TTestLog log;
    Print(CheckAll());
    EXPECT_TRUE(Messages->Texts.empty())
        << QStringList(Messages->Texts.begin(), Messages->Texts.end()).join(u'\n').toStdString();
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("OpenOffice.Error")).isEmpty())
        << log.Lines().filter(QStringLiteral("OpenOffice.Error")).join(u'\n').toStdString();
    const TDocumentText doc = ShownDocument();
    Grid.reset();
    wide->DecRefCount();
    ASSERT_TRUE(doc.Shown);
    ASSERT_EQ(doc.Rows.size(), records + 1);
    ASSERT_EQ(doc.Rows[0].size(), TWideTestTable::Columns);
    EXPECT_EQ(doc.Rows[0].value(61), QStringLiteral("Column 61"));
    for (int r = 0; r < records; ++r) {
        QStringList expected;
        for (int c = 0; c < TWideTestTable::Columns; ++c)
            expected << TWideTestTable::Text(r, c);
        EXPECT_EQ(doc.Row(expected[0]), expected) << r;
    }
    EXPECT_TRUE(doc.Styles.contains("style:print-orientation=\"landscape\""));
    const QList<TSavedTextTable> tables = SavedTextTables(doc.Content);
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].Columns.size(), TWideTestTable::Columns);
    EXPECT_LE(tables[0].Width, SavedTextAreaWidth(doc.Styles));
}

// The office fails while the list's document is made (here its document
// is closed under the print): the one message says, in the interface's
// language, that the office could not make the list's document, the
// office's own words after it; never those words alone.
TEST_F(GridPrintTest, AnOfficeFailureSaysWhatWasNotDone)
{
    AppSettings().PrintView = 0;
    AddTree();
    MakeGrid(Table, 3);
    Grid->OnPrint = [](QWidget*, TWordWriter* AWord, TExcelWriter*, TDateTime, TGridPrintStage AStage) {
        if (AStage == gpsAfterTitle)
            OOQuery<css::util::XCloseable>(AWord->OpenOffice()->Document())->close(true);
    };
    const struct
    {
        uint16_t Language;
        QString Start;
    } cases[] = {
        { LangEnglishUS, QStringLiteral("The office could not make the list's document. Its report: ") },
        { LangRussian, QStringLiteral("Офису не удалось составить документ списка. Его сообщение: ") },
    };
    for (const auto& c : cases) {
        TInterfaceLanguage language(c.Language);
        Messages->Texts.clear();
        Messages->Flags.clear();
        Print();
        ASSERT_EQ(Messages->Texts.size(), 1u) << c.Language;
        EXPECT_TRUE(Messages->Texts[0].startsWith(c.Start)) << Messages->Texts[0].toStdString();
        EXPECT_GT(Messages->Texts[0].size(), c.Start.size()) << "the office's words follow";
        EXPECT_EQ(Messages->Flags[0], unsigned(MB_OK | MB_ICONERROR));
        EXPECT_FALSE(TProgress::Visible());
        OfficeShellLauncher().Urls.clear();
    }
}

// The columns are printed in the list's order though the print dialog's
// list was sorted by name.
TEST_F(GridPrintTest, TheColumnsFollowTheListAfterTheDialogIsSorted)
{
    AppSettings().PrintView = 0;
    AddTree();
    MakeGrid(Table, 5);
    QString first;
    Print([&first](TItemsPrintForm* AForm) {
        TGridSubForm* grid = AForm->GridSubForm();
        grid->HeaderSortClick(grid->FieldToColumn(AForm->Table()->Name()), Qt::NoModifier);
        TReadBracket read(AForm->Table());
        AForm->Table()->SetCurrentRecordIndex(grid->AllNodes().front()->RecordIndex);
        first = AForm->Table()->Name()->Value();
        read.End();
    });
    EXPECT_EQ(first, CaptionOf(32, u'B')) << "the dialog's list sorted by name";
    const TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown);
    ASSERT_FALSE(doc.Rows.isEmpty());
    EXPECT_EQ(doc.Rows[0],
        QStringList(
            { CaptionOf(30, u'T'), CaptionOf(32, u'B'), CaptionOf(33, u'C').left(30) + QStringLiteral("..."),
                QStringLiteral("Телефон"), QStringLiteral("Сумма") }));
}

// A cancel at the third record: the rows before it, no later stage, no
// total; the partial document shown and the progress closed.
TEST_F(GridPrintTest, ACancelAtTheThirdRecord)
{
    AddTree();
    Add(QStringLiteral("P4"), 4, TID(), QString(), 5);
    Table->BeginUpdate();
    ASSERT_TRUE(Table->Locate(QStringLiteral("P2")));
    Table->Edit();
    Table->Marker->SetValue(QStringLiteral("cancel"));
    Table->Extra1->SetValue(QStringLiteral("after"));
    Table->Post();
    Table->EndUpdate();
    for (const int view : { 0, 1 }) {
        AppSettings().PrintView = view;
        MakeGrid(Table, 7);
        TStageProbe probe;
        probe.Attach(Grid.get(), view == 0);
        TTestLog log;
        const int documents = OpenOfficeDocumentCount();
        Print([](TItemsPrintForm* AForm) { AForm->cbForcePrint->setChecked(true); });
        EXPECT_EQ(probe.Stages, QList<TGridPrintStage>({ gpsBeforeTitle, gpsAfterTitle })) << view;
        EXPECT_EQ(OpenOfficeDocumentCount(), documents) << view;
        EXPECT_TRUE(log.Lines().filter(QStringLiteral("SendToPrinter")).isEmpty()) << view;
        // Only the notice of the cancelled run; no error.
        EXPECT_EQ(Messages->Texts, std::vector<QString>({ PickLocalizedString(SOperationCancelled) + u'.' }))
            << view;
        Messages->Texts.clear();
        EXPECT_FALSE(TProgress::Visible());
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << view;
        EXPECT_GE(doc.RowIndex(QStringLiteral("Row C1")), 0) << view;
        EXPECT_GE(doc.RowIndex(QStringLiteral("Row P2")), 0) << view;
        // The row stopped after the cell that cancelled; nothing after it.
        EXPECT_GE(doc.RowIndex(QStringLiteral("cancel")), 0) << view;
        EXPECT_EQ(doc.RowIndex(QStringLiteral("after")), -1) << view;
        EXPECT_EQ(doc.RowIndex(QStringLiteral("Row P4")), -1) << view;
        EXPECT_FALSE(doc.Content.contains("Итого")) << view;
    }
}

// While the list prints, another computer's commit to the printed table
// and the user's click on the list change nothing in the middle: at every
// later report the grid keeps its rows and its current row and the refill
// the commit asks for waits; the document holds the rows the print began
// with. Once the print ends the refill runs once, and the click, dropped
// while the print pumped events, never acts.
TEST_F(GridPrintTest, APeersCommitAndAClickDuringThePrintWaitForTheEndAndTheClickIsDropped)
{
    AppSettings().PrintView = 1;
    AddTree();
    MakeGrid(Table, 3);
    QApplication::setActiveWindow(Grid.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get()));
    const TIDs shown = Grid->VisibleIDs();
    ASSERT_EQ(shown, TIDs({ QStringLiteral("P1"), QStringLiteral("C1"), QStringLiteral("P2") }));
    Grid->SetSelectedIDs({ QStringLiteral("P1") });
    auto current = [this] { return Grid->NodeID(Grid->FocusedNode()); };
    ASSERT_EQ(current(), QStringLiteral("P1"));
    QWidget* viewport = Grid->TreeList->viewport();
    const QPoint last = Grid->TreeList->visualRect(Grid->Model()->index(1, 0)).center();
    const int fills = Grid->FillCount();

    // Another computer: a database of its own on the same folder.
    auto peerCommit = [this] {
        std::unique_ptr<TQelDataBase> peer = Open();
        peer->SetDataBaseID(Db->DataBaseID());
        auto* table = peer->CreateTable<TPrintTestTable>(QStringLiteral("PT"), QStringLiteral("PrintTest"));
        table->IncRefCount();
        TUpdateBracket update(table);
        table->AppendWithID(QStringLiteral("Q1"));
        table->Title->SetValue(QStringLiteral("Row Q1"));
        table->Order->SetValue(4);
        table->Post();
        update.End();
        table->DecRefCount();
    };
    TProgressReportHook hook(&Clock);
    int checked = 0;
    hook.OnReport = [&](int AReport) {
        if (AReport == 1) {
            peerCommit();
            // The notice of another computer's change as a table gets it.
            Table->Changed({ qtcRecordCount, qtcData });
            EXPECT_TRUE(Grid->RefillWaiting());
            for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QCoreApplication::postEvent(viewport,
                    new QMouseEvent(type, last, viewport->mapToGlobal(last), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
            return;
        }
        ++checked;
        EXPECT_EQ(Grid->VisibleIDs(), shown) << AReport;
        EXPECT_EQ(current(), QStringLiteral("P1")) << AReport;
        EXPECT_EQ(Grid->FillCount(), fills) << AReport;
        EXPECT_TRUE(Grid->RefillWaiting()) << AReport;
    };
    Print();
    hook.OnReport = nullptr;
    EXPECT_GE(checked, 1) << "reports came after the events";
    const TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown) << Messages->Texts.size();
    EXPECT_GE(doc.RowIndex(QStringLiteral("Row P2")), 0);
    EXPECT_EQ(doc.RowIndex(QStringLiteral("Row Q1")), -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), QStringLiteral("P1")) << "the click was dropped, not delivered after the print";
    EXPECT_FALSE(Grid->RefillWaiting());
    EXPECT_EQ(Grid->FillCount(), fills + 1) << "one refill, after the print";
    EXPECT_EQ(Grid->FilledVersion(), Table->TableVersion());
    // The other computer's record, read from the files.
    Table->ReloadFromFiles();
    EXPECT_EQ(Grid->VisibleIDs(), shown + TIDs({ QStringLiteral("Q1") }));
    // A click now acts.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, last);
    EXPECT_EQ(current(), QStringLiteral("P2"));
    EXPECT_FALSE(TProgress::Visible());
}

// PrintEngine 1 names a back end that is not installed: the message is
// shown and nothing stays open.
TEST_F(GridPrintTest, TheMicrosoftEngineIsNotInstalled)
{
    AddTree();
    MakeGrid(Table, 3);
    AppSettings().PrintEngine = 1;
    const int documents = OpenOfficeDocumentCount();
    for (const int view : { 0, 1 }) {
        AppSettings().PrintView = view;
        Messages->Texts.clear();
        Print();
        ASSERT_EQ(Messages->Texts.size(), 1u) << view;
        EXPECT_TRUE(
            Messages->Texts[0].startsWith(view == 0 ? MSWordNotInstalledText() : MSExcelNotInstalledText()))
            << Messages->Texts[0].toStdString();
        EXPECT_FALSE(TProgress::Visible());
        EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
        EXPECT_EQ(OpenOfficeDocumentCount(), documents) << view;
    }
}

// The text without any blank.
QString Unspaced(QString AText)
{
    AText.removeIf([](QChar AChar) { return AChar.isSpace(); });
    return AText;
}

// Printing at once: "WordWriter.SendToPrinter" is logged and the job ends
// done on the private CUPS's PDF printer; the PDF holds the captions and
// every record's values, the records in grid order; nothing is shown.
TEST_F(GridPrintTest, PrintingAtOnceReachesThePrinter)
{
    {
        auto probe = NewWriterDocument();
        REQUIRE_OFFICE_PRINTER(probe->Printer());
    }
    AppSettings().PrintView = 0;
    // A font whose text the printer's PostScript keeps.
    AppSettings().PrintFontName = QStringLiteral("Nimbus Sans");
    AddTree();
    MakeGrid(Table, 5);
    Grid->setWindowTitle(QStringLiteral("Список"));
    // Three columns, so that the page holds the whole table.
    const auto printNow = [](TItemsPrintForm* AForm) {
        AForm->miClear->trigger();
        for (const int item : { 0, 3, 4 }) {
            AForm->GridSubForm()->SetFocusedNode(AForm->GridSubForm()->AllNodes()[item]);
            AForm->ToggleFocused();
        }
        AForm->cbForcePrint->setChecked(true);
    };
    const int documents = OpenOfficeDocumentCount();
    const int before = int(PrivateCups::PdfFiles().size());
    {
        TTestLog log;
        Print(printNow);
        EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;WordWriter.SendToPrinter")));
    }
    EXPECT_TRUE(Messages->Texts.empty()) << Messages->Texts.front().toStdString();
    EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty()) << "a printed document is not shown";
    EXPECT_EQ(OpenOfficeDocumentCount(), documents);
    ASSERT_TRUE(PrivateCups::WaitForPdfFiles(before + 1));
    const QString printed = Unspaced(PdfText(PrivateCups::PdfFiles().last()));
    QStringList expected { QStringLiteral("Список"), CaptionOf(30, u'T'), QStringLiteral("Телефон"),
        QStringLiteral("Сумма"), QStringLiteral("555"), QStringLiteral("0012") };
    {
        TReadBracket read(Table);
        for (const char* id : { "P1", "C1", "P2" }) {
            ASSERT_TRUE(Table->Locate(QString::fromLatin1(id)));
            expected << Table->Title->AsDisplayText();
            if (!Table->Amount->AsVariant().IsEmptyOrNull())
                expected << Table->Amount->AsDisplayText();
        }
        read.End();
    }
    for (const QString& text : expected)
        EXPECT_TRUE(printed.contains(Unspaced(text)))
            << text.toStdString() << " in " << printed.toStdString();
    const int p1 = int(printed.indexOf(QStringLiteral("RowP1")));
    const int c1 = int(printed.indexOf(QStringLiteral("RowC1")));
    const int p2 = int(printed.indexOf(QStringLiteral("RowP2")));
    EXPECT_TRUE(p1 >= 0 && p1 < c1 && c1 < p2) << printed.toStdString();
}

// A printer that refuses the job: the first and only message says, in the
// interface's language, that the document did not reach the printer and
// names the file it was saved as; the document is then shown for printing
// by hand, or stays in that file when no program shows it. The printer's
// own reason goes to the log only.
TEST_F(GridPrintTest, APrintThatDoesNotReachThePrinterSaysSoFirstAndWhereItIs)
{
    {
        auto probe = NewWriterDocument();
        REQUIRE_OFFICE_PRINTER(probe->Printer());
    }
    AppSettings().PrintView = 0;
    AddTree();
    MakeGrid(Table, 2);
    const auto printNow = [](TItemsPrintForm* AForm) { AForm->cbForcePrint->setChecked(true); };
    const int documents = OpenOfficeDocumentCount();
    const struct
    {
        uint16_t Language;
        bool NoProgram;
        QString Start;
    } cases[] = {
        { LangEnglishUS, false,
            QStringLiteral("The document did not reach the printer. It was saved as \"") },
        { LangEnglishUS, true, QStringLiteral("The document did not reach the printer. It was saved as \"") },
        { LangRussian, true,
            QStringLiteral("Документ не\u00A0удалось отправить на\u00A0принтер. Он сохранен как \"") },
    };
    // Printing and showing work again however the case ends.
    struct TRefusing
    {
        TRefusing() { PrivateCups::SetRefusing(true); }
        ~TRefusing()
        {
            PrivateCups::SetRefusing(false);
            OfficeShellLauncher().Refuse = false;
        }
    } refusing;
    for (const auto& c : cases) {
        TInterfaceLanguage language(c.Language);
        Messages->Texts.clear();
        OfficeShellLauncher().Refuse = c.NoProgram;
        TTestLog log;
        Print(printNow);
        OfficeShellLauncher().Refuse = false;
        ASSERT_EQ(Messages->Texts.size(), 1u)
            << QStringList(Messages->Texts.begin(), Messages->Texts.end()).join(u'\n').toStdString();
        const QString text = Messages->Texts[0];
        ASSERT_TRUE(text.startsWith(c.Start)) << text.toStdString();
        EXPECT_EQ(Messages->Flags[0], unsigned(MB_OK | MB_ICONERROR));
        const QString file = text.mid(c.Start.size()).section(u'"', 0, 0);
        EXPECT_TRUE(file.endsWith(QLatin1String(".odt"))) << file.toStdString();
        EXPECT_EQ(log.Lines()
                      .filter(QStringLiteral("GridSubForm.SendToPrinter"))
                      .filter(QStringLiteral("The print job "))
                      .size(),
            1)
            << log.Lines().join(u'\n').toStdString();
        EXPECT_FALSE(TProgress::Visible());
        EXPECT_EQ(OpenOfficeDocumentCount(), documents);
        if (c.NoProgram) {
            EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
            EXPECT_GE(ReadDocument(file).RowIndex(QStringLiteral("Row P2")), 0);
            EXPECT_TRUE(QFile::remove(file));
        } else {
            ASSERT_EQ(OfficeShellLauncher().Urls.size(), 1);
            EXPECT_EQ(OfficeShellLauncher().Urls[0].toLocalFile(), file);
            EXPECT_TRUE(ShownDocument().Shown);
        }
    }
}

// content.xml without what differs between two documents made alike (the
// edit session marks).
QByteArray ComparableContent(const QByteArray& AContent)
{
    QString xml = QString::fromUtf8(AContent);
    xml.remove(QRegularExpression(QStringLiteral(" officeooo:(paragraph-)?rsid=\"[0-9a-f]*\"")));
    return xml.toUtf8();
}

// The text document of a list with every kind of column, written in blocks,
// is the one the cell-by-cell writes made: the same cells, captions, fonts,
// alignments, borders, total and page.
TEST_F(GridPrintTest, TheTextDocumentOfEveryKindOfColumnIsTheCellByCellOne)
{
    AppSettings().PrintView = 0;
    AppSettings().PrintFontName = QStringLiteral("DejaVu Serif");
    auto* kinds = Db->CreateTable<TKindsTestTable>(QStringLiteral("PK"), QStringLiteral("Kinds"));
    Db->UserDefined();
    kinds->IncRefCount();
    kinds->BeginUpdate();
    const struct
    {
        const char* ID;
        const char* Name;
        const char* Memo;
        const char* Phone;
        int Count;
        double Ratio;
        double Share;
        double Price;
        int Day;
        int Hour;
        bool Flag;
        int Kind;
        const char* Link;
    } records[] = {
        { "K1", "Морской", "Вид на море\nбалкон", "+7 900 000", 12, 1.25, 10, 1500.5, 14, 12, true, 1, "" },
        { "K2", "Садовый", "", "", 0, 0, 0, 0, 0, 0, false, 0, "K1" },
        { "K3", "0012", "одна строка", "555", -3, 2.5, 99.5, 1000000.25, 28, 23, true, 2, "K2" },
        { "K4", "", "", "", 7, 0, 0, 20, 1, 0, false, 1, "" },
    };
    for (const auto& r : records) {
        kinds->AppendWithID(QString::fromUtf8(r.ID));
        kinds->Name->SetValue(QString::fromUtf8(r.Name));
        kinds->Memo->SetValue(QString::fromUtf8(r.Memo));
        kinds->Phone->SetValue(QString::fromUtf8(r.Phone));
        if (r.Count != 0)
            kinds->Count->SetValue(r.Count);
        if (r.Ratio != 0)
            kinds->Ratio->SetAsVariant(r.Ratio);
        if (r.Share != 0)
            kinds->Share->SetAsVariant(r.Share);
        if (r.Price != 0)
            kinds->Price->SetValue(Currency::FromDouble(r.Price));
        if (r.Day != 0)
            kinds->Day->SetValue(EncodeDate(2026, 2, r.Day));
        if (r.Hour != 0)
            kinds->Hour->SetValue(EncodeTime(r.Hour, 30, 0, 0));
        kinds->Flag->SetValue(r.Flag);
        if (r.Kind != 0)
            kinds->Kind->SetAsVariant(r.Kind);
        kinds->Link->SetValue(QString::fromUtf8(r.Link));
        kinds->Post();
    }
    kinds->EndUpdate();
    MakeGrid(kinds, 0);
    Grid->setWindowTitle(QStringLiteral("Номера"));
    QByteArray contents[2];
    QByteArray styles[2];
    for (const bool cellByCell : { true, false }) {
        TWordWriter::SetTablesCellByCell(cellByCell);
        Print(CheckAll());
        TWordWriter::SetTablesCellByCell(false);
        const TDocumentText doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << cellByCell;
        // Every column and record, the head and the total are there.
        ASSERT_EQ(doc.Rows.size(), 5) << cellByCell;
        EXPECT_EQ(doc.Rows[0].size(), 12) << cellByCell;
        EXPECT_GE(doc.RowIndex(QStringLiteral("0012")), 1) << cellByCell;
        EXPECT_TRUE(doc.Paragraphs.last().startsWith(QStringLiteral("Итого:  "))) << cellByCell;
        contents[cellByCell ? 0 : 1] = ComparableContent(doc.Content);
        styles[cellByCell ? 0 : 1] = ComparableContent(doc.Styles);
    }
    Grid.reset();
    kinds->DecRefCount();
    EXPECT_EQ(contents[1].toStdString(), contents[0].toStdString());
    EXPECT_EQ(styles[1].toStdString(), styles[0].toStdString());
}

// Ctrl+P and the action print once the list hooks are installed; the
// grid's option still disables them.
TEST_F(GridPrintTest, CtrlPPrintsTheGridsList)
{
    AppSettings().PrintView = 1;
    AddTree();
    MakeGrid(Table, 2);
    EXPECT_TRUE(TGridCommands::ActionEnabled(Grid->GridCommands()->acPrint));
    TTestLog log;
    Script();
    QTest::keyClick(Grid->TreeList, Qt::Key_P, Qt::ControlModifier);
    StopScript();
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("I;GridSubForm.PrintTest.PrintRecords")));
    const TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown);
    EXPECT_EQ(doc.Rows.value(1).value(0), QStringLiteral("Row P1"));

    MakeGrid(Table, 2, { gfoDisablePrint });
    EXPECT_FALSE(TGridCommands::ActionEnabled(Grid->GridCommands()->acPrint));
}

// The desktop has no program for the document: the user is told, in the
// interface's language, that it could not be shown and where it was saved;
// the file holds the list.
TEST_F(GridPrintTest, ADocumentNoProgramOpensNamesItsFile)
{
    AddTree();
    MakeGrid(Table, 2);
    const struct
    {
        int View;
        uint16_t Language;
        QString Start;
    } cases[] = { { 0, LangRussian, QStringLiteral("Документ не удалось показать. Он сохранен как \"") },
        { 1, LangEnglishUS, QStringLiteral("The document could not be shown. It was saved as \"") } };
    for (const auto& c : cases) {
        TInterfaceLanguage language(c.Language);
        AppSettings().PrintView = c.View;
        Messages->Texts.clear();
        OfficeShellLauncher().Refuse = true;
        Print();
        OfficeShellLauncher().Refuse = false;
        ASSERT_EQ(Messages->Texts.size(), 1u) << c.View;
        const QString text = Messages->Texts[0];
        ASSERT_TRUE(text.startsWith(c.Start)) << text.toStdString();
        const QString file = text.mid(c.Start.size()).section(u'"', 0, 0);
        EXPECT_TRUE(file.endsWith(c.View == 0 ? QLatin1String(".odt") : QLatin1String(".ods"))) << c.View;
        EXPECT_EQ(Messages->Flags[0], unsigned(MB_OK | MB_ICONERROR));
        const TDocumentText doc = ReadDocument(file);
        EXPECT_GE(doc.RowIndex(QStringLiteral("Row P2")), 0) << c.View;
        EXPECT_TRUE(QFile::remove(file));
        EXPECT_TRUE(OfficeShellLauncher().Urls.isEmpty());
    }
}

// "Текст"/"Таблица" changed in the dialog's settings applies to the print
// the dialog is for; a spreadsheet is still never sent to the printer.
TEST_F(GridPrintTest, TheKindChosenInTheDialogAppliesToThisPrint)
{
    AddTree();
    MakeGrid(Table, 2);
    for (const int view : { 0, 1 }) {
        AppSettings().PrintView = 1 - view;
        TTestLog log;
        Print([view](TItemsPrintForm* AForm) {
            // Asked for with the text document, then changed.
            AForm->cbForcePrint->setChecked(view == 1);
            AppSettings().PrintView = view;
        });
        ASSERT_EQ(OfficeShellLauncher().Urls.size(), 1) << view;
        EXPECT_TRUE(OfficeShellLauncher().Urls[0].toLocalFile().endsWith(
            view == 0 ? QLatin1String(".odt") : QLatin1String(".ods")))
            << view;
        EXPECT_TRUE(log.Lines().filter(QStringLiteral("SendToPrinter")).isEmpty()) << view;
        EXPECT_TRUE(Messages->Texts.empty()) << view;
        EXPECT_TRUE(ShownDocument().Shown);
    }
}

// One office for the session: a print after a print uses the office that
// runs, though no document was left open.
TEST_F(GridPrintTest, TheSecondPrintReusesTheRunningOffice)
{
    AppSettings().PrintView = 0;
    AddTree();
    MakeGrid(Table, 2);
    DropOfficeKeeper();
    auto& connection = TOfficeConnection::Instance();
    ASSERT_TRUE(connection.IsRunning());
    const qint64 pid = connection.ProcessId();
    TTestLog log;
    for (int i = 0; i < 2; ++i) {
        Print();
        EXPECT_TRUE(ShownDocument().Shown) << i;
        EXPECT_TRUE(connection.IsRunning()) << i;
        EXPECT_EQ(connection.ProcessId(), pid) << i;
        EXPECT_EQ(OpenOfficeDocumentCount(), 0) << i;
    }
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("OpenOffice.Start")).isEmpty());
}

// A two-line comment is one line break in its cell; the footer's totals
// are printed under their columns as the grid shows them.
TEST_F(GridPrintTest, CommentLinesAndFooterTotals)
{
    Add(QStringLiteral("P1"), 1, TID(), QString(), 0, QString(), QStringLiteral("first\r\nsecond"));
    Add(QStringLiteral("P2"), 2, TID(), QString(), 0, QString(), QStringLiteral("one\rtwo\nthree"));
    AppSettings().PrintView = 0;
    MakeGrid(Table, 9);
    Print([](TItemsPrintForm* AForm) {
        AForm->miClear->trigger();
        AForm->GridSubForm()->SetFocusedNode(AForm->GridSubForm()->AllNodes()[0]);
        AForm->ToggleFocused();
        AForm->GridSubForm()->SetFocusedNode(AForm->GridSubForm()->AllNodes().back());
        AForm->ToggleFocused();
    });
    TDocumentText doc = ShownDocument();
    ASSERT_TRUE(doc.Shown);
    ASSERT_EQ(doc.Rows.size(), 3);
    EXPECT_EQ(doc.Rows[1], QStringList({ QStringLiteral("Row P1"), QStringLiteral("first\nsecond") }));
    EXPECT_EQ(doc.Rows[2], QStringList({ QStringLiteral("Row P2"), QStringLiteral("one\ntwo\nthree") }));

    auto* orders = Db->CreateTable<TFooterTestTable>(QStringLiteral("FT"), QStringLiteral("FooterTest"));
    Db->UserDefined();
    orders->IncRefCount();
    for (const auto& [id, price] : { std::pair { "O1", 10.5 }, std::pair { "O2", 1200.0 } }) {
        orders->BeginUpdate();
        orders->AppendWithID(QString::fromLatin1(id));
        orders->Name->SetValue(QString::fromLatin1(id));
        orders->Price->SetValue(Currency::FromDouble(price));
        orders->Post();
        orders->EndUpdate();
    }
    MakeGrid(orders);
    TGridColumn* column = Grid->FieldToColumn(orders->Price);
    ASSERT_TRUE(column);
    const QString footer = Grid->FooterText(column);
    ASSERT_FALSE(footer.isEmpty());
    for (const int view : { 0, 1 }) {
        AppSettings().PrintView = view;
        Print();
        doc = ShownDocument();
        ASSERT_TRUE(doc.Shown) << view;
        const int o2 = doc.RowIndex(QStringLiteral("O2"));
        ASSERT_GE(o2, 0) << view;
        ASSERT_GT(doc.Rows.size(), o2 + 1) << view;
        EXPECT_EQ(doc.Rows[o2 + 1], QStringList({ QString(), footer })) << view;
    }
    Grid.reset();
    orders->DecRefCount();
}

} // namespace
