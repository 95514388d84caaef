/*
 * A confirmation dialog for deleting one or more records of a table, which offers either to treat
 * them as no longer current after a chosen date or, when nothing else refers to them, to delete
 * them. Initialize stores the table and identifiers, names a single record in the question and
 * asks the database whether other records refer to the ones being deleted; the delete choice is
 * enabled only when none do. The Find references button collects the referring records into an
 * independent TLinksTable, shows it in a read-only grid where a row opens its own record, frees
 * the table and checks again. DeleteRecordFormExecute runs the dialog modally and passes the
 * choice and date back through its reference parameters. Initialize has to run before the dialog
 * is shown, because QuestionText, DeleteAllowed and CollectLinks all use FTable.
 */
#include "lists/unDeleteRecordForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuDialogUtils.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const TLocalizedText SPrepareToDelete { u"Prepare to delete records...", u"Подготовка к удалению..." };
const TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };
const TLocalizedText STableCaption { u"Table", u"Таблица" };
const TLocalizedText SRecordCaption { u"Record", u"Запись" };
const TLocalizedText SDeleteCaption { u"Deleting a record", u"Удаление записи" };
const TLocalizedText SDeleteQuestion { u"Do you really want to delete the record?",
    u"Действительно удалить запись?" };
const TLocalizedText SDeleteNamedQuestion { u"Do you really want to delete the record \"%1\"?",
    u"Действительно удалить запись \"%1\"?" };
const TLocalizedText SMayBeUsed {
    u"The record may be used in other tables. Instead of deleting it, it is better to treat the record as "
    u"no longer current after a date you give.",
    u"Запись может использоваться в других таблицах. Вместо удаления рекомендуется "
    u"считать запись неактуальной после указанной даты."
};
const TLocalizedText SLinksAfterDelete {
    u"After deleting, references to the record are shown as \"(record not found)\".",
    u"После удаления ссылки на запись будут отображаться как \"(запись не найдена)\"."
};
const TLocalizedText SMarkNotCurrent { u"Treat as no longer current", u"Считать неактуальной" };
const TLocalizedText SLastCurrentDay { u"Give the last day on which the record is still current.",
    u"Укажите последний день, когда запись еще считается актуальной." };
const TLocalizedText SDeleteChoice { u"Delete", u"Удалить" };
const TLocalizedText SFindLinks { u"Find references", u"Найти ссылки" };
const TLocalizedText SFindingLinks { u"Finding references", u"Поиск ссылок" };
const TLocalizedText SFindingLinkingRecords { u"Finding the records that refer to it...",
    u"Поиск ссылающихся записей..." };
const TLocalizedText SLinksInfo { u"These records refer to the record being deleted.",
    u"Обнаружены следующие записи, ссылающиеся на удаляемую запись." };
const TLocalizedText SLinksCaption { u"Referring records", u"Ссылающиеся записи" };

// The links table's own image, also for tables with 24-px images.
constexpr int LinksImageIndex = Icon16::Links;
// From this many records the check runs under a progress window.
constexpr int ProgressRecordCount = 100;

} // namespace

// ---------------------------------------------------------------------------
// TDeleteRecordForm::TLinksTable

void TDeleteRecordForm::TLinksTable::CreateFields()
{
    // Rows get their images from RecImageIndex through CurrentImageIndex; this is the table's own
    // image.
    FImageIndex = LinksImageIndex;
    // Hidden, and set for every row in CollectLinks: either the links image or the referring
    // record's own image.
    RecImageIndex = AddIntegerField(QStringLiteral("RecImageIndex"), QString(), { foHidden }, -1, 100000);
    // Holds the internal table name, which OpenLink uses to find the table again; users see
    // TableDisplayName instead.
    Table = AddTableNameField(
        QStringLiteral("Table"), GetLocalizedString(STableCaption), nullptr, { foHidden });
    TableDisplayName = AddStringField(QStringLiteral("TableDisplayName"), GetLocalizedString(STableCaption));
    // Recalculated whenever Table changes. With no SourceDataBase, or a name the database does not
    // know, the raw name is shown. SourceDataBase is only set after the table is created, but
    // these calculations run later, when rows are filled.
    TableDisplayName->InitCalcByEvent({ Table }, [this] {
        TQelTable* table = SourceDataBase ? SourceDataBase->TableByName(Table->Value()) : nullptr;
        TableDisplayName->SetValue(table ? table->TableCaption() : Table->Value());
    });
    RecName = AddStringField(QStringLiteral("RecName"), GetLocalizedString(SRecordCaption));
    // Rows sort by the table as shown and then by record name, so the referring records of one
    // table stay together.
    SetSortFieldsByDefault({ TableDisplayName, RecName });
}

