/*
 * Implements the text field editor on a combo edit. It also checks and opens web addresses, routes
 * the edit's double clicks and key presses through an event filter, and runs typing suggestions
 * and dictionary picks for the parts of an address. CreateEx does the setup: predefined values,
 * the web link, the text-change hook, the event filter and, when the field asks for suggestions,
 * the edit's four handlers, which are saved before they are replaced. BeforeDestruction undoes
 * this: it drops the suggestion task, removes the filter and puts the saved handlers back. Sibling
 * address edits are found through the field's address group and the control set that holds this
 * editor.
 */
#include "card/unStringFieldControl.h"

#include "card/unSuggestions.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuDrawText.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelVariants.h"
#include "lists/unGridForm.h"
#include "model/unDict.h"
#include "shell/base/unDateEdits.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <algorithm>

namespace {

// Each suggestion row is split into two halves, the text above and the subtext below, so 42 gives
// 21 pixels to each line.
constexpr int SuggestionRowHeight = 42;
// The lower bound for the drop-down width; the measure handler then clips it to the space left on
// the screen.
constexpr int SuggestionListMinWidth = 600;
// The stored country name that region and city picks write into the country edit, through
// CountryNameToShow.
const QString Russia = QStringLiteral("Россия");
// What a copied record's name starts with.
inline constexpr TLocalizedText SCopyPrefix { u"Copy of ", u"Копия " };

// Selectors for SiblingEdit; any value other than apCountry or apRegion selects the City member.
enum TAddressPart { apCountry, apRegion, apCity };

// The record whose Name is AText preselected; on OK the chosen record's
// Name. The dictionary stays guarded while the dialog reads it.
bool PickName(TNameDict* ADict, const QString& ACaption, const QString& AText, QString& AName, TID& AID)
{
    if (!ADict)
        return false;
    // The guard is held across both reads and the modal dialog.
    const auto guard = ADict->Guard();
    TID id;
    {
        // This first bracket only finds the id to preselect, and it is closed before the dialog
        // runs.
        TReadBracket read(ADict);
        if (!AText.isEmpty() && ADict->Locate1(ADict->NameField(), Variant(AText)))
            id = ADict->Cur();
        read.End();
    }
    // Cancelling the dialog, or getting an empty id back, returns false and leaves AName and AID
    // untouched.
    if (!SelectRecordFormExecute(ACaption, ADict, id) || id.isEmpty())
        return false;
    TReadBracket read(ADict);
    const bool found = ADict->Locate(id);
    if (found)
        AName = ADict->NameField()->Value();
    read.End();
    // AID is set whenever the dialog returned an id, even when Locate failed and the result is
    // false.
    AID = id;
    return found;
}

// An empty name gives an empty code without a lookup; otherwise the code is whatever GetCodeByName
// leaves in it.
QString CountryCode(const QString& ACountry)
{
    QString code;
    if (!ACountry.isEmpty())
        CountryDict()->GetCodeByName(ACountry, code);
    return code;
}

} // namespace

// ---------------------------------------------------------------------------
// Web addresses

QString WebAddressToOpen(const QString& AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return QString();
    // Local paths: absolute, home, relative, UNC and drive paths.
    static const QRegularExpression localPath(
        QStringLiteral("^(/|\\\\|~|\\.\\.?[/\\\\]|[A-Za-z]:[/\\\\]?$|[A-Za-z]:[/\\\\])"));
    // Examples refused here: "/etc", "~/x", "./a", "\\server", "C:" alone and "C:\docs".
    if (localPath.match(text).hasMatch())
        return QString();
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+\\-]*):"));
    const QRegularExpressionMatch match = scheme.match(text);
    QUrl url;
    // "host:port" is no scheme: a scheme holds no dot and a port only digits.
    static const QRegularExpression hostPort(QStringLiteral("^[A-Za-z0-9.\\-]+:\\d+(/.*)?$"));
    if (match.hasMatch() && !hostPort.match(text).hasMatch()) {
        const QString name = match.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https")
            && name != QLatin1String("mailto"))
            return QString();
        // Strict mode makes QUrl reject malformed text instead of repairing it, and the isValid
        // check below refuses it.
        url = QUrl(text, QUrl::StrictMode);
    } else {
        url = QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    }
    if (!url.isValid())
        return QString();
    const QString name = url.scheme().toLower();
    if (name == QLatin1String("mailto"))
        return url.path().isEmpty() ? QString() : url.toString();
    // An http or https URL without a host, such as "http:foo" (scheme http, path foo), is refused.
    if (url.host().isEmpty())
        return QString();
    return url.toString();
}

