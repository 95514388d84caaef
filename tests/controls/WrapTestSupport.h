// Helpers of the layout builder tests: a table with a field of every class
// the rows bind, a stand-in set of field controls that records its Assoc
// calls, and the fixed-advance text measurer.
#pragma once

#include "common/ui/cuDrawText.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baFieldControls.h"
#include "controls/baStdControls.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A class derived from the string field: AddAutoField gives it no row.
class TWrapTestNameField : public TQelStringField
{
    // The factory needs access to the protected constructor, so instances can be created only
    // through it.
    friend struct ::TObjectFactory;

public:
    // A class name of its own, distinct from the string field's, so code that goes by the class
    // name sees the descendant and not TQelStringField.
    QString ClassName() const override { return QStringLiteral("TWrapTestNameField"); }

protected:
    TWrapTestNameField() = default;
};

// A table with one field of each class the layout rows bind, plus fields that differ from another
// only in their options.
class TWrapTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TWrapTestTable"); }

    // Filled in by CreateFields; null until the table has been created.
    TQelBooleanField* Flag = nullptr;
    TQelColorField* Color = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelDateField* Date = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelIntegerField* Num = nullptr;
    TQelPercentField* Percent = nullptr;
    TQelPricesField* Prices = nullptr;
    TQelRefField* Ref = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelRefsField* RefsCheck = nullptr;
    TQelStringField* Name = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelTimeField* Time = nullptr;
    TQelTableNameField* TableName = nullptr;
    TQelFormulaField* Formula = nullptr;
    TQelMemoField* Memo = nullptr;
    TQelImageField* Image = nullptr;
    TQelIntegerField* Special = nullptr; // with an overrider
    TQelEnumField* Mode = nullptr; // with an overrider
    TWrapTestNameField* Nick = nullptr; // a descendant class
    TQelLookupField* Owner = nullptr; // hidden "OwnerID" and looked-up "Owner"

protected:
    TWrapTestTable() = default;
    // RefsCheck differs from Refs only in foRefsCheck, and Special and Mode differ from Num and
    // Kind only in foUseOverrider, so tests can compare the same class with and without the
    // option.
    void CreateFields() override
    {
        // Flag is the only field given the second text argument; every other field passes none or
        // an empty QString.
        Flag = TQelField::CreateEx<TQelBooleanField>(this, QStringLiteral("Flag"), QStringLiteral("Flag"));
        Color = TQelField::CreateEx<TQelColorField>(this, QStringLiteral("Color"));
        Amount = TQelField::CreateEx<TQelCurrencyField>(this, QStringLiteral("Amount"));
        Date = TQelField::CreateEx<TQelDateField>(this, QStringLiteral("Date"));
        Kind = TQelField::CreateEx<TQelEnumField>(this, QStringLiteral("Kind"));
        Ratio = TQelField::CreateEx<TQelFloatField>(this, QStringLiteral("Ratio"));
        Num = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Num"));
        Percent = TQelField::CreateEx<TQelPercentField>(this, QStringLiteral("Percent"));
        Prices = TQelField::CreateEx<TQelPricesField>(this, QStringLiteral("Prices"));
        Ref = TQelField::CreateEx<TQelRefField>(this, QStringLiteral("Ref"));
        Refs = TQelField::CreateEx<TQelRefsField>(this, QStringLiteral("Refs"));
        RefsCheck = TQelField::CreateEx<TQelRefsField>(
            this, QStringLiteral("RefsCheck"), QString(), { foRefsCheck });
        Name = TQelField::CreateEx<TQelStringField>(this, QStringLiteral("Name"));
        Phone = TQelField::CreateEx<TQelPhoneField>(this, QStringLiteral("Phone"));
        Time = TQelField::CreateEx<TQelTimeField>(this, QStringLiteral("Time"));
        TableName = TQelField::CreateEx<TQelTableNameField>(this, QStringLiteral("TableName"));
        Formula = TQelField::CreateEx<TQelFormulaField>(this, QStringLiteral("Formula"));
        Memo = TQelField::CreateEx<TQelMemoField>(this, QStringLiteral("Memo"));
        Image = TQelField::CreateEx<TQelImageField>(this, QStringLiteral("Image"));
        Special = TQelField::CreateEx<TQelIntegerField>(
            this, QStringLiteral("Special"), QString(), { foUseOverrider });
        Mode
            = TQelField::CreateEx<TQelEnumField>(this, QStringLiteral("Mode"), QString(), { foUseOverrider });
        Nick = TQelField::CreateEx<TWrapTestNameField>(this, QStringLiteral("Nick"));
        // Created last because it takes the already created Name field as its final argument.
        Owner = TQelLookupField::CreateEx(this, QStringLiteral("Owner"), QStringLiteral("Owner"), {}, Name);
    }
};

