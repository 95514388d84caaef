// The tariff editor and the rule editor without widgets: the rule checks
// by mode and kind, the periods and their operations, rule lines, the
// summary, copy and paste, closing, and storing an edited tariff in a real
// database folder.
#include "model/unPricesFormModel.h"

#include "ModelDataBaseSupport.h"
#include "ModelTestTables.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuFormatSettings.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelMoney.h"

#include <gtest/gtest.h>

namespace {

// Drives the price form models through their public methods under fixed formatting: a comma
// decimal separator, a no-break space for thousands and a session currency of р., so every
// expected text can be written out exactly. The shared fixture replaces the model's services with
// lambdas, so today's date, each date dialog and the clipboard come from fixture fields, and every
// dialog call is recorded. The rule-editor tests fill a TPricesValueItemFormModel from a rule,
// change its edit fields and call Apply. The tariff tests feed period packets through ShowValues
// and read back lines, labels, summaries and focus requests. The storing tests open a database,
// append two records and run EditFieldPricesWith with a scripted editor callback that records its
// arguments and returns a set summary and packet.
const QChar Nbsp(0x00A0);

TDateTime D(int AYear, int AMonth, int ADay)
{
    return EncodeDate(AYear, AMonth, ADay);
}

// Builds a money text as the model prints it: the amount, a no-break space, then the currency;
// Rub("100") gives 100, a no-break space and р.
QString Rub(const QString& AAmount)
{
    return AAmount + Nbsp + QStringLiteral("р.");
}

// Format settings with "," and a session whose currency is "р.".
class PricesModelFixture : public ::testing::Test
{
protected:
    // Global format settings and the session are installed before each test, so every value the
    // model parses or prints follows them.
    void SetUp() override
    {
        TFormatSettings settings;
        settings.DecimalSeparator = QLatin1Char(',');
        settings.ThousandSeparator = Nbsp;
        SetFormatSettings(settings);
        Session.SetCurrencyString(QStringLiteral("р."));
        SetApplicationSession(&Session);
        // Today is read through the lambda at call time, so a test that changes Today changes the
        // next selection and the date the next dialog offers.
        Model.Services.Today = [this] { return Today; };
        // Each date dialog call logs caption|label|offered date, as in 20.05.2024, and then takes
        // the front of Dates; an empty queue stands for a cancelled dialog and leaves ADate as
        // offered.
        Model.Services.DateFormExecute
            = [this](const QString& ACaption, const QString& ALabel, TDateTime& ADate) {
                  Dialogs << ACaption + u'|' + ALabel + u'|' + DateToText(ADate);
                  if (Dates.empty())
                      return false;
                  ADate = Dates.front();
                  Dates.erase(Dates.begin());
                  return true;
              };
        // The clipboard is the Clipboard field, so Copy can be read and Paste fed as plain
        // strings.
        Model.Services.GetClipboardText = [this] { return Clipboard; };
        Model.Services.SetClipboardText = [this](const QString& AText) { Clipboard = AText; };
    }
    // The session is a fixture member, so the global pointer to it is cleared and the format
    // settings reset before the fixture goes away.
    void TearDown() override
    {
        SetApplicationSession(nullptr);
        ResetFormatSettings();
    }
    // Re-initializes the same Model, so a test can switch mode or options between checks.
    void Init(TPriceFieldMode AMode = pfmDays, const TQelFieldOptions& AOptions = {})
    {
        Model.Initialize(AMode, AOptions);
    }
    // One period per date, each with the single value (empty: none).
    void Periods(std::initializer_list<std::pair<TDateTime, const char*>> APeriods)
    {
        TPricePacket packet;
        for (const auto& [date, value] : APeriods)
            packet.push_back({ date, QString::fromUtf8(value) });
        // ShowValues replaces the whole period list, and the model then picks a selected period by
        // Today.
        Model.ShowValues(packet);
    }
    // The display line of every period in model order, so a whole list compares at once.
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < Model.PeriodCount(); ++i)
            lines << Model.PeriodLine(i);
        return lines;
    }
    // Only the main value changes: the other shown values are read first, so WriteValues writes
    // them back unchanged.
    void SetValue(const QString& AText)
    {
        TPricesShownValues values = Model.ShownValues();
        values.ValueF = AText;
        Model.WriteValues(values);
    }

    TApplicationSession Session;
    TPricesFormModel Model;
    // The fixed today, 20 May 2024; it drives period selection and the date the first add dialog
    // offers.
    TDateTime Today = D(2024, 5, 20);
    // Answers for date dialogs, taken from the front, one per dialog.
    std::vector<TDateTime> Dates;
    // Each date dialog call as caption|label|offered date.
    QStringList Dialogs;
    QString Clipboard;
    // The log lines gathered during the test, which Logged searches.
    TTestLog Log;
};

// True when some log line, with everything up to its first ';' dropped, equals AText exactly.
bool Logged(const TTestLog& ALog, const QString& AText)
{
    for (const QString& line : ALog.Lines())
        if (line.section(u';', 1) == AText)
            return true;
    return false;
}

// Runs AWork and returns its exception message, or the marker <no error> when nothing is thrown,
// so each check compares one string; only std::exception and types derived from it are caught.
QString ErrorOf(const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const std::exception& E) {
        return ExceptionMessage(E);
    }
    return QStringLiteral("<no error>");
}

} // namespace

// ---------------------------------------------------------------------------
// The rule editor

class PricesValueItemModelTest : public PricesModelFixture
{
protected:
    // A bare rule of the given kind; every other field keeps its default, so each test sets only
    // what it checks.
    TOwnedPtr<TPricesTableValueItem> Rule(int AKind)
    {
        TOwnedPtr<TPricesTableValueItem> rule = New<TPricesTableValueItem>();
        rule->Kind = AKind;
        return rule;
    }
    // One form shared by a test's steps; each Fill reloads it from the given rule and mode.
    TPricesValueItemFormModel Form;
};