bool OpenWebAddress(const QString& AText)
{
    const QString address = WebAddressToOpen(AText);
    // Blank input returns false without a log line; only non-blank refused text is logged.
    if (address.isEmpty()) {
        if (!AText.trimmed().isEmpty())
            WriteLog(QStringLiteral("EditStringFieldControl.WebAddressRefused ") + AText.trimmed());
        return false;
    }
    return ShellOpen(address);
}

// ---------------------------------------------------------------------------
// The edit's events the editor watches: double click and key press.

class TEditStringEventFilter : public QObject
{
public:
    explicit TEditStringEventFilter(TEditStringFieldControl* AOwner)
        : FOwner(AOwner)
    {
    }
    // A left double click is passed on after DoubleClick, so the edit still handles it too.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
            RunGuarded([this] { FOwner->DoubleClick(); });
        } else if (AEvent->type() == QEvent::KeyPress) {
            bool replaced = false;
            RunGuarded([&] { replaced = FOwner->KeyPress(static_cast<QKeyEvent*>(AEvent)); });
            // The original key press is swallowed only when KeyPress has already sent its capital
            // in its place.
            if (replaced)
                return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    // Not owned; the owner removes this filter in BeforeDestruction before the filter is reset.
    TEditStringFieldControl* FOwner;
};

// ---------------------------------------------------------------------------
// TEditStringFieldControl

TEditStringFieldControl::TEditStringFieldControl() = default;
TEditStringFieldControl::~TEditStringFieldControl() = default;

void TEditStringFieldControl::CreateEx(
    TQelCustomStringField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    // The base call comes first because the steps below read FieldOptions(), ReadOnly() and
    // Control().
    TFieldControl::CreateEx(AField, AControl, AOptions);
    // Non-empty predefined values turn the edit into a drop-down list that also opens on a double
    // click.
    if (auto* stringField = dynamic_cast<TQelStringField*>(AField))
        if (const QStringList* values = stringField->PredefinedValues(); values && !values->isEmpty()) {
            AControl->SetEditKind(ekDropDownItems);
            AControl->SetOptions(AControl->Options() + TComEditOptions { eoDropDownByDoubleClick });
            AControl->SetItems(*values);
        }
    if (FieldOptions().Contains(foWebAddress))
        SetupWebLinkEdit(AControl);
    IncControlFontSize(AControl);
    AControl->setReadOnly(ReadOnly());
    // The connection's context is the control, so the lambda stops firing once the control is
    // gone.
    KeepConnection(QObject::connect(
        AControl, &QLineEdit::textChanged, AControl, [this] { Guarded([this] { ControlChange(); }); }));
    // The filter has no Qt parent; the unique_ptr owns it.
    FFilter = std::make_unique<TEditStringEventFilter>(this);
    AControl->installEventFilter(FFilter.get());
    SetupSuggestions();
    // Runs after SetupSuggestions; with suggestions it switches item filtering off, so the
    // filler's list is shown unfiltered.
    UpdateByFieldOptions();
}