int TDeleteRecordForm::TLinksTable::CurrentImageIndex()
{
    // Each row shows its own image instead of one image for the whole table.
    return RecImageIndex->Value();
}

// ---------------------------------------------------------------------------
// TDeleteRecordForm

TDeleteRecordForm::TDeleteRecordForm(QWidget* AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("DeleteRecordForm"));
    setWindowTitle(GetLocalizedString(SDeleteCaption));
    setFont(QApplication::font());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Without Global() the window and the dialog picture get no image; everything else is
    // unchanged.
    if (Global())
        setWindowIcon(ImageIcon(Global()->iml16(), Icon16::Delete));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // A single border: the size follows the contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(16);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("im1"));
    picture->setFixedSize(40, 40);
    if (Global())
        picture->setPixmap(ImageIcon(Global()->iml40(), Icon40::Delete).pixmap(40, 40));
    layout->addWidget(picture, 0, Qt::AlignTop);
    auto* body = new QVBoxLayout;
    layout->addLayout(body, 1);

    // This is only a placeholder. Initialize replaces it with QuestionText, which may name the
    // record.
    lb1 = new QLabel(GetLocalizedString(SDeleteQuestion), this);
    QFont bold = lb1->font();
    bold.setBold(true);
    lb1->setFont(bold);
    lb2 = new QLabel(GetLocalizedString(SMayBeUsed), this);
    lb4 = new QLabel(GetLocalizedString(SLinksAfterDelete), this);
    rb1 = new QRadioButton(GetLocalizedString(SMarkNotCurrent), this);
    rb1->setObjectName(QStringLiteral("rb1"));
    // Marking is the default. Initialize switches to rb2 only when DeleteAllowed finds no
    // references.
    rb1->setChecked(true);
    lb3 = new QLabel(GetLocalizedString(SLastCurrentDay), this);
    lb3->setObjectName(QStringLiteral("lb3"));
    ceDate = new TCustomComEdit(this);
    ceDate->setObjectName(QStringLiteral("ceDate"));
    QFont dateFont = ceDate->font();
    dateFont.setPointSize(dateFont.pointSize() + 1);
    ceDate->setFont(dateFont);
    SetupDateEdit(ceDate, false);
    // The default last current day is yesterday, in the dd.MM.yyyy form that OKClick passes to
    // TextToDate.
    ceDate->SetText(DateTimeToQDate(Date() - 1).toString(QStringLiteral("dd.MM.yyyy")));
    ceDate->setFixedWidth(140);
    rb2 = new QRadioButton(GetLocalizedString(SDeleteChoice), this);
    rb2->setObjectName(QStringLiteral("rb2"));
    btLinks = new TUserButton(this);
    btLinks->setObjectName(QStringLiteral("btLinks"));
    btLinks->SetCaption(GetLocalizedString(SFindLinks));
    btLinks->SetPainter(KitGlobals().WebLinkPainter());
    // The button is as wide as its caption plus 24 px, so the caption never gets cut off.
    btLinks->setFixedSize(QFontMetrics(btLinks->font()).horizontalAdvance(btLinks->Caption()) + 24, 24);
    btLinks->OnClick = [this](QObject*) { RunGuarded([this] { FindLinks(); }); };
    for (QLabel* label : { lb1, lb2, lb4, lb3 }) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        // lb3 sits in dateBox, whose left margin is 24 px, so 396 + 24 lines its right edge up
        // with the 420-px labels.
        label->setFixedWidth(label == lb3 ? 396 : 420);
    }
    body->addWidget(lb1);
    body->addWidget(lb2);
    body->addWidget(lb4);
    body->addSpacing(8);
    body->addWidget(rb1);
    auto* dateBox = new QVBoxLayout;
    dateBox->setContentsMargins(24, 0, 0, 0);
    dateBox->addWidget(lb3);
    dateBox->addWidget(ceDate);
    body->addLayout(dateBox);
    body->addWidget(rb2);
    body->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btLinks);
    buttons->addStretch(1);
    // AddOKCancelButtons fills btOK and btCancel, so they can only be connected after this call.
    AddOKCancelButtons(this, buttons, btOK, btCancel);
    body->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both buttons are connected, but UpdateDateEnabled only reads rb1, so handling either toggle
    // gives the same state.
    connect(rb1, &QRadioButton::toggled, this, [this] { UpdateDateEnabled(); });
    connect(rb2, &QRadioButton::toggled, this, [this] { UpdateDateEnabled(); });
}

