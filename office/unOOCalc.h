// A spreadsheet document of the office bridge.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOpenOffice.h"

class TOOCalc : public TOpenOffice {
public:
    TOOCalc();
    ~TOOCalc() override;
    void Reset() override;
    // Filters: "calc8" .ods by default; "Excel97" or .XLS, "Calc" or .ODS,
    // "CSV" or .CSV.
    void SaveDocument(const QString& AFileName, const QString& AFileType) override;

protected:
    const char* NativeFilter() const override { return "calc8"; }
    const char* NativeExtension() const override { return ".ods"; }
};
