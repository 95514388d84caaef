/*
 * Builds and runs the card for a person or company record of a persons table. TPersonForm creates
 * a TEditForm, lays its own panels and tabs into it, and answers the card's new-record, show,
 * check, apply and after-apply events; from then on the card owns the form, and the card's
 * destruction schedules the form's deletion. Phone and fax keep their format and change flags
 * beside the editors, so ApplyValues writes contact values only when appending or after a user
 * edit, while FShowing keeps loading from counting as an edit. Relations are kept two-way:
 * ShowValues adds the records that list this one, and AfterApply removes this record from those
 * the user took away. PersonFormExecuteAdd and PersonFormExecuteEdit pick the person or company
 * layout, build the form and hand it to the card; ScanFinish fills the editors from a document
 * reader's result.
 */
#include "bookings/unPersonForm.h"

#include "bookings/unClientsView.h"
#include "bookings/unPersonIdentity.h"
#include "card/unEditForm.h"
#include "card/unFieldAdditsForm.h"
#include "card/unFieldControls.h"
#include "card/unImageSubForm.h"
#include "card/unRefsSubForm.h"
#include "card/unSuggestions.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/unImages.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/unWrapButtonRows.h"
#include "controls/unWrapFieldRows.h"
#include "controls/unWrapFreeRows.h"
#include "controls/unWrapper.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "model/unClients.h"
#include "model/unDict.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "model/unPersons.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unUtils.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int ModuleForeign = 22;
// Module numbers passed to ModuleEnabled: the reader button is offered only while the first is
// enabled, and the conversion to a company only while the second is.
constexpr int ModulePassportScanner = 29;
constexpr int ModuleCompanyPersons = 8192;
constexpr int ClientTabImage = Icon16::ClientDetailsTab;
constexpr int ReaderIdleImage = Icon40::ReadDocument;
constexpr int ReaderBusyImage = Icon40::Reading;

// Each text holds an English and a Russian wording, and GetLocalizedString picks one of them at
// the point of use.
const TLocalizedText SPersonMainTab { u"Main", u"Основное" };
const TLocalizedText SPersonOrdersTab { u"Orders", u"Заказы" };
const TLocalizedText SPersonContinue { u"Continue?", u"Продолжить?" };
const TLocalizedText SPersonConfirmation { u"Confirmation", u"Подтверждение" };
const TLocalizedText SPersonWarning { u"Warning", u"Внимание" };
// Ends in blank lines because CheckValues appends SPersonContinue, so the question stands in its
// own paragraph.
const TLocalizedText SPersonBadSnils { u"The SNILS number is not valid.\r\n\r\n",
    u"Некорректно введено значение СНИЛС.\r\n\r\n" };
const TLocalizedText SPersonConvertQuestion {
    u"Do you really want to convert this record into a company?\r\n\r\nThis cannot be undone.",
    u"Действительно преобразовать эту запись в организацию?\r\n\r\nОбратное преобразование сделать нельзя."
};
const TLocalizedText SPersonScanFailed { u"No data could be read from the document scanner",
    u"Не удалось получить данные со сканера документов" };

// The same colour as the warning label's style sheet (#FF7171), set in the palette as well so both
// ways of painting agree.
const QColor LatinWarningColor(255, 113, 113);

// A replaceable source of the keyboard modifiers, created empty on first use; while it is empty,
// ShiftHeld asks Qt for the modifiers instead.
TKeyboardModifiersQuery& ModifiersQuery()
{
    static TKeyboardModifiersQuery query;
    return query;
}

// While this stays empty, BuildMainPanel creates no reader, and the reader button is hidden.
TPassportScannerFactory& ScannerFactory()
{
    static TPassportScannerFactory factory;
    return factory;
}

bool ShiftHeld()
{
    // Asks the replaceable query when one is set; otherwise
    // QGuiApplication::queryKeyboardModifiers reads the keyboard state at the moment of the call.
    const Qt::KeyboardModifiers modifiers
        = ModifiersQuery() ? ModifiersQuery()() : QGuiApplication::queryKeyboardModifiers();
    return modifiers.testFlag(Qt::ShiftModifier);
}

TPhoneFormat FormatOfIndex(int AIndex)
{
    // Indexes from 0 to pfFree map to the format with that number; anything else falls back to
    // pfRussiaShort, so -1 or an index past pfFree gives pfRussiaShort.
    return AIndex >= 0 && AIndex <= int(pfFree) ? TPhoneFormat(AIndex) : pfRussiaShort;
}

QStringList PhoneFormatCaptions()
{
    // Captions in enum order, so the index of a fax drop-down item is also its format number,
    // which FaxFormatChosen passes to FormatOfIndex.
    QStringList captions;
    for (int i = 0; i <= int(pfFree); ++i)
        captions << PhoneFormatText(TPhoneFormat(i));
    return captions;
}

// The value of a new-client setting of the general settings table.
Variant GenValue(TQelTable* ATable, const QString& AFieldName)
{
    // Any missing link (no database, no general settings table, no field of that name) yields
    // null, which VarBool, VarInt and VariantText turn into false, 0 or empty text.
    TQelDataBase* dataBase = ATable->DataBase();
    TQelTable* gen = dataBase ? dataBase->Table(&GenTableSlot) : nullptr;
    TQelField* field = gen ? gen->FieldByName(AFieldName) : nullptr;
    if (!field)
        return Variant::Null();
    // Only the first record is read, inside a read bracket; an empty table gives null.
    TReadBracket read(gen);
    gen->First();
    Variant value = gen->IsEmpty() ? Variant::Null() : field->AsVariant();
    read.End();
    return value;
}

bool VarBool(const Variant& AValue)
{
    // Null or empty reads as false.
    return !AValue.IsEmptyOrNull() && AValue.AsBoolean();
}

int VarInt(const Variant& AValue)
{
    // Null or empty reads as 0; any other value is cut from 64 to 32 bits.
    return AValue.IsEmptyOrNull() ? 0 : int(AValue.AsInt64());
}

QString VariantText(const Variant& AValue)
{
    // Null or empty gives empty text, so callers can test isEmpty alone.
    return AValue.IsEmptyOrNull() ? QString() : AValue.ToFileText();
}

// Takes the first initial value of the field out of the parameters.
bool TakeInitialValue(TAddFormParams& AParams, TQelField* AField, Variant& AValue)
{
    // A null field never matches, so a table without that field leaves the parameters untouched.
    if (!AField)
        return false;
    // Only the first match is taken out; the loop returns right after DeleteInitialValue, so
    // indices shifted by the deletion are never read.
    for (size_t i = 0; i < AParams.InitialValuesFields.size(); ++i)
        if (AParams.InitialValuesFields[i] == AField) {
            AValue = AParams.InitialValues[i];
            AParams.DeleteInitialValue(int(i));
            return true;
        }
    return false;
}

QLabel* NewLabel(const QString& AText, QWidget* AParent, int AX, int AY)
{
    // adjustSize makes the label fit its text; callers that set the text later call adjustSize
    // again.
    auto* label = new QLabel(AText, AParent);
    label->move(AX, AY);
    label->adjustSize();
    return label;
}

TComEdit* NewEdit(QWidget* AParent, int AX, int AY, int AWidth)
{
    auto* edit = new TComEdit(AParent);
    // Only the height comes from the editor's size hint, so every editor made here is one row high
    // at the width asked for.
    edit->setGeometry(AX, AY, AWidth, edit->sizeHint().height());
    return edit;
}

// A panel that lays its children out again whenever its width changes.
class TWidthFollowingPanel : public QWidget
{
public:
    // Receives the new width; the company tab sets it to lay out both address panels.
    std::function<void(int)> OnWidth;

protected:
    // Runs on height-only changes too; when OnWidth fixes the panel's height the panel resizes
    // once more with the same height, so the layout settles after one extra call.
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QWidget::resizeEvent(AEvent);
        if (OnWidth)
            OnWidth(width());
    }
};

// Places an address's editors in two rows of AWidth: the post index at its
// own width with the country, region and city sharing the rest of the first
// row, the address along the whole second row. Returns the height taken.
int PlaceAddressEditorsInRows(const TPersonAddressEditors& AEditors, int AWidth)
{
    // Worked example at AWidth 600 with all five editors: fixed 76, count 4, shareSum 400, free
    // 600-76-18 = 506; the country gets 506*120/400 = 151, the region 506*150/400 = 189, the city
    // the rest, 166, at x 0, 82, 239 and 434, ending at exactly 600.
    constexpr int gap = 6;
    constexpr int indexWidth = 76;
    // The country, region and city in these proportions.
    static const int shares[5] = { 0, 120, 150, 130, 0 };
    int editHeight = 0;
    int shareSum = 0;
    int fixed = 0;
    int count = 0;
    // The first pass counts the editors of the first row and sums their shares; it also takes the
    // tallest editor's height, the address editor's included.
    for (int part = 0; part < 5; ++part) {
        if (!AEditors.Edits[part])
            continue;
        editHeight = std::max(editHeight, AEditors.Edits[part]->height());
        if (part == 4)
            continue;
        ++count;
        shareSum += shares[part];
        if (part == 0)
            fixed += indexWidth;
    }
    // A row is a 16-pixel label above the editor plus 4 pixels below it.
    const int rowHeight = 16 + editHeight + 4;
    // Gaps sit only between editors of the first row, count-1 of them, and the remainder is
    // clamped at 0 for very narrow widths.
    const int free = std::max(0, AWidth - fixed - gap * std::max(0, count - 1));
    int x = 0;
    int given = 0;
    int left = shareSum;
    // The division by shareSum happens only for a share editor whose share is not the last, and
    // then shareSum is above 0, so a row holding just the post index never divides.
    for (int part = 0; part < 4; ++part) {
        TComEdit* edit = AEditors.Edits[part];
        if (!edit)
            continue;
        int w = indexWidth;
        if (part != 0) {
            // The last share takes what rounding left over.
            left -= shares[part];
            // Integer division rounds each share down; the last share is found when left reaches
            // 0, and it takes free - given, so the row ends exactly at AWidth.
            w = left == 0 ? free - given : free * shares[part] / shareSum;
            given += w;
        }
        AEditors.Labels[part]->move(x, 0);
        // std::max keeps a width that comes out negative at 0.
        edit->setGeometry(x, 16, std::max(0, w), edit->height());
        x += w + gap;
    }
    // Without any first-row editor the address row starts at the top.
    int height = count > 0 ? rowHeight : 0;
    if (TComEdit* address = AEditors.Edits[4]) {
        AEditors.Labels[4]->move(0, height);
        // The address editor spans the whole width on the second row, its label at the row's top.
        address->setGeometry(0, height + 16, AWidth, address->height());
        height += rowHeight;
    }
    return height;
}

