// Helpers for tests that read the table files a compaction writes.
#pragma once

#include "common/cuClasses.h"
#include "common/cuKnot.h"
#include "engine/unQelTransactions.h"

#include <gtest/gtest.h>

// The records of the table file AFileName, read as the compaction's check
// reads it (ReadTableKnotFileStrict) and as a table load reads it (in
// pieces); each reading that fails fails the test.
inline int TableFileRecordsReadAsLoaded(const QString& AFileName)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    EXPECT_NO_THROW(ReadTableKnotFileStrict(*knot, AFileName, united));
    int records = 0;
    TKnotChildSink sink;
    sink.Child = [&](TKnot&) { ++records; };
    EXPECT_TRUE(LoadKnotFromFileInPieces(*knot, AFileName, united, sink, {}));
    return records;
}