// A plain field control: reads its control, notifies 1 on its change
// signal, cuts the connection when freed.
class TStandInFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TStandInFieldControl"); }

    // Record each SetLinksTable call, so tests can check whether and how often the table was
    // handed over.
    TQelCustomTable* LinksTable = nullptr;
    int LinksTableCalls = 0;
    void SetLinksTable(TQelCustomTable* ATable) override
    {
        LinksTable = ATable;
        ++LinksTableCalls;
    }

    // Connects the widget's own change signal to SetChanged. Widgets of none of the four kinds get
    // no connection, and FConnection stays empty, so the disconnect in BeforeDestruction does
    // nothing.
    void Bind(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions)
    {
        CreateEx(AField, AControl, AOptions);
        auto changed = [this] { SetChanged(); };
        if (auto* cb = qobject_cast<QCheckBox*>(AControl))
            FConnection = QObject::connect(cb, &QCheckBox::toggled, changed);
        else if (auto* combo = qobject_cast<QComboBox*>(AControl))
            FConnection = QObject::connect(combo, &QComboBox::currentIndexChanged, changed);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(AControl))
            FConnection = QObject::connect(memo, &QPlainTextEdit::textChanged, changed);
        else if (auto* edit = qobject_cast<QLineEdit*>(AControl))
            FConnection = QObject::connect(edit, &QLineEdit::textChanged, changed);
    }

protected:
    TStandInFieldControl() = default;
    // Cuts the signal before the base teardown, so a change signal raised while the control is
    // being freed no longer reaches SetChanged.
    void BeforeDestruction() override
    {
        QObject::disconnect(FConnection);
        TFieldControl::BeforeDestruction();
    }
    // The value is read back from the widget's state: a colour box holding clNone, a combo box
    // with no current item (index -1) and any other widget all give Null.
    Variant GetAsVariant() override
    {
        QWidget* c = Control();
        if (auto* cb = qobject_cast<QCheckBox*>(c))
            return Variant(cb->isChecked());
        if (auto* box = dynamic_cast<TColorBox*>(c))
            return box->Selected() == clNone ? Variant::Null() : Variant(int(box->Selected()));
        if (auto* combo = qobject_cast<QComboBox*>(c))
            return combo->currentIndex() < 0 ? Variant::Null() : Variant(combo->currentIndex());
        if (auto* memo = qobject_cast<QPlainTextEdit*>(c))
            return Variant(memo->toPlainText());
        if (auto* edit = qobject_cast<QLineEdit*>(c))
            return Variant(edit->text());
        return Variant::Null();
    }

public:
    // Only combo boxes take a value: an empty or null value clears the selection (index -1), and
    // other widgets ignore the call.
    void SetAsVariant(const Variant& AValue) override
    {
        if (auto* combo = qobject_cast<QComboBox*>(Control()))
            combo->setCurrentIndex(AValue.IsEmptyOrNull() ? -1 : AValue.AsInteger());
    }

private:
    // The one change-signal connection made in Bind, kept so it can be cut at destruction.
    QMetaObject::Connection FConnection;
};

// One recorded Assoc call.
struct TAssocCall
{
    TQelField* Field = nullptr;
    QWidget* Control = nullptr;
    QLabel* CaptionLabel = nullptr;
    QLabel* MeasureLabel = nullptr;
    // The options passed to Assoc, recorded unchanged.
    TFieldControlOptions Options;
    QString PricesFormCaption;
    // For example "Currency/Edit" for a currency field bound to a TComEdit.
    QString Pair; // "field class/control kind"
};