TCardFieldControls* CardControls(TEditForm* ACard)
{
    // Every Assoc call of the form goes through this cast of the card's field controls.
    return dynamic_cast<TCardFieldControls*>(ACard->FieldControls());
}

// Keeps the notes editor filling the rest of the main panel.
class TFillRestFilter : public QObject
{
public:
    // The filter is a child of the watched panel, so it is destroyed with the panel.
    TFillRestFilter(QWidget* AWatched, QWidget* AFill)
        : QObject(AWatched)
        , FFill(AFill)
    {
        AWatched->installEventFilter(this);
    }
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // The width keeps the right margin equal to the left x; the height reaches 8 pixels above
        // the bottom and never drops below 40. For pnMain at 640×440 and notes at (8, 280): 624
        // wide and max(40, 152) = 152 high.
        if (AEvent->type() == QEvent::Resize && FFill) {
            auto* parent = static_cast<QWidget*>(AWatched);
            FFill->setGeometry(FFill->x(), FFill->y(), parent->width() - 2 * FFill->x(),
                std::max(40, parent->height() - FFill->y() - 8));
        }
        // Returns false so the panel still handles its own resize.
        return false;
    }

private:
    // QPointer reads null once the notes editor is destroyed, so the filter then does nothing.
    QPointer<QWidget> FFill;
};

// Backspace or Delete on a text without digits: the editor is cleared and
// its mask put back (so only the blanks show).
class TMaskResetFilter : public QObject
{
public:
    // The filter is a child of the editor, so it lives exactly as long as the editor.
    TMaskResetFilter(TComEdit* AEdit, std::function<QString()> AMask, std::function<void()> AOnReset)
        : QObject(AEdit)
        , FMask(std::move(AMask))
        , FOnReset(std::move(AOnReset))
    {
        AEdit->installEventFilter(this);
    }
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        auto* edit = static_cast<TComEdit*>(AWatched);
        // Any other key, a read-only editor, or text that still holds a digit goes on to the
        // editor untouched.
        if ((key != Qt::Key_Backspace && key != Qt::Key_Delete) || edit->isReadOnly()
            || ContainsDigits(edit->Text()))
            return false;
        edit->SetEditMask(QString());
        edit->setText(QString());
        // FMask is asked each time, so the mask put back follows the editor's current phone
        // format.
        edit->SetEditMask(FMask());
        if (FOnReset)
            FOnReset();
        // The key is consumed, so the editor does not handle it a second time.
        return true;
    }

private:
    std::function<QString()> FMask;
    std::function<void()> FOnReset;
};

} // namespace

QString PersonPhoneMask(TPhoneFormat AFormat)
{
    // PhoneFormatMask under this form's name.
    return PhoneFormatMask(AFormat);
}

TKeyboardModifiersQuery SetPersonFormModifiersQuery(TKeyboardModifiersQuery AQuery)
{
    // Swaps in the new query and returns the previous one, so the caller can put it back.
    TKeyboardModifiersQuery before = ModifiersQuery();
    ModifiersQuery() = std::move(AQuery);
    return before;
}

TPassportScannerFactory SetPassportScannerFactory(TPassportScannerFactory AFactory)
{
    // Swaps in the new factory and returns the previous one, so the caller can put it back; forms
    // already built keep the reader they made.
    TPassportScannerFactory before = ScannerFactory();
    ScannerFactory() = std::move(AFactory);
    return before;
}

// ---------------------------------------------------------------------------
// TPersonForm

TPersonForm::TPersonForm(TCustomPersonsTable* ATable, bool AIsCompany)
    : TBaseForm(nullptr)
    , FTable(ATable)
    , FExtTable(dynamic_cast<TCustomExtPersonsTable*>(ATable))
    , FIsCompany(AIsCompany && FExtTable)
{
    // FIsCompany can be true only with an extended table, because the company tab and the fax read
    // fields of FExtTable.
    setFont(QApplication::font());
}

TPersonForm::~TPersonForm()
{
    // The pending name suggestions are cancelled before their filler is destroyed.
    if (FFillTask)
        FFillTask->Cancel();
    FFillTask.reset();
    FPassportScanner.reset();
    // FEditForm is a QPointer, so a card already gone reads null here and nothing is deleted.
    delete FEditForm.data();
}

// While ShowValues is loading a record, FShowing keeps programmatic changes from marking the card
// changed.
void TPersonForm::SetChanged()
{
    if (FEditForm && !FShowing)
        FEditForm->SetChanged();
}

void TPersonForm::Initialize(bool AEditing)
{
    WriteLog(QStringLiteral("PersonForm.Initialize.Begin"));
    TBusyCursor busy;
    FEditing = AEditing;
    auto* card = new TEditForm();
    FEditForm = card;
    // The card going away takes the form with it.
    connect(card, &QObject::destroyed, this, [this] {
        FEditForm = nullptr;
        deleteLater();
    });
    // The card calls back into the form for a new record, showing values, checking, applying and
    // after applying, in that order of its own choosing.
    card->Initialize(
        this, FTable, [this](TEditForm*) { NewRecord(); },
        [this](TEditForm*, bool AIsCopy) { ShowValues(AIsCopy); }, [this](TEditForm*) { CheckValues(); },
        [this](TEditForm*) { ApplyValues(); }, [this](TEditForm*) { AfterApply(); }, nullptr);
    // An independent table needs the write right on the general values.
    if (FTable->IsIndependent()) {
        TQelDataBase* dataBase = CurrentUserSession().DataBase();
        TQelTable* values = dataBase ? dataBase->Table(&GeneralValuesTableSlot) : nullptr;
        if (!values || !CurrentUserSession().HasWriteAccess(values))
            card->SetReadOnly();
    }
    WriteLog(QStringLiteral("PersonForm.Initialize.Main"));
    BuildMainPanel(AEditing);
    if (FIsCompany) {
        WriteLog(QStringLiteral("PersonForm.IsCompany"));
        BuildCompanyTab();
    } else {
        WriteLog(QStringLiteral("PersonForm.NotIsCompany"));
        BuildPassportTab();
        // The foreign tab exists only when the IsForeign field is there and active; Activating
        // then shows it only while cbForeign is checked.
        if (FTable->IsForeign && FTable->IsForeign->Active()) {
            WriteLog(QStringLiteral("PersonForm.Foreign"));
            BuildForeignTab();
        }
    }
    // Client tabs.
    if (!FTable->IsIndependent())
        BuildClientTab();
    // User-defined tabs.
    if (FTable->UserDataFields())
        card->AddUserDataFieldsTabs();
    // The client's orders.
    auto* clients = dynamic_cast<TClientsTable*>(FTable);
    TQelDataBase* dataBase = FTable->DataBase();
    auto* orders = dataBase ? dynamic_cast<TOrdersTable*>(dataBase->Table(&OrdersTableSlot)) : nullptr;
    // The orders tab needs an existing record (AEditing), a clients table, and an active orders
    // table that the user may read and that has a Clients field.
    if (AEditing && clients && orders && orders->Active() && CurrentUserSession().HasReadAccess(orders)
        && orders->Clients) {
        TEditFormSubTable* subTable = card->AddSubTableTab(
            GetLocalizedString(SPersonOrdersTab), -1, orders->Clients, [orders](TGridSubForm* AGrid) {
                AGrid->InitializeEx(GetLocalizedString({ u"Orders this client takes part in.",
                                        u"Заказы, в которых участвует этот клиент." }),
                    orders, TGridFormOptions());
            });
        FClientOrdersTab = subTable->Tab;
    }
    // Conversion to an organisation.
    if (FExtTable && dataBase && dataBase->ModuleEnabled(ModuleCompanyPersons) && !FTable->IsIndependent()) {
        QMenu* menu = card->RecordMoreMenu();
        // With an empty menu, first is null and insertAction appends, so the item and its
        // separator become the menu's only entries.
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        FConvertToCompanyMenuItem = new QAction(
            GetLocalizedString({ u"Convert to Company...", u"Преобразовать в организацию..." }), menu);
        menu->insertAction(first, FConvertToCompanyMenuItem);
        QAction* separator = new QAction(menu);
        separator->setSeparator(true);
        menu->insertAction(first, separator);
        // Offered greyed for a company, which cannot be converted again, and for a user without
        // write access to the table.
        FConvertToCompanyMenuItem->setEnabled(!FIsCompany && CurrentUserSession().HasWriteAccess(FTable));
        connect(FConvertToCompanyMenuItem, &QAction::triggered, this,
            [this] { RunGuarded([this] { ConvertToCompanyClick(); }); });
    }
    WriteLog(QStringLiteral("PersonForm.Initialize.End"));
}

