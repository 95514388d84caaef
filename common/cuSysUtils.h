// The exception base of the system and the Delphi-style rounding helpers.
//
// Thread-safe: everything here is stateless.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <exception>

// Base of every exception the system raises. Carries a message and the
// designed class name, which log lines show ("Exception", "EConvertError").
class Exception : public std::exception
{
public:
    explicit Exception(QString message)
        : FMessage(std::move(message))
        , FUtf8(FMessage.toUtf8())
    {
    }
    ~Exception() override = default;

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message)
    {
        FMessage = message;
        FUtf8 = message.toUtf8();
    }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Declares an exception class derived from another with its designed name.
#define QUORVIN_DECLARE_EXCEPTION(Name, Base)                                                                \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); }                                 \
    };

// A text could not be converted to a value.
QUORVIN_DECLARE_EXCEPTION(EConvertError, Exception)
// A value is outside the range of its type (overflow, a non-finite number).
QUORVIN_DECLARE_EXCEPTION(ERangeError, Exception)
// A silent exception: it ends an operation and shows nothing.
QUORVIN_DECLARE_EXCEPTION(EAbort, Exception)
// Floating-point faults: an invalid operation, a division by zero, an
// overflow of the floating-point range.
QUORVIN_DECLARE_EXCEPTION(EMathError, Exception)
QUORVIN_DECLARE_EXCEPTION(EInvalidOp, EMathError)
QUORVIN_DECLARE_EXCEPTION(EZeroDivide, EMathError)
QUORVIN_DECLARE_EXCEPTION(EOverflow, EMathError)
// Input and output: a file operation of the operating system failed.
QUORVIN_DECLARE_EXCEPTION(EInOutError, Exception)
// File streams: a file could not be created, opened, read or written.
QUORVIN_DECLARE_EXCEPTION(EStreamError, Exception)
QUORVIN_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
QUORVIN_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
QUORVIN_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
QUORVIN_DECLARE_EXCEPTION(EReadError, EStreamError)
QUORVIN_DECLARE_EXCEPTION(EWriteError, EStreamError)

// The designed class name of an exception of the system (ClassName()), or
// the C++ type name of any other exception ("std::bad_alloc").
QString ExceptionClassName(const std::exception& e);
// The message of an exception of the system, or what() of any other.
QString ExceptionMessage(const std::exception& e);

// Raises EAbort (the silent exception).
[[noreturn]] void Abort();

// Delphi Round: to the nearest integer, halves to even.
// Raises ERangeError when the value is not finite or does not fit 64 bits.
int64_t Round(double value);

// Delphi Trunc: toward zero. Raises ERangeError as Round does.
int64_t Trunc(double value);

// Delphi Frac: the fractional part, with the sign of the value.
double Frac(double value);

// Windows MulDiv: a * b / c computed in 64 bits, halves rounded away from
// zero; -1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int a, int b, int c);

// True when the double holds an integer that fits 64 bits exactly
// (finite, |value| < 2^63, no fraction).
bool IsWholeInt64(double value);

// Delphi FloatToStr with the given decimal separator (files use "."):
// the value rounded to 15 significant digits, trailing zeros dropped, no
// grouping; plain notation when 0.0001 <= |value| < 1E15
// after rounding ("0.0001", "123.5"), otherwise "1E15", "1.5E20", "9E-5";
// zero is "0"; "NAN", "INF", "-INF" for non-finite values.
QString FloatToStr(double value, QChar decimalSeparator);