void TEditStringFieldControl::SetupSuggestions()
{
    const TQelFieldOptions& options = FieldOptions();
    if (!options.Contains(foUseSuggestions))
        return;
    TComEdit* edit = Control();
    // FTakenOver tells BeforeDestruction to restore the four handlers saved here.
    FTakenOver = true;
    FSavedOnDelayedTyping = edit->OnDelayedTyping;
    FSavedOnDropDownItemSelected = edit->OnDropDownItemSelected;
    FSavedOnDropDownDrawItem = edit->OnDropDownDrawItem;
    FSavedOnDropDownMeasureList = edit->OnDropDownMeasureList;
    TSuggestionRequestProc request;
    // The checks run in order (email, country, region, city, street address), and the first option
    // present picks the request.
    if (options.Contains(foIsEmail))
        request = [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return SuggestEmails(AContext.Text, AList);
        };
    else if (options.Contains(foIsCountry))
        request = [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return SuggestCountries(AContext.Text, AList);
        };
    else if (options.Contains(foIsRegion))
        request = [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return SuggestRegions(AContext.Country, AContext.Text, AList);
        };
    else if (options.Contains(foIsCity))
        request = [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return SuggestCities(AContext.Country, AContext.Region, AContext.Text, AList);
        };
    else if (options.Contains(foIsStreetAddress))
        request = [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
            return SuggestStreetAddresses(
                AContext.Country, AContext.Region, AContext.City, AContext.Text, AList);
        };
    // Only a field kind with a request gets a filler and the typing and selection hooks. A
    // suggestion field of no known kind still gets the drawing and measuring handlers, and
    // DrawSuggestion then draws plain one-line items.
    if (request) {
        FFillTask = std::make_unique<TSuggestionsFiller>(
            edit, std::move(request), [this](TSuggestionContext& AContext) {
                const TComEdit* country = CountryEdit();
                const TComEdit* region = RegionEdit();
                const TComEdit* city = CityEdit();
                // The country goes to the lookups as its stored name, whatever language the edit
                // shows.
                AContext.Country = country ? CountryNameToStore(country->Text()) : QString();
                AContext.Region = region ? region->Text() : QString();
                AContext.City = city ? city->Text() : QString();
            });
        edit->OnDelayedTyping = [this](TCustomComEdit*) { Guarded([this] { FFillTask->DelayedTyping(); }); };
        edit->OnDropDownItemSelected = [this](TCustomComEdit*, QString&, int AIndex) {
            Guarded([this, AIndex] {
                // The chosen row's item fills the sibling address edits.
                if (FFillTask)
                    FillByItem(FFillTask->Items().Objects(AIndex));
            });
        };
    }
    edit->SetDropDownStyle(lbOwnerDrawFixed);
    edit->SetDropDownItemHeight(SuggestionRowHeight);
    edit->SetOptions(
        edit->Options() + TComEditOptions { eoNoSelectAllByDropDownChoice, eoDropDownAutoHeight });
    edit->OnDropDownDrawItem
        = [this](TCustomComEdit*, int AIndex, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState AState) {
              DrawSuggestion(AIndex, ACanvas, ARect, AState);
          };
    edit->OnDropDownMeasureList = [this](TCustomComEdit* AEdit, int& AWidth, int&) {
        // Example: with the edit's left edge at x=1500 and the screen's right edge at 1919, right
        // is 1920 and the width is min(600, 420) = 420. An edit lying past the right edge gives 0.
        AWidth = std::max(AWidth, SuggestionListMinWidth);
        const QScreen* screen = AEdit->screen() ? AEdit->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const int left = AEdit->mapToGlobal(QPoint(0, 0)).x();
            const int right = screen->availableGeometry().right() + 1;
            AWidth = std::min(AWidth, std::max(right - left, 0));
        }
    };
}

void TEditStringFieldControl::BeforeDestruction()
{
    // The running task is cancelled, never waited for.
    FFillTask.reset();
    // The control may already be gone; the filter is then only reset.
    if (TComEdit* edit = Control()) {
        if (FFilter)
            edit->removeEventFilter(FFilter.get());
        if (FTakenOver) {
            edit->OnDelayedTyping = FSavedOnDelayedTyping;
            edit->OnDropDownItemSelected = FSavedOnDropDownItemSelected;
            edit->OnDropDownDrawItem = FSavedOnDropDownDrawItem;
            edit->OnDropDownMeasureList = FSavedOnDropDownMeasureList;
        }
    }
    FFilter.reset();
    // The base class is torn down last, after this editor's hooks are undone.
    TCustomStringFieldControl::BeforeDestruction();
}

TComEdit* TEditStringFieldControl::Control() const
{
    // Assumes the control given to CreateEx, a TComEdit, is still the one held.
    return static_cast<TComEdit*>(TFieldControl::Control());
}