void TPersonForm::BuildMainPanel(bool AEditing)
{
    TEditForm* card = FEditForm;
    TCardFieldControls* controls = CardControls(card);
    auto* clients = dynamic_cast<TClientsTable*>(FTable);
    // Contacts of a stored client need their rights.
    const bool restricted = AEditing && clients;
    // True when rights count and the user lacks the write right on the named item.
    const auto rightless = [&](const char* AItem) {
        return restricted && !CurrentUserSession().HasWriteAccess(QLatin1String(AItem));
    };
    FContactReadOnly = rightless("Clients.Contact");

    pnMain = new QWidget();
    pnMain->setObjectName(QStringLiteral("pnMain"));
    pnMain->resize(640, 440);
    // The editors stand in a right-hand column 338 pixels wide starting at x 294, beside the
    // photo.
    constexpr int left = 294, width = 338;

    // The photo.
    pnImage = new QWidget(pnMain);
    pnImage->setObjectName(QStringLiteral("pnImage"));
    pnImage->setGeometry(8, 8, TImageSubForm::DesignedWidth, TImageSubForm::DesignedHeight);
    FImageSubForm = new TImageSubForm(pnImage);
    if (FTable->Image) {
        // The person image option is used only for persons; the image size limits come from the
        // field.
        FImageSubForm->Initialize(!FIsCompany && FTable->Image->HasOption(foImageIsPerson),
            FTable->Image->ImageMaxWidth(), FTable->Image->ImageMaxHeight());
        controls->Assoc(FTable->Image, FImageSubForm, nullptr, {});
    }

    // The name.
    lbName = NewLabel(FIsCompany ? GetLocalizedString({ u"Company name", u"Наименование организации" })
                                 : GetLocalizedString({ u"Full name", u"ФИО" }),
        pnMain, left, 8);
    // The name leaves 48 pixels for the reader button: it ends at 294+290 = 584, and the button
    // starts at 294+338-44 = 588.
    ceName = NewEdit(pnMain, left, 24, width - 48);
    ceName->setObjectName(QStringLiteral("ceName"));
    IncControlFontSize(ceName);
    ceName->resize(ceName->width(), ceName->sizeHint().height());
    TFieldControl* nameControl = controls->Assoc(FTable->Name(), ceName, nullptr, nullptr, {});
    // A company name drops foWordsFirstCaps from its field options.
    if (FIsCompany) {
        TQelFieldOptions options = nameControl->FieldOptions();
        options.Exclude(foWordsFirstCaps);
        nameControl->SetFieldOptions(options);
    }
    connect(ceName, &QLineEdit::textChanged, this, [this] { NameChange(); });
    lbLatinWarning = NewLabel(GetLocalizedString({ u"The text mixes Latin and non-Latin letters.",
                                  u"В строке содержатся латинские символы наряду с нелатинскими." }),
        pnMain, left, 56);
    lbLatinWarning->setObjectName(QStringLiteral("lbLatinWarning"));
    // Hidden until NameChange or Activating finds Latin letters mixed with other letters in a
    // person's name.
    lbLatinWarning->setStyleSheet(QStringLiteral("QLabel { color: #FF7171; }"));
    QPalette warningPalette = lbLatinWarning->palette();
    warningPalette.setColor(QPalette::WindowText, LatinWarningColor);
    lbLatinWarning->setPalette(warningPalette);
    lbLatinWarning->hide();

    // The reader button.
    btPassportScanner = new QPushButton(pnMain);
    btPassportScanner->setObjectName(QStringLiteral("btPassportScanner"));
    btPassportScanner->setGeometry(left + width - 44, 16, 44, 40);
    btPassportScanner->setIconSize(QSize(32, 32));
    SetReaderImage(ReaderIdleImage);
    btPassportScanner->setToolTip(
        GetLocalizedString({ u"Read the document scanner", u"Получить данные со сканера документов" }));
    TQelDataBase* dataBase = FTable->DataBase();
    // A reader is built only for a person, with the reader module enabled and a factory set; a
    // factory that returns null also leaves the button hidden.
    const bool reader
        = !FIsCompany && dataBase && dataBase->ModuleEnabled(ModulePassportScanner) && ScannerFactory();
    if (reader)
        FPassportScanner = ScannerFactory()();
    if (FPassportScanner) {
        FPassportScanner->OnLog = [](TCustomPassportScanner*, const QString& AText) {
            WriteLog(QStringLiteral("RPS: ") + AText);
        };
        // The reader reports back through OnScanFinish, which fills the editors in ScanFinish.
        FPassportScanner->OnScanFinish
            = [this](TCustomPassportScanner*) { RunGuarded([this] { ScanFinish(); }); };
        connect(btPassportScanner, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { PassportScannerClick(); }); });
    } else {
        btPassportScanner->hide();
        // Without the button the name takes the whole column: right() is 631, so the width is
        // 631+1-294 = 338.
        ceName->resize(btPassportScanner->geometry().right() + 1 - left, ceName->height());
    }

    // The gender.
    rbMale = new QRadioButton(GetLocalizedString({ u"Male", u"Мужской" }), pnMain);
    rbMale->setObjectName(QStringLiteral("rbMale"));
    rbMale->move(left, 76);
    rbFemale = new QRadioButton(GetLocalizedString({ u"Female", u"Женский" }), pnMain);
    rbFemale->setObjectName(QStringLiteral("rbFemale"));
    rbFemale->move(left + 110, 76);
    // The gender buttons are hidden for companies; a click marks the gender changed so that
    // ApplyValues writes it on an existing record.
    for (QRadioButton* button : { rbMale, rbFemale }) {
        button->adjustSize();
        button->setVisible(!FIsCompany);
        connect(button, &QRadioButton::clicked, this, [this] {
            FGenderChanged = true;
            SetChanged();
        });
    }

    // Phone and fax.
    constexpr int phoneWidth = 164;
    lbPhone = NewLabel(FTable->Phone->ControlCaption(), pnMain, left, 102);
    cePhone = NewEdit(pnMain, left, 118, phoneWidth);
    cePhone->setObjectName(QStringLiteral("cePhone"));
    IncControlFontSize(cePhone);
    cePhone->resize(phoneWidth, cePhone->sizeHint().height());
    // The ellipsis button and a double-click (through this form's eventFilter) both open the phone
    // dialog.
    cePhone->SetEditKind(ekEllipsis);
    cePhone->OnButtonClick = [this](TCustomComEdit*) { RunGuarded([this] { PhoneButtonClick(); }); };
    // Read-only without the contact right or without write access to the phone field; ApplyValues
    // and PhoneButtonClick then leave the phone alone.
    cePhone->setReadOnly(FContactReadOnly || !FTable->Phone->UserHasWriteAccess());
    cePhone->installEventFilter(this);
    // textEdited fires only on user typing, not on setText, so loading a record does not set
    // FPhoneChanged.
    connect(cePhone, &QLineEdit::textEdited, this, [this] {
        FPhoneChanged = true;
        SetChanged();
    });
    SetupMaskReset(cePhone, [this] { return PhoneFormatMask(FPhoneFormat); });
    InstallPhonePlusTyping(
        cePhone, [this] { return FPhoneFormat; }, [this](TPhoneFormat AFormat) { FPhoneFormat = AFormat; });

    // The fax caption exists only for an extended table; a person's fax editor is hidden below.
    lbFax = NewLabel(FExtTable && FExtTable->Fax ? FExtTable->Fax->ControlCaption() : QString(), pnMain,
        left + phoneWidth + 10, 102);
    ceFax = NewEdit(pnMain, left + phoneWidth + 10, 118, phoneWidth);
    ceFax->setObjectName(QStringLiteral("ceFax"));
    IncControlFontSize(ceFax);
    ceFax->resize(phoneWidth, ceFax->sizeHint().height());
    // For a company the fax drop-down lists the phone formats; picking one switches the mask, and
    // picking pfFree also clears the text.
    if (FIsCompany) {
        ceFax->SetItems(PhoneFormatCaptions());
        ceFax->SetItemsFilterMethod(ifmNone);
        ceFax->SetEditKind(ekDropDownItems);
        // Starts with the pfRussiaShort mask until NewRecord or ShowValues sets the format.
        ceFax->SetEditMask(PhoneFormatMask(pfRussiaShort));
        ceFax->OnDropDownItemSelected = [this](TCustomComEdit*, QString& AText, int AIndex) {
            FaxFormatChosen(AIndex);
            if (FFaxFormat == pfFree)
                AText.clear();
        };
        ceFax->setReadOnly(FContactReadOnly);
        connect(ceFax, &QLineEdit::textEdited, this, [this] {
            FFaxChanged = true;
            SetChanged();
        });
        SetupMaskReset(ceFax, [this] { return PhoneFormatMask(FFaxFormat); });
        InstallPhonePlusTyping(
            ceFax, [this] { return FFaxFormat; }, [this](TPhoneFormat AFormat) { FFaxFormat = AFormat; });
    } else {
        lbFax->hide();
        ceFax->hide();
    }

    // E-mail and birthday.
    constexpr int birthdayWidth = 110;
    // The birthday sits at the right edge of the column, at 294+338-110 = 522, and the e-mail
    // fills up to 8 pixels before it, a width of 220.
    ceBirthday = NewEdit(pnMain, left + width - birthdayWidth, 170, birthdayWidth);
    ceBirthday->setObjectName(QStringLiteral("ceBirthday"));
    lbBirthday = NewLabel(QString(), pnMain, ceBirthday->x(), 154);
    lbEmail = NewLabel(QString(), pnMain, left, 154);
    ceEmail = NewEdit(pnMain, left, 170, ceBirthday->x() - 8 - left);
    ceEmail->setObjectName(QStringLiteral("ceEmail"));
    controls->Assoc(FTable->Email, ceEmail, lbEmail, nullptr, ForceReadOnlyOption(FContactReadOnly));
    lbEmail->adjustSize();
    if (FIsCompany) {
        lbBirthday->hide();
        ceBirthday->hide();
        // A company has no birthday, so its e-mail takes the whole column.
        ceEmail->resize(width, ceEmail->height());
    } else {
        controls->Assoc(
            FTable->Birthday, ceBirthday, lbBirthday, ForceReadOnlyOption(rightless("Clients.Birthday")));
        lbBirthday->adjustSize();
    }

    // Web site (organisations) and the personal data agreement (persons).
    lbWebsite = NewLabel(QString(), pnMain, left, 204);
    edWebsite = NewEdit(pnMain, left, 220, width);
    edWebsite->setObjectName(QStringLiteral("edWebsite"));
    // The website row shows only for a company whose table has a Website field; FIsCompany already
    // implies FExtTable.
    if (FIsCompany && FExtTable->Website) {
        controls->Assoc(
            FExtTable->Website, edWebsite, lbWebsite, nullptr, ForceReadOnlyOption(FContactReadOnly));
        lbWebsite->adjustSize();
    } else {
        lbWebsite->hide();
        edWebsite->hide();
    }
    cbPersonalDataAgreement = new QCheckBox(pnMain);
    cbPersonalDataAgreement->setObjectName(QStringLiteral("cbPersonalDataAgreement"));
    cbPersonalDataAgreement->setGeometry(left, 208, width, 22);
    // The agreement box exists only for a person in a clients table with that field.
    if (!FIsCompany && clients && clients->PersonalDataAgreement) {
        controls->Assoc(clients->PersonalDataAgreement, cbPersonalDataAgreement, {});
        cbPersonalDataAgreement->setText(clients->PersonalDataAgreement->ControlCaption());
    } else
        cbPersonalDataAgreement->hide();
    cbForeign = new QCheckBox(pnMain);
    cbForeign->setObjectName(QStringLiteral("cbForeign"));
    cbForeign->setGeometry(left, 234, width, 22);
    // Toggling the foreign box runs Activating, which shows or hides the foreign tab.
    if (!FIsCompany && FTable->IsForeign && FTable->IsForeign->Active()) {
        controls->Assoc(FTable->IsForeign, cbForeign, {});
        cbForeign->setText(FTable->IsForeign->ControlCaption());
        connect(cbForeign, &QCheckBox::toggled, this, [this] { Activating(); });
    } else
        cbForeign->hide();

    // Phone calls and mail are not offered.
    btPhoneCall = new QPushButton(pnMain);
    btPhoneCall->hide();
    btEmail = new QPushButton(pnMain);
    btEmail->hide();

    // The notes take the rest.
    auto* notesLabel = NewLabel(QString(), pnMain, 8, 262);
    auto* notes = new QPlainTextEdit(pnMain);
    notes->setObjectName(QStringLiteral("meNotes"));
    notes->setGeometry(8, 280, 624, 150);
    pnNotes = notes;
    if (FTable->Notes()) {
        controls->Assoc(FTable->Notes(), notes, notesLabel, ForceReadOnlyOption(rightless("Clients.Notes")));
        notesLabel->adjustSize();
    }
    // From here the notes follow the panel's size, keeping the margins they were placed with.
    new TFillRestFilter(pnMain, notes);

    // The main tab is added as wide as the panel, 640 pixels.
    card->AddTab(GetLocalizedString(SPersonMainTab), pnMain, -1, pnMain->width());
    WriteLog(QStringLiteral("PersonForm.Initialize.Main.2"));

    // Name suggestions.
    FFillTask = std::make_unique<TSuggestionsFiller>(
        ceName, [company = FIsCompany](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return company ? SuggestCompanies(AContext.Text, AList) : SuggestNames(AContext.Text, AList);
        });
    // Suggestions are fetched after a pause in typing, and only while the name has focus.
    ceName->OnDelayedTyping = [this](TCustomComEdit*) { NameDelayedTyping(); };
    // The chosen row's attached item fills the other editors in NameSuggestionChosen.
    ceName->OnDropDownItemSelected = [this](TCustomComEdit*, QString&, int AIndex) {
        if (FFillTask)
            NameSuggestionChosen(FFillTask->Items().Objects(AIndex));
    };
    WriteLog(QStringLiteral("PersonForm.Initialize.Main.3"));
}

