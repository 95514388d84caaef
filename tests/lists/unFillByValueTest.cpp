// The fill parameters and their knot form.
#include "lists/unFillByValue.h"

#include <gtest/gtest.h>

// A fresh object saves only the root, Mode and CaseSensitive. Empty strings and zero numbers are
// left out, and the text ends with no newline or space.
TEST(FillByValueData, ClearedValuesWriteOnlyTheModeAndCaseSensitivity)
{
    TOwnedPtr<TFillByValueData> data = New<TFillByValueData>();
    EXPECT_EQ(data->FMode, fbvfmReplace);
    EXPECT_TRUE(data->FSearchSubStrCaseSensitive);
    const QString text = data->AsString();
    EXPECT_TRUE(text.contains(QStringLiteral("Data")));
    // fbvfmReplace, the mode a fresh object starts with, is written as "0".
    EXPECT_TRUE(text.contains(QStringLiteral("Mode=\"0\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("CaseSensitive")));
    for (const char* absent :
        { "NewValue", "CopyFromFieldName", "SearchSubStr", "NumberDelta", "IncrementStep" })
        EXPECT_FALSE(text.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_FALSE(text.endsWith(u'\n') || text.endsWith(u' '));
}

TEST(FillByValueData, RoundTripAndLoadingClearsFirst)
{
    TOwnedPtr<TFillByValueData> data = New<TFillByValueData>();
    data->FMode = fbvfmNumberIncrement;
    // Quotes, non-ASCII letters and a "<" check that attribute values are escaped on saving and
    // read back exactly.
    data->FNewValue = QStringLiteral("Новое \"значение\"");
    data->FCopyFromFieldName = QStringLiteral("Name");
    data->FSearchSubStr = QStringLiteral("a<b");
    data->FSearchSubStrCaseSensitive = false;
    data->FNumberDelta = -2.5;
    data->FStep = 0.25;
    const QString text = data->AsString();
    // False is kept too, though loading defaults to True.
    EXPECT_TRUE(text.contains(QStringLiteral("CaseSensitive=\"0\"")));

    TOwnedPtr<TFillByValueData> copy = New<TFillByValueData>();
    // The left-over text shows that SetAsString replaces earlier values instead of merging into
    // them.
    copy->FSearchSubStr = QStringLiteral("left over");
    copy->SetAsString(text);
    EXPECT_EQ(copy->FMode, fbvfmNumberIncrement);
    EXPECT_EQ(copy->FNewValue, data->FNewValue);
    EXPECT_EQ(copy->FCopyFromFieldName, QStringLiteral("Name"));
    EXPECT_EQ(copy->FSearchSubStr, QStringLiteral("a<b"));
    EXPECT_FALSE(copy->FSearchSubStrCaseSensitive);
    EXPECT_EQ(copy->FNumberDelta, -2.5);
    EXPECT_EQ(copy->FStep, 0.25);
    // Saving the loaded copy gives the same text, so nothing is lost or reordered on the way.
    EXPECT_EQ(copy->AsString(), text);

    // A text with only the mode: everything else back to the cleared values.
    copy->SetAsString(QStringLiteral("<Data Mode=\"3\"/>"));
    // Mode 3 reads as fbvfmAddRefs. Fields missing from the text return to their cleared values,
    // which puts CaseSensitive back to true.
    EXPECT_EQ(copy->FMode, fbvfmAddRefs);
    EXPECT_TRUE(copy->FNewValue.isEmpty());
    EXPECT_TRUE(copy->FSearchSubStr.isEmpty());
    EXPECT_TRUE(copy->FSearchSubStrCaseSensitive);
    EXPECT_EQ(copy->FStep, 0.0);
}