TEST_F(PricesValueItemModelTest, FillsTextsAndPanelsByModeAndKind)
{
    // One row per mode, each with a different kind: the expected captions, which panels show, and
    // the edit that gets the first focus.
    struct Case
    {
        TPriceFieldMode Mode;
        int Kind;
        const char* MoreThan2;
        const char* Th1;
        const char* Th2;
        const char* Next;
        bool WeekDays, PieceIndex, Hours, MoreThan, Th, AWDU, Custom, Value;
        TPricesValueItemFocus Focus;
    };
    const Case cases[] = {
        { pfmDays, pikMoreThanPieces, "или более дней,", "Если каждый", "-й день заказа,",
            "для последующих дней", true, true, false, true, false, false, false, true, pvfMoreThanPieces },
        { pfmHours, pikThPiece, "или более часов,", "Если каждый", "-й час заказа,", "для последующих часов",
            true, false, true, false, true, false, false, true, pvfThPiece },
        { pfmThings, pikAllWeekDaysUsed, "или более единиц,", "Если каждая", "-я единица в заказе,",
            "для последующих единиц", false, false, false, false, false, true, false, true, pvfAWDU },
        { pfmMonths, pikCustom, "или более месяцев,", "Если каждый", "-й месяц заказа,",
            "для последующих месяцев", false, false, false, false, false, false, true, false, pvfFormula },
    };
    // Every case refills the same Form, so a panel left visible by the previous case would show up
    // as a mismatch.
    for (const Case& c : cases) {
        TOwnedPtr<TPricesTableValueItem> rule = Rule(c.Kind);
        Form.Fill(c.Mode, rule.get());
        // The count caption differs in each row, so it names the failing case.
        SCOPED_TRACE(c.MoreThan2);
        EXPECT_EQ(Form.lbMoreThanPieces2, QString::fromUtf8(c.MoreThan2));
        EXPECT_EQ(Form.lbThPiece1, QString::fromUtf8(c.Th1));
        EXPECT_EQ(Form.lbThPiece2, QString::fromUtf8(c.Th2));
        EXPECT_EQ(Form.rbNextPieces, QString::fromUtf8(c.Next));
        EXPECT_EQ(Form.pnWeekDaysVisible, c.WeekDays);
        EXPECT_EQ(Form.pnPieceIndexVisible, c.PieceIndex);
        EXPECT_EQ(Form.pnHoursVisible, c.Hours);
        EXPECT_EQ(Form.pnMoreThanPiecesVisible, c.MoreThan);
        // The radio group shows exactly when the N-or-more panel does.
        EXPECT_EQ(Form.rbVisible, c.MoreThan);
        EXPECT_EQ(Form.pnThPieceVisible, c.Th);
        EXPECT_EQ(Form.pnAWDUVisible, c.AWDU);
        EXPECT_EQ(Form.pnCustomVisible, c.Custom);
        EXPECT_EQ(Form.pnValueVisible, c.Value);
        EXPECT_EQ(Form.FirstFocus, c.Focus);
        // The start-hour list has 24 entries in hours mode and none otherwise.
        EXPECT_EQ(Form.FromHours.size(), c.Hours ? 24 : 0);
    }
    // Hours are two digits: starts run 00 to 23 and ends run 01 to 24, so a range can end at
    // midnight.
    Form.Fill(pfmHours, Rule(pikThPiece).get());
    EXPECT_EQ(Form.FromHours.first(), QStringLiteral("00"));
    EXPECT_EQ(Form.FromHours.last(), QStringLiteral("23"));
    EXPECT_EQ(Form.ToHours.first(), QStringLiteral("01"));
    EXPECT_EQ(Form.ToHours.last(), QStringLiteral("24"));
    // The first value mode is the session currency set in SetUp, the second is the percent entry.
    EXPECT_EQ(PricesValueModeItems(), QStringList({ QStringLiteral("р."), QStringLiteral("% от значения") }));
}

TEST_F(PricesValueItemModelTest, ShowsTheRulesValues)
{
    TOwnedPtr<TPricesTableValueItem> rule = Rule(pikMoreThanPieces);
    rule->WeekDaysIgnored[1] = true;
    rule->PieceIndexFrom = 2;
    rule->FromHour = 7;
    rule->ToHour = 24;
    rule->Pieces = 5;
    rule->NextPiecesOnly = true;
    rule->Value = TFormulaValue::FromReal(12.5);
    rule->ValueIsPercent = true;
    rule->ApplyMode = pamHighOnly;
    rule->NextItemsMode = pnimContinue;
    Form.Fill(pfmHours, rule.get());
    // cbWI is the inverse of WeekDaysIgnored: only index 1, the ignored day, is unchecked.
    EXPECT_EQ(Form.cbWI, (std::array<bool, 7> { true, false, true, true, true, true, true }));
    EXPECT_EQ(Form.cePieceIndexFrom, QStringLiteral("2"));
    // PieceIndexTo was left at 0 and shows as an empty edit.
    EXPECT_EQ(Form.cePieceIndexTo, QString());
    // Hours show as two digits, 7 as 07.
    EXPECT_EQ(Form.cbFromHour, QStringLiteral("07"));
    EXPECT_EQ(Form.cbToHour, QStringLiteral("24"));
    EXPECT_EQ(Form.edMoreThanPieces, QStringLiteral("5"));
    EXPECT_TRUE(Form.rbNextPiecesChecked);
    // 12.5 prints with the comma separator set in SetUp.
    EXPECT_EQ(Form.edValue, QStringLiteral("12,5"));
    // Combo indexes follow the choices: percent gives 1, pamHighOnly gives 2 and pnimContinue
    // gives 1.
    EXPECT_EQ(Form.cbValueMode, 1);
    EXPECT_EQ(Form.cbApplyMode, 2);
    EXPECT_EQ(Form.cbNext, 1);
    // Days mode shows no hours.
    Form.Fill(pfmDays, rule.get());
    // The rule still holds FromHour 7; only the form's hour text is empty.
    EXPECT_EQ(Form.cbFromHour, QString());
}

TEST_F(PricesValueItemModelTest, OkChecksInOrderAndWritesNothingOnAFailure)
{
    // Name labels a failure; Edit changes the filled form before Apply.
    struct Case
    {
        const char* Name;
        TPriceFieldMode Mode;
        int Kind;
        std::function<void(TPricesValueItemFormModel&)> Edit;
        QString Error; // empty: accepted
    };
    // Prefix of each rejected-value message, with the offending text appended, as in 0 or -100.
    const QString invalid = QStringLiteral("Значение задано некорректно: ");
    // Each helper returns an edit that writes both range fields; an empty text is accepted as a
    // missing end, as the day 3 alone case shows.
    auto days = [](const char* AFrom, const char* ATo) {
        return [=](TPricesValueItemFormModel& F) {
            F.cePieceIndexFrom = QString::fromUtf8(AFrom);
            F.cePieceIndexTo = QString::fromUtf8(ATo);
        };
    };
    auto hours = [](const char* AFrom, const char* ATo) {
        return [=](TPricesValueItemFormModel& F) {
            F.cbFromHour = QString::fromUtf8(AFrom);
            F.cbToHour = QString::fromUtf8(ATo);
        };
    };
    // Traced outcomes: a day range needs its end above its start (3-3 fails, 3-5 passes) and day
    // numbers start at 1; an hour start of 24, an end of 0 or an end before the start fails; -100
    // is refused in money and in percent; a bad value is reported before a bad range.
    const Case cases[] = {
        { "days 3-3", pfmDays, pikThPiece, days("3", "3"),
            QStringLiteral("Интервал для номера дня задан некорректно") },
        { "days 3-5", pfmDays, pikThPiece, days("3", "5"), QString() },
        { "day 3 alone", pfmDays, pikThPiece, days("3", ""), QString() },
        { "day 0", pfmDays, pikThPiece, days("0", ""), invalid + u'0' },
        { "hours 0-24", pfmHours, pikThPiece, hours("00", "24"), QString() },
        { "to-hour 0", pfmHours, pikThPiece, hours("", "0"), invalid + u'0' },
        { "hours 10-9", pfmHours, pikThPiece, hours("10", "09"),
            QStringLiteral("Интервал времени задан некорректно") },
        { "from-hour 24", pfmHours, pikThPiece, hours("24", ""), invalid + QStringLiteral("24") },
        { "no weekday", pfmDays, pikAllWeekDaysUsed, [](TPricesValueItemFormModel&) {},
            QStringLiteral("Нужно выбрать дни недели") },
        { "empty formula", pfmDays, pikCustom, [](TPricesValueItemFormModel& F) { F.ceFormula.clear(); },
            QStringLiteral("Значение нужно задать") },
        { "value -100", pfmDays, pikThPiece,
            [](TPricesValueItemFormModel& F) { F.edValue = QStringLiteral("-100"); },
            invalid + QStringLiteral("-100") },
        { "value -100 in percent", pfmDays, pikThPiece,
            [](TPricesValueItemFormModel& F) {
                F.edValue = QStringLiteral("-100");
                F.cbValueMode = 1;
            },
            invalid + QStringLiteral("-100") },
        { "no value", pfmDays, pikThPiece, [](TPricesValueItemFormModel& F) { F.edValue.clear(); },
            QStringLiteral("Значение нужно задать") },
        { "value before ranges", pfmDays, pikThPiece,
            [](TPricesValueItemFormModel& F) {
                F.edValue = QStringLiteral("x");
                F.cePieceIndexTo = QStringLiteral("0");
            },
            invalid + u'x' },
        { "no pieces", pfmDays, pikMoreThanPieces,
            [](TPricesValueItemFormModel& F) { F.edMoreThanPieces.clear(); },
            QStringLiteral("Значение нужно задать") },
        { "pieces 0", pfmDays, pikThPiece,
            [](TPricesValueItemFormModel& F) { F.edThPiece = QStringLiteral("0"); }, invalid + u'0' },
    };
    // Each case builds a fresh period owning one rule with a value, a formula and the day range 1
    // to 9.
    for (const Case& c : cases) {
        TOwnedPtr<TPricesTableDateItem> period = New<TPricesTableDateItem>();
        TPricesTableValueItem* rule = period->AddValueItem();
        rule->Kind = c.Kind;
        rule->Value = TFormulaValue::FromReal(100);
        rule->Formula = QStringLiteral("1");
        rule->PieceIndexFrom = 1;
        rule->PieceIndexTo = 9;
        // The whole period in packed form; after a failed Apply it must match, so no field may be
        // written until every check has passed.
        const QString before = period->AsPackedString();
        TPricesValueItemFormModel form;
        form.Fill(c.Mode, rule);
        c.Edit(form);
        const QString error = ErrorOf([&form] { form.Apply(); });
        // Accepted cases only need Apply to pass; what gets written is checked in
        // WritesTheRuleOnOk.
        if (c.Error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>")) << c.Name;
            continue;
        }
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(period->AsPackedString(), before) << c.Name;
    }
}