void TPersonForm::SetupMaskReset(TComEdit* AEdit, std::function<QString()> AMask)
{
    // A reset through Backspace or Delete counts as a user change of the phone or fax, like typing
    // would.
    new TMaskResetFilter(AEdit, std::move(AMask), [this, AEdit] {
        if (AEdit == cePhone)
            FPhoneChanged = true;
        else if (AEdit == ceFax)
            FFaxChanged = true;
        SetChanged();
    });
}

QWidget* TPersonForm::BuildAddressPanel(
    TQelAddressFields* AFields, TPersonAddressEditors& AEditors, int AParts)
{
    // Post index, country, region, city, address: the parts the mask holds.
    static const int widths[5] = { 76, 120, 150, 130, 240 };
    auto* panel = new QWidget();
    int x = 0;
    for (int part = 0; part < 5; ++part) {
        // AParts is a bit mask, bit 0 for the post index up to bit 4 for the address: 0x1F is all
        // five, 0x0E is the country, region and city.
        if (!(AParts & (1 << part)))
            continue;
        AEditors.Labels[part] = NewLabel(QString(), panel, x, 0);
        AEditors.Edits[part] = NewEdit(panel, x, 16, widths[part]);
        x += widths[part] + 6;
    }
    // The height is taken from the post index editor, or from the country's when bit 0 is clear,
    // so a mask must hold one of the two. With 0x1F the width is 716 plus five gaps, 746.
    panel->resize(x, 16 + AEditors.Edits[AParts & 1 ? 0 : 1]->height() + 4);
    // Binding hides and forgets the editors whose field the table lacks, so callers must test each
    // slot for null.
    BindAddressEditors(AFields, AEditors);
    return panel;
}

void TPersonForm::BindAddressEditors(TQelAddressFields* AFields, TPersonAddressEditors& AEditors)
{
    TCardFieldControls* controls = CardControls(FEditForm);
    TQelStringField* fields[5] = { AFields->PostIndex(), AFields->Country(), AFields->Region(),
        AFields->City(), AFields->Address() };
    for (int part = 0; part < 5; ++part) {
        if (!AEditors.Edits[part])
            continue;
        // The editor is hidden and its slot nulled, so every later loop over the editors skips it;
        // the label slot stays set.
        if (!fields[part]) {
            AEditors.Edits[part]->hide();
            AEditors.Labels[part]->hide();
            AEditors.Edits[part] = nullptr;
            continue;
        }
        controls->Assoc(fields[part], AEditors.Edits[part], AEditors.Labels[part], nullptr, {});
        AEditors.Labels[part]->adjustSize();
    }
}

void TPersonForm::BuildPassportTab()
{
    TEditForm* card = FEditForm;
    TCardFieldControls* controls = CardControls(card);
    // The panels first: the tab is as wide as the registration address.
    pnPassport1 = BuildAddressPanel(FTable->YAddr, FYAddrEditors, 0x1F);
    pnPassport1->setObjectName(QStringLiteral("pnPassport1"));
    pnPassport2 = BuildAddressPanel(FTable->LAddr, FLAddrEditors, 0x1F);
    pnPassport2->setObjectName(QStringLiteral("pnPassport2"));
    pnPassport4 = BuildAddressPanel(FTable->BirthAddr, FBirthAddrEditors, 0x0E);
    pnPassport4->setObjectName(QStringLiteral("pnPassport4"));
    // The birth place city; it stays null when the birth address has no city field, and
    // ScanFinish's put then skips it.
    ceBirthCity = FBirthAddrEditors.Edits[3];
    // While the same-address box is checked, each registration part is copied into the matching
    // residence part as it changes.
    for (int part = 0; part < 5; ++part)
        if (TComEdit* edit = FYAddrEditors.Edits[part])
            connect(edit, &QLineEdit::textChanged, this, [this, part] { RegistrationChanged(part); });

    // The identity document.
    pnPassport3 = new QWidget();
    pnPassport3->setObjectName(QStringLiteral("pnPassport3"));
    const int w = pnPassport1->width();
    auto* lbDocument = NewLabel(QString(), pnPassport3, 0, 0);
    // The document and the issuer fill the width minus 196; the number and the code stand in the
    // last 190 pixels, 6 pixels further right.
    ceDocument = NewEdit(pnPassport3, 0, 16, w - 196);
    ceDocument->setObjectName(QStringLiteral("ceDocument"));
    auto* lbNumber = NewLabel(QString(), pnPassport3, w - 190, 0);
    edPassportNumber = NewEdit(pnPassport3, w - 190, 16, 190);
    edPassportNumber->setObjectName(QStringLiteral("edPassportNumber"));
    auto* lbGivenBy = NewLabel(QString(), pnPassport3, 0, 50);
    ceGivenBy = NewEdit(pnPassport3, 0, 66, w - 196);
    ceGivenBy->setObjectName(QStringLiteral("ceGivenBy"));
    auto* lbGivenByCode = NewLabel(QString(), pnPassport3, w - 190, 50);
    edGivenByCode = NewEdit(pnPassport3, w - 190, 66, 190);
    edGivenByCode->setObjectName(QStringLiteral("edGivenByCode"));
    auto* lbNationality = NewLabel(QString(), pnPassport3, 0, 100);
    ceNationality = NewEdit(pnPassport3, 0, 116, 200);
    ceNationality->setObjectName(QStringLiteral("ceNationality"));
    auto* lbFrom = NewLabel(QString(), pnPassport3, 210, 100);
    cePassportFrom = NewEdit(pnPassport3, 210, 116, 110);
    cePassportFrom->setObjectName(QStringLiteral("cePassportFrom"));
    auto* lbTo = NewLabel(QString(), pnPassport3, 330, 100);
    cePassportTo = NewEdit(pnPassport3, 330, 116, 110);
    cePassportTo->setObjectName(QStringLiteral("cePassportTo"));
    pnPassport3->resize(w, 150);
    // The document type and the citizenship are shown in the interface's
    // language and stored by their Russian names (FieldNameToStore).
    controls->Assoc(FTable->PassportKind, ceDocument, lbDocument, nullptr, {});
    controls->Assoc(FTable->PassportNumber, edPassportNumber, lbNumber, nullptr, {});
    controls->Assoc(FTable->PassportGivenBy, ceGivenBy, lbGivenBy, nullptr, {});
    controls->Assoc(FTable->PassportGivenByCode, edGivenByCode, lbGivenByCode, nullptr, {});
    controls->Assoc(FTable->Nationality, ceNationality, lbNationality, nullptr, {});
    controls->Assoc(FTable->PassportFrom, cePassportFrom, lbFrom, {});
    controls->Assoc(FTable->PassportTo, cePassportTo, lbTo, {});
    for (QLabel* label : { lbDocument, lbNumber, lbGivenBy, lbGivenByCode, lbNationality, lbFrom, lbTo })
        label->adjustSize();
    // The lists are shown in the interface's language; the Russian names are what gets stored.
    ceDocument->SetItems({ DocumentTypeNameToShow(QStringLiteral("Паспорт гражданина Российской Федерации")),
        DocumentTypeNameToShow(QStringLiteral("Свидетельство о рождении")),
        DocumentTypeNameToShow(QStringLiteral("Водительское удостоверение")),
        DocumentTypeNameToShow(QStringLiteral("Иностранный паспорт")) });
    ceNationality->SetItems({ CountryNameToShow(QStringLiteral("Россия")) });
    // Turns an editor into an ellipsis editor whose button calls the given member of this form.
    const auto picker = [this](TComEdit* AEdit, void (TPersonForm::*AClick)()) {
        AEdit->SetEditKind(ekEllipsis);
        AEdit->OnButtonClick
            = [this, AClick](TCustomComEdit*) { RunGuarded([this, AClick] { (this->*AClick)(); }); };
    };
    picker(ceDocument, &TPersonForm::DocumentButtonClick);
    picker(ceNationality, &TPersonForm::NationalityButtonClick);
    picker(ceGivenBy, &TPersonForm::GivenByButtonClick);

    // The passport tab is 20 pixels wider than the registration panel.
    TEditFormTabObject* tab
        = card->AddWrapper(GetLocalizedString({ u"Passport", u"Паспорт" }), -1, pnPassport1->width() + 20);
    (void)tab;
    TWrapper* wrapper = card->Wrapper();
    wrapper->AddHeader(GetLocalizedString({ u"Registered address", u"Адрес регистрации" }));
    wrapper->AddControl(pnPassport1);
    pnPassport1->show();
    wrapper->AddEdit(FTable->YAddrDate, { woAlignRight });
    wrapper->AddHeader(GetLocalizedString({ u"Residence", u"Место жительства" }));
    // Clicking the box copies the registration into the residence or frees the residence again.
    FSameAddr = wrapper->AddCheckBox(
        GetLocalizedString({ u"Same as the registered address", u"Совпадает с адресом регистрации" }));
    FSameAddr->OnClick = [this](TCustomWrap*) { SameAddrClick(); };
    wrapper->AddControl(pnPassport2);
    pnPassport2->show();
    wrapper->AddHeader(GetLocalizedString({ u"Passport details", u"Паспортные данные" }));
    wrapper->AddControl(pnPassport3);
    pnPassport3->show();
    wrapper->AddHeader(GetLocalizedString({ u"Place of birth", u"Место рождения" }));
    wrapper->AddControl(pnPassport4);
    pnPassport4->show();
    FSNILS = wrapper->AddEdit(FTable->SNILS);
    // ContainsDigits on the masked text is how CheckValues and ApplyValues tell an empty SNILS
    // from a typed one.
    FSNILS->SetEditMask(QStringLiteral("000\\-000\\-000 00;1;_"));
    SetupMaskReset(FSNILS->Edit(), [] { return QStringLiteral("000\\-000\\-000 00;1;_"); });
    // INN shares the SNILS row.
    FINN = wrapper->AddEdit(FTable->INN, { woContinuesRow });
}