// Overrides each Assoc overload shown below; each records its arguments in Calls and returns a
// freshly bound TStandInFieldControl adopted as a sub object.
class TStandInFieldControls : public TFieldControls
{
    friend struct ::TObjectFactory;

public:
    // One entry per Assoc call, in call order.
    std::vector<TAssocCall> Calls;

// The 4 form takes a caption label only and records a null measure label; the 5 form below also
// takes a measure label.
#define STANDIN_ASSOC4(FIELD, CONTROL, KIND)                                                                 \
    TFieldControl* Assoc(FIELD* AField, CONTROL* AControl, QLabel* ACaption, TFieldControlOptions AOptions)  \
        override                                                                                             \
    {                                                                                                        \
        return Make(AField, AControl, ACaption, nullptr, AOptions, QString(), KIND);                         \
    }
#define STANDIN_ASSOC5(FIELD, CONTROL, KIND)                                                                 \
    TFieldControl* Assoc(FIELD* AField, CONTROL* AControl, QLabel* ACaption, QLabel* AMeasure,               \
        TFieldControlOptions AOptions) override                                                              \
    {                                                                                                        \
        return Make(AField, AControl, ACaption, AMeasure, AOptions, QString(), KIND);                        \
    }

    // The check box overload takes no label, so both labels are recorded as null.
    TFieldControl* Assoc(
        TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions) override
    {
        return Make(AField, AControl, nullptr, nullptr, AOptions, QString(), "Boolean/CheckBox");
    }
    STANDIN_ASSOC4(TQelColorField, TColorBox, "Color/ColorBox")
    STANDIN_ASSOC5(TQelCurrencyField, TComEdit, "Currency/Edit")
    STANDIN_ASSOC5(TQelFloatField, TComEdit, "Float/Edit")
    STANDIN_ASSOC5(TQelIntegerField, TComEdit, "Integer/Edit")
    STANDIN_ASSOC5(TQelPercentField, TComEdit, "Percent/Edit")
    STANDIN_ASSOC5(TQelStringField, TComEdit, "String/Edit")
    STANDIN_ASSOC5(TQelPhoneField, TComEdit, "Phone/Edit")
    STANDIN_ASSOC4(TQelDateField, TComEdit, "Date/Edit")
    STANDIN_ASSOC4(TQelRefField, TComEdit, "Ref/Edit")
    STANDIN_ASSOC4(TQelFormulaField, TComEdit, "Formula/Edit")
    STANDIN_ASSOC4(TQelTimeField, TComEdit, "Time/Edit")
    TFieldControl* Assoc(TQelPricesField* AField, TComEdit* AControl, QLabel* ACaption,
        TFieldControlOptions AOptions, const QString& APricesFormCaption) override
    {
        return Make(AField, AControl, ACaption, nullptr, AOptions, APricesFormCaption, "Prices/Edit");
    }
    STANDIN_ASSOC4(TQelEnumField, QComboBox, "Enum/ComboBox")
    STANDIN_ASSOC4(TQelTableNameField, TComboBoxEx, "TableName/ComboBoxEx")
    STANDIN_ASSOC4(TQelCustomStringField, QPlainTextEdit, "Memo/Memo")
    STANDIN_ASSOC4(TQelRefsField, TTreeViewEx, "Refs/TreeView")
    STANDIN_ASSOC4(TQelRefsField, TRefsSubForm, "Refs/SubForm")
#undef STANDIN_ASSOC4
#undef STANDIN_ASSOC5