TDeleteRecordForm::~TDeleteRecordForm() = default;

void TDeleteRecordForm::Initialize(TQelTable* ATable, const TIDs& ARecords)
{
    FTable = ATable;
    FRecordsToDelete = ARecords;
    lb1->setText(QuestionText());
    // DeleteAllowed may run a slow reference search, and it needs FTable and FRecordsToDelete,
    // which are set just above.
    UpdateDeleteOption();
    if (rb2->isEnabled())
        rb2->setChecked(true);
    // This call is still needed: setChecked emits toggled only when the state actually changes, so
    // rb2 could already have been checked.
    UpdateDateEnabled();
}

QString TDeleteRecordForm::QuestionText()
{
    // One record is named as the list shows it (a record the user may not
    // read, or one without a name, is not).
    if (FRecordsToDelete.size() == 1) {
        TReadBracket read(FTable);
        QString name;
        // Locate moves the table's current record. A record that is missing or that the user may
        // not read leaves name empty.
        if (FTable->Locate(FRecordsToDelete.first()) && FTable->CurrentCheckReadAccess(false))
            name = FTable->CurrentDisplayName();
        read.End();
        // A name starting with "ID " falls back to the generic question, so "ID abc" is never
        // shown as a name.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("ID ")))
            return FormatLocalizedString(SDeleteNamedQuestion, { name });
    }
    return GetLocalizedString(SDeleteQuestion);
}

bool TDeleteRecordForm::DeleteAllowed()
{
    // In low-level mode deletion is always offered, and the reference check is skipped.
    if (ApplicationSession() && ApplicationSession()->LowLevelMode())
        return true;
    // An independent table has no database, so nothing can refer to its records and deleting is
    // allowed.
    TQelDataBase* dataBase = FTable->IsIndependent() ? nullptr : FTable->DataBase();
    if (!dataBase)
        return true;
    // For 100 or more records the check runs under a progress window. It closes when progress is
    // destroyed, after HasLinksTo returns.
    std::unique_ptr<TProgressRun> progress;
    if (FRecordsToDelete.size() >= ProgressRecordCount) {
        progress = std::make_unique<TProgressRun>();
        TProgress::SetProgress(GetLocalizedString(SPrepareToDelete));
    }
    // No list is asked for here; only CollectLinks gathers the references themselves.
    return !dataBase->HasLinksTo(FTable, FRecordsToDelete, nullptr, false);
}

void TDeleteRecordForm::UpdateDeleteOption()
{
    const bool allowed = DeleteAllowed();
    rb2->setEnabled(allowed);
    // If references turned up after a later check, such as the one after Find references, the
    // selection moves back to marking, since a disabled button could otherwise stay checked.
    if (!allowed && rb2->isChecked())
        rb1->setChecked(true);
    UpdateDateEnabled();
}

void TDeleteRecordForm::UpdateDateEnabled()
{
    const bool marking = rb1->isChecked();
    lb3->setEnabled(marking);
    ceDate->setEnabled(marking);
}

TOwnedPtr<TDeleteRecordForm::TLinksTable> TDeleteRecordForm::CollectLinks()
{
    // Without a database, links stays empty and the dialog shows an empty table.
    TQelDataBase* dataBase = FTable->IsIndependent() ? nullptr : FTable->DataBase();
    TQelLinks links;
    {
        // The progress scope ends before any rows are built, so its window closes first.
        // Cancelling is checked inside the scope, and then no table is returned.
        TProgressRun progress(GetLocalizedString(SFindingLinks), { poAllowCancel });
        TProgress::SetProgress(GetLocalizedString(SFindingLinkingRecords));
        if (dataBase)
            dataBase->HasLinksTo(FTable, FRecordsToDelete, &links, true);
        if (TProgress::Cancelled())
            return nullptr;
    }
    TOwnedPtr<TLinksTable> table = TQelTable::CreateIndependent<TLinksTable>();
    table->SourceDataBase = dataBase;
    TUpdateBracket update(table.get());
    for (const TQelLink& link : links) {
        // Links without a field, or whose field has no table, get no row.
        TQelTable* source = link.Field ? link.Field->Table() : nullptr;
        if (!source)
            continue;
        // The row carries the referring record's identifier (rows of one
        // record, a row per field and target, share it).
        table->AppendWithID(link.RecordID);
        // These defaults remain for a referring record that Locate does not find.
        table->RecName->SetValue(GetLocalizedString(SRecordNotFound));
        table->RecImageIndex->SetValue(LinksImageIndex);
        {
            TReadBracket read(source);
            table->Table->SetValue(source->TableName());
            if (source->Locate(link.RecordID)) {
                // A record the user may not read shows only its identifier.
                const bool readable = source->CurrentCheckReadAccess(false);
                table->RecName->SetValue(
                    readable ? source->CurrentDisplayName() : QStringLiteral("ID ") + link.RecordID);
                // A record's own image is used only when it is readable and its table does not use
                // 24-px images; otherwise the links image is used.
                table->RecImageIndex->SetValue(
                    source->Images24() || !readable ? LinksImageIndex : source->CurrentImageIndex());
            }
            read.End();
        }
        table->Post();
    }
    // The update bracket covers every row, so the end runs once, after the last Post.
    update.End();
    return table;
}

