/*
 * Supplies the value type, the coercions and the formula object of the formula engine.
 * TFormulaValue is a tagged value whose kind selects the field that holds its data. The
 * FormulaValueTo functions coerce any kind to text, float, int or bool; text and the other
 * non-numeric kinds go through PlainText and the number parsers here. In SetFormula a
 * TCustomFormula clears itself, parses its text with a check pass, then runs a link pass in which
 * each TFaLink finds its target through GetLinkByName; each stage stores its failure as error
 * text. CalcValue re-raises a stored error or evaluates the tree, where TFaLink nodes read values
 * through GetLinkValue, which TFormula forwards to optional handlers.
 */
#include "common/cuFormula.h"

#include "common/cuFormulaParser.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <limits>

// ---------------------------------------------------------------------------
// Messages and guards

void RaiseFormulaError(const TLocalizedText& message)
{
    throw EFormula(GetLocalizedString(message));
}

void RaiseFormulaError(const TLocalizedText& message, const QString& arg)
{
    throw EFormula(FormatLocalizedString(message, { arg }));
}

namespace {
// Counts nested guards per thread, so each thread has its own depth limit.
thread_local int GFormulaDepth = 0;
} // namespace

TFormulaDepthGuard::TFormulaDepthGuard()
{
    // The check comes before the increment. When it throws, the destructor never runs, so the
    // count stays balanced.
    if (GFormulaDepth >= FormulaMaxDepth)
        RaiseFormulaError(FormulaMessages::TooDeep);
    ++GFormulaDepth;
}

TFormulaDepthGuard::~TFormulaDepthGuard()
{
    --GFormulaDepth;
}

// ---------------------------------------------------------------------------
// Number texts

QString FormulaFloatToText(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // whole numbers of up to 15 digits print as integers
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<int64_t>(value));
    // 15 significant digits: d.dddddddddddddde[+-]x
    char buf[64];
    // %.14e yields one digit before the point and 14 after, 15 significant in all. Example:
    // 1234.5678 gives 1.23456780000000e+03. The digits trim to "12345678" with exp10 3 and
    // pointPos 4, so the result is 1234.5678.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    QString digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    const int exp10 = std::atoi(p + 1); // value = d.ddd * 10^exp10
    // Trailing zeros are chopped, but one digit always stays.
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const int pointPos = exp10 + 1; // digits before the point
    QString result;
    if (negative)
        result += QLatin1Char('-');
    // Values that would need more than 15 integer places, or more than three zeros after the
    // point, are written in scientific form with an unpadded exponent. Example: 1e-5 gives digits
    // "1" and pointPos -4, so "1E-5"; 1.5e15 gives "1.5E15".
    if (pointPos > 15 || pointPos < -3) {
        result += digits.at(0);
        if (digits.size() > 1) {
            result += decimalSeparator;
            result += digits.mid(1);
        }
        result += QLatin1Char('E');
        result += QString::number(exp10);
    } else if (pointPos <= 0) {
        result += QLatin1Char('0');
        result += decimalSeparator;
        result += QString(-pointPos, QLatin1Char('0'));
        result += digits;
    } else if (digits.size() <= pointPos) {
        result += digits;
        result += QString(pointPos - digits.size(), QLatin1Char('0'));
    } else {
        result += digits.left(pointPos);
        result += decimalSeparator;
        result += digits.mid(pointPos);
    }
    return result;
}

