// What a document reader hands the guest card: the read result of an
// identity document, and the driver interface the card starts a read with.
//
// A driver reports its lines through OnLog and the end of a read through
// OnScanFinish, both on the user interface thread and never inside Scan
// (except a read that cannot even start, which finishes at once).
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"

#include <QImage>
#include <QString>
#include <functional>

enum TDocType { dtUnknown, dtRussianPassport, dtAbroadPassport, dtSNILS };

struct TPassportScanResult
{
    QImage FullImage; // the scanned page; null when none
    TDocType DocType = dtUnknown;
    QString DocNumber;
    QImage Photo; // the holder's portrait; null when none
    QString FullName;
    QString SurName;
    QString Name;
    QString PatroName;
    QString Gender; // "MALE", "FEMALE" or empty
    TDateTime BirthDate = 0;
    QString BirthCity; // may hold "^" separators
    QString Nationality;
    QString IssuedBy; // may hold "^" separators
    QString IssuedByCode;
    TDateTime IssuedDate = 0;
    TDateTime ExpiryDate = 0;

    void Clear() { *this = TPassportScanResult(); }
    // No image, an unknown document and every text and date empty.
    bool IsEmpty() const
    {
        return FullImage.isNull() && Photo.isNull() && DocType == dtUnknown && DocNumber.isEmpty()
            && FullName.isEmpty() && SurName.isEmpty() && Name.isEmpty() && PatroName.isEmpty()
            && Gender.isEmpty() && BirthDate == 0 && BirthCity.isEmpty() && Nationality.isEmpty()
            && IssuedBy.isEmpty() && IssuedByCode.isEmpty() && IssuedDate == 0 && ExpiryDate == 0;
    }
};

class TCustomPassportScanner
{
public:
    virtual ~TCustomPassportScanner() = default;

    // Busy cursor for the call; Scanning on, the previous result cleared,
    // then the read started. Returns once the device was told to read; the
    // result comes with OnScanFinish. A failure to start raises.
    void Scan();

    bool Scanning() const { return FScanning; }
    const TPassportScanResult& ScanResult() const { return FScanResult; }

    std::function<void(TCustomPassportScanner* ASender, const QString& AText)> OnLog;
    std::function<void(TCustomPassportScanner* ASender)> OnScanFinish;

protected:
    // Starts a read.
    virtual void DoScan() = 0;
    void Log(const QString& AText);
    // Scanning off, then OnScanFinish.
    void Finish();

    bool FScanning = false;
    TPassportScanResult FScanResult;
};