    const TAssocCall* CallFor(TQelField* AField) const
    {
        // Returns the first call recorded for the field, or null if it was never associated. The
        // pointer points into the vector, so it is invalid once a later Assoc call makes Calls
        // grow.
        for (const TAssocCall& c : Calls)
            if (c.Field == AField)
                return &c;
        return nullptr;
    }

protected:
    TStandInFieldControls() = default;

private:
    // The call is recorded before the control is built, so it is listed even if binding throws;
    // ownership of the new control passes to AdoptSub, whose result is returned.
    TFieldControl* Make(TQelField* AField, QWidget* AControl, QLabel* ACaption, QLabel* AMeasure,
        TFieldControlOptions AOptions, const QString& APricesCaption, const char* APair)
    {
        TAssocCall call;
        call.Field = AField;
        call.Control = AControl;
        call.CaptionLabel = ACaption;
        call.MeasureLabel = AMeasure;
        call.Options = AOptions;
        call.PricesFormCaption = APricesCaption;
        call.Pair = QString::fromLatin1(APair);
        Calls.push_back(call);
        // Each Assoc call gets a control of its own, bound to the same field, widget and options
        // that were recorded.
        TOwnedPtr<TStandInFieldControl> fc = New<TStandInFieldControl>();
        fc->Bind(AField, AControl, AOptions);
        return AdoptSub(std::move(fc));
    }
};

// Installs the fixed-advance measurer (6 pixels a character, lines 10
// high) for the lifetime of the object.
class TFixedMeasurerScope
{
public:
    TFixedMeasurerScope()
    {
        FBefore = SetKitTextMeasurerFactory([](const QFont&) -> std::shared_ptr<ITextMeasurer> {
            return std::make_shared<TFixedTextMeasurer>(6, 10);
        });
    }
    // Puts the previous factory back, so later tests measure text as before.
    ~TFixedMeasurerScope() { SetKitTextMeasurerFactory(FBefore); }

private:
    TKitTextMeasurerFactory FBefore;
};

// Records the order of a row's reactions: its listeners' notifications and
// its handler's calls.
struct TWrapEventLog
{
    QStringList Events;
    // A static callback: AContext is the log itself, and only the notification code is kept, so
    // code 3 is logged as "notify 3".
    static void Listen(void* AContext, TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
    {
        static_cast<TWrapEventLog*>(AContext)->Events << QStringLiteral("notify %1").arg(ANotify);
    }
    // Binds this log as the context, so the log must outlive any row holding the listener.
    TItfNotifyEvent Listener() { return MakeNotifyEvent(this, &TWrapEventLog::Listen); }
    TWrapNotifyEvent Handler()
    {
        // Captures this; each handler call appends "change", interleaved in order with the
        // notifications.
        return [this](TCustomWrap*) { Events << QStringLiteral("change"); };
    }
};

// A wrapper without scroll box on a shown parent AWidth wide and 400 high,
// over a test table and the stand-in field controls, with the fixed
// measurer. The event log is declared first, so it outlives the rows that
// notify it.
class TWrapRowsTest : public ::testing::Test
{
protected:
    // Width of the parent; 500 unless a derived fixture passes another.
    explicit TWrapRowsTest(int AWidth = 500)
        : FWidth(AWidth)
    {
    }
    // The parent is shown before the wrapper is built, so its rows are laid out on a visible
    // widget of known size; woNoScrollBox puts the rows directly on the parent.
    void SetUp() override
    {
        Parent = std::make_unique<QWidget>();
        Parent->resize(FWidth, 400);
        Parent->show();
        // A table created on its own, through CreateIndependent, for the rows to bind.
        Table = TQelTable::CreateIndependent<TWrapTestTable>();
        Controls = New<TStandInFieldControls>();
        Wrapper = New<TWrapper>(Parent.get(), Controls.get(), TWrapOptions { woNoScrollBox });
    }
    void TearDown() override
    {
        // Frees the wrapper before the field controls and the table it uses, while the parent
        // widget is still alive.
        Wrapper.reset();
        Controls.reset();
        Table.reset();
    }

    // Declared first, so the fixed measurer is installed before SetUp builds anything and restored
    // only after everything else is destroyed.
    TFixedMeasurerScope Measurer;
    TWrapEventLog Log;
    std::unique_ptr<QWidget> Parent;
    TOwnedPtr<TWrapTestTable> Table;
    TOwnedPtr<TStandInFieldControls> Controls;
    TOwnedPtr<TWrapper> Wrapper;

private:
    int FWidth;
};