TEST_F(PricesValueItemModelTest, AFailingValueNamesItsEdit)
{
    TOwnedPtr<TPricesTableValueItem> rule = Rule(pikThPiece);
    // A fresh rule has no value, so the first Apply fails on the value and names pvfValue for
    // focus.
    Form.Fill(pfmDays, rule.get());
    EXPECT_THROW(Form.Apply(), Exception);
    EXPECT_EQ(Form.FailedFocus(), pvfValue);
    Form.edValue = QStringLiteral("5");
    // With a valid value the failure moves to the day range, and FailedFocus then gives pvfNone.
    Form.cePieceIndexTo = QStringLiteral("x");
    EXPECT_THROW(Form.Apply(), Exception);
    EXPECT_EQ(Form.FailedFocus(), pvfNone);
}

TEST_F(PricesValueItemModelTest, FormulaRulesAreCheckedByTheTariffFormulaAndKeepTheirValue)
{
    // Parses a text with a real tariff formula and returns its error, empty when the text parses.
    auto check = [](const QString& AText) {
        TOwnedPtr<TQelPricesFormula> formula = New<TQelPricesFormula>(nullptr);
        formula->SetFormula(AText);
        return formula->Error();
    };
    // The broken text parsed on its own gives the message Apply must raise; the ASSERT stops the
    // test if that text parses.
    TOwnedPtr<TQelPricesFormula> broken = New<TQelPricesFormula>(nullptr);
    broken->SetFormula(QStringLiteral("{COUNT}*("));
    ASSERT_FALSE(broken->Error().isEmpty());

    TOwnedPtr<TPricesTableValueItem> rule = Rule(pikCustom);
    rule->Value = TFormulaValue::FromReal(7);
    rule->ValueIsPercent = true;
    // The form takes its formula check as a function, so the test plugs in the tariff formula.
    Form.FormulaError = check;
    Form.Fill(pfmDays, rule.get());
    Form.ceFormula = QStringLiteral("{COUNT}*(");
    // Apply must throw EFormula with the checker's message and leave the rule's formula unwritten.
    try {
        Form.Apply();
        FAIL() << "no error";
    } catch (const EFormula& E) {
        EXPECT_EQ(ExceptionMessage(E), broken->Error());
    }
    EXPECT_TRUE(rule->Formula.isEmpty());

    Form.ceFormula = QStringLiteral("{COUNT}*{DEFVALUE}");
    Form.edValue = QStringLiteral("-1"); // not read for a formula rule
    Form.cbValueMode = 0;
    Form.cbApplyMode = 1;
    Form.Apply();
    EXPECT_EQ(rule->Formula, QStringLiteral("{COUNT}*{DEFVALUE}"));
    // A formula rule keeps its stored value and percent flag, 7 and true, although the edits say
    // -1 and money; the apply mode still follows the combo, index 1 giving pamLowOnly.
    EXPECT_DOUBLE_EQ(rule->Value.NumericValue(), 7);
    EXPECT_TRUE(rule->ValueIsPercent);
    EXPECT_EQ(rule->ApplyMode, pamLowOnly);
}

TEST_F(PricesValueItemModelTest, WritesTheRuleOnOk)
{
    TOwnedPtr<TPricesTableValueItem> rule = Rule(pikMoreThanPieces);
    rule->PieceIndexFrom = 3;
    rule->PieceIndexTo = 5;
    Form.Fill(pfmDays, rule.get());
    // Unchecking the seventh weekday sets WeekDaysIgnored[6].
    Form.cbWI[6] = false;
    Form.edMoreThanPieces = QStringLiteral("4");
    Form.rbNextPiecesChecked = true;
    // Grouped text with a comma parses to 1250.5 and is stored as a currency value in money mode.
    Form.edValue = QStringLiteral("1 250,50");
    Form.cbValueMode = 0;
    Form.cbNext = 1;
    Form.Apply();
    EXPECT_EQ(rule->Pieces, 4);
    EXPECT_TRUE(rule->NextPiecesOnly);
    EXPECT_EQ(rule->Value.Kind(), fvkCurrency);
    EXPECT_DOUBLE_EQ(rule->Value.NumericValue(), 1250.5);
    EXPECT_FALSE(rule->ValueIsPercent);
    EXPECT_TRUE(rule->WeekDaysIgnored[6]);
    EXPECT_FALSE(rule->WeekDaysIgnored[0]);
    EXPECT_EQ(rule->NextItemsMode, pnimContinue);
    // The 3 to 5 day range, not touched in the form, is kept in days mode.
    EXPECT_EQ(rule->PieceIndexFrom, 3);
    EXPECT_EQ(rule->PieceIndexTo, 5);

    // Edited in hours mode, the day numbers go.
    Form.Fill(pfmHours, rule.get());
    // Only the start hour is picked; the empty end is stored as 0 and the 3 to 5 day range is
    // cleared.
    Form.cbFromHour = QStringLiteral("08");
    Form.Apply();
    EXPECT_EQ(rule->PieceIndexFrom, 0);
    EXPECT_EQ(rule->PieceIndexTo, 0);
    EXPECT_EQ(rule->FromHour, 8);
    EXPECT_EQ(rule->ToHour, 0);
    // In units mode every range goes.
    Form.Fill(pfmThings, rule.get());
    // Units mode also clears the hour range stored just before.
    Form.Apply();
    EXPECT_EQ(rule->FromHour, 0);
}

// ---------------------------------------------------------------------------
// The tariff editor

class PricesFormModelTest : public PricesModelFixture
{
};

