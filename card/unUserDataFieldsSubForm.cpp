/*
 * Shows the user-defined fields of one tab as rows of a wrapper and moves values between those
 * rows and the fields. Initialize takes the active fields of the tab from the meta, orders them by
 * sort weight and index, and builds one row per field according to its kind, storing the field and
 * its wrap by index in FFields and FWraps. ShowValues, CheckValues and ApplyValues work only on
 * indexes that got a row, and only on checkbox, date and time rows, whose editors are built from a
 * caption rather than the field. Plain rows fill their drop-down lazily from values already used
 * in the table.
 */
#include "card/unUserDataFieldsSubForm.h"

#include "card/unFieldControls.h"
#include "common/cuLog.h"
#include "controls/baEdits.h"
#include "controls/baFieldControls.h"
#include "controls/unWrapFieldRows.h"
#include "controls/unWrapper.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "shell/base/unDateEdits.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>

namespace {

constexpr int UserDataMargin = 16;
constexpr int UserDataLabelMinWidth = 130;
constexpr int UserDataDateWidth = 150;
constexpr int UserDataTimeWidth = 90;

// Values of a meta item's Kind that get their own editor; any other kind gets a plain edit row
// bound to its field.
constexpr int KindCheckBox = 4;
constexpr int KindMemo = 5;
constexpr int KindDate = 7;
constexpr int KindTime = 8;

// The date of a date row's text: the blanks of the editor's mask left out.
TDateTime DateOfText(const QString& AText)
{
    // Blanks are removed anywhere in the text before TextToDate sees it.
    QString text = AText;
    text.remove(u' ');
    return TextToDate(text);
}

TComEdit* EditOf(TCustomWrap* AWrap)
{
    // Null for a wrap that is not an edit row. Callers use it only on date and time rows, which
    // are always edit rows.
    auto* edit = dynamic_cast<TEditWrap*>(AWrap);
    return edit ? edit->Edit() : nullptr;
}

} // namespace

TCardUserDataFieldsSubForm::TCardUserDataFieldsSubForm(QWidget* AParent)
    : TUserDataFieldsSubForm(AParent)
{
}

TCardUserDataFieldsSubForm::~TCardUserDataFieldsSubForm() = default;

// The index goes after the weight, so each key is distinct. An empty weight gets a fixed ten-zero
// head, and a non-numeric one is keyed as weight 0. Example: weight " 5 " at index 3 gives
// IntToSortText(5) + "-" + IntToSortText(3).
QString TCardUserDataFieldsSubForm::OrderKey(const QString& ASortWeight, int AIndex)
{
    const QString weight = ASortWeight.trimmed();
    bool ok = false;
    const int value = weight.toInt(&ok);
    const QString head = weight.isEmpty() ? QStringLiteral("0000000000") : IntToSortText(ok ? value : 0);
    return head + u'-' + IntToSortText(AIndex);
}

// A row is read-only when it has no field, when the user lacks write access, or when the whole
// card's controls are read-only.
bool TCardUserDataFieldsSubForm::RowReadOnly(int AIndex) const
{
    TQelStringField* field = FFields.at(size_t(AIndex));
    return !field || !field->UserHasWriteAccess() || (FFieldControls && FFieldControls->ReadOnly());
}

void TCardUserDataFieldsSubForm::Initialize(TFieldControls* AFieldControls, TQelUserDataFields* AFields,
    int ATabIndex, const TQelUserDataFieldsMeta& AMeta)
{
    FFieldControls = AFieldControls;
    FMeta = AMeta;
    FWrapper = New<TWrapper>(this, AFieldControls, TWrapOptions {});
    FWrapper->SetPaddingLeft(UserDataMargin);
    FWrapper->SetPaddingTop(UserDataMargin);
    FWrapper->SetPaddingRight(UserDataMargin);
    FWrapper->SetPaddingBottom(UserDataMargin);

    std::vector<std::pair<QString, int>> order;
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        const TQelUserDataFieldMetaItem& item = AMeta.Items.at(size_t(i));
        // An index is kept only when its meta item is active, belongs to this tab and has an
        // existing field.
        if (item.Active(i) && item.TabIndex == ATabIndex && AFields && AFields->Fields(i))
            order.emplace_back(OrderKey(item.SortWeight, i), i);
    }
    // Rows are added in key order.
    std::sort(order.begin(), order.end());
    for (const auto& [key, i] : order) {
        const TQelUserDataFieldMetaItem& item = AMeta.Items.at(size_t(i));
        TQelStringField* field = AFields->Fields(i);
        FFields.at(size_t(i)) = field;
        const TWrapOptions readOnly = ReadOnlyWrapOptions(RowReadOnly(i));
        TCustomWrap* wrap = nullptr;
        switch (item.Kind) {
        case KindCheckBox: {
            auto* box = FWrapper->AddCheckBox(item.Caption, readOnly);
            // The box is also disabled when the row is read-only, in addition to the read-only
            // wrap options.
            box->CheckBox()->setEnabled(!RowReadOnly(i));
            wrap = box;
            break;
        }
        case KindMemo:
            wrap = FWrapper->AddMemo(field, TWrapOptions { woPrefixLabel, woWidthFull });
            break;
        case KindDate:
        case KindTime: {
            // Date and time rows get an edit built from the caption and not bound to the field, so
            // ShowValues and ApplyValues move their text by hand.
            TEditWrap* edit = FWrapper->AddEdit(item.Caption, TWrapOptions { woPrefixLabel } + readOnly);
            if (item.Kind == KindDate)
                SetupDateEdit(edit->Edit(), true);
            else
                SetupTimeEdit(edit->Edit(), false);
            edit->Edit()->resize(
                item.Kind == KindDate ? UserDataDateWidth : UserDataTimeWidth, edit->Edit()->height());
            edit->Edit()->setReadOnly(RowReadOnly(i));
            wrap = edit;
            break;
        }
        default: {
            TEditWrap* edit = FWrapper->AddEdit(field, TWrapOptions { woPrefixLabel, woWidthFull });
            // Only a plain kind 0 row with no predefined values gets a list of the values already
            // used in the table, built on its first OnInitItems.
            if (item.Kind == 0 && item.PredefinedValues.isEmpty())
                edit->Edit()->OnInitItems
                    = [this, i](TCustomComEdit* AEdit) { FillDistinctValues(i, AEdit); };
            wrap = edit;
            break;
        }
        }
        // Memo and plain rows were built from the field without the meta caption, so every labeled
        // wrap gets that caption here, with a minimum label width.
        if (auto* labeled = dynamic_cast<TCustomLabeledEditWrap*>(wrap)) {
            labeled->SetPreLabelCaption(item.Caption);
            labeled->SetPreLabelMinWidth(UserDataLabelMinWidth);
        }
        FWraps.at(size_t(i)) = wrap;
    }
    // Laid out once all rows exist; resizeEvent lays the rows out again.
    FWrapper->Render(true);
}