void TPersonForm::BuildCompanyTab()
{
    TEditForm* card = FEditForm;
    card->AddWrapper(GetLocalizedString({ u"Company details", u"Реквизиты" }));
    TWrapper* wrapper = card->Wrapper();
    // Each half-width editor is followed by a full-width one on the same row.
    FDirector = wrapper->AddEdit(FExtTable->Director, { woWidthHalf });
    FDirectorRP = wrapper->AddEdit(FExtTable->DirectorRP, { woWidthFull, woContinuesRow });
    FDirectorPost = wrapper->AddEdit(FExtTable->DirectorPost, { woWidthHalf });
    FDirectorByDoc = wrapper->AddEdit(FExtTable->DirectorByDoc, { woWidthFull, woContinuesRow });
    // Two requisites a row: four in one are wider than the card.
    FINN = wrapper->AddEdit(FTable->INN);
    FOGRN = wrapper->AddEdit(FExtTable->OGRN, { woContinuesRow });
    FKPP = wrapper->AddEdit(FExtTable->KPP);
    FOKPO = wrapper->AddEdit(FExtTable->OKPO, { woContinuesRow });
    wrapper->AddHeader(
        GetLocalizedString({ u"Legal and actual addresses", u"Юридический и фактический адреса" }));
    // The two addresses follow the page's width.
    auto* panel = new TWidthFollowingPanel();
    pnCompany = panel;
    pnCompany->setObjectName(QStringLiteral("pnCompany"));
    QWidget* legal = BuildAddressPanel(FTable->YAddr, FYAddrEditors, 0x1F);
    QWidget* actual = BuildAddressPanel(FTable->LAddr, FLAddrEditors, 0x1F);
    legal->setParent(pnCompany);
    actual->setParent(pnCompany);
    // Both address panels take the full width, the actual one 4 pixels below the legal one, and
    // the panel's height is fixed to the end of the actual one, so the page gives it exactly that
    // height.
    panel->OnWidth = [this, legal, actual](int AWidth) {
        legal->resize(AWidth, PlaceAddressEditorsInRows(FYAddrEditors, AWidth));
        actual->setGeometry(0, legal->height() + 4, AWidth, PlaceAddressEditorsInRows(FLAddrEditors, AWidth));
        pnCompany->setFixedHeight(actual->geometry().bottom() + 1);
    };
    // Narrow to begin with: the page widens it to its own width.
    constexpr int narrowest = 360;
    // Calling OnWidth directly lays the panel out now, without waiting for a resize event. At 360
    // the free width is 266, split 79, 99 and 88.
    panel->resize(narrowest, 0);
    panel->OnWidth(narrowest);
    wrapper->AddControl(pnCompany, { woWidthFull });
    pnCompany->show();
    wrapper->AddHeader(GetLocalizedString({ u"Bank details", u"Банковские реквизиты" }));
    FRS = wrapper->AddEdit(FExtTable->RS, { woWidthHalf });
    FBank = wrapper->AddEdit(FExtTable->Bank, { woWidthFull, woContinuesRow });
    FBIK = wrapper->AddEdit(FExtTable->BIK, { woWidthHalf });
    FKS = wrapper->AddEdit(FExtTable->KS, { woWidthFull, woContinuesRow });
}

void TPersonForm::BuildForeignTab()
{
    TEditForm* card = FEditForm;
    // The tab is kept so that Activating can show it only while cbForeign is checked.
    FForeignTab = card->AddWrapper(GetLocalizedString({ u"Foreigner", u"Иностранец" }));
    TWrapper* wrapper = card->Wrapper();
    wrapper->AddEdit(FTable->NameEng);
    FVisitDocType = wrapper->AddEdit(FTable->VisitDocType);
    // The visit document types and targets are offered, and stored, by their Russian names.
    FVisitDocType->SetItems({ QStringLiteral("Виза"), QStringLiteral("Вид на жительство"),
        QStringLiteral("Разрешение на временное проживание") });
    wrapper->AddEdit(FTable->VisitDocNumber);
    wrapper->AddEdit(FTable->VisitDocFrom);
    wrapper->AddEdit(FTable->VisitDocTo, { woContinuesRow });
    FVisitTarget = wrapper->AddEdit(FTable->VisitTarget);
    FVisitTarget->SetItems(
        { QStringLiteral("Гуманитарная"), QStringLiteral("Деловая"), QStringLiteral("Работа"),
            QStringLiteral("Служебная"), QStringLiteral("Транзит"), QStringLiteral("Туризм"),
            QStringLiteral("Учеба"), QStringLiteral("Частная"), QStringLiteral("Другая") });
    wrapper->AddEdit(FTable->Profession);
    wrapper->AddEdit(FTable->VisitFrom);
    wrapper->AddEdit(FTable->VisitTo, { woContinuesRow });
    wrapper->AddEdit(FTable->MigCard);
    // The ellipsis button picks a checkpoint from a dictionary and then fills its code as well.
    FVisitKPPName = wrapper->AddEdit(FTable->VisitKPPName);
    FVisitKPPName->Edit()->SetEditKind(ekEllipsis);
    FVisitKPPName->Edit()->OnButtonClick
        = [this](TCustomComEdit*) { RunGuarded([this] { VisitKPPNameButtonClick(); }); };
    FVisitKPPCode = wrapper->AddEdit(FTable->VisitKPPCode, { woContinuesRow });
    wrapper->AddEdit(FTable->Patent);
    wrapper->AddEdit(FTable->PatentBy, { woContinuesRow });
    wrapper->AddEdit(FTable->PatentFrom);
    wrapper->AddEdit(FTable->PatentTo, { woContinuesRow });
    // Only the parts of the previous address that the table has get a row.
    if (TQelAddressFields* prev = FTable->PrevLivingAddr) {
        TLabelWrap* header = wrapper->AddHeader(GetLocalizedString(
            { u"Previous address in the country", u"Адрес прежнего места пребывания в стране" }));
        lbPrevLivingAddr = header->Label();
        SetHeaderLabelFont(lbPrevLivingAddr);
        if (prev->Region())
            wrapper->AddEdit(prev->Region());
        if (prev->City())
            wrapper->AddEdit(prev->City(), { woContinuesRow });
        if (prev->Address())
            wrapper->AddEdit(prev->Address(), { woWidthFull });
    }
}

void TPersonForm::BuildClientTab()
{
    TEditForm* card = FEditForm;
    auto* clients = dynamic_cast<TClientsTable*>(FTable);
    TLayerImages* layers = LayerImages16();
    // With the layer images at hand the tab uses their style-dependent copy of the icon.
    const int image = layers ? layers->AddStyleDependent(ClientTabImage) : ClientTabImage;
    // The client tab has an icon and no caption.
    FClientTab = card->AddWrapper(QString(), image);
    TWrapper* wrapper = card->Wrapper();
    if (clients) {
        // A guardian is offered only for a person.
        if (!FIsCompany && clients->Guardian)
            wrapper->Add(clients->Guardian, { woWidthFull });
        if (clients->Discount && clients->Discount->Active())
            wrapper->AddEdit(clients->Discount);
        if (clients->BlackList) {
            // A change of the black list box changes the card's icon at once.
            FBlackList = wrapper->AddCheckBox(clients->BlackList);
            FBlackList->OnClick = [this](TCustomWrap*) { UpdateCardIcon(); };
        }
    }
    if (FTable->Relations) {
        TRefsSubFormWrap* row = wrapper->AddRefsSubForm(FTable->Relations, { woWidthFull });
        FRelations = dynamic_cast<TCardRefsSubForm*>(row->RefsSubForm());
        if (FRelations) {
            // Relations hold each client once, as client ID objects.
            FRelations->Initialize(FTable->Relations, { erfUnique }, IDObjectClassOf<TClientIDObject>());
            FRelations->OnChanged = [this](TCardRefsSubForm*) { SetChanged(); };
            // When the current record is located, the added relation gets its discount, black
            // list, agreement and company flags from it; the draw handler below picks its icon
            // from these flags.
            FRelations->OnFillIDObjectByCurrent
                = [clients](TCardRefsSubForm*, bool ALocated, QString&, TIDObject* AIDObject) {
                      auto* client = dynamic_cast<TClientIDObject*>(AIDObject);
                      if (!client || !clients || !ALocated)
                          return;
                      client->Discount = clients->Discount ? VarInt(clients->Discount->AsVariant()) : 0;
                      client->BlackList = clients->BlackList && VarBool(clients->BlackList->AsVariant());
                      client->PersonalDataAgreement = clients->PersonalDataAgreement
                          && VarBool(clients->PersonalDataAgreement->AsVariant());
                      client->IsCompany = clients->IsCompany && VarBool(clients->IsCompany->AsVariant());
                  };
            FRelations->OnGetDrawData
                = [](TCardRefsSubForm*, TIDObject* AIDObject, int& AImageIndex, QString&) {
                      if (auto* client = dynamic_cast<TClientIDObject*>(AIDObject))
                          AImageIndex = TClientsTable::GetImageIndexEx(client->IsCompany, client->BlackList);
                  };
            // The form marks the selection handled and adds the chosen client's ID, or nothing
            // when the selection was cancelled or came back empty.
            FRelations->OnSelectToAdd = [](TCardRefsSubForm*, TIDs& AIDs, bool& AHandled) {
                AHandled = true;
                TID id;
                if (ClientFormExecuteSelect(id) && !id.isEmpty())
                    AIDs.append(id);
            };
        }
    }
}

// ---------------------------------------------------------------------------
// The card's events