TEST_F(PricesFormModelTest, ANewTariffStartsIn2010AndNeedsAValue)
{
    Init();
    // An empty packet gives no period, and the value label has no period text yet.
    Model.ShowValues({});
    EXPECT_EQ(Model.SelectedLabel(), QStringLiteral("Значение"));
    // PrepareShow clears Changed and, with no period, adds an open-ended one from 1 January 2010,
    // selects it and asks for focus on the main value.
    Model.SetChanged(true);
    Model.PrepareShow();
    EXPECT_FALSE(Model.Changed());
    EXPECT_EQ(Lines(), QStringList({ QStringLiteral("1 января 2010  –  ∞") }));
    EXPECT_EQ(Model.TakeFocusRequest(), pfcValueF);
    EXPECT_EQ(Model.SelectedLabel(), QStringLiteral("Значение на период с 1 января 2010"));
    // The added period has no value, so the pre-apply check fails, Applyed stays false and focus
    // on the value is asked for again.
    EXPECT_EQ(ErrorOf([this] { Model.PreApplyValues(); }), QStringLiteral("Значение нужно задать"));
    EXPECT_FALSE(Model.Applyed());
    EXPECT_EQ(Model.TakeFocusRequest(), pfcValueF);
    // Shown again with a period, nothing is added.
    Model.PrepareShow();
    EXPECT_EQ(Model.PeriodCount(), 1);
    // PreApplyValues leaves its log line even though it failed.
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesForm.PreApplyValues")));
}

TEST_F(PricesFormModelTest, PeriodLinesLabelsAndSelectionByToday)
{
    Init();
    // Equal dates keep the packet's order; today (20 May) selects the last
    // period started by then.
    Periods({ { D(2024, 3, 1), "<Prices Value=\"2\"/>" }, { D(2024, 1, 1), "<Prices Value=\"1\"/>" },
        { D(2024, 3, 1), "<Prices Value=\"3\"/>" }, { D(2024, 6, 1), "<Prices/>" } });
    // Each period ends the day before the next period in order: the Jan period ends 29 February
    // (2024 is a leap year), the first March period also ends 29 February because the second
    // starts that same 1 March, the second runs to 31 May, and the June one has no end.
    EXPECT_EQ(Lines(),
        QStringList({ QStringLiteral("1 января 2024  –  29 февраля 2024"),
            QStringLiteral("1 марта 2024  –  29 февраля 2024"),
            QStringLiteral("1 марта 2024  –  31 мая 2024"), QStringLiteral("1 июня 2024  –  ∞") }));
    // Index 2 is the second 1 March period, so its value 3 is shown and the label names its start
    // and end.
    EXPECT_EQ(Model.SelectedPeriod(), 2);
    EXPECT_EQ(Model.ShownValues().ValueF, QStringLiteral("3"));
    EXPECT_EQ(Model.SelectedLabel(), QStringLiteral("Значение на период с 1 марта 2024 по 31 мая 2024"));
    // All later than today: the first.
    Today = D(2023, 1, 1);
    Periods({ { D(2024, 1, 1), "" }, { D(2024, 3, 1), "" } });
    EXPECT_EQ(Model.SelectedPeriod(), 0);
}

TEST_F(PricesFormModelTest, Summaries)
{
    Init();
    Periods({ { D(2024, 1, 1), "<Prices Value=\"1500\"/>" }, { D(2024, 3, 1), "<Prices Value=\"1\"/>" } });
    // More than one period summarizes as **.
    EXPECT_EQ(Model.Summary(), QStringLiteral("**"));

    // One value with two rules: the amount as money, 1500 giving 1 500 р., followed here by ++.
    Periods({ { D(2024, 1, 1), "<Prices Value=\"1500\"><Item Kind=\"0\"/><Item Kind=\"1\"/></Prices>" } });
    QString summary;
    TPricePacket packet;
    // ApplyValues hands back the summary and the packet; one period gives one item with its start
    // date.
    Model.ApplyValues(summary, packet);
    EXPECT_EQ(summary, Rub(QStringLiteral("1") + Nbsp + QStringLiteral("500")) + QStringLiteral("++"));
    ASSERT_EQ(packet.size(), 1u);
    EXPECT_EQ(packet[0].ActualFrom, D(2024, 1, 1));
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesForm.ApplyValues.End")));

    // Week values summarize as lowest-highest with the currency only after the second: 1000 and
    // 1500 give 1 000-1 500 р.
    Periods({ { D(2024, 1, 1),
        "<Prices Week=\"1\" W1=\"1000\" W2=\"1000\" W3=\"1000\" W4=\"1000\" W5=\"1000\" W6=\"1500\" "
        "W7=\"1500\"/>" } });
    EXPECT_EQ(Model.Summary(),
        QStringLiteral("1") + Nbsp + QStringLiteral("000-")
            + Rub(QStringLiteral("1") + Nbsp + QStringLiteral("500")));

    // In a percent field the value prints with a comma and %, and the suffix is %.
    Init(pfmDays, { foPriceIsPercent });
    Periods({ { D(2024, 1, 1), "<Prices Value=\"12.5\"/>" } });
    EXPECT_EQ(Model.Summary(), QStringLiteral("12,5%"));
    EXPECT_EQ(Model.Suffix(), QStringLiteral("%"));
    // Clear empties the tariff, so the summary is empty, and marks the model changed.
    Model.Clear();
    EXPECT_EQ(Model.Summary(), QString());
    EXPECT_TRUE(Model.Changed());
}

TEST_F(PricesFormModelTest, ValueEditsWriteBackUnlessLocked)
{
    Init(pfmDays, { foPriceIsPercent });
    Periods({ { D(2024, 1, 1), "" } });
    // Both separators are accepted in a percent field and stored as the real 12.5, which then
    // passes PreApplyValues.
    for (const char* text : { "12.5", "12,5" }) {
        SetValue(QString::fromUtf8(text));
        EXPECT_EQ(Model.Selected()->Value.Kind(), fvkReal) << text;
        EXPECT_DOUBLE_EQ(Model.Selected()->Value.AsReal(), 12.5) << text;
        Model.PreApplyValues();
    }
    // Text that doesn't parse leaves the value empty yet still counts as a change.
    SetValue(QStringLiteral("abc"));
    EXPECT_TRUE(Model.Selected()->Value.IsEmpty());
    EXPECT_TRUE(Model.Changed());

    Model.SetChanged(false);
    // While locked, writes from the view are ignored: neither the value nor Changed moves.
    Model.Lock();
    SetValue(QStringLiteral("5"));
    EXPECT_TRUE(Model.Selected()->Value.IsEmpty());
    EXPECT_FALSE(Model.Changed());
    Model.Unlock();

    // Money mode: amounts.
    Init();
    // A default init is money mode: the first weekday is stored as currency and printed back
    // grouped with a no-break space, and the other days stay empty.
    TPricesShownValues values;
    values.Week = true;
    values.W[0] = QStringLiteral("1 000,50");
    Model.WriteValues(values);
    EXPECT_TRUE(Model.Selected()->Week);
    EXPECT_EQ(Model.Selected()->WeekValues[0].Kind(), fvkCurrency);
    EXPECT_EQ(Model.ShownValues().W[0], QStringLiteral("1") + Nbsp + QStringLiteral("000,50"));
    EXPECT_TRUE(Model.ShownValues().W[1].isEmpty());
}

TEST_F(PricesFormModelTest, NegativesOnlyWhereAllowed)
{
    for (bool allow : { false, true }) {
        Init(pfmDays, allow ? TQelFieldOptions { foPriceAllowNegative } : TQelFieldOptions {});
        // Period 0 is valid and period 1 holds -5 on its third weekday, so only the negative
        // option differs between the passes.
        Periods({ { D(2024, 1, 1), "<Prices Value=\"1\"/>" },
            { D(2024, 2, 1),
                "<Prices Week=\"1\" W1=\"1\" W2=\"1\" W3=\"-5\" W4=\"1\" W5=\"1\" W6=\"1\" W7=\"1\"/>" } });
        Model.SelectPeriod(0);
        // Period 0 is selected, yet the check reaches period 1, so PreApplyValues checks every
        // period.
        const QString error = ErrorOf([this] { Model.PreApplyValues(); });
        if (allow) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_TRUE(Model.Applyed());
            // With the option the -5 is kept, as a real value.
            EXPECT_EQ(Model.Periods(1)->WeekValues[2].Kind(), fvkReal);
        } else {
            // Without it the failing period becomes selected, focus goes to its third weekday edit
            // and LastCheck records period 1.
            EXPECT_EQ(error, QStringLiteral("Значение задано некорректно: -5"));
            EXPECT_EQ(Model.SelectedPeriod(), 1);
            EXPECT_EQ(Model.TakeFocusRequest(), pfcW3);
            EXPECT_EQ(Model.LastCheck().Period, 1);
        }
    }
}

