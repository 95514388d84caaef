/*
 * Builds the clients section and the client entry points other code calls. CreateNodes adds the
 * clients grid to column 1 of the view's container, installs the client card as the clients
 * table's add and edit hooks, and attaches commands whose click handlers sit in the anonymous
 * namespace. Each handler finds its grid from the sender and falls back to the session's clients
 * table. The handlers that work on the selection check write access on every selected record
 * before asking the user anything. The free ClientFormExecute functions log their own name and
 * then hand over to the person card or to the record selection dialog.
 */
#include "bookings/unClientsView.h"

#include "bookings/unPersonForm.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "lists/unGridCommands.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "model/unClients.h"
#include "model/unModelTables.h"
#include "shell/base/cuStringForm.h"
#include "shell/base/unUtils.h"

#include <QBuffer>
#include <algorithm>

namespace {

// Each caption and message has an English and a Russian text; FormatLocalizedString fills %1, %2,
// %3 from the list it is given, in that order.
const TLocalizedText SAddClientCaption { u"New client", u"Добавление клиента" };
const TLocalizedText SClientCaption { u"Client", u"Клиент" };
const TLocalizedText SSelectClientCaption { u"Choose a client", u"Выберите клиента" };
const TLocalizedText SReduceCaption { u"Reduce image size", u"Уменьшение размера изображений" };
const TLocalizedText SConvertToCompanyQuestion {
    u"Do you really want to convert the selected records (%1) into companies?\r\n\r\nThis cannot be "
    u"undone.",
    u"Действительно преобразовать выделенные записи (%1) в организации?\r\n\r\nОбратное преобразование "
    u"сделать нельзя."
};
const TLocalizedText SReduceDone { u"Records processed: %1, images reduced: %2, space freed: %3",
    u"Обработано записей: %1, уменьшено изображений: %2, освобождено: %3" };

TClientsTable* ClientsTable()
{
    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    // Null when the session has no database or when the table in the clients slot is not a
    // TClientsTable, so every caller checks the result.
    return dataBase ? dynamic_cast<TClientsTable*>(dataBase->Table(&ClientsTableSlot)) : nullptr;
}

// The clients table a command works on: its grid's.
TClientsTable* GridClientsTable(TGridSubForm* AGrid)
{
    auto* clients = AGrid ? dynamic_cast<TClientsTable*>(AGrid->Table()) : nullptr;
    // Falls back to the session's clients table when there is no grid or when the grid's table is
    // not a clients table.
    return clients ? clients : ClientsTable();
}

// Raises the first refusal of the write right over the records; nothing
// changes before every record passed.
void CheckWriteAccessOfRecords(TQelTable* ATable, const TIDs& AIDs)
{
    // The lambda reads the current record, so each call checks whichever record ForEachRead has
    // made current.
    ATable->ForEachRead(AIDs, [ATable]() { ATable->CurrentCheckWriteAccess(true); });
}

void AddCompanyClick(QObject*)
{
    // Does nothing without a clients table; the company variant presets IsCompany in the card it
    // opens.
    if (TClientsTable* clients = ClientsTable())
        ClientFormExecuteAddCompany(TAddFormParams::Create(clients));
}

void CalcOrderStatesClick(QObject* ASender)
{
    TGridSubForm* grid = FindSenderGridSubForm(ASender);
    TClientsTable* clients = GridClientsTable(grid);
    if (!clients)
        return;
    clients->CalcOrderStates();
    // The states are recalculated even when no grid sent the command; only a shown grid that has a
    // tree list gets its viewport repainted, and its rows are not reloaded.
    if (grid && grid->FormShowing() && grid->TreeList)
        grid->TreeList->viewport()->update();
}

void ConvertToCompaniesClick(QObject* ASender)
{
    TGridSubForm* grid = FindSenderGridSubForm(ASender);
    TClientsTable* clients = GridClientsTable(grid);
    // Unlike the recalculation, conversion needs the grid, because the grid supplies the
    // selection.
    if (!clients || !grid)
        return;
    const TIDs ids = grid->SelectedIDs();
    if (ids.isEmpty())
        return;
    // The check runs before the question, so a refusal raises before the user is asked and before
    // any record changes.
    CheckWriteAccessOfRecords(clients, ids);
    const QString question
        = FormatLocalizedString(SConvertToCompanyQuestion, { IntToStrGrouped(ids.size()) });
    if (ShowMessageBox(question, GetLocalizedString(SWarning), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    clients->ForEach(ids, [clients]() {
        // Records that are already companies are skipped, so in a mixed selection only the persons
        // are converted.
        if (!clients->CurrentIsCompany())
            clients->ConvertCurrentToCompany();
    });
    grid->SetSelectedIDs(ids);
}

// The picture of the bytes shrunk into the box as JPEG; empty when it
// already fits, has no image or cannot be read (logged).
QByteArray ReducedImage(const QByteArray& ABytes, int AMaxWidth, int AMaxHeight)
{
    TUniversalImage image;
    try {
        QBuffer source;
        source.setData(ABytes);
        source.open(QIODevice::ReadOnly);
        // A failed load throws a std::exception; it is logged and treated the same as an image
        // that needs no reduction.
        image.LoadFromStream(source);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("ClientsImageReduceSize.Load"), E);
        return QByteArray();
    }
    if (image.IsEmpty())
        return QByteArray();
    int width = image.Width();
    int height = image.Height();
    // The call returns false when the picture already fits, and otherwise leaves the reduced size
    // in width and height; for example, 2000x1000 into a 500x500 box gives 500x250.
    if (!FitSizeProportionally(width, height, AMaxWidth, AMaxHeight))
        return QByteArray();
    // A very thin picture keeps at least one pixel across.
    width = std::max(width, 1);
    height = std::max(height, 1);
    QImage picture = *image.Image();
    // Scales the copy in place to the computed size.
    FitBitmapIntoBox(picture, width, height);
    TUniversalImage reduced;
    *reduced.AddImage() = picture;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // The result is always JPEG, whatever the stored format was; the caller keeps the original
    // image unless the JPEG is smaller.
    reduced.SaveAsJpeg(target);
    return target.data();
}

void ReduceImagesClick(QObject* ASender)
{
    TGridSubForm* grid = FindSenderGridSubForm(ASender);
    TClientsTable* clients = GridClientsTable(grid);
    // Needs the grid for the selection and an Image field on the table.
    if (!clients || !grid || !clients->Image)
        return;
    const TIDs ids = grid->SelectedIDs();
    if (ids.isEmpty())
        return;
    CheckWriteAccessOfRecords(clients, ids);
    // The field's own limits are the starting values the user may change; cancelling either query
    // stops the command before anything is written.
    int maxWidth = clients->Image->ImageMaxWidth();
    int maxHeight = clients->Image->ImageMaxHeight();
    if (!IntegerInputQuery(GetLocalizedString(SReduceCaption),
            GetLocalizedString({ u"Maximum width", u"Максимальная ширина" }), maxWidth, 1))
        return;
    if (!IntegerInputQuery(GetLocalizedString(SReduceCaption),
            GetLocalizedString({ u"Maximum height", u"Максимальная высота" }), maxHeight, 1))
        return;
    WriteLog(QStringLiteral("ClientsImageReduceSize %1 %2").arg(maxWidth).arg(maxHeight));
    int reducedCount = 0;
    int64_t saved = 0;
    {
        // The progress object is scoped, so the progress dialog is closed before the result
        // balloon appears.
        TProgressRun progress(GetLocalizedString(SReduceCaption), { poAllowCancel });
        int position = 0;
        bool cancelled = false;
        clients->ForEach(ids, [&]() {
            // ForEach cannot be stopped from the lambda, so after a cancel the flag makes every
            // remaining record return at once.
            if (cancelled || !TProgress::Ping()) {
                cancelled = true;
                return;
            }
            // position counts the records visited; the third record of ten reports SetProgress(2,
            // 10).
            TProgress::SetProgress(position++, int(ids.size()));
            const QByteArray stored = clients->Image->GetAsStream();
            if (stored.isEmpty())
                return;
            const QByteArray reduced = ReducedImage(stored, maxWidth, maxHeight);
            // An image is replaced only by a strictly smaller one; a 40 KB image whose JPEG comes
            // out at 45 KB stays as it is.
            if (reduced.isEmpty() || reduced.size() >= stored.size())
                return;
            // Each reduced record is edited and posted on its own; records without an image, or
            // with no gain, are never put into edit.
            clients->Edit();
            clients->Image->SetAsStream(reduced);
            clients->Post();
            ++reducedCount;
            // The total is 64-bit; reducing 200 KB to 60 KB adds 143360 bytes.
            saved += stored.size() - reduced.size();
        });
    }
    grid->SetSelectedIDs(ids);
    // The processed count is the whole selection, including records that were skipped or not
    // reached after a cancel.
    ShowBalloonMessage(FormatLocalizedString(
        SReduceDone, { IntToStrGrouped(ids.size()), IntToStrGrouped(reducedCount), SizeToText(saved) }));
}

} // namespace

const TViewClass* ClientsViewClass()
{
    return ViewClassOf<TClientsView>(QStringLiteral("TClientsView"));
}

void TClientsView::CreateNodes()
{
    // The cell is created before the table check, so without a clients table the section shows an
    // empty cell.
    TView::CreateNodes();
    TViewCell* cell = Container()->Columns(1)->AddCell();
    TClientsTable* clients = ClientsTable();
    if (!clients)
        return;
    // With these hooks, adds and edits made through the clients table open the client card.
    clients->SetAddFormExecute(ClientFormExecuteAdd);
    clients->SetEditFormExecute(ClientFormExecuteEdit);
    // Printing is offered only when the session has read access to Clients.Print.
    const TGridFormOptions options
        = IfThenGridFormOptions(!CurrentUserSession().HasReadAccess(QStringLiteral("Clients.Print")),
            GridFormOptionsWithoutPrint, GridFormOptionsWithPrint);
    TViewItem* item = cell->Add(clients, options);
    // Adding a company and converting to companies are offered only when the table has an active
    // IsCompany field.
    const bool companies = clients->IsCompany && clients->IsCompany->Active();
    if (companies)
        item->AddCommand(GetLocalizedString({ u"Company", u"Организация" }),
            GetLocalizedString(
                { u"Add a company or a sole trader...", u"Добавить юридическое лицо или ИП..." }),
            -1, AddCompanyClick, cpAfterAdd, { coNeedWriteAccess });
    TQelDataBase* dataBase = clients->DataBase();
    TQelTable* orders = dataBase ? dataBase->Table(&OrdersTableSlot) : nullptr;
    // The recalculation command appears only when the orders table exists and is readable.
    if (orders && orders->CheckReadAccess(false))
        item->AddMenuItemCommand(
            GetLocalizedString({ u"Work Out Order Statuses", u"Рассчитать статусы заказов" }), -1,
            CalcOrderStatesClick);
    if (companies)
        item->AddMenuItemCommand(
            GetLocalizedString({ u"Convert to Company...", u"Преобразовать в организацию..." }), -1,
            ConvertToCompaniesClick, { coNeedAnySelected, coNeedWriteAccess });
    // Reduction is always listed; its handler does nothing when the table has no Image field.
    item->AddMenuItemCommand(
        GetLocalizedString({ u"Reduce Image Size...", u"Уменьшить размер изображений..." }), -1,
        ReduceImagesClick, { coNeedAnySelected, coNeedWriteAccess });
    AddNode(item);
}

bool ClientFormExecuteAddEx(const TAddFormParams& AParams, bool ACompany)
{
    WriteLog(QStringLiteral("ClientFormExecuteAddEx"));
    TAddFormParams params = AParams;
    if (ACompany)
        if (auto* persons = dynamic_cast<TCustomExtPersonsTable*>(params.Table);
            persons && persons->IsCompany)
            params.AddInitialValue(persons->IsCompany, Variant(true));
    return PersonFormExecuteAdd(params, GetLocalizedString(SAddClientCaption));
}

bool ClientFormExecuteAdd(const TAddFormParams& AParams)
{
    WriteLog(QStringLiteral("ClientFormExecuteAdd"));
    return ClientFormExecuteAddEx(AParams, false);
}

bool ClientFormExecuteAddCompany(const TAddFormParams& AParams)
{
    WriteLog(QStringLiteral("ClientFormExecuteAddCompany"));
    return ClientFormExecuteAddEx(AParams, true);
}

void ClientFormExecuteEdit(const TEditFormParams& AParams)
{
    WriteLog(QStringLiteral("ClientFormExecuteEdit"));
    PersonFormExecuteEdit(AParams, GetLocalizedString(SClientCaption));
}

bool ClientFormExecuteSelect(TID& AID)
{
    WriteLog(QStringLiteral("ClientFormExecuteSelect"));
    TClientsTable* clients = ClientsTable();
    // Returns false both when there is no clients table and when the dialog returns false.
    if (!clients)
        return false;
    return SelectRecordFormExecute(GetLocalizedString(SSelectClientCaption), clients, AID);
}
