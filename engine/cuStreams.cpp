/*
 * Implements the exact read and write helpers and the buffered reader and writer over a QIODevice.
 * TStreamReader peeks up to 64 KiB ahead without moving the device, serves bytes from that window
 * by advancing FPos, and skips the device forward by the consumed count only when the window
 * slides or Finish is called. TStreamWriter collects bytes in a std::string and passes them to the
 * device when the next write would take the buffer past PieceSize, or on Flush. Pieces that are
 * too large for the window or the buffer bypass it and go straight to the device.
 */
#include "engine/cuStreams.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

// Peek size of the reader's window; a read of at least this many bytes that starts on an empty
// window goes straight to the device.
constexpr int64_t kWindowSize = 64 * 1024;

} // namespace

void RaiseReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

void RaiseWriteError()
{
    throw EWriteError(QStringLiteral("Stream write error"));
}

void ReadExact(QIODevice& AStream, void* AData, int64_t ASize)
{
    char* p = static_cast<char*>(AData);
    while (ASize > 0) {
        // QIODevice::read may return fewer bytes than asked, so the loop continues; 0 (end) or -1
        // (error) raises before anything more is copied.
        const qint64 n = AStream.read(p, ASize);
        if (n <= 0)
            RaiseReadError();
        p += n;
        ASize -= n;
    }
}

void WriteExact(QIODevice& AStream, const void* AData, int64_t ASize)
{
    // A zero or negative size returns without calling the device, so flushing an empty buffer
    // costs nothing.
    if (ASize <= 0)
        return;
    if (AStream.write(static_cast<const char*>(AData), ASize) != ASize)
        RaiseWriteError();
}

TStreamReader::TStreamReader(QIODevice& AStream)
    : FStream(AStream)
{
}

void TStreamReader::Slide()
{
    if (FPos > 0) {
        // The consumed bytes are still ahead in the device because peek never moves it; skipping
        // exactly FPos makes the device position match the first unconsumed byte.
        if (FStream.skip(FPos) != FPos)
            RaiseReadError();
    }
    // the rest of the window is still ahead in the device
    FPos = 0;
    FLen = 0;
}

void TStreamReader::Refill()
{
    Slide();
    if (FWindow.empty())
        FWindow.resize(kWindowSize);
    // peek leaves the position unchanged, so the window holds the next bytes from the device's
    // position, which Slide has just aligned with the first unconsumed byte.
    const qint64 n = FStream.peek(FWindow.data(), kWindowSize);
    if (n <= 0)
        RaiseReadError();
    FLen = n;
}

void TStreamReader::Read(void* AData, int64_t ASize)
{
    char* p = static_cast<char*>(AData);
    while (ASize > 0) {
        if (FPos == FLen) {
            // Only on an empty window: bytes still in the window are copied first, so the order of
            // bytes is kept.
            if (ASize >= kWindowSize) {
                // a large piece goes straight from the device
                Slide();
                ReadExact(FStream, p, ASize);
                return;
            }
            Refill();
        }
        const int64_t n = std::min(ASize, FLen - FPos);
        std::memcpy(p, FWindow.data() + FPos, static_cast<size_t>(n));
        FPos += n;
        p += n;
        ASize -= n;
    }
}

const char* TStreamReader::TakeContiguous(int64_t ASize)
{
    // Example: FPos 60000, FLen 65536, ASize 10000 leaves 5536 < 10000, so Slide skips 60000 and
    // the window is peeked again from there.
    if (FLen - FPos < ASize) {
        if (ASize > kWindowSize)
            return nullptr;
        Slide();
        if (FWindow.empty())
            FWindow.resize(kWindowSize);
        const qint64 n = FStream.peek(FWindow.data(), kWindowSize);
        FLen = std::max<qint64>(n, 0);
        // The device is already advanced to the consumed point at this stage, so returning nullptr
        // consumes nothing.
        if (FLen < ASize)
            return nullptr;
    }
    const char* p = FWindow.data() + FPos;
    FPos += ASize;
    return p;
}

int64_t TStreamReader::Remaining() const
{
    // bytesAvailable still counts the peeked window, so the bytes already consumed from it are
    // subtracted.
    return std::max<int64_t>(FStream.bytesAvailable() - FPos, 0);
}

void TStreamReader::Finish()
{
    Slide();
}

void TStreamWriter::Write(const void* AData, int64_t ASize)
{
    // Example: 200 KiB buffered plus a 100 KiB write exceeds 256 KiB, so the 200 KiB is flushed
    // and the 100 KiB appended; a write of 256 KiB or more goes straight to the device.
    if (FBuffer.size() + static_cast<size_t>(ASize) > PieceSize) {
        Flush();
        if (static_cast<size_t>(ASize) >= PieceSize) {
            WriteExact(FStream, AData, ASize);
            return;
        }
    }
    FBuffer.append(static_cast<const char*>(AData), static_cast<size_t>(ASize));
}

void TStreamWriter::Flush()
{
    WriteExact(FStream, FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
}