TEST_F(PricesFormModelTest, AddingPeriodsAsksForADate)
{
    Init();
    Periods({ { D(2024, 5, 1), "<Prices Week=\"1\" W1=\"7\"><Item Kind=\"1\"/></Prices>" } });
    // The next add offers today, 20 May, though the only period starts 1 May.
    EXPECT_EQ(Model.LastAddDate(), D(2024, 5, 20));

    // Cancelled: nothing changes.
    EXPECT_FALSE(Model.AddDateItem());
    EXPECT_EQ(Model.PeriodCount(), 1);
    EXPECT_FALSE(Model.Changed());
    // The cancelled dialog was still shown, offering 20.05.2024.
    EXPECT_EQ(Dialogs.takeFirst(),
        QStringLiteral("Добавление периода|Выберите дату, начиная с которой будет "
                       "действовать новое значение.|20.05.2024"));

    // Answering 1 July adds an empty period after the May one, selects it, asks focus for the
    // value and keeps the date for the next dialog.
    Dates = { D(2024, 7, 1) };
    EXPECT_TRUE(Model.AddDateItem());
    EXPECT_EQ(Model.SelectedPeriod(), 1);
    EXPECT_EQ(Model.Selected()->AsPackedString(), QStringLiteral("<Prices/>"));
    EXPECT_EQ(Model.TakeFocusRequest(), pfcValueF);
    EXPECT_EQ(Model.LastAddDate(), D(2024, 7, 1));
    EXPECT_TRUE(Model.Changed());

    // A copy of the May period, placed after the period of the same date.
    Model.SelectPeriod(0);
    Dates = { D(2024, 7, 1) };
    // The copy keeps the May period's week values and rule, so focus goes to the first weekday;
    // the dialog offered the kept 1 July.
    EXPECT_TRUE(Model.AddCopy());
    EXPECT_EQ(Model.SelectedPeriod(), 2);
    EXPECT_EQ(Model.Selected()->AsPackedString(), Model.Periods(0)->AsPackedString());
    EXPECT_EQ(Model.TakeFocusRequest(), pfcW1);
    EXPECT_EQ(Dialogs.last().section(u'|', 2), QStringLiteral("01.07.2024"));

    // A changed date goes after the periods of that date.
    Model.SelectPeriod(0);
    Dates = { D(2024, 7, 1) };
    // Moving period 0 to 1 July puts it after both periods of that date, at index 2, and the empty
    // period moves up to index 0.
    EXPECT_TRUE(Model.EditDate());
    EXPECT_EQ(Model.SelectedPeriod(), 2);
    EXPECT_EQ(Dialogs.last().section(u'|', 0, 1),
        QStringLiteral("Изменение даты|Выберите дату, начиная с которой действует значение."));
    EXPECT_EQ(Model.Periods(0)->AsPackedString(), QStringLiteral("<Prices/>"));

    // Deleting selects the last period.
    Model.SelectPeriod(0);
    // After the delete the selection goes to the last period left, index 1.
    EXPECT_TRUE(Model.DeletePeriod());
    EXPECT_EQ(Model.PeriodCount(), 2);
    EXPECT_EQ(Model.SelectedPeriod(), 1);
}

TEST_F(PricesFormModelTest, OneDayValueEndsTheNextDay)
{
    Init();
    Periods({ { D(2024, 5, 1), "<Prices Value=\"1000\"/>" } });
    // A one-day value on 10 May inside the 1 May period adds an empty period for 10 May and a copy
    // of the May value from 11 May, so the old value resumes; the new day is selected.
    Dates = { D(2024, 5, 10) };
    EXPECT_TRUE(Model.AddOneDay());
    // The one-day dialog offers the kept date, still today here.
    EXPECT_EQ(Dialogs.last(),
        QStringLiteral("Добавление|Выберите день, на который действует значение.|20.05.2024"));
    ASSERT_EQ(Model.PeriodCount(), 3);
    EXPECT_EQ(Model.Periods(1)->ActualFrom, D(2024, 5, 10));
    EXPECT_EQ(Model.Periods(1)->AsPackedString(), QStringLiteral("<Prices/>"));
    EXPECT_EQ(Model.Periods(2)->ActualFrom, D(2024, 5, 11));
    EXPECT_EQ(Model.Periods(2)->AsPackedString(), QStringLiteral("<Prices Value=\"1000\"/>"));
    EXPECT_EQ(Model.SelectedPeriod(), 1);

    // Before every period: no copy.
    Dates = { D(2024, 4, 1) };
    // 1 April is before every period, so only the one-day period is added, at index 0.
    EXPECT_TRUE(Model.AddOneDay());
    EXPECT_EQ(Model.PeriodCount(), 4);
    EXPECT_EQ(Model.SelectedPeriod(), 0);
}

TEST_F(PricesFormModelTest, OneDayValueBeforeAPeriodOfTheNextDayAddsNoCopy)
{
    Init();
    // A period already starts on 11 May, so adding 10 May inserts only the one-day period and the
    // 2000 period follows unchanged.
    Periods(
        { { D(2024, 5, 1), "<Prices Value=\"1000\"/>" }, { D(2024, 5, 11), "<Prices Value=\"2000\"/>" } });
    Dates = { D(2024, 5, 10) };
    EXPECT_TRUE(Model.AddOneDay());
    ASSERT_EQ(Model.PeriodCount(), 3);
    EXPECT_EQ(Model.Periods(1)->ActualFrom, D(2024, 5, 10));
    EXPECT_EQ(Model.Periods(2)->AsPackedString(), QStringLiteral("<Prices Value=\"2000\"/>"));
}

TEST_F(PricesFormModelTest, MenusFollowTheSelection)
{
    Init();
    // With no periods, even adding a one-day value is off.
    TPricesMenuState state = Model.MenuState();
    EXPECT_FALSE(state.AddOneDay || state.AddCopy || state.Edit || state.Delete || state.ItemEdit);
    Periods({ { D(2024, 5, 1), "<Prices><Item/><Item/></Prices>" } });
    // With the first of two rules selected, a rule can move down but not up.
    Model.SelectRule(0);
    state = Model.MenuState();
    EXPECT_TRUE(state.AddOneDay && state.AddCopy && state.Edit && state.Delete);
    EXPECT_TRUE(state.ItemEdit && state.ItemDelete && state.ItemDown);
    EXPECT_FALSE(state.ItemUp);
    // With no period selected, adding a one-day value stays on while the period actions go off.
    Model.SelectPeriod(-1);
    state = Model.MenuState();
    EXPECT_TRUE(state.AddOneDay);
    EXPECT_FALSE(state.AddCopy || state.Edit || state.Delete);
}

