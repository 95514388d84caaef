// Format: the Delphi SysUtils.Format of the system, used by log lines and
// messages that are built from a pattern and arguments.
//
// A specifier is "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision are decimal numbers or "*" (taken from the next
// argument, which must be an integer). Types (either case):
//   d  decimal integer; the precision is the minimum number of digits
//   u  unsigned decimal (a negative 32-bit value counts as its 32-bit pattern)
//   x  upper-case hexadecimal integer; the precision as for d
//   e  scientific "-d.ddd...E+ddd", precision = significant digits (15)
//   f  fixed "-ddd.ddd", precision = decimals (2)
//   g  the shorter of fixed and scientific, precision = significant digits (15)
//   n  as f with thousand separators
//   m  money: as n with the currency sign, negative amounts in parentheses
//   p  pointer as 16 upper-case hexadecimal digits
//   s  text (a string or a character); the precision is the maximum length
//   %% a single "%"
// Width pads with spaces on the left, or on the right after "-". "%1:s"
// takes argument 1; the following specifiers without an index continue
// with argument 2. Floating-point numbers use the invariant settings: "."
// as decimal separator, "," between thousands and the generic currency
// sign U+00A4, so texts do not depend on the computer's locale; halves are
// rounded away from zero.
//
// Failures: a malformed specifier or an argument of the wrong kind raises
// EConvertError "Format '<pattern>' invalid or incompatible with argument";
// a missing argument raises EConvertError "No argument for format '<pattern>'".
//
// Thread-safe: stateless.
#pragma once

#include "common/cuCurrency.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

// One argument of Format: an integer, a floating-point number, a currency
// amount (e f g n m, exact to its four decimals), a text or a pointer. Converts implicitly from the usual C++
// and Qt types.
class TFormatArg
{
public:
    enum TKind { fkInteger, fkInt64, fkUInt64, fkFloat, fkCurrency, fkString, fkPointer };

    TFormatArg(int value)
        : FKind(fkInteger)
        , FInt(value)
    {
    }
    TFormatArg(unsigned value)
        : FKind(fkInt64)
        , FInt(value)
    {
    }
    TFormatArg(long value)
        : FKind(fkInt64)
        , FInt(value)
    {
    }
    TFormatArg(long long value)
        : FKind(fkInt64)
        , FInt(value)
    {
    }
    TFormatArg(unsigned long value)
        : FKind(fkUInt64)
        , FInt(static_cast<int64_t>(value))
    {
    }
    TFormatArg(unsigned long long value)
        : FKind(fkUInt64)
        , FInt(static_cast<int64_t>(value))
    {
    }
    TFormatArg(double value)
        : FKind(fkFloat)
        , FFloat(value)
    {
    }
    TFormatArg(float value)
        : FKind(fkFloat)
        , FFloat(value)
    {
    }
    TFormatArg(const Currency& value)
        : FKind(fkCurrency)
        , FInt(value.Raw())
    {
    }
    TFormatArg(const QString& value)
        : FKind(fkString)
        , FString(value)
    {
    }
    TFormatArg(const char* value)
        : FKind(fkString)
        , FString(QString::fromUtf8(value))
    {
    }
    TFormatArg(QLatin1String value)
        : FKind(fkString)
        , FString(value)
    {
    }
    TFormatArg(QStringView value)
        : FKind(fkString)
        , FString(value.toString())
    {
    }
    TFormatArg(QChar value)
        : FKind(fkString)
        , FString(value)
    {
    }
    TFormatArg(const void* value)
        : FKind(fkPointer)
        , FPointer(value)
    {
    }

    TKind Kind() const { return FKind; }
    int64_t AsInt64() const { return FInt; }
    double AsFloat() const { return FFloat; }
    const QString& AsString() const { return FString; }
    const void* AsPointer() const { return FPointer; }

private:
    TKind FKind;
    int64_t FInt = 0;
    double FFloat = 0;
    QString FString;
    const void* FPointer = nullptr;
};

QString Format(const QString& pattern, std::initializer_list<TFormatArg> args);
QString Format(const QString& pattern, const QList<TFormatArg>& args);
QString Format(const QString& pattern, const TFormatArg* args, qsizetype count);