bool TEditStringFieldControl::HasPredefinedValues() const
{
    const auto* stringField = dynamic_cast<const TQelStringField*>(Field());
    // The same test CreateEx uses to set up the drop-down of predefined values.
    return stringField && stringField->PredefinedValues() && !stringField->PredefinedValues()->isEmpty();
}

void TEditStringFieldControl::UpdateByFieldOptions()
{
    const TQelFieldOptions& options = FieldOptions();
    TComEdit* edit = Control();
    edit->SetPasswordChar(options.Contains(foPassword) ? QChar(u'*') : QChar());
    // Upper case wins when both case options are set.
    if (options.Contains(foUpperCase))
        edit->SetCharCase(ecUpperCase);
    else if (options.Contains(foLowerCase))
        edit->SetCharCase(ecLowerCase);
    else
        edit->SetCharCase(ecNormal);
    edit->SetItemsFilterMethod(options.Contains(foUseSuggestions) ? ifmNone : ifmByText);
}

void TEditStringFieldControl::ControlExit()
{
    // The field's transform is applied only to edited text, and SetText runs only when the
    // transform changed something.
    if (Changed()) {
        const QString text = Control()->Text();
        const QString transformed = Field()->TransformEditingString(text);
        if (transformed != text)
            Control()->SetText(transformed);
    }
    TFieldControl::ControlExit();
}

QString TEditStringFieldControl::TextToStore() const
{
    return FieldNameToStore(Field(), Control()->Text());
}

QString TEditStringFieldControl::TextToShow(const QString& AStored) const
{
    return FieldNameToShow(Field(), AStored);
}

Variant TEditStringFieldControl::GetAsVariant()
{
    const QString text = TextToStore();
    // Empty stored text becomes Null; any other text is kept as it stands, untrimmed.
    return text.isEmpty() ? Variant::Null() : Variant(text);
}

void TEditStringFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetText(TextToShow(VariantToText(AValue)));
}

void TEditStringFieldControl::ApplyValue()
{
    Field()->SetValue(TextToStore());
}

void TEditStringFieldControl::CheckValue()
{
    if (Control()->Text().isEmpty())
        RaiseIfRequired();
}

void TEditStringFieldControl::ShowValue(bool AIsRecordCopy)
{
    QString text = TextToShow(Field()->Value());
    TQelTable* table = Field()->Table();
    // Only the table's display-name field gets the prefix: "Copy of " or "Копия " by the interface
    // language.
    if (AIsRecordCopy && table && table->DisplayNameField() == Field())
        text = GetLocalizedString(SCopyPrefix) + text;
    Control()->SetText(text);
}

TComEdit* TEditStringFieldControl::SiblingEdit(int APart) const
{
    auto* group = dynamic_cast<TQelAddressFields*>(Field()->Owner());
    auto* controls = dynamic_cast<TFieldControls*>(Owner());
    // Both the field's owner must be an address group and this editor's owner a control set;
    // otherwise there is no sibling.
    if (!group || !controls)
        return nullptr;
    TQelField* member = APart == apCountry ? group->Country()
        : APart == apRegion                ? group->Region()
                                           : group->City();
    if (!member)
        return nullptr;
    TFieldControl* fc = controls->FindByField(member);
    // A member shown on something other than a TComEdit also gives nullptr.
    return fc ? dynamic_cast<TComEdit*>(fc->Control()) : nullptr;
}

TComEdit* TEditStringFieldControl::CountryEdit() const
{
    return SiblingEdit(apCountry);
}

TComEdit* TEditStringFieldControl::RegionEdit() const
{
    return SiblingEdit(apRegion);
}

TComEdit* TEditStringFieldControl::CityEdit() const
{
    return SiblingEdit(apCity);
}

