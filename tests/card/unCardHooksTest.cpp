/*
 * Checks what InstallCardHooks installs. With the record lists' delete hooks removed, the card's
 * delete confirmation and delete dialog answer no and leave their out-arguments unchanged. The
 * JPEG turning hook rotates a picture by a quarter turn and throws on bytes that are not a
 * picture. Each test calls InstallCardHooks again at the end to restore the hooks it cleared.
 */
#include "card/unCardHooks.h"

#include "card/base/unFiles.h"
#include "common/cuSysUtils.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

// Without the record lists' procedures the card is never told to delete.
TEST(CardHooks, DeleteQuestionsAnswerNotConfirmedUntilInstalled)
{
    InstallCardHooks();
    // Each setter returns the previous hook, so this both checks that installation set it and
    // removes it.
    TConfirmDeleteRecordsProc confirm = SetConfirmDeleteRecordsHook(nullptr);
    TDeleteRecordFormExecuteProc dialog = SetDeleteRecordFormExecuteHook(nullptr);
    EXPECT_TRUE(bool(confirm)) << "the record lists' confirmation";
    EXPECT_TRUE(bool(dialog)) << "the record lists' delete dialog";
    bool deleteReal = true;
    TDateTime actualTo = 5;
    EXPECT_FALSE(CardConfirmDeleteRecords(nullptr, { QStringLiteral("A") }));
    EXPECT_FALSE(CardDeleteRecordFormExecute(nullptr, { QStringLiteral("A") }, deleteReal, actualTo));
    // With no hook, the dialog answers false and leaves both out-arguments as they were: true and
    // 5.
    EXPECT_TRUE(deleteReal);
    EXPECT_EQ(actualTo, 5);

    TConfirmDeleteRecordsProc before
        = SetConfirmDeleteRecordsHook([](TQelTable*, const TIDs& AIDs) { return AIDs.size() == 1; });
    EXPECT_TRUE(CardConfirmDeleteRecords(nullptr, { QStringLiteral("A") }));
    // This puts back the null hook taken out above, so the answer turns false again.
    SetConfirmDeleteRecordsHook(before);
    EXPECT_FALSE(CardConfirmDeleteRecords(nullptr, { QStringLiteral("A") }));
    InstallCardHooks();
}

// The store turns photos with the card's picture classes.
TEST(CardHooks, PhotosAreTurnedByTheCardsPictureClasses)
{
    // Cleared first, so the hook read back can only have come from InstallCardHooks.
    SetTurnJpegHook(nullptr);
    InstallCardHooks();
    TTurnJpegProc turn = SetTurnJpegHook(nullptr);
    ASSERT_TRUE(bool(turn));
    QImage image(30, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QImage turned;
    ASSERT_TRUE(turned.loadFromData(turn(jpeg, 90), "JPEG"));
    EXPECT_EQ(turned.size(), QSize(10, 30));
    // Turning the 30x10 picture by 90 gives 10x30, and the 5x5 red block moves to x 5..9 at the
    // top. The loose thresholds allow for JPEG loss.
    EXPECT_GT(QColor(turned.pixel(8, 1)).red(), 200); // the red corner went to the top right
    EXPECT_LT(QColor(turned.pixel(8, 1)).green(), 80);
    EXPECT_THROW(turn(QByteArray("not a picture"), 90), Exception);
    InstallCardHooks();
}
