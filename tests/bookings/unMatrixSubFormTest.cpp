#include "bookings/unMatrixSubForm.h"

#include "ChartTestSupport.h"
#include "common/cuDateUtils.h"

#include <gtest/gtest.h>

namespace {

const TDateTime GStart = EncodeDate(2024, 3, 1);

class MatrixSubFormTest : public ::testing::Test
{
protected:
    MatrixSubFormTest() : Guard(&Screen)
    {
        Host.resize(900, 300);
        Matrix = TCustomMatrix::CreateEx<TOrderMatrixEx>(&Host);
        Host.show();
        Matrix->SetDateRange(skDayPerCol, GStart);
        Matrix->SetTableRange(130, 68, 40, 0, 40, 20);
    }
    TMatrixNode* Room(const QString& ACaption)
    {
        return Matrix->AddNode(nullptr, TNodeClass::Of<TMatrixNodeRoom>(), false, ACaption, ACaption);
    }
    TOrderLayer* Order(const QString& AID, TMatrixNode* ARow, double AFrom, double ATo)
    {
        return static_cast<TOrderLayer*>(Matrix->AddOrderLayer(AID, ARow,
            TDateTimePeriod{GStart + AFrom, GStart + ATo}, TLayerClass::Of<TOrderLayer>()));
    }

    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TOrderMatrixEx> Matrix;
};

} // namespace

TEST_F(MatrixSubFormTest, RoomsInTheirOrderAndOtherRowsFirst)
{
    for (const char* name : {"10", "A1", "2", "1"})
        Room(QString::fromLatin1(name));
    Matrix->AddNode(nullptr, nullptr, true, QStringLiteral("Group"), QStringLiteral("g"));
    QStringList rows;
    for (int i = 0; i < Matrix->VisibleNodeCount(); ++i)
        rows << Matrix->VisibleNodes(i)->FCaption;
    EXPECT_EQ(rows, (QStringList{"Group", "1", "2", "10", "A1"}));
    EXPECT_EQ(Matrix->VisibleNodes(1)->ClassName(), QStringLiteral("TMatrixNodeRoom"));
}

TEST_F(MatrixSubFormTest, NoonToNoonAndStateLooks)
{
    // Anywhere in a day snaps to its noon.
    for (int x : {40, 45, 60, 79})
        EXPECT_DOUBLE_EQ(Matrix->SnapDateTime(x), GStart + 1.5) << x;
    struct TCase
    {
        int State;
        bool Drawn;
        TColor Brush;
        int Image;
    };
    const TCase cases[] = {
        {0, true, 0xC7FFF9, -1}, {1, true, 0xC8FFC1, -1}, {2, true, 0xCFE9F7, 52}, {3, false, 0, -1},
        {4, true, 0xF0FBFF, -1},
    };
    for (const TCase& c : cases) {
        const TOrderStateLook look = OrderStateLook(c.State);
        EXPECT_EQ(look.Drawn, c.Drawn) << c.State;
        if (!c.Drawn)
            continue;
        EXPECT_EQ(look.Brush, c.Brush) << c.State;
        EXPECT_EQ(look.Pen, DarkenColor(c.Brush, 55)) << c.State;
        EXPECT_EQ(look.ImageIndex, c.Image) << c.State;
    }
}

TEST_F(MatrixSubFormTest, HintAndTextLimits)
{
    TMatrixNode* r1 = Room(QStringLiteral("1"));
    TMatrixNode* r2 = Room(QStringLiteral("2"));
    Matrix->SetRowCount(Matrix->VisibleNodeCount());
    TOrderLayer* a = Order(QStringLiteral("A"), r1, 1.5, 3.5);
    a->FOrderKey = QStringLiteral("000123");
    EXPECT_EQ(a->GetHint(), QStringLiteral("• Заказ 000123       02.03.2024 - 04.03.2024"));
    a->FClientNames = QStringLiteral("Иванов И.И.");
    a->FNotes = QStringLiteral("Поздний заезд");
    EXPECT_EQ(a->GetHint(),
        QStringLiteral("• Заказ 000123       02.03.2024 - 04.03.2024\n• Иванов И.И.\n\nПоздний заезд"));
    EXPECT_TRUE(a->KeepTextVisible());
    a->ApplyState(2);
    EXPECT_EQ(a->BrushColor(), 0xCFE9F7u);
    EXPECT_EQ(a->ImageIndex(), 52);

    // Limits: up to one pixel before the next bar of the row that starts
    // at or after the end; none after the last one.
    TOrderLayer* b = Order(QStringLiteral("B"), r1, 6.5, 8.5);
    TOrderLayer* overlapping = Order(QStringLiteral("C"), r1, 2.5, 4.5);
    TOrderLayer* other = Order(QStringLiteral("D"), r2, 0.5, 1.5);
    Matrix->SetOrderTextRightLimits();
    EXPECT_EQ(a->TextRightLimit(), b->BoundsRect().Left - 1);
    EXPECT_EQ(overlapping->TextRightLimit(), b->BoundsRect().Left - 1);
    EXPECT_EQ(b->TextRightLimit(), 0x3FFFFFFF);
    EXPECT_EQ(other->TextRightLimit(), 0x3FFFFFFF);
    // Selecting the order by its class.
    Matrix->SelectOrder(TLayerClass::Of<TOrderLayer>(), QStringLiteral("A"));
    EXPECT_EQ(Matrix->Layers()->Selected(), a);
}