bool TEditStringFieldControl::KeyPress(QKeyEvent* AEvent)
{
    if (!FieldOptions().Contains(foWordsFirstCaps) || AEvent->text().size() != 1)
        return false;
    const QChar c = AEvent->text().at(0);
    if (!c.isLetter() || !c.isLower())
        return false;
    TComEdit* edit = Control();
    const QString text = edit->text();
    // Only a letter typed at the end, with nothing selected, after an empty text or a space, is
    // capitalised. "new " plus 'y' gives "new Y"; "new" plus 'y' stays as typed.
    if (edit->hasSelectedText() || edit->cursorPosition() != text.size()
        || !(text.isEmpty() || text.endsWith(u' ')))
        return false;
    // The copy keeps every property of the original key event except its text, which becomes the
    // capital.
    QKeyEvent upper(QEvent::KeyPress, AEvent->key(), AEvent->modifiers(), AEvent->nativeScanCode(),
        AEvent->nativeVirtualKey(), AEvent->nativeModifiers(), QString(c.toUpper()), AEvent->isAutoRepeat(),
        ushort(AEvent->count()));
    // The filter sees this event again, but its letter is no longer lower case, so KeyPress
    // returns false and the event reaches the edit.
    QCoreApplication::sendEvent(edit, &upper);
    return true;
}

void TEditStringFieldControl::DoubleClick()
{
    // Opening the address does not stop the dictionary pick below; for fields of other kinds
    // PickFromDictionary just returns false.
    if (FieldOptions().Contains(foWebAddress)) {
        const QString text = Control()->Text().trimmed();
        if (!text.isEmpty())
            OpenWebAddress(text);
    }
    if (!HasPredefinedValues())
        PickFromDictionary();
}

bool TEditStringFieldControl::PickFromDictionary()
{
    const TQelFieldOptions& options = FieldOptions();
    if (ReadOnly())
        return false;
    TComEdit* edit = Control();
    const QString caption = Field()->Caption();
    QString name;
    TID id;
    if (options.Contains(foIsCountry)) {
        // The dialog and the edit show the name in the interface's
        // language; the Russian name is what is looked up and stored.
        if (!PickName(CountryDict(), caption, CountryNameToStore(edit->Text()), name, id))
            return false;
        edit->SetText(CountryNameToShow(name));
        return true;
    }
    // Used only to prepare the typed region and city texts through PrepareRegion and PrepareCity.
    TInternalSuggestions provider;
    TComEdit* countryEdit = CountryEdit();
    // Empty when there is no country edit, or when its stored name has no code.
    const QString countryCode
        = CountryCode(countryEdit ? CountryNameToStore(countryEdit->Text()) : QString());
    if (options.Contains(foIsRegion)) {
        if (!PickName(RegionDict(countryCode), caption, provider.PrepareRegion(edit->Text()), name, id))
            return false;
        edit->SetText(name);
        // A region pick sets the country edit to Russia whatever it held.
        if (countryEdit)
            countryEdit->SetText(CountryNameToShow(Russia));
        return true;
    }
    if (options.Contains(foIsCity)) {
        TComEdit* regionEdit = RegionEdit();
        QString regionCode;
        bool byRegion = false;
        if (regionEdit) {
            const QString region = provider.PrepareRegion(regionEdit->Text());
            // Narrowing by region needs a non-empty prepared region whose code the country's
            // region dictionary finds.
            byRegion = !region.isEmpty() && RegionDict(countryCode)->GetCodeByName(region, regionCode);
        }
        const QString given = provider.PrepareCity(edit->Text());
        // With a known region only that region's cities are offered, and the region edit is left
        // as it is.
        if (byRegion) {
            if (!PickName(CityDict(countryCode, regionCode), caption, given, name, id))
                return false;
            edit->SetText(name);
            return true;
        }
        // Otherwise all cities are offered, and the chosen city's region is read back by its id.
        TAllCitiesDict* cities = AllCitiesDict();
        if (!PickName(cities, caption, given, name, id))
            return false;
        QString region;
        {
            // PickName has released its guard by now, so this second read takes its own.
            const auto guard = cities->Guard();
            TReadBracket read(cities);
            if (cities->Locate(id))
                region = cities->RegionField()->Value();
            read.End();
        }
        edit->SetText(name);
        if (regionEdit)
            regionEdit->SetText(region);
        if (countryEdit)
            countryEdit->SetText(CountryNameToShow(Russia));
        return true;
    }
    // Kinds other than country, region and city have no dictionary pick.
    return false;
}

