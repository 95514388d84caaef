// A text document of the office bridge.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOpenOffice.h"

class TOOWriter : public TOpenOffice {
public:
    TOOWriter();
    ~TOOWriter() override;
    void Reset() override;
    // Filters: "writer8" .odt by default; "Word97" or .DOC, "Writer" or
    // .ODT, "HTML" or .HTM or .HTML.
    void SaveDocument(const QString& AFileName, const QString& AFileType) override;

protected:
    const char* NativeFilter() const override { return "writer8"; }
    const char* NativeExtension() const override { return ".odt"; }
};