void TPersonForm::NewRecord()
{
    // New clients take the phone format from the general settings; a missing setting reads as 0.
    const Variant format = GenValue(FTable, QStringLiteral("NewClientsPhoneFormat"));
    const TPhoneFormat newFormat = FormatOfIndex(VarInt(format));
    // A phone that already holds digits, such as one set before the card opened, keeps its format
    // and mask.
    if (!ContainsDigits(cePhone->Text())) {
        FPhoneFormat = newFormat;
        cePhone->SetEditMask(PhoneFormatMask(FPhoneFormat));
    }
    FFaxFormat = newFormat;
    if (FIsCompany)
        ceFax->SetEditMask(PhoneFormatMask(FFaxFormat));
    // The agreement default is applied only when the box is shown.
    if (!cbPersonalDataAgreement->isHidden())
        cbPersonalDataAgreement->setChecked(
            VarBool(GenValue(FTable, QStringLiteral("NewClientsPersonalDataAgreement"))));
    if (!FIsCompany) {
        // Registration defaults come from the NewClientsY… settings and residence defaults from
        // NewClients…; Edits[i + 1] skips the post index, so i = 1 puts NewClientsYRegion into the
        // registration region.
        static const char* parts[3] = { "Country", "Region", "City" };
        for (int i = 0; i < 3; ++i) {
            const QString y
                = VariantText(GenValue(FTable, QStringLiteral("NewClientsY") + QLatin1String(parts[i])));
            const QString l
                = VariantText(GenValue(FTable, QStringLiteral("NewClients") + QLatin1String(parts[i])));
            // The country in the interface's language (stored by its Russian name).
            const auto shown
                = [i](const QString& AText) { return i == 0 ? CountryNameToShow(AText) : AText; };
            if (TComEdit* edit = FYAddrEditors.Edits[i + 1]; edit && !y.isEmpty())
                edit->SetText(shown(y));
            if (TComEdit* edit = FLAddrEditors.Edits[i + 1]; edit && !l.isEmpty())
                edit->SetText(shown(l));
        }
        const QString kind = VariantText(GenValue(FTable, QStringLiteral("NewClientsPassportKind")));
        if (ceDocument && !kind.isEmpty())
            ceDocument->SetText(DocumentTypeNameToShow(kind));
        const QString nationality = VariantText(GenValue(FTable, QStringLiteral("NewClientsNationality")));
        if (ceNationality && !nationality.isEmpty())
            ceNationality->SetText(CountryNameToShow(nationality));
    }
    // Brings the Latin warning, the foreign tab, the same-address box and the icon in line with
    // the defaults.
    Activating();
    ceName->deselect();
    // Leaves the caret at the end of the name with nothing selected.
    ceName->end(false);
}

// The format is kept for the phone or the fax according to the editor passed.
void TPersonForm::SetPhone(TComEdit* AEdit, TPhoneFormat AFormat, const QString& AText)
{
    if (AEdit == cePhone)
        FPhoneFormat = AFormat;
    else if (AEdit == ceFax)
        FFaxFormat = AFormat;
    // The old text is cleared with no mask, and only then is the new mask set and the text put in.
    AEdit->SetEditMask(QString());
    AEdit->setText(QString());
    AEdit->SetEditMask(PhoneFormatMask(AFormat));
    // pfRussiaShort text is reformatted by FormatPhoneRussiaShort; other formats keep the text as
    // given.
    AEdit->SetText(AFormat == pfRussiaShort ? FormatPhoneRussiaShort(AText) : AText);
}

void TPersonForm::ShowValues(bool)
{
    // FShowing stays on until every editor is loaded, so SetChanged does nothing meanwhile.
    FShowing = true;
    auto* clients = dynamic_cast<TClientsTable*>(FTable);
    const Variant gender = FTable->Gender->AsVariant();
    const int genderValue = VarInt(gender);
    // Gender 1 is male and 2 is female; with any other value, null included, rbMale is unchecked
    // with auto-exclusivity briefly off, since Qt keeps a checked auto-exclusive button checked on
    // setChecked(false).
    rbMale->setChecked(genderValue == 1);
    rbFemale->setChecked(genderValue == 2);
    if (genderValue != 1 && genderValue != 2) {
        rbMale->setAutoExclusive(false);
        rbMale->setChecked(false);
        rbMale->setAutoExclusive(true);
    }
    const QString phone = FTable->Phone->Value();
    // The format is detected from the stored text together with the stored FullPhoneSpecified
    // flag.
    FPhoneFormat = DetectPhoneFormat(phone, VarBool(FTable->FullPhoneSpecified->AsVariant()));
    SetPhone(cePhone, FPhoneFormat, phone);
    // Additional phones have no editor of their own; they are kept here and edited through the
    // phone dialog.
    FAdditPhones = FTable->AdditPhones->Value();
    if (FIsCompany && FExtTable->Fax) {
        const QString fax = FExtTable->Fax->Value();
        FFaxFormat = DetectPhoneFormat(fax, VarBool(FExtTable->FullFaxSpecified->AsVariant()));
        SetPhone(ceFax, FFaxFormat, fax);
    }
    if (FRelations) {
        // The initial value holds this record's own relations; the united list adds every other
        // record that lists this one.
        FRelationsInitial = FTable->Relations->Value();
        FRelationsUnited = FRelationsInitial;
        const TID self = FTable->Cur();
        // Every record naming this one, once; then back to this record.
        for (FTable->First(); !FTable->Eof(); FTable->Next()) {
            const TID id = FTable->Cur();
            if (id != self && FTable->Relations->HasID(self) && !FRelationsUnited.contains(id))
                FRelationsUnited.append(id);
        }
        FTable->Locate(self);
        FRelations->SetValue(FRelationsUnited);
    }
    (void)clients;
    FShowing = false;
    // The flags are cleared after loading, so only later user actions count as changes.
    FPhoneChanged = FFaxChanged = FGenderChanged = FAdditPhonesChanged = false;
    Activating();
}

void TPersonForm::Activating()
{
    WriteLog(QStringLiteral("PersonForm.Activating"));
    lbLatinWarning->setVisible(!FIsCompany && HasLatinAndOtherLetters(ceName->Text()));
    if (FForeignTab && FEditForm)
        FEditForm->SetTabVisible(FForeignTab, cbForeign->isChecked());
    // The box is checked only when the registration has at least one non-blank part and every part
    // equals the residence; two empty addresses leave it unchecked.
    if (FSameAddr) {
        bool any = false, same = true;
        for (int part = 0; part < 5; ++part) {
            const QString y = FYAddrEditors.Edits[part] ? FYAddrEditors.Edits[part]->Text() : QString();
            const QString l = FLAddrEditors.Edits[part] ? FLAddrEditors.Edits[part]->Text() : QString();
            any = any || !y.trimmed().isEmpty();
            same = same && y == l;
        }
        FSameAddr->CheckBox()->setChecked(any && same);
        // The residence editors and their labels are greyed while the addresses are marked the
        // same.
        for (int part = 0; part < 5; ++part) {
            if (FLAddrEditors.Edits[part])
                FLAddrEditors.Edits[part]->setEnabled(!FSameAddr->CheckBox()->isChecked());
            if (FLAddrEditors.Labels[part])
                FLAddrEditors.Labels[part]->setEnabled(!FSameAddr->CheckBox()->isChecked());
        }
    }
    UpdateCardIcon();
}

void TPersonForm::UpdateCardIcon()
{
    if (!FEditForm)
        return;
    int image = FTable->ImageIndex();
    // A client's icon follows the company layout and the black list box; other persons tables use
    // the table's own image index.
    if (dynamic_cast<TClientsTable*>(FTable))
        image = TClientsTable::GetImageIndexEx(
            FIsCompany, FBlackList && FBlackList->CheckBox() && FBlackList->CheckBox()->isChecked());
    // A negative index leaves the window icon as it was.
    if (image >= 0)
        FEditForm->setWindowIcon(ImageIcon(KitGlobals().iml16(), image));
}

void TPersonForm::SameAddrClick()
{
    // The registration is copied only on checking; unchecking keeps the copied text and makes it
    // editable again.
    if (FSameAddr->CheckBox()->isChecked())
        for (int part = 0; part < 5; ++part)
            if (FYAddrEditors.Edits[part] && FLAddrEditors.Edits[part])
                FLAddrEditors.Edits[part]->SetText(FYAddrEditors.Edits[part]->Text());
    for (int part = 0; part < 5; ++part)
        if (FLAddrEditors.Edits[part]) {
            FLAddrEditors.Edits[part]->setEnabled(!FSameAddr->CheckBox()->isChecked());
            // A residence label is never nulled while its editor is set, so the label is there
            // whenever the editor is.
            FLAddrEditors.Labels[part]->setEnabled(!FSameAddr->CheckBox()->isChecked());
        }
}

void TPersonForm::RegistrationChanged(int APart)
{
    // Both editor sets use the same part index, so the changed registration part is mirrored into
    // the same residence part.
    if (FSameAddr && FSameAddr->CheckBox()->isChecked() && FLAddrEditors.Edits[APart])
        FLAddrEditors.Edits[APart]->SetText(FYAddrEditors.Edits[APart]->Text());
}

TIDs TPersonForm::RelationsTakenAway() const
{
    // The relations the user removed: IDs in the united list shown at load that are missing from
    // the editor now, records listing this one included.
    TIDs taken;
    if (!FRelations)
        return taken;
    const TIDs now = FRelations->Value();
    for (const TID& id : FRelationsUnited)
        if (!now.contains(id))
            taken.append(id);
    return taken;
}