void TEditStringFieldControl::FillByItem(const TSuggestionItem* AItem)
{
    TComEdit* country = CountryEdit();
    TComEdit* region = RegionEdit();
    TComEdit* city = CityEdit();
    const auto put = [](TComEdit* AEdit, const QString& AText) {
        if (AEdit)
            AEdit->SetText(AText);
    };
    // A region item fills the country; a city item fills the country and region; a street item
    // fills all three. Other items change nothing. This editor's own text is not set here.
    if (const auto* item = dynamic_cast<const TRegionSuggestionItem*>(AItem)) {
        put(country, CountryNameToShow(item->Country));
    } else if (const auto* item = dynamic_cast<const TCitySuggestionItem*>(AItem)) {
        put(country, CountryNameToShow(item->Country));
        put(region, item->Region);
    } else if (const auto* item = dynamic_cast<const TStreetAddressSuggestionItem*>(AItem)) {
        put(country, CountryNameToShow(item->Country));
        put(region, item->Region);
        put(city, item->City);
    }
}

void TEditStringFieldControl::DrawSuggestion(
    int AIndex, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState AState)
{
    TComEdit* edit = Control();
    const bool selected = AState.Contains(odSelected);
    const TColor back = selected ? clHighlight : edit->Color();
    ACanvas.FillRect(ARect, back);
    // An index out of range draws an empty text.
    const QString text = AIndex >= 0 && AIndex < edit->Items().size() ? edit->Items().at(AIndex) : QString();
    const TSuggestionItem* item = FFillTask ? FFillTask->Items().Objects(AIndex) : nullptr;
    const TColor textColor = selected ? clHighlightText : clWindowText;
    // Without an item, as with no filler, the text fills the whole row on one line.
    if (!item) {
        TRect rect = ARect;
        rect.Left += 2;
        ACanvas.DrawText(text, rect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX, textColor);
        return;
    }
    // Example: Top 0 and Bottom 42 give middle 21, the boundary between the text and the subtext.
    const int middle = ARect.Top + (ARect.Bottom - ARect.Top) / 2;
    TRect upper = ARect;
    upper.Left += 2;
    upper.Bottom = middle;
    TFontStyles style = ACanvas.Font().Style();
    // An inactive item's text is struck out.
    if (!item->Active)
        ACanvas.Font().SetStyle(TFontStyles(style).Include(fsStrikeOut));
    ACanvas.DrawText(text, upper, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX, textColor);
    // The saved style is restored, so neither the subtext nor later rows are struck out.
    ACanvas.Font().SetStyle(style);
    TRect lower = ARect;
    lower.Left += 2;
    lower.Top = middle;
    // The subtext is gray except on the selected row.
    ACanvas.DrawText(item->SubText, lower, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX,
        selected ? clHighlightText : clGrayText);
}

// ---------------------------------------------------------------------------
// TFormulaFieldControl

void TFormulaFieldControl::CreateEx(
    TQelFormulaField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    TEditStringFieldControl::CreateEx(AField, AControl, AOptions);
    // The base setup runs first; the font and the ellipsis kind are then laid over it.
    SetMonospacedFont(AControl);
    AControl->SetEditKind(ekEllipsis);
    // The starting links table comes from the field; SetLinksTable can replace it later.
    FLinksTable = AField->LinksTable();
}

TQelFormulaField* TFormulaFieldControl::Field() const
{
    return static_cast<TQelFormulaField*>(TFieldControl::Field());
}

void TFormulaFieldControl::CheckValue()
{
    // The base check handles an empty required value; only non-empty text goes on to the formula
    // check.
    TEditStringFieldControl::CheckValue();
    const QString text = Control()->Text().trimmed();
    if (text.isEmpty())
        return;
    TQelFormulaField* field = Field();
    // Without a formula class for the field there is nothing to compile, and the check passes.
    TOwnedPtr<TQelTableFormula> formula
        = field->FormulaClass() ? field->FormulaClass()(field) : TOwnedPtr<TQelTableFormula>();
    if (!formula)
        return;
    // The links table is set before the text, and Error() is read after SetFormula; an empty error
    // means the formula is accepted.
    formula->SetLinksTable(FLinksTable);
    formula->SetFormula(text);
    const QString error = formula->Error();
    // The failure is raised as an exception whose message FormulaErrorText builds from the compile
    // error.
    if (!error.isEmpty())
        throw Exception(FormulaErrorText(error));
}