void TCardUserDataFieldsSubForm::resizeEvent(QResizeEvent* AEvent)
{
    TUserDataFieldsSubForm::resizeEvent(AEvent);
    // FWrapper is null until Initialize runs, so a resize before that skips the layout.
    if (FWrapper)
        FWrapper->Render(true);
}

void TCardUserDataFieldsSubForm::FillDistinctValues(int AIndex, TCustomComEdit* AEdit)
{
    TQelStringField* field = FFields.at(size_t(AIndex));
    // Filled once per row: FValuesFilled keeps later drop-downs from scanning the table again.
    if (!field || FValuesFilled.at(size_t(AIndex)))
        return;
    FValuesFilled.at(size_t(AIndex)) = true;
    TQelTable* table = field->Table();
    QStringList values;
    {
        // Scans every record under the table's read bracket and keeps the first occurrence of each
        // non-empty value; the list is sorted case-sensitively afterwards.
        TReadBracket read(table);
        QSet<QString> seen;
        for (int r = 0; r < table->RecordCount(); ++r) {
            const QString value = field->StringValueAt(r);
            if (!value.isEmpty() && !seen.contains(value)) {
                seen.insert(value);
                values << value;
            }
        }
        read.End();
    }
    values.sort(Qt::CaseSensitive);
    AEdit->SetItems(values);
}

void TCardUserDataFieldsSubForm::ShowValues(bool)
{
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        TQelStringField* field = FFields.at(size_t(i));
        TCustomWrap* wrap = FWraps.at(size_t(i));
        if (!field || !wrap)
            continue;
        const QString text = field->Value();
        // A checkbox shows TextToBool of the stored text and date and time rows show it raw; memo
        // and plain rows are not touched here.
        switch (FMeta.Items.at(size_t(i)).Kind) {
        case KindCheckBox:
            static_cast<TCheckBoxWrap*>(wrap)->CheckBox()->setChecked(TextToBool(text));
            break;
        case KindDate:
        case KindTime:
            EditOf(wrap)->SetText(text);
            break;
        default:
            break;
        }
    }
}

void TCardUserDataFieldsSubForm::CheckValues()
{
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        TCustomWrap* wrap = FWraps.at(size_t(i));
        const int kind = FMeta.Items.at(size_t(i)).Kind;
        // Only editable date and time rows are checked. A text with no digit counts as empty and
        // passes.
        if (!wrap || (kind != KindDate && kind != KindTime) || RowReadOnly(i))
            continue;
        const QString text = EditOf(wrap)->Text();
        if (!TextHasDigit(text))
            continue;
        if (kind == KindDate) {
            // Only the conversion matters here: the date is dropped, and ApplyValues converts the
            // text again.
            DateOfText(text);
        } else {
            TDateTime time = 0;
            // A time text that does not parse goes to RaiseTimeEditError.
            if (!TryTimeEditText(text, time))
                RaiseTimeEditError(text);
        }
    }
}

void TCardUserDataFieldsSubForm::ApplyValues(bool)
{
    for (int i = 0; i < QelUserDataFieldCount; ++i) {
        TQelStringField* field = FFields.at(size_t(i));
        TCustomWrap* wrap = FWraps.at(size_t(i));
        const int kind = FMeta.Items.at(size_t(i)).Kind;
        if (!field || !wrap || RowReadOnly(i))
            continue;
        // A checked box stores "1"; an unchecked one clears the field rather than storing a zero.
        if (kind == KindCheckBox) {
            if (static_cast<TCheckBoxWrap*>(wrap)->CheckBox()->isChecked())
                field->SetValue(QStringLiteral("1"));
            else
                field->Clear();
        } else if (kind == KindDate || kind == KindTime) {
            const QString text = EditOf(wrap)->Text();
            // A date or time row with no digit clears the field.
            if (!TextHasDigit(text)) {
                field->Clear();
            } else if (kind == KindDate) {
                // The date is stored in DateToText form, not as typed.
                field->SetValue(DateToText(DateOfText(text)));
            } else {
                TDateTime time = 0;
                if (!TryTimeEditText(text, time))
                    RaiseTimeEditError(text);
                // The parsed time is written back in TimeEditText form.
                field->SetValue(TimeEditText(time));
            }
        }
    }
}
