/*
 * Builds the about page and keeps it current: showing the form takes a reference on the general
 * settings and general values tables and listens to them, and hiding it or destroying it undoes
 * exactly what was taken. Each render clears the layout builder and rebuilds every row from
 * scratch. Renders are started by showing the form, by a real resize while shown, and by a data
 * change in a held table; a data change asks for the render through a deferred call, which only
 * draws if the page is still shown.
 */
#include "shell/unAboutSheetSubForm.h"

#include "common/cuDeferCall.h"
#include "common/cuShellServices.h"
#include "common/cuUiServices.h"
#include "common/unApplicationSession.h"
#include "controls/unWrapButtonRows.h"
#include "controls/unWrapFreeRows.h"
#include "controls/unWrapper.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "model/unModelTables.h"
#include "shell/base/unGlobal.h"
#include "shell/unMainFormParts.h"

#include <QResizeEvent>

namespace {

constexpr int kAboutPaddingLeft = 144;
constexpr int kAboutPaddingTop = 40;
constexpr int kAboutSpace = 22;
constexpr int kAboutRenderDelay = 55;

bool IsWebLink(const QString& AURL)
{
    return AURL.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || AURL.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

TAboutSheetSubForm::TAboutSheetSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("AboutSheetSubForm"));
    FWrapper = New<TWrapper>(this, nullptr, TWrapOptions {});
    FWrapper->SetPaddingLeft(kAboutPaddingLeft);
    FWrapper->SetPaddingTop(kAboutPaddingTop);
}

TAboutSheetSubForm::~TAboutSheetSubForm()
{
    // Releasing the tables comes first, so that a page destroyed while shown still unregisters its
    // listener and drops its references.
    ReleaseTables();
    FWrapper.reset();
}

void TAboutSheetSubForm::SetFormShowing(bool AValue)
{
    // Showing twice in a row takes no second reference and registers no second listener.
    if (FFormShowing == AValue)
        return;
    FFormShowing = AValue;
    if (!AValue) {
        ReleaseTables();
        return;
    }
    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    FUseDataBase = dataBase != nullptr;
    if (FUseDataBase) {
        const TItfNotifyEvent listener = MakeNotifyEvent(this, &TAboutSheetSubForm::TableNotify);
        for (TQelTable* table :
            { dataBase->Table(&GenTableSlot), dataBase->Table(&GeneralValuesTableSlot) }) {
            // A missing table is skipped; each one that is held gets one reference and one
            // listener and is recorded, so ReleaseTables undoes exactly these.
            if (!table)
                continue;
            table->IncRefCount();
            table->RegisterListener(listener);
            FListened.push_back(table);
        }
    }
    RenderPage();
}

void TAboutSheetSubForm::ReleaseTables()
{
    // The listener is made from the same object and method as the one registered in
    // SetFormShowing. The tables are let go in the reverse order of taking.
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TAboutSheetSubForm::TableNotify);
    for (auto it = FListened.rbegin(); it != FListened.rend(); ++it) {
        (*it)->UnregisterListener(listener);
        (*it)->DecRefCount();
    }
    FListened.clear();
    FUseDataBase = false;
}

void TAboutSheetSubForm::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    if (ANotify != QelNotifyTableChanged)
        return;
    // AParam1 carries the change set as bits; only changes of data or of the current record's data
    // lead to a render.
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    if (!changes.Contains(qtcCurrentRecordData) && !changes.Contains(qtcData))
        return;
    // The render runs later, after kAboutRenderDelay milliseconds, and not inside the table's
    // notification.
    DeferCall(this, kAboutRenderDelay, this, &TAboutSheetSubForm::DeferredRender);
}

void TAboutSheetSubForm::DeferredRender(TPostProcTimer*)
{
    // The page may have been hidden while the call waited; then nothing is drawn.
    if (FFormShowing)
        RenderPage();
}

void TAboutSheetSubForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    if (FFormShowing && AEvent->size() != AEvent->oldSize())
        RenderPage();
}

void TAboutSheetSubForm::RenderPage()
{
    ++FRenderCount;
    // Updates are off while the rows are rebuilt, so the page is not drawn half built; they come
    // back on after Render.
    setUpdatesEnabled(false);
    FWrapper->Clear(true);

    FWrapper->AddTitle(ApplicationTitle());
    FWrapper->AddLabel(FormatLocalizedString(SAboutVersion, { ProgramVersionText }));
    FWrapper->AddSpace(0, kAboutSpace);

    const TApplicationSession* session = ApplicationSession();
    // Without a session, the links are shown.
    if (!session || session->ShowWebLinks()) {
        auto addLink = [this](const TLocalizedText& ALabel, const QString& ALink) {
            FWrapper->AddLabel(GetLocalizedString(ALabel) + QLatin1Char(':'));
            FWrapper->AddHyperlink(ALink, ALink, {}, TWrapOptions { woContinuesRow });
        };
        const QString programPage = ProgramPageURL();
        if (IsWebLink(programPage))
            addLink(SAboutProgramPage, programPage);
        const QString help = HelpPageURL(QString());
        if (IsWebLink(help))
            addLink(SAboutHelp, help);
        // Without the global object, or with no address, the support row is left out.
        const QString support = Global() ? Global()->SupportEMail() : QString();
        if (!support.isEmpty())
            addLink(SAboutSupport, support);
        FWrapper->AddSpace(0, kAboutSpace);
    }

    FWrapper->AddSpace(0, kAboutSpace);
    FWrapper->AddLabel(GetLocalizedString(SAboutDeviceIdentifier) + QStringLiteral(": ")
        + (session ? session->MachineID() : QString()));
    FWrapper->AddSpace(0, kAboutSpace);

    for (const TLocalizedText* text : { &SAboutIconsCredit, &SAboutRights })
        FWrapper->AddLabel(GetLocalizedString(*text))->SetLabelFontColor(clGrayText);

    FWrapper->Render(true);
    setUpdatesEnabled(true);
}

QWidget* CreateAboutSheetSubForm(QWidget* AParent)
{
    return new TAboutSheetSubForm(AParent);
}
