// The stream errors' texts and the buffered byte reader and writer that the column
// codec and the cipher use over a QIODevice.
//
// Not thread-safe: one reader or writer per device at a time.
#pragma once

#include "common/cuSysUtils.h"

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

class QIODevice;

// Raises EReadError ("Stream read error": a stream ended before the bytes
// asked for) / EWriteError ("Stream write error": a stream took fewer bytes
// than were written).
[[noreturn]] void RaiseReadError();
[[noreturn]] void RaiseWriteError();

// Reads exactly ASize bytes or raises EReadError.
void ReadExact(QIODevice& AStream, void* AData, int64_t ASize);
// Writes all ASize bytes or raises EWriteError.
void WriteExact(QIODevice& AStream, const void* AData, int64_t ASize);

// Reads a device through a look-ahead window (peek), so that decoding byte
// by byte costs no call into the device. The device's position moves only
// in Finish (to just after the bytes consumed) and when the window slides.
// After an exception the position is somewhere between the start and the
// failing byte.
class TStreamReader
{
public:
    explicit TStreamReader(QIODevice& AStream);
    TStreamReader(const TStreamReader&) = delete;
    TStreamReader& operator=(const TStreamReader&) = delete;

    uint8_t ReadByte()
    {
        if (FPos == FLen)
            Refill();
        return static_cast<uint8_t>(FWindow[static_cast<size_t>(FPos++)]);
    }
    // Exactly ASize bytes into AData, else EReadError.
    void Read(void* AData, int64_t ASize);
    // The next ASize bytes, consumed, when they fit the window (which
    // slides for them); nullptr and nothing consumed otherwise. The pointer
    // is good until the next call.
    const char* TakeContiguous(int64_t ASize);
    // Bytes left in the device after those consumed. For a sequential
    // device only what it has buffered is counted.
    int64_t Remaining() const;
    // Moves the device to just after the consumed bytes.
    void Finish();

private:
    void Slide();
    void Refill();

    QIODevice& FStream;
    std::vector<char> FWindow;
    int64_t FPos = 0; // consumed bytes of the window
    int64_t FLen = 0; // bytes in the window
};

// Collects bytes in memory and hands them to the device in pieces of about
// 256 KiB and in Flush, so that byte-wise encoding costs no call into the
// device and the buffer stays small.
class TStreamWriter
{
public:
    static constexpr size_t PieceSize = 256 * 1024;

    explicit TStreamWriter(QIODevice& AStream)
        : FStream(AStream)
    {
    }
    TStreamWriter(const TStreamWriter&) = delete;
    TStreamWriter& operator=(const TStreamWriter&) = delete;

    void WriteByte(uint8_t AValue)
    {
        if (FBuffer.size() >= PieceSize)
            Flush();
        FBuffer.push_back(static_cast<char>(AValue));
    }
    void Write(const void* AData, int64_t ASize);
    // Writes what was collected (EWriteError when the device takes less).
    void Flush();

private:
    QIODevice& FStream;
    // std::string, not QByteArray: appending small pieces to a QByteArray
    // costs far more in Qt 6.4
    std::string FBuffer;
};