void TPersonForm::CheckValues()
{
    if (FSNILS) {
        const QString snils = FSNILS->Edit()->Text();
        // A SNILS with no digits counts as empty and is not checked.
        if (ContainsDigits(snils) && !CheckSnils(snils)) {
            const QString text = GetLocalizedString(SPersonBadSnils) + GetLocalizedString(SPersonContinue);
            // No is the default button; any answer but Yes throws EAbort out of the check.
            if (ShowMessageBox(
                    text, GetLocalizedString(SPersonConfirmation), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
                != IDYES)
                throw EAbort(QString());
        }
    }
    // Every record whose relations would lose this one must be writable.
    const TIDs taken = RelationsTakenAway();
    if (!taken.isEmpty()) {
        const TID self = FEditForm->RecordID();
        TReadBracket read(FTable);
        for (const TID& id : taken)
            if (FTable->Locate(id) && FTable->Relations->HasID(self))
                FTable->CurrentCheckWriteAccess(true);
        read.End();
    }
}

void TPersonForm::ApplyValues()
{
    const bool appending = FEditForm->Appending();
    // The company flag is written on every apply, so a record's kind always matches the layout it
    // was saved with.
    if (FExtTable && FExtTable->IsCompany)
        FExtTable->IsCompany->SetAsVariant(FIsCompany);
    // Gender is written for a new person or after a gender click; with neither button checked the
    // field is cleared.
    if (!FIsCompany && (appending || FGenderChanged)) {
        if (rbMale->isChecked())
            FTable->Gender->SetAsVariant(1);
        else if (rbFemale->isChecked())
            FTable->Gender->SetAsVariant(2);
        else
            FTable->Gender->Clear();
    }
    // pfRussiaShort stores only the extracted phone characters; other formats store the whole
    // text, and a text without digits clears the field. The full flag records whether the format
    // was other than pfRussiaShort.
    const auto applyPhone
        = [](TQelPhoneField* AField, TQelBooleanField* AFull, TComEdit* AEdit, TPhoneFormat AFormat) {
              const QString text = AEdit->Text();
              if (AFormat == pfRussiaShort) {
                  const QString chars = ExtractPhoneChars(text);
                  if (chars.isEmpty())
                      AField->Clear();
                  else
                      AField->SetAsVariant(chars);
              } else if (ContainsDigits(text))
                  AField->SetAsVariant(text);
              else
                  AField->Clear();
              AFull->SetAsVariant(AFormat != pfRussiaShort);
          };
    // A read-only phone is never written, and on an existing record only after a change.
    if (!cePhone->isReadOnly() && (appending || FPhoneChanged))
        applyPhone(FTable->Phone, FTable->FullPhoneSpecified, cePhone, FPhoneFormat);
    // Additional phones follow the contact right rather than the phone field's own right.
    if (!FContactReadOnly && (appending || FAdditPhonesChanged))
        FTable->AdditPhones->SetAsVariant(FAdditPhones);
    // A SNILS with only mask blanks is cleared so no blanks are stored.
    if (FSNILS && !ContainsDigits(FSNILS->Edit()->Text()))
        FTable->SNILS->Clear();
    if (FIsCompany && FExtTable->Fax && !ceFax->isReadOnly() && (appending || FFaxChanged))
        applyPhone(FExtTable->Fax, FExtTable->FullFaxSpecified, ceFax, FFaxFormat);
}

void TPersonForm::AfterApply()
{
    // Runs after the record is saved: this record is removed from each removed relation that still
    // lists it.
    const TIDs taken = RelationsTakenAway();
    const TID self = FEditForm->RecordID();
    for (const TID& id : taken) {
        // A record that can no longer be located is skipped.
        if (!FTable->Locate(id))
            continue;
        TIDs relations = FTable->Relations->Value();
        if (!relations.contains(self))
            continue;
        relations.removeAll(self);
        FTable->Edit();
        FTable->Relations->SetValue(relations);
        FTable->Post();
    }
    // The shown relations become the new base, so a second apply does not touch the same records
    // again.
    FRelationsUnited = FRelations ? FRelations->Value() : TIDs();
}

// ---------------------------------------------------------------------------
// Editors

bool TPersonForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // A double-click on the phone opens the phone dialog instead of selecting text.
    if (AWatched == cePhone && AEvent->type() == QEvent::MouseButtonDblClick) {
        RunGuarded([this] { PhoneButtonClick(); });
        return true;
    }
    return TBaseForm::eventFilter(AWatched, AEvent);
}

void TPersonForm::PhoneButtonClick()
{
    QString addits = FAdditPhones;
    TPhoneFormat format = FPhoneFormat;
    // The dialog gets just the phone characters for pfRussiaShort and the raw text otherwise; text
    // without digits goes in empty.
    QString value = FPhoneFormat == pfRussiaShort ? ExtractPhoneChars(cePhone->Text()) : cePhone->Text();
    if (!ContainsDigits(value))
        value.clear();
    // Without the contact right the dialog only shows: its answers are not
    // taken.
    const bool readOnly = cePhone->isReadOnly();
    // The dialog may change the additional phones, the number and its format; a cancel, or any
    // answer while read-only, changes nothing.
    if (!FieldAdditsFormExecute(fakPhone, readOnly, GetLocalizedString({ u"Phones", u"Телефоны" }), addits,
            value, format, GetLocalizedString({ u"Phone number", u"Номер телефона" }))
        || readOnly)
        return;
    FPhoneFormat = format;
    SetPhone(cePhone, FPhoneFormat, value);
    // Additional phones count as changed only when they differ, while the phone itself is always
    // marked changed after OK.
    if (addits != FAdditPhones) {
        FAdditPhones = addits;
        FAdditPhonesChanged = true;
    }
    FPhoneChanged = true;
    SetChanged();
}

void TPersonForm::FaxFormatChosen(int AIndex)
{
    // AIndex is the position in PhoneFormatCaptions, which equals the format number.
    FFaxFormat = FormatOfIndex(AIndex);
    ceFax->SetEditMask(PhoneFormatMask(FFaxFormat));
    FFaxChanged = true;
    SetChanged();
}

void TPersonForm::NameChange()
{
    // Companies never show the Latin warning.
    if (!FIsCompany)
        lbLatinWarning->setVisible(HasLatinAndOtherLetters(ceName->Text()));
}

void TPersonForm::NameDelayedTyping()
{
    // Typing in an unfocused name, such as text set by a scan or a suggestion, fetches no
    // suggestions.
    if (FFillTask && ceName->hasFocus())
        FFillTask->DelayedTyping();
}

void TPersonForm::NameSuggestionChosen(const TSuggestionItem* AItem)
{
    if (!AItem)
        return;
    // A company suggestion fills the requisite rows that exist and the registration country,
    // region, city and address; the country is shown in the interface's language.
    if (FIsCompany) {
        auto* company = dynamic_cast<const TCompanySuggestionItem*>(AItem);
        if (!company)
            return;
        const std::pair<TEditWrap*, QString> rows[] = { { FDirector, company->Director },
            { FDirectorPost, company->DirectorPost }, { FINN, company->INN }, { FOGRN, company->OGRN },
            { FKPP, company->KPP }, { FOKPO, company->OKPO }, { FRS, company->RS }, { FBank, company->Bank },
            { FBIK, company->BIK }, { FKS, company->KS } };
        // Rows are null outside the company tab and are skipped.
        for (const auto& [row, value] : rows)
            if (row)
                row->SetValue(value);
        const QString address[4]
            = { CountryNameToShow(company->Country), company->Region, company->City, company->StreetAddress };
        for (int i = 0; i < 4; ++i)
            if (TComEdit* edit = FYAddrEditors.Edits[i + 1])
                edit->SetText(address[i]);
        SetChanged();
        return;
    }
    if (auto* name = dynamic_cast<const TNameSuggestionItem*>(AItem)) {
        // A name suggestion changes the gender only when it knows it, 1 or 2.
        if (name->Gender == 1 || name->Gender == 2) {
            (name->Gender == 1 ? rbMale : rbFemale)->setChecked(true);
            FGenderChanged = true;
            SetChanged();
        }
    }
}

namespace {

// A record of the dictionary chosen with the text's record preselected;
// its name replaces the text. The countries and document types are shown in
// the interface's language and looked up by the Russian name they are
// stored by.
bool PickFromDict(TNameDict* ADict, const QString& ATitle, TComEdit* AEdit)
{
    // No dictionary, no editor or a read-only editor means there is nothing to pick.
    if (!ADict || !AEdit || AEdit->isReadOnly())
        return false;
    // The shown text is turned back into the stored name so that the current entry can be located
    // and preselected.
    const QString text = ADict->NameToStore(AEdit->Text());
    TID id;
    {
        TReadBracket read(ADict);
        if (ADict->Locate1(ADict->NameField(), text))
            id = ADict->Cur();
        read.End();
    }
    // A cancelled choice or an empty ID leaves the editor as it was.
    if (!SelectRecordFormExecute(ATitle, ADict, id) || id.isEmpty())
        return false;
    QString name;
    {
        TReadBracket read(ADict);
        if (ADict->Locate(id))
            name = ADict->NameField()->Value();
        read.End();
    }
    AEdit->SetText(ADict->NameToShow(name));
    // setText does not emit textEdited, so it is emitted here to let the pick count as a user
    // edit.
    emit AEdit->textEdited(AEdit->text());
    return true;
}

QString LabelOf(TQelField* AField)
{
    return AField ? AField->ControlCaption() : QString();
}

} // namespace

void TPersonForm::DocumentButtonClick()
{
    // The document type is picked from its dictionary, titled with the field's caption.
    PickFromDict(DocumentTypeDict(), LabelOf(FTable->PassportKind), ceDocument);
}

void TPersonForm::NationalityButtonClick()
{
    // The citizenship is picked from the country dictionary.
    PickFromDict(CountryDict(), LabelOf(FTable->Nationality), ceNationality);
}

void TPersonForm::GivenByButtonClick()
{
    TOfficialOrganFMSDict* dict = OfficialOrganFMSDict();
    if (!PickFromDict(dict, LabelOf(FTable->PassportGivenBy), ceGivenBy))
        return;
    QString code;
    // The issuer code is filled only when the dictionary finds a code for the chosen name.
    if (dict->GetFMSCodeByName(ceGivenBy->Text(), code)) {
        edGivenByCode->SetText(code);
        emit edGivenByCode->textEdited(edGivenByCode->text());
    }
}

void TPersonForm::VisitKPPNameButtonClick()
{
    TOfficialOrganKPPDict* dict = OfficialOrganKPPDict();
    if (!FVisitKPPName || !PickFromDict(dict, LabelOf(FTable->VisitKPPName), FVisitKPPName->Edit()))
        return;
    QString code;
    // The code is filled only when the dictionary knows it and the table has a code row.
    if (dict->GetKPPCodeByName(FVisitKPPName->Edit()->Text(), code) && FVisitKPPCode) {
        FVisitKPPCode->Edit()->SetText(code);
        emit FVisitKPPCode->Edit()->textEdited(FVisitKPPCode->Edit()->text());
    }
}

