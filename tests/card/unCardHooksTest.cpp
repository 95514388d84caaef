#include "card/unCardHooks.h"

#include <gtest/gtest.h>

// Without the record lists' procedures the card is never told to delete.
TEST(CardHooks, DeleteQuestionsAnswerNotConfirmedUntilInstalled)
{
    InstallCardHooks();
    TConfirmDeleteRecordsProc confirm = SetConfirmDeleteRecordsHook(nullptr);
    TDeleteRecordFormExecuteProc dialog = SetDeleteRecordFormExecuteHook(nullptr);
    EXPECT_TRUE(bool(confirm)) << "the record lists' confirmation";
    EXPECT_TRUE(bool(dialog)) << "the record lists' delete dialog";
    bool deleteReal = true;
    TDateTime actualTo = 5;
    EXPECT_FALSE(CardConfirmDeleteRecords(nullptr, {QStringLiteral("A")}));
    EXPECT_FALSE(CardDeleteRecordFormExecute(nullptr, {QStringLiteral("A")}, deleteReal, actualTo));
    EXPECT_TRUE(deleteReal);
    EXPECT_EQ(actualTo, 5);

    TConfirmDeleteRecordsProc before = SetConfirmDeleteRecordsHook([](TQelTable*, const TIDs& AIDs) {
        return AIDs.size() == 1;
    });
    EXPECT_TRUE(CardConfirmDeleteRecords(nullptr, {QStringLiteral("A")}));
    SetConfirmDeleteRecordsHook(before);
    EXPECT_FALSE(CardConfirmDeleteRecords(nullptr, {QStringLiteral("A")}));
    InstallCardHooks();
}