void TDeleteRecordForm::OpenLink(TLinksTable* ALinks, TGridNode* ANode)
{
    // Nothing happens when there is no database to look the table up in, for example for links of
    // an independent table.
    if (!ALinks || !ANode || !ALinks->SourceDataBase)
        return;
    QString tableName;
    TID id;
    {
        TReadBracket read(ALinks);
        // Moves the links table's current record to the focused row, so Cur() gives that row's
        // identifier.
        ALinks->SetCurrentRecordIndex(ANode->RecordIndex);
        tableName = ALinks->Table->Value();
        id = ALinks->Cur();
        read.End();
    }
    TQelTable* table = ALinks->SourceDataBase->TableByName(tableName);
    // A table name the database does not know, or an empty identifier, opens nothing.
    if (table && !id.isEmpty())
        EditFormExecuteOrActivate(table->EditFormExecute(), TEditFormParams::Create(table, id));
}

void TDeleteRecordForm::ShowLinks(TLinksTable* ALinks)
{
    TGridFormData data = TGridFormData::CreateForGridForm();
    data.Info = GetLocalizedString(SLinksInfo);
    data.MinWidth = 800;
    // The lambdas keep a raw pointer to ALinks. FindLinks frees that table right after ShowLinks
    // returns, so the grid must not use it after that.
    data.InitializingProc = [ALinks](TGridSubForm* AGrid) {
        AGrid->SetReadOnly(true);
        // A row opens its own record: rows of one record share the identifier.
        AGrid->OnEditing = [AGrid, ALinks](QWidget*, bool& AHandled) {
            // Marking the edit as handled stops the grid's own editing. Opening the record
            // replaces it.
            AHandled = true;
            OpenLink(ALinks, AGrid->FocusedNode());
        };
    };
    GridFormExecute(GetLocalizedString(SLinksCaption), ALinks, &data);
}

void TDeleteRecordForm::FindLinks()
{
    // Null means the user cancelled the search, and the dialog stays as it was.
    TOwnedPtr<TLinksTable> links = CollectLinks();
    if (!links)
        return;
    ShowLinks(links.get());
    links.reset();
    // The delete choice is worked out again after the grid closes. If references now exist it is
    // disabled, and the selection moves back to marking.
    UpdateDeleteOption();
}

void TDeleteRecordForm::OKClick()
{
    // The date is read only when marking is chosen. Text that TextToDate rejects is reported, and
    // the dialog stays open.
    if (rb1->isChecked()) {
        try {
            FActualTo = TextToDate(ceDate->text());
        } catch (const std::exception& E) {
            HandleException(E);
            return;
        }
    }
    accept();
}

// ---------------------------------------------------------------------------

bool DeleteRecordFormExecute(TQelTable* ATable, const TIDs& AIDs, bool& ADelete, TDateTime& AActualTo)
{
    // The log lists the identifiers joined by commas, for example "DeleteRecordFormExecute.Begin
    // a,b".
    WriteLog(
        QStringLiteral("DeleteRecordFormExecute.Begin ") + QStringList(AIDs.begin(), AIDs.end()).join(u','));
    bool result = false;
    {
        // The form is scoped so it is destroyed before the end entry is logged.
        TDeleteRecordForm form(QApplication::activeWindow());
        form.Initialize(ATable, AIDs);
        result = form.exec() == QDialog::Accepted;
        if (result) {
            // Neither reference parameter is written on cancel. AActualTo is written only when
            // marking was chosen, so after a delete it keeps the caller's value.
            ADelete = form.rb2->isChecked();
            if (!ADelete)
                AActualTo = form.ActualTo();
        }
    }
    WriteLog(QStringLiteral("DeleteRecordFormExecute.End ") + (result ? u'1' : u'0'));
    return result;
}