void TPersonForm::ConvertToCompanyClick()
{
    if (ShowMessageBox(GetLocalizedString(SPersonConvertQuestion), GetLocalizedString(SPersonWarning),
            MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    // Pending changes are applied before the record is converted.
    FEditForm->NeedChangesApplied();
    const TID id = FEditForm->RecordID();
    {
        TUpdateBracket update(FExtTable);
        // Locate raises if the record is gone, and the write access check comes before the
        // conversion.
        FExtTable->Locate(id, { qtloRaiseException });
        FExtTable->CurrentCheckWriteAccess(true);
        FExtTable->ConvertCurrentToCompany();
        update.End();
    }
    // The closing card must not be the one brought to the front.
    FEditForm->ForceClose();
    RemoveUserSessionForm(FEditForm);
    // The record is opened again through the table's edit entry with its ID, this time as a
    // company.
    EditFormExecuteOrActivate(FTable->EditFormExecute(), TEditFormParams::Create(FTable, id));
}

void TPersonForm::SetReaderImage(int AImageIndex)
{
    btPassportScanner->setIcon(ImageIcon(KitGlobals().iml40(), AImageIndex));
    // The index is also kept as a widget property, so the image shown can be read back.
    btPassportScanner->setProperty("ImageIndex", AImageIndex);
}

void TPersonForm::PassportScannerClick()
{
    WriteLog(QStringLiteral("PersonForm.ScanClick.Begin"));
    // The busy image stays until ScanFinish; a start that throws puts the idle image back and
    // passes the error on.
    SetReaderImage(ReaderBusyImage);
    try {
        FPassportScanner->Scan();
    } catch (...) {
        SetReaderImage(ReaderIdleImage);
        throw;
    }
    WriteLog(QStringLiteral("PersonForm.ScanClick.End"));
}

void TPersonForm::ScanFinish()
{
    WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanFinish.Begin"));
    // The idle image is back before any message or error.
    SetReaderImage(ReaderIdleImage);
    const TPassportScanResult& result = FPassportScanner->ScanResult();
    // Nothing read.
    if (result.IsEmpty()) {
        WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanResult.Empty"));
        ShowMessageBox(GetLocalizedString(SPersonScanFailed), GetLocalizedString(SPersonWarning),
            MB_OK | MB_ICONWARNING);
        WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanFinish.End"));
        return;
    }
    // Empty values and missing editors are skipped, so a partial read never clears what is already
    // there; textEdited is emitted so each filled editor counts as changed.
    const auto put = [this](TComEdit* AEdit, const QString& AText) {
        if (!AEdit || AText.isEmpty())
            return;
        AEdit->SetText(AText);
        emit AEdit->textEdited(AEdit->text());
    };
    // A zero date means the reader had none.
    const auto putDate = [&](TComEdit* AEdit, TDateTime ADate) {
        if (ADate != 0)
            put(AEdit, DateToText(ADate));
    };
    // The page goes to the attached files of a stored record, while the
    // files may change.
    if (!result.FullImage.isNull() && FEditForm->Editing() && FEditForm->FilesTab() && !FEditForm->ReadOnly()
        && CurrentUserSession().HasWriteAccess(QStringLiteral("FileServer"))) {
        WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanFinish.AttachFullImage"));
        if (TFilesSubForm* files = FEditForm->FilesSubForm()) {
            QString fileName;
            std::unique_ptr<QFile> stream;
            // The page goes through a uniquely named temporary BMP file.
            CreateUniqueTempFile(
                QStringLiteral("Scan%s"), QStringLiteral("bmp"), fileName, stream, GetTempFolder());
            // The scan of an identity document never stays behind.
            struct TRemove
            {
                QString Name;
                // The destructor removes the temporary file on every way out, after AddFile or
                // after any throw.
                ~TRemove() { QFile::remove(Name); }
            } remove { fileName };
            const bool saved = result.FullImage.save(stream.get(), "BMP");
            stream->close();
            if (!saved)
                throw EWriteError(QStringLiteral("Cannot write the scanned page"));
            // Value checks are locked around AddFile and unlocked on both the normal and the
            // throwing path.
            FEditForm->LockCheckValues();
            try {
                files->AddFile(fileName);
            } catch (...) {
                FEditForm->UnlockCheckValues();
                throw;
            }
            FEditForm->UnlockCheckValues();
        }
    }
    // Photo.
    if (!result.Photo.isNull() && result.DocType != dtSNILS && FImageSubForm) {
        WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanFinish.Photo"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The photo is encoded as PNG in memory and read back through the same buffer, limited to
        // 300 by 300.
        result.Photo.save(&buffer, "PNG");
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        FImageSubForm->SetFromStream(buffer, false, 300, 300);
    }
    // Name.
    QString name = result.FullName.trimmed();
    if (name.isEmpty())
        name = QStringList { result.SurName, result.Name, result.PatroName }.join(u' ').trimmed();
    put(ceName, NormalizePersonName(name));
    // Gender.
    if (result.Gender == QLatin1String("MALE") || result.Gender == QLatin1String("FEMALE")) {
        (result.Gender == QLatin1String("MALE") ? rbMale : rbFemale)->setChecked(true);
        FGenderChanged = true;
        SetChanged();
    }
    // Birth date and place.
    putDate(ceBirthday, result.BirthDate);
    // The reader's "^" separators become spaces.
    put(ceBirthCity, QString(result.BirthCity).replace(u'^', u' '));
    QString nationality = result.Nationality.trimmed();
    // "Russian Federation" in any case is mapped to the stored Russian name, then shown in the
    // interface's language.
    if (nationality.compare(QLatin1String("Russian Federation"), Qt::CaseInsensitive) == 0)
        nationality = QStringLiteral("Россия");
    put(ceNationality, CountryNameToShow(nationality));
    // Document number.
    const QString number = result.DocNumber.trimmed();
    if (result.DocType == dtRussianPassport) {
        put(ceDocument, DocumentTypeNameToShow(QStringLiteral("Паспорт гражданина Российской Федерации")));
        // A 10-character passport number is split 4 and 6, so 1234567890 shows as "1234 567890";
        // other lengths stay as read.
        put(edPassportNumber, number.size() == 10 ? number.left(4) + u' ' + number.mid(4) : number);
    } else if (result.DocType == dtAbroadPassport) {
        // A 9-character foreign passport number is split 2 and 7, "12 3456789"; other document
        // types leave the document editors alone.
        put(ceDocument,
            DocumentTypeNameToShow(QStringLiteral("Загранпаспорт гражданина Российской Федерации")));
        put(edPassportNumber, number.size() == 9 ? number.left(2) + u' ' + number.mid(2) : number);
    }
    // Issuing authority.
    put(ceGivenBy, QString(result.IssuedBy).replace(u'^', u' '));
    const QString code = result.IssuedByCode.trimmed();
    // A 6-character issuer code gets a dash in the middle, "123-456"; other lengths stay as read.
    put(edGivenByCode, code.size() == 6 ? code.left(3) + u'-' + code.mid(3) : code);
    putDate(cePassportFrom, result.IssuedDate);
    putDate(cePassportTo, result.ExpiryDate);
    // SNILS.
    if (result.DocType == dtSNILS && !number.isEmpty() && FSNILS) {
        // An 11-digit number is laid out as "123-456-789 01"; any other length sets empty text.
        const QString snils = number.size() == 11
            ? number.mid(0, 3) + u'-' + number.mid(3, 3) + u'-' + number.mid(6, 3) + u' ' + number.mid(9)
            : QString();
        FSNILS->Edit()->SetText(snils);
        emit FSNILS->Edit()->textEdited(FSNILS->Edit()->text());
    }
    WriteLog(QStringLiteral("PersonForm.PassportScanner.ScanFinish.End"));
}

// ---------------------------------------------------------------------------
// Entry points

bool PersonFormExecuteAdd(const TAddFormParams& AParams, const QString& ACaption)
{
    WriteLog(QStringLiteral("PersonFormExecuteAdd"));
    // A copy, because the kind, the name and the phone are taken out of its initial values.
    TAddFormParams params = AParams;
    auto* table = dynamic_cast<TCustomPersonsTable*>(params.Table);
    if (!table)
        throw Exception(QStringLiteral("No persons table"));
    // The kind decides the form.
    bool isCompany = false;
    auto* ext = dynamic_cast<TCustomExtPersonsTable*>(table);
    Variant value;
    // The IsCompany initial value decides the layout and is not applied by the card itself;
    // without it the form is a person's.
    if (ext && TakeInitialValue(params, ext->IsCompany, value))
        isCompany = VarBool(value);
    // The name and the phone the caller passed, taken out of the initial
    // values: the form puts them itself.
    QString name, phone;
    // The name and the phone are taken out of the initial values because the form puts them into
    // its editors itself.
    if (TakeInitialValue(params, table->Name(), value))
        name = VariantText(value);
    if (TakeInitialValue(params, table->Phone, value))
        phone = VariantText(value);
    // The form.
    std::unique_ptr<TPersonForm> form(new TPersonForm(table, isCompany));
    form->Initialize(false);
    // Name, normalised unless Shift is held.
    if (!name.isEmpty()) {
        // A person's name is normalised unless Shift is held; a company's never is.
        if (!form->IsCompany() && !ShiftHeld())
            name = NormalizePersonName(name);
        form->ceName->SetText(name);
        if (!form->IsCompany()) {
            bool male = false, female = false;
            // The gender is guessed only from a person's name; if neither is guessed the buttons
            // stay unchecked.
            GuessGenderByName(name, male, female);
            if (male)
                form->rbMale->setChecked(true);
            else if (female)
                form->rbFemale->setChecked(true);
        }
    }
    // Phone in its detected format.
    if (!phone.isEmpty())
        form->SetPhone(form->cePhone, DetectPhoneFormat(phone, true), phone);
    // From here the card owns the form.
    TPersonForm* raw = form.release();
    // QPointer reads null if the card is destroyed during ExecuteAdd.
    QPointer<TEditForm> card = raw->EditForm();
    try {
        return card->ExecuteAdd(params, ACaption);
    } catch (...) {
        // After a throw, a card that still exists but was never shown is removed by deleting the
        // form, whose destructor deletes the card.
        if (card && !card->isVisible())
            delete raw;
        throw;
    }
}

void PersonFormExecuteEdit(const TEditFormParams& AParams, const QString& ACaption)
{
    WriteLog(QStringLiteral("PersonFormExecuteEdit"));
    auto* table = dynamic_cast<TCustomPersonsTable*>(AParams.Table);
    if (!table)
        throw Exception(QStringLiteral("No persons table"));
    bool isCompany = false;
    // The layout is taken from the stored record's IsCompany flag; a record that cannot be located
    // opens as a person.
    if (auto* ext = dynamic_cast<TCustomExtPersonsTable*>(table); ext && ext->IsCompany) {
        TReadBracket read(ext);
        if (ext->Locate(AParams.RecordID))
            isCompany = VarBool(ext->IsCompany->AsVariant());
        read.End();
    }
    std::unique_ptr<TPersonForm> form(new TPersonForm(table, isCompany));
    form->Initialize(true);
    TPersonForm* raw = form.release();
    // QPointer reads null if the card is destroyed during ExecuteEdit.
    QPointer<TEditForm> card = raw->EditForm();
    try {
        card->ExecuteEdit(AParams, ACaption);
    } catch (...) {
        // As in PersonFormExecuteAdd, an unshown card left after a throw goes with the form.
        if (card && !card->isVisible())
            delete raw;
        throw;
    }
}