TEST_F(PricesFormModelTest, RuleControlsOnlyWithSpecialConditions)
{
    // Without foPriceSpecialConditions neither the expand control nor the rule list shows.
    Init();
    Periods({ { D(2024, 5, 1), "<Prices/>" } });
    EXPECT_FALSE(Model.RuleControls().MoreParamsVisible || Model.RuleControls().ListVisible);
    Init(pfmDays, { foPriceSpecialConditions });
    Periods({ { D(2024, 5, 1), "<Prices/>" }, { D(2024, 6, 1), "<Prices><Item/></Prices>" } });
    // A period with no rules shows the expand control until ExpandRules swaps it for the list.
    Model.SelectPeriod(0);
    EXPECT_TRUE(Model.RuleControls().MoreParamsVisible);
    EXPECT_FALSE(Model.RuleControls().ListVisible);
    Model.ExpandRules();
    EXPECT_FALSE(Model.RuleControls().MoreParamsVisible);
    EXPECT_TRUE(Model.RuleControls().ListVisible);
    // A period that has rules shows the list at once, and going back to the empty period shows the
    // expand control again.
    Model.SelectPeriod(1);
    EXPECT_TRUE(Model.RuleControls().ListVisible);
    Model.SelectPeriod(0);
    EXPECT_TRUE(Model.RuleControls().MoreParamsVisible);
}

TEST_F(PricesFormModelTest, RuleLinesByKindAndMode)
{
    struct Case
    {
        // PercentField sets foPriceIsPercent, so a plain value prints with %.
        TPriceFieldMode Mode;
        bool PercentField;
        const char* Rule;
        QString Line;
    };
    const QString rub100 = Rub(QStringLiteral("100"));
    // Kinds 0 to 3 read as N-or-more, every N-th, weekdays present and formula; the unit word
    // follows the mode, a percent value or field adds %, NextDaysOnly adds the following-units
    // clause, and a formula rule shows just its formula.
    const Case cases[] = {
        { pfmDays, false, "<Item Kind=\"0\" Days=\"3\" Value=\"100\"/>",
            QStringLiteral("Если в заказе 3 или более дней, то ") + rub100 },
        { pfmHours, false,
            "<Item Kind=\"0\" Days=\"3\" NextDaysOnly=\"1\" Value=\"10\" ValueIsPercent=\"1\"/>",
            QStringLiteral("Если в заказе 3 или более часов, то 10% для последующих часов") },
        { pfmThings, false, "<Item Kind=\"0\" Days=\"2\" Value=\"100\"/>",
            QStringLiteral("Если в заказе 2 или более единиц, то ") + rub100 },
        { pfmMonths, true, "<Item Kind=\"0\" Days=\"2\" NextDaysOnly=\"1\" Value=\"5\"/>",
            QStringLiteral("Если в заказе 2 или более месяцев, то 5% для последующих месяцев") },
        { pfmDays, false, "<Item Kind=\"1\" Days=\"7\" Value=\"100\"/>",
            QStringLiteral("Если каждый 7-й день заказа, то ") + rub100 },
        { pfmHours, false, "<Item Kind=\"1\" Days=\"7\" Value=\"100\"/>",
            QStringLiteral("Если каждый 7-й час заказа, то ") + rub100 },
        { pfmThings, false, "<Item Kind=\"1\" Days=\"7\" Value=\"100\"/>",
            QStringLiteral("Если каждая 7-я единица заказа, то ") + rub100 },
        { pfmMonths, false, "<Item Kind=\"1\" Days=\"7\" Value=\"100\"/>",
            QStringLiteral("Если каждый 7-й месяц заказа, то ") + rub100 },
        { pfmDays, false, "<Item Kind=\"2\" W6=\"1\" W7=\"1\" Value=\"12.5\" ValueIsPercent=\"1\"/>",
            QStringLiteral("Если в заказе присутствуют дни недели Сб,Вс, то 12,5%") },
        { pfmDays, false, "<Item Kind=\"3\" Formula=\"{COUNT}*2\" Value=\"100\"/>",
            QStringLiteral("{COUNT}*2") },
    };
    for (const Case& c : cases) {
        Init(c.Mode, c.PercentField ? TQelFieldOptions { foPriceIsPercent } : TQelFieldOptions {});
        // Each rule is wrapped in a Prices element as a one-period packet, and the line of rule 0
        // is numbered from 1.
        Periods({ { D(2024, 1, 1),
            (QStringLiteral("<Prices>") + QString::fromUtf8(c.Rule) + QStringLiteral("</Prices>"))
                .toUtf8()
                .constData() } });
        EXPECT_EQ(Model.RuleLine(0), QStringLiteral("1. ") + c.Line);
    }
    Init();
    // NextItemsMode 1 appends the continue word, a later rule without it gets the stop word, and
    // the last rule gets neither.
    Periods({ { D(2024, 1, 1),
        "<Prices><Item Kind=\"3\" Formula=\"A\" NextItemsMode=\"1\"/><Item Kind=\"3\" Formula=\"B\"/>"
        "<Item Kind=\"3\" Formula=\"C\"/></Prices>" } });
    EXPECT_EQ(Model.RuleLine(0), QStringLiteral("1. A, продолжить"));
    EXPECT_EQ(Model.RuleLine(1), QStringLiteral("2. B, прервать"));
    EXPECT_EQ(Model.RuleLine(2), QStringLiteral("3. C"));
    // Add captions use N in place of a number and follow the mode's unit words.
    EXPECT_EQ(Model.AddItemCaption(0), QStringLiteral("Если в заказе N или более дней..."));
    Init(pfmThings);
    EXPECT_EQ(Model.AddItemCaption(1), QStringLiteral("Если N-я единица заказа..."));
    // The weekday rule can't be added in units mode; in months mode it can.
    EXPECT_FALSE(Model.AddWeekDaysItemVisible());
    Init(pfmMonths);
    EXPECT_TRUE(Model.AddWeekDaysItemVisible());
}

TEST_F(PricesFormModelTest, RuleOperations)
{
    Init(pfmHours, { foPriceSpecialConditions });
    Periods({ { D(2024, 1, 1),
        "<Prices Value=\"1\"><Item Kind=\"3\" Formula=\"A\"/><Item Kind=\"3\" Formula=\"B\"/>"
        "<Item Kind=\"3\" Formula=\"C\"/></Prices>" } });
    // The formulas of the selected period's rules in order, so each step's order reads as one
    // string.
    auto formulas = [this] {
        QString text;
        for (int i = 0; i < Model.RuleCount(); ++i)
            text += Model.Selected()->ValueItems(i)->Formula;
        return text;
    };
    QStringList captions;
    bool answer = false;
    // The scripted rule dialog records caption, mode and kind, sets the formula to N and returns
    // answer; pfmHours and pikCustom show as 1 and 3.
    Model.Services.ValueItemFormExecute
        = [&](const QString& ACaption, TPriceFieldMode AMode, TPricesTableValueItem* AItem) {
              captions << ACaption + QString::number(AMode) + QString::number(AItem->Kind);
              AItem->Formula = QStringLiteral("N");
              return answer;
          };
    // Cancelled, the new rule goes.
    EXPECT_FALSE(Model.AddValueItem(pikCustom));
    // The dropped rule leaves the formulas and Changed as they were.
    EXPECT_EQ(formulas(), QStringLiteral("ABC"));
    EXPECT_FALSE(Model.Changed());
    answer = true;
    // Accepted, the rule is appended and selected at index 3.
    EXPECT_TRUE(Model.AddValueItem(pikAllWeekDaysUsed));
    EXPECT_EQ(formulas(), QStringLiteral("ABCN"));
    EXPECT_EQ(Model.SelectedRule(), 3);
    EXPECT_EQ(captions,
        QStringList({ QStringLiteral("Добавление значения13"), QStringLiteral("Добавление значения12") }));
    EXPECT_TRUE(Model.Changed());

    Model.SelectRule(0);
    // Editing hands rule 0 itself to the dialog, which rewrites A to N.
    EXPECT_TRUE(Model.EditValueItem());
    EXPECT_EQ(captions.last(), QStringLiteral("Правка значения13"));
    EXPECT_EQ(formulas(), QStringLiteral("NBCN"));
    // Rule 0 can't move up; moving it down swaps it with B and the selection follows to 1.
    EXPECT_FALSE(Model.MoveValueItem(-1));
    EXPECT_TRUE(Model.MoveValueItem(1));
    EXPECT_EQ(Model.SelectedRule(), 1);
    // Dragging from 1 to 3 takes N out of BNCN and puts it at the end, giving BCNN.
    EXPECT_TRUE(Model.DragValueItem(1, 3));
    EXPECT_EQ(formulas(), QStringLiteral("BCNN"));
    Model.SelectRule(0);
    // After deleting rule 0 the selection is the last rule, index 2.
    EXPECT_TRUE(Model.DeleteValueItem());
    EXPECT_EQ(formulas(), QStringLiteral("CNN"));
    EXPECT_EQ(Model.SelectedRule(), 2);
}