bool FormulaTryTextToFloat(const QString& text, double& value, QChar decimalSeparator)
{
    const int n = text.size();
    int i = 0;
    // Only plain spaces are trimmed; a tab or any other blank makes the text invalid.
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    int end = n;
    while (end > i && text.at(end - 1) == QLatin1Char(' '))
        --end;
    // The text is rebuilt as ASCII with '.' as the point, whatever decimal separator was passed.
    // Example: "-1,5E3" with ',' becomes "-1.5e3".
    QByteArray ascii;
    ascii.reserve(end - i);
    if (i < end && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ascii += char(text.at(i++).unicode());
    int mantissaDigits = 0;
    while (i < end && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
        ascii += char(text.at(i++).unicode());
        ++mantissaDigits;
    }
    if (i < end && text.at(i) == decimalSeparator) {
        ascii += '.';
        ++i;
        while (i < end && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            ascii += char(text.at(i++).unicode());
            ++mantissaDigits;
        }
    }
    // At least one digit must come before or after the separator, so ",5" is accepted as 0.5 while
    // a lone separator or sign is not.
    if (mantissaDigits == 0)
        return false;
    if (i < end && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < end && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ascii += char(text.at(i++).unicode());
        int expDigits = 0;
        while (i < end && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            ascii += char(text.at(i++).unicode());
            ++expDigits;
        }
        // An exponent marker needs digits, so "1E" and "1E+" fail.
        if (expDigits == 0)
            return false;
    }
    if (i != end)
        return false;
    char* stop = nullptr;
    const double v = std::strtod(ascii.constData(), &stop);
    // A text that overflows, such as 1E999, is rejected instead of giving infinity.
    if (stop != ascii.constData() + ascii.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// A decimal integer of 32 bits with an optional sign, nothing else.
bool TryTextToInt32(const QString& text, int& value)
{
    const int n = text.size();
    int i = 0;
    bool negative = false;
    // Blanks are not allowed, and an empty text or a sign alone fails.
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is one above int's maximum, so -2147483648 survives the loop; the range check
        // after the sign then rejects +2147483648.
        if (v > int64_t(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

const QString& TextTrue()
{
    // These are the texts a Boolean value converts to, and the text coercions read them back as 1
    // and 0.
    static const QString s = QStringLiteral("ИСТИНА");
    return s;
}

const QString& TextFalse()
{
    static const QString s = QStringLiteral("ЛОЖЬ");
    return s;
}

QString CurrencyRawToText(int64_t raw, QChar decimalSeparator)
{
    // exact: integral part and up to four decimals without trailing zeros
    const bool negative = raw < 0;
    // Raw counts ten-thousandths; negating in unsigned arithmetic also covers the most negative
    // raw value.
    const uint64_t a = negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    QString result = negative ? QStringLiteral("-") : QString();
    result += QString::number(a / 10000);
    uint64_t frac = a % 10000;
    if (frac != 0) {
        // The fraction is padded to four digits before trailing zeros are chopped. Example: raw
        // 10500 gives "1" and "0500", then "05", so 1.05. Raw 20000 gives "2" with no separator.
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        result += decimalSeparator;
        result += f;
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// TFormulaValue

TFormulaValue TFormulaValue::FromBool(bool value)
{
    TFormulaValue v;
    v.FKind = fvkBoolean;
    v.FBool = value;
    return v;
}

TFormulaValue TFormulaValue::FromInt(int64_t value)
{
    TFormulaValue v;
    v.FKind = fvkInteger;
    v.FInt = value;
    return v;
}

TFormulaValue TFormulaValue::FromReal(double value)
{
    TFormulaValue v;
    v.FKind = fvkReal;
    v.FReal = value;
    return v;
}

TFormulaValue TFormulaValue::FromCurrencyRaw(int64_t raw)
{
    TFormulaValue v;
    v.FKind = fvkCurrency;
    v.FInt = raw;
    return v;
}

TFormulaValue TFormulaValue::FromText(const QString& value)
{
    TFormulaValue v;
    v.FKind = fvkText;
    v.FText = value;
    return v;
}

TFormulaValue TFormulaValue::FromDate(TDateTime value)
{
    TFormulaValue v;
    v.FKind = fvkDate;
    v.FReal = value;
    return v;
}

double TFormulaValue::NumericValue() const
{
    switch (FKind) {
    case fvkInteger:
        return double(FInt);
    case fvkCurrency:
        // Currency keeps ten-thousandths in FInt, so raw 12345 reads as 1.2345. The text and empty
        // kinds read as 0.
        return double(FInt) / 10000.0;
    case fvkReal:
    case fvkDate:
        return FReal;
    case fvkBoolean:
        return FBool ? 1 : 0;
    default:
        return 0;
    }
}

QString TFormulaValue::PlainText() const
{
    const TFormatSettings& fs = FormatSettings();
    switch (FKind) {
    case fvkEmpty:
        return {};
    case fvkBoolean:
        // Plain text writes Booleans as True and False, unlike FormulaValueToText.
        return FBool ? QStringLiteral("True") : QStringLiteral("False");
    case fvkInteger:
        return QString::number(FInt);
    case fvkReal:
        return FormulaFloatToText(FReal, fs.DecimalSeparator);
    case fvkCurrency:
        return CurrencyRawToText(FInt, fs.DecimalSeparator);
    case fvkText:
        return FText;
    case fvkDate: {
        const QDate d = DateTimeToQDate(FReal);
        // A date that QDate cannot hold falls back to the number itself.
        if (!d.isValid())
            return FormulaFloatToText(FReal, fs.DecimalSeparator);
        QString s = d.toString(fs.ShortDateFormat);
        const QTime t = DateTimeToQTime(FReal);
        // The time is appended only when it is not midnight. A short format without seconds gets
        // the time separator and ss added, so HH:mm becomes HH:mm:ss with ':'.
        if (t.isValid() && t.msecsSinceStartOfDay() != 0) {
            // the long time form: the short one with seconds
            QString timeFormat = fs.ShortTimeFormat;
            if (!timeFormat.contains(QLatin1Char('s')))
                timeFormat += fs.TimeSeparator + QStringLiteral("ss");
            s += QLatin1Char(' ') + t.toString(timeFormat);
        }
        return s;
    }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Coercions

QString FormulaValueToText(const TFormulaValue& value)
{
    switch (value.Kind()) {
    case fvkEmpty:
        return {};
    case fvkBoolean:
        return value.AsBool() ? TextTrue() : TextFalse();
    case fvkInteger:
    case fvkReal:
        // Integers go through double and use FormulaFloatToText's default separator, not the
        // settings that PlainText uses. Integers of 1e15 and above therefore turn scientific.
        return FormulaFloatToText(value.NumericValue());
    case fvkCurrency:
        return FormulaFloatToText(value.NumericValue());
    case fvkText:
        return value.AsText();
    case fvkDate:
        return value.PlainText();
    }
    return {};
}

double FormulaValueToFloat(const TFormulaValue& value)
{
    switch (value.Kind()) {
    case fvkEmpty:
        return 0;
    case fvkBoolean:
        return value.AsBool() ? 1 : 0;
    case fvkInteger:
    case fvkReal:
    case fvkCurrency:
        return value.NumericValue();
    default:
        break;
    }
    // Text and dates fall back to parsing PlainText. Empty text gives 0 and the Boolean texts give
    // 1 and 0; anything FormulaTryTextToFloat rejects raises NotANumber with that text.
    const QString text = value.PlainText();
    if (text.isEmpty())
        return 0;
    if (text == TextTrue())
        return 1;
    if (text == TextFalse())
        return 0;
    double result = 0;
    if (!FormulaTryTextToFloat(text, result))
        RaiseFormulaError(FormulaMessages::NotANumber, text);
    return result;
}

int FormulaValueToInt(const TFormulaValue& value)
{
    switch (value.Kind()) {
    case fvkEmpty:
        return 0;
    case fvkBoolean:
        return value.AsBool() ? 1 : 0;
    case fvkInteger:
        // A 64-bit integer outside the int range raises instead of being truncated.
        if (value.AsInt() < std::numeric_limits<int>::min()
            || value.AsInt() > std::numeric_limits<int>::max())
            RaiseFormulaError(FormulaMessages::NotAnInteger, value.PlainText());
        return int(value.AsInt());
    default:
        break;
    }
    // Reals and currency also go through their text, so 3.0 reads as 3. A value of 2.5 raises
    // NotAnInteger, because TryTextToInt32 accepts no separator.
    const QString text = value.PlainText();
    if (text.isEmpty())
        return 0;
    if (text == TextTrue())
        return 1;
    if (text == TextFalse())
        return 0;
    int result = 0;
    if (!TryTextToInt32(text, result))
        RaiseFormulaError(FormulaMessages::NotAnInteger, text);
    return result;
}

bool FormulaValueToBool(const TFormulaValue& value)
{
    // Non-zero means true; text that is not a number raises, as in FormulaValueToFloat.
    return FormulaValueToFloat(value) != 0;
}

// ---------------------------------------------------------------------------
// Nodes

TCustomFormula* TFaExpression::Formula() const
{
    // Climbs the owner chain to the nearest TCustomFormula, and returns nullptr for a node that is
    // not inside one.
    for (TNode* n = const_cast<TFaExpression*>(this); n; n = n->Owner())
        if (auto* f = dynamic_cast<TCustomFormula*>(n))
            return f;
    return nullptr;
}

bool TFaLink::Process(intptr_t job, intptr_t, intptr_t)
{
    // The check pass requires a name. The link pass resolves it through the owning formula; a
    // missing formula or an unknown name raises LinkNotFound with the name.
    if (job == FormulaJobCheck) {
        if (FLinkName.isEmpty())
            RaiseFormulaError(FormulaMessages::NoLink);
    } else if (job == FormulaJobLink) {
        TCustomFormula* formula = Formula();
        FLink = formula ? formula->GetLinkByName(FLinkName) : nullptr;
        if (!FLink)
            RaiseFormulaError(FormulaMessages::LinkNotFound, FLinkName);
    }
    return false;
}

TFormulaValue TFaLink::CalcValue()
{
    TCustomFormula* formula = Formula();
    // A node outside any formula evaluates to the empty value.
    return formula ? formula->GetLinkValue(FLink) : TFormulaValue();
}

// ---------------------------------------------------------------------------
// TCustomFormula

void TCustomFormula::SetFormula(const QString& value)
{
    // Setting the same text again keeps the current tree and the stored errors.
    if (value == FFormula)
        return;
    // Clear also empties FFormula, so the new text must be stored after it. Links are resolved
    // even when parsing failed, and Error then reports the parse error first.
    Clear();
    FFormula = value;
    Parse();
    ResolveLinks();
}

QString TCustomFormula::Error() const
{
    // Errors are reported in order of priority: parsing, then links, then a missing expression. An
    // empty result means the formula can be evaluated.
    if (!FParseError.isEmpty())
        return FParseError;
    if (!FLinkError.isEmpty())
        return FLinkError;
    if (!Expression())
        return GetLocalizedString(FormulaMessages::NoFormula);
    return {};
}

void TCustomFormula::Clear()
{
    FFormula.clear();
    FParseError.clear();
    FLinkError.clear();
    ClearSub();
}

void TCustomFormula::Parse()
{
    FParseError.clear();
    try {
        // TFormulaBriks processes the text first, then TFormulaParser builds this formula's nodes
        // from it. The check pass runs only if both succeed, and any EFormula is stored as text
        // instead of propagating.
        TFormulaBriks briks;
        briks.Execute(FFormula);
        TFormulaParser parser;
        parser.Execute(this, briks);
        ProcessSelfAndSub(FormulaJobCheck, 0, 0, true);
    } catch (const EFormula& e) {
        FParseError = e.Message();
    }
}

void TCustomFormula::ResolveLinks()
{
    FLinkError.clear();
    try {
        ProcessSelfAndSub(FormulaJobLink, 0, 0, true);
    } catch (const EFormula& e) {
        FLinkError = e.Message();
    }
}

TFormulaValue TCustomFormula::CalcValue()
{
    // Stored errors are raised again as EFormula on every evaluation, so a formula with an error
    // never reaches Expression().
    const QString error = Error();
    if (!error.isEmpty())
        throw EFormula(error);
    try {
        return Expression()->CalcValue();
    } catch (const EFaHostDivByZero&) {
        RaiseFormulaError(FormulaMessages::DivisionByZero);
    } catch (const EConvertError& e) {
        throw EFormula(GetLocalizedString(FormulaMessages::ConversionError) + e.Message());
    }
}

void TCustomFormula::GetAvailableLinks(QStringList&) { }

// The base formula resolves no names, so any link fails the link pass.
void* TCustomFormula::GetLinkByName(const QString&)
{
    return nullptr;
}

TFormulaValue TCustomFormula::GetLinkValue(void*)
{
    return {};
}

// ---------------------------------------------------------------------------
// TFormula

void* TFormula::GetLinkByName(const QString& linkName)
{
    void* link = nullptr;
    // The result is whatever the handler leaves in link. Without a handler it stays null, and the
    // link pass raises LinkNotFound.
    if (FOnGetLinkByName)
        FOnGetLinkByName(this, linkName, link);
    return link;
}

TFormulaValue TFormula::GetLinkValue(void* link)
{
    TFormulaValue value;
    // Without a handler the value is empty.
    if (FOnGetLinkValue)
        FOnGetLinkValue(this, link, value);
    return value;
}
