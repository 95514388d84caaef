// The exception base of the system and the Delphi-style rounding helpers.
//
// Thread-safe: everything here is stateless.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>

// Base of every exception the system raises. Carries a message and the
// designed class name, which log lines show ("Exception", "EConvertError").
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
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
#define QUORVIN_DECLARE_EXCEPTION(Name, Base)                                \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    };

// A text could not be converted to a value.
QUORVIN_DECLARE_EXCEPTION(EConvertError, Exception)
// A value is outside the range of its type (overflow, a non-finite number).
QUORVIN_DECLARE_EXCEPTION(ERangeError, Exception)
// A silent exception: it ends an operation and shows nothing.
QUORVIN_DECLARE_EXCEPTION(EAbort, Exception)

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