TEST_F(PricesFormModelTest, CopyAndPaste)
{
    Init();
    Periods({ { D(2024, 1, 1), "<Prices Value=\"1\"/>" }, { D(2024, 3, 1), "" } });
    // An invalid value stops the copy.
    EXPECT_EQ(ErrorOf([this] { Model.Copy(); }), QStringLiteral("Значение нужно задать"));
    EXPECT_TRUE(Clipboard.isEmpty());
    Model.SelectPeriod(1);
    SetValue(QStringLiteral("2"));
    Model.SetChanged(false);
    // A valid Copy neither applies nor marks the model changed.
    Model.Copy();
    EXPECT_FALSE(Model.Applyed());
    EXPECT_FALSE(Model.Changed());
    // The text has a Prices root and an Item per period, with its date as yyyy.mm.dd and its
    // packed values in Values.
    EXPECT_TRUE(Clipboard.startsWith(QStringLiteral("<Prices>"))) << Clipboard.toStdString();
    EXPECT_TRUE(Clipboard.contains(QStringLiteral("<Item Date=\"2024.03.01\" Values=")))
        << Clipboard.toStdString();
    // The static parser turns that text back into the packet, dates and packed strings intact.
    const TPricePacket copied = TPricesFormModel::ClipboardTextToPacket(Clipboard);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0], (TPricePackItem { D(2024, 1, 1), QStringLiteral("<Prices Value=\"1\"/>") }));

    // A second model with the same services reads the same clipboard; Paste replaces its 2020
    // period with the two copied ones and marks it changed.
    TPricesFormModel other;
    other.Services = Model.Services;
    other.Initialize(pfmDays, {});
    other.ShowValues({ { D(2020, 1, 1), QStringLiteral("<Prices Value=\"9\"/>") } });
    other.Paste();
    EXPECT_TRUE(other.Changed());
    ASSERT_EQ(other.PeriodCount(), 2);
    EXPECT_EQ(other.Periods(1)->ActualFrom, D(2024, 3, 1));
    EXPECT_EQ(other.Periods(1)->AsPackedString(), QStringLiteral("<Prices Value=\"2\"/>"));
    EXPECT_TRUE(Logged(Log, QStringLiteral("PricesForm.Paste.End")));

    // Children of any name.
    Clipboard = QStringLiteral("<Prices><X Date=\"2024.02.01\" Values=\"&lt;Prices/&gt;\"/></Prices>");
    // An element named X still gives one period, replacing the two.
    other.Paste();
    EXPECT_EQ(other.PeriodCount(), 1);
}

TEST_F(PricesFormModelTest, PasteRefusesOtherTextsAndChangesNothing)
{
    Init();
    Periods({ { D(2024, 1, 1), "<Prices Value=\"1\"/>" } });
    const QString error = QStringLiteral("Буфер обмена не содержит данных в требуемом формате");
    // Refused: plain text, empty text, another root, an item with no date, a list whose second
    // date is 0, and 31 February; one bad item refuses the whole paste.
    for (const char* text : { "arbitrary text", "", "<Tariff><Item Date=\"2024.01.01\"/></Tariff>",
             "<Prices><Item Values=\"&lt;Prices/&gt;\"/></Prices>",
             "<Prices><Item Date=\"2024.01.01\"/><Item Date=\"0\"/></Prices>",
             "<Prices><Item Date=\"2024.02.31\"/></Prices>" }) {
        Clipboard = QString::fromUtf8(text);
        EXPECT_EQ(ErrorOf([this] { Model.Paste(); }), error) << text;
        // Each refusal leaves the one period, its date and Changed as they were.
        ASSERT_EQ(Model.PeriodCount(), 1) << text;
        EXPECT_EQ(Model.Periods(0)->ActualFrom, D(2024, 1, 1));
        EXPECT_FALSE(Model.Changed()) << text;
    }
}

TEST_F(PricesFormModelTest, ClosingAsksOnlyAfterChanges)
{
    Init();
    Periods({ { D(2024, 1, 1), "<Prices Value=\"1\"/>" } });
    QStringList asked;
    int answer = 7;
    // The prompt records each message and returns answer; the test feeds 7, 2 and 6 and checks
    // what CloseQuery gives for each.
    Model.Services.PromptSaveOnExit = [&](const QString& AMessage) {
        asked << AMessage;
        return answer;
    };
    // Copy alone is no change, so closing neither asks nor applies.
    Model.Copy();
    EXPECT_EQ(Model.CloseQuery(true), pcaClose);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(Model.Applyed());

    // Clearing the value is a change, yet a read-only close still doesn't ask.
    SetValue(QString());
    EXPECT_EQ(Model.CloseQuery(false), pcaClose); // read-only: never asks
    EXPECT_TRUE(asked.isEmpty());
    // With 2 the form stays, after one prompt.
    answer = 2;
    EXPECT_EQ(Model.CloseQuery(true), pcaStay);
    EXPECT_EQ(asked, QStringList({ QStringLiteral("Сохранить изменения?") }));
    // With 6 CloseQuery applies, so the empty value raises the check's error.
    answer = 6;
    EXPECT_EQ(ErrorOf([this] { Model.CloseQuery(true); }), QStringLiteral("Значение нужно задать"));
    SetValue(QStringLiteral("3"));
    // With a valid value, 6 applies and gives pcaApplied.
    EXPECT_EQ(Model.CloseQuery(true), pcaApplied);
    EXPECT_TRUE(Model.Applyed());
    answer = 7;
    // With 7 the answer is pcaClose.
    EXPECT_EQ(Model.CloseQuery(true), pcaClose);
}

// ---------------------------------------------------------------------------
// Storing an edited tariff

namespace {

// A table with a price field whose records may refuse reading or writing.
class TTariffTestTable : public TQelTable
{
    // The factory is a friend so it can reach the protected constructor.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTariffTestTable"); }
    TQelPricesField* Price = nullptr;
    // Records whose read or write check fails; the rights test sets them.
    TID DenyWrite, DenyRead;

    // The DenyRead record raises no read when asked to raise and otherwise returns false; other
    // records use the table's own check.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled = false) override
    {
        if (Cur() == DenyRead) {
            if (ARaiseException)
                throw Exception(QStringLiteral("no read"));
            return false;
        }
        return TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }
    // The DenyWrite record reports no write access without raising, whatever ARaiseException says.
    bool CurrentCheckWriteAccess(bool ARaiseException, bool AForceDisabled = false) override
    {
        if (Cur() == DenyWrite)
            return false;
        return TQelTable::CurrentCheckWriteAccess(ARaiseException, AForceDisabled);
    }

protected:
    TTariffTestTable() = default;
    // The base fields, a name field the fixture fills, and the days-mode price field kept in
    // Price.
    void CreateFields() override
    {
        TQelTable::CreateFields();
        AddNameField();
        Price = AddPricesField(QStringLiteral("Price"), QStringLiteral("Цена"), pfmDays);
    }
};

} // namespace

class PricesEditFieldTest : public ModelDataBaseFixture
{
protected:
    // Opens the database and appends records A and B, each in its own update bracket, keeping
    // their IDs in order.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        InstallModelTestHooks(&UserSession);
        DataBase = Open();
        Table = MakeTable(*DataBase);
        for (const char* name : { "A", "B" }) {
            TUpdateBracket bracket(Table);
            Table->Append();
            Table->FieldByName(QStringLiteral("Name"))->SetAsVariant(Variant(QString::fromUtf8(name)));
            Table->Post();
            IDs << Table->Cur();
            bracket.End();
        }
    }
    // Drops the two references MakeTable took, on the test table and the prices table, before the
    // database is destroyed.
    void TearDown() override
    {
        Table->DecRefCount();
        DataBase->Table(&PricesTableSlot)->DecRefCount();
        DataBase.reset();
        ModelDataBaseFixture::TearDown();
    }
    // Creates the test table and takes a reference on it and on the prices table; each call needs
    // two matching DecRefCount calls.
    static TTariffTestTable* MakeTable(TQelDataBase& ADataBase)
    {
        auto* table
            = ADataBase.CreateTable<TTariffTestTable>(QStringLiteral("Y"), QStringLiteral("TariffTest"));
        table->IncRefCount();
        ADataBase.Table(&PricesTableSlot)->IncRefCount();
        return table;
    }
    // The stored summary of one record, read under a read bracket; an unset price reads as empty.
    QString SummaryOf(TTariffTestTable* ATable, const TID& AID)
    {
        TReadBracket bracket(ATable);
        ATable->Locate(AID);
        const QString text = ATable->Price->ValueStr();
        bracket.End();
        return text;
    }
    // The scripted editor: checks what it is given and answers.
    bool Edit(const TID& AID, bool AReadOnly = false)
    {
        // The callback records caption, mode, whether special conditions are on, the incoming
        // packet size and the read-only flag, so Calls shows what the editor was given.
        return EditFieldPricesWith(QStringLiteral("Цена"), Table, Table->Price, AReadOnly,
            { foPriceSpecialConditions }, pfmDays, AID,
            [this](const QString& ACaption, TPriceFieldMode AMode, const TQelFieldOptions& AOptions,
                QString& ASummary, TPricePacket& APacket, bool AReadOnlyForm) {
                Calls << QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(ACaption)
                             .arg(AMode)
                             .arg(AOptions.Contains(foPriceSpecialConditions))
                             .arg(APacket.size())
                             .arg(AReadOnlyForm);
                // BeforeConfirm lets a test change the database while the editor is open.
                if (BeforeConfirm)
                    BeforeConfirm();
                ASummary = Summary;
                APacket = Packet;
                return Confirm;
            });
    }

    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> DataBase;
    TTariffTestTable* Table = nullptr;
    QList<TID> IDs;
    QStringList Calls;
    // The scripted answer: whether the edit is confirmed, and the summary and packet handed back.
    bool Confirm = true;
    QString Summary = QStringLiteral("1500");
    TPricePacket Packet { { EncodeDate(2024, 1, 1), QStringLiteral("<Prices Value=\"1500\"/>") } };
    // Run inside the callback before it answers, when set.
    std::function<void()> BeforeConfirm;
};

TEST_F(PricesEditFieldTest, StoresRowsAndSummaryInOneTransactionFile)
{
    // Data files before the edit; the confirmed edit must add exactly one, holding both the price
    // rows and the summary.
    const int files = DataFiles().size();
    EXPECT_TRUE(Edit(IDs[0]));
    // The editor got the caption, days mode, special conditions on, an empty packet and an
    // editable form.
    EXPECT_EQ(Calls, QStringList({ QStringLiteral("Цена 0 1 0 0") }));
    EXPECT_EQ(DataFiles().size(), files + 1);
    EXPECT_EQ(SummaryOf(Table, IDs[0]), QStringLiteral("1500"));
    // Record B keeps its empty summary.
    EXPECT_EQ(SummaryOf(Table, IDs[1]), QString());

    // Another process sees both through the one file; the editor then gets
    // the stored packet.
    std::unique_ptr<TQelDataBase> other = Open();
    TTariffTestTable* otherTable = MakeTable(*other);
    EXPECT_EQ(SummaryOf(otherTable, IDs[0]), QStringLiteral("1500"));
    TPricePacket packet;
    // LoadPricePacket reads back exactly the packet the editor returned.
    LoadPricePacket(otherTable, otherTable->Price, IDs[0], packet);
    EXPECT_EQ(packet, Packet);
    // Drops the second database's references as TearDown does for the first.
    otherTable->DecRefCount();
    other->Table(&PricesTableSlot)->DecRefCount();

    // Not confirmed: nothing is written.
    Confirm = false;
    // This run receives the stored packet of one item; unconfirmed, it writes no file.
    EXPECT_FALSE(Edit(IDs[0]));
    EXPECT_EQ(Calls.last(), QStringLiteral("Цена 0 1 1 0"));
    EXPECT_EQ(DataFiles().size(), files + 1);
}

TEST_F(PricesEditFieldTest, ARecordDeletedMeanwhileStoresNothing)
{
    const int files = DataFiles().size();
    // Deletes record A while the editor is open, in its own bracket, which writes one data file.
    BeforeConfirm = [this] {
        TUpdateBracket bracket(Table);
        Table->Locate(IDs[0]);
        Table->Delete();
        bracket.End();
    };
    // Storing then fails with the record-not-found message.
    EXPECT_EQ(ErrorOf([this] { Edit(IDs[0]); }),
        QStringLiteral(
            "Запись не найдена в базе данных.\r\n\r\nВозможно, запись была удалена или находится в архиве."));
    EXPECT_EQ(DataFiles().size(), files + 1); // the deletion only
    TPricePacket packet;
    // No price rows were stored for the deleted record, and record B is untouched.
    LoadPricePacket(Table, Table->Price, IDs[0], packet);
    EXPECT_TRUE(packet.empty());
    EXPECT_EQ(SummaryOf(Table, IDs[1]), QString());
}

TEST_F(PricesEditFieldTest, RightsMakeItReadOnlyOrOpenNothing)
{
    Table->DenyWrite = IDs[0];
    Confirm = false;
    // No write access on A gives a read-only form, B opens editable, and AReadOnly forces
    // read-only.
    Edit(IDs[0]);
    Edit(IDs[1]);
    Edit(IDs[1], true);
    EXPECT_EQ(Calls,
        QStringList({ QStringLiteral("Цена 0 1 0 1"), QStringLiteral("Цена 0 1 0 0"),
            QStringLiteral("Цена 0 1 0 1") }));

    // Without read access on B the table's own exception comes out and the editor is never called.
    Table->DenyRead = IDs[1];
    EXPECT_EQ(ErrorOf([this] { Edit(IDs[1]); }), QStringLiteral("no read"));
    EXPECT_EQ(Calls.size(), 3);

    // Denying read access on the whole field also fails before the editor runs.
    Table->Price->DenyReadAccess();
    EXPECT_NE(ErrorOf([this] { Edit(IDs[0]); }), QStringLiteral("<no error>"));
    EXPECT_EQ(Calls.size(), 3);
}
