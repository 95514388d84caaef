/*
 * Tests for the booking matrix, in two layers. The first fixture runs a bare TOrderMatrixEx in a
 * host widget and checks row order, noon-to-noon snapping, the look of each state, hints, text
 * right limits and overlap colouring. The second fixture builds a full TMatrixSubForm over the
 * order database fixture and drives it with synthetic mouse and key events, dialog scripts and a
 * manual scheduler. Those tests check the rows and bars made from the tables, and how a selection
 * feeds the status, hint and clipboard. They also cover state-ini persistence, deferred refills
 * and pixel-level drawing, and some save screenshots through ChartPicturePath.
 */
#include "bookings/unMatrixSubForm.h"

#include "ChartTestSupport.h"
#include "OrderFormTestSupport.h"
#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuScheduler.h"
#include "common/unDateTime.h"
#include "engine/unQelDateFields.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSettings.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Day zero of the bare matrix: Order offsets count days from it, so 1.5 is noon of the second day
// and its hint shows 02.03.2024.
const TDateTime GStart = EncodeDate(2024, 3, 1);

// Fixture for the bare matrix, with no database or page: rooms and bars are added straight through
// the matrix API.
class MatrixSubFormTest : public ::testing::Test
{
protected:
    // Screen is declared above Guard, so it is fully built before Guard takes it.
    MatrixSubFormTest()
        : Guard(&Screen)
    {
        Host.resize(900, 300);
        // The matrix is held by the fixture's unique_ptr and is created with Host passed in.
        Matrix = TCustomMatrix::CreateEx<TOrderMatrixEx>(&Host);
        Host.show();
        // One day per column, starting at GStart.
        Matrix->SetDateRange(skDayPerCol, GStart);
        // The snapping test depends on this layout: every x from 40 to 79 falls in the second day
        // column.
        Matrix->SetTableRange(130, 68, 40, 0, 40, 20);
    }
    // Adds a top-level room row whose caption doubles as its data value.
    TMatrixNode* Room(const QString& ACaption)
    {
        return Matrix->AddNode(nullptr, TNodeClass::Of<TMatrixNodeRoom>(), false, ACaption, ACaption);
    }
    // Adds a bar on ARow from GStart + AFrom to GStart + ATo, with both ends in days, and casts
    // the result back to TOrderLayer.
    TOrderLayer* Order(const QString& AID, TMatrixNode* ARow, double AFrom, double ATo)
    {
        return static_cast<TOrderLayer*>(Matrix->AddOrderLayer(
            AID, ARow, TDateTimePeriod { GStart + AFrom, GStart + ATo }, TLayerClass::Of<TOrderLayer>()));
    }

    TChartTestScreen Screen;
    TScreenServiceGuard Guard;
    QWidget Host;
    std::unique_ptr<TOrderMatrixEx> Matrix;
};

} // namespace

// Room rows are sorted by their captions with numbers compared as numbers, and rows that are not
// rooms come before them.
TEST_F(MatrixSubFormTest, RoomsInTheirOrderAndOtherRowsFirst)
{
    // Rooms are added out of order so that the sort has something to do.
    for (const char* name : { "10", "A1", "2", "1" })
        Room(QString::fromLatin1(name));
    // A node added with no class ends up above every room row.
    Matrix->AddNode(nullptr, nullptr, true, QStringLiteral("Group"), QStringLiteral("g"));
    QStringList rows;
    for (int i = 0; i < Matrix->VisibleNodeCount(); ++i)
        rows << Matrix->VisibleNodes(i)->FCaption;
    // "1", "2", "10" is numeric order (as strings "10" would sort before "2"), and "A1" comes
    // after all the numbers.
    EXPECT_EQ(rows, (QStringList { "Group", "1", "2", "10", "A1" }));
    // Index 1 is the first room, "1", and it keeps its room class after sorting.
    EXPECT_EQ(Matrix->VisibleNodes(1)->ClassName(), QStringLiteral("TMatrixNodeRoom"));
}

// Snapping to noon, plus the table of looks keyed by state number.
TEST_F(MatrixSubFormTest, NoonToNoonAndStateLooks)
{
    // Anywhere in a day snaps to its noon.
    for (int x : { 40, 45, 60, 79 })
        EXPECT_DOUBLE_EQ(Matrix->SnapDateTime(x), GStart + 1.5) << x;
    // Expected look of one state: whether it is drawn, its brush, and its image index (-1 for
    // none).
    struct TCase
    {
        int State;
        bool Drawn;
        TColor Brush;
        int Image;
    };
    // State 3 is the only undrawn one, so its brush and image are left unchecked.
    const TCase cases[] = {
        { 0, true, 0xC7FFF9, -1 },
        { 1, true, 0xC8FFC1, -1 },
        { 2, true, 0xCFE9F7, 52 },
        { 3, false, 0, -1 },
        { 4, true, 0xF0FBFF, -1 },
    };
    for (const TCase& c : cases) {
        const TOrderStateLook look = OrderStateLook(c.State);
        EXPECT_EQ(look.Drawn, c.Drawn) << c.State;
        // Brush, pen and image are compared only for states that are drawn.
        if (!c.Drawn)
            continue;
        EXPECT_EQ(look.Brush, c.Brush) << c.State;
        // The pen is never given on its own: it is always the brush darkened by 55.
        EXPECT_EQ(look.Pen, DarkenColor(c.Brush, 55)) << c.State;
        EXPECT_EQ(look.ImageIndex, c.Image) << c.State;
    }
}

// Hint text, the look after a state change, text right limits within a row, and selecting an order
// by class and ID.
TEST_F(MatrixSubFormTest, HintAndTextLimits)
{
    TMatrixNode* r1 = Room(QStringLiteral("1"));
    TMatrixNode* r2 = Room(QStringLiteral("2"));
    // Brings the matrix's row count in line with the two rooms just added, before any bars go on
    // them.
    Matrix->SetRowCount(Matrix->VisibleNodeCount());
    // 1.5 to 3.5 is noon of 2 March to noon of 4 March, and the hint shows exactly those two
    // dates.
    TOrderLayer* a = Order(QStringLiteral("A"), r1, 1.5, 3.5);
    a->FOrderKey = QStringLiteral("000123");
    // With only a key set, the hint is one bullet line: the key, a run of spaces, then the period.
    EXPECT_EQ(a->GetHint(), QStringLiteral("• Заказ 000123       02.03.2024 - 04.03.2024"));
    a->FClientNames = QStringLiteral("Иванов И.И.");
    a->FNotes = QStringLiteral("Поздний заезд");
    // Client names add a second bullet line, and notes follow after an empty line.
    EXPECT_EQ(a->GetHint(),
        QStringLiteral("• Заказ 000123       02.03.2024 - 04.03.2024\n• Иванов И.И.\n\nПоздний заезд"));
    EXPECT_TRUE(a->KeepTextVisible());
    // Applying state 2 gives the same brush and image as the state-2 look in the previous test.
    a->ApplyState(2);
    EXPECT_EQ(a->BrushColor(), 0xCFE9F7u);
    EXPECT_EQ(a->ImageIndex(), 52);

    // Limits: up to one pixel before the next bar of the row (inside the bar
    // when that one overlaps it); none after the last one.
    TOrderLayer* b = Order(QStringLiteral("B"), r1, 6.5, 8.5);
    // C starts at 2.5, inside A (1.5 to 3.5), so A's limit falls inside A's own bar, one pixel
    // before C.
    TOrderLayer* overlapping = Order(QStringLiteral("C"), r1, 2.5, 4.5);
    TOrderLayer* other = Order(QStringLiteral("D"), r2, 0.5, 1.5);
    Matrix->SetOrderTextRightLimits();
    // A's next bar in the row is C, not B, because C starts earlier.
    EXPECT_EQ(a->TextRightLimit(), overlapping->BoundsRect().Left - 1);
    EXPECT_EQ(overlapping->TextRightLimit(), b->BoundsRect().Left - 1);
    // B is the last bar in r1 and D is alone in r2, so both get the same large value instead of a
    // neighbour's edge.
    EXPECT_EQ(b->TextRightLimit(), 0x3FFFFFFF);
    EXPECT_EQ(other->TextRightLimit(), 0x3FFFFFFF);
    // Selecting the order by its class.
    Matrix->SelectOrder(TLayerClass::Of<TOrderLayer>(), QStringLiteral("A"));
    EXPECT_EQ(Matrix->Layers()->Selected(), a);
}

// ColorOverlaps marks every overlapping bar in one pass over a list, and must agree with the
// per-bar FindIntersectedOrderLayers.
TEST_F(MatrixSubFormTest, OverlapsOfARowInOneSweep)
{
    TMatrixNode* r1 = Room(QStringLiteral("1"));
    TMatrixNode* r2 = Room(QStringLiteral("2"));
    Matrix->SetRowCount(Matrix->VisibleNodeCount());
    struct TCase
    {
        const char* Name;
        TMatrixNode* Row;
        double From, To;
        bool Overlaps;
    };
    // C and D share only the instant 6, which does not count. F and G do not touch each other, but
    // both lie inside E, so all three overlap. H has B's times but sits in another row.
    const TCase cases[] = {
        { "A", r1, 1, 3, true }, { "B", r1, 2.5, 4, true }, // overlapping
        { "C", r1, 5, 6, false }, { "D", r1, 6, 7, false }, // touching only
        { "E", r1, 8, 12, true }, { "F", r1, 9, 9.5, true }, { "G", r1, 10, 11, true }, // inside a long one
        { "H", r2, 2.5, 4, false }, // another row
    };
    std::vector<TOrderLayer*> bars;
    for (const TCase& c : cases) {
        bars.push_back(Order(QString::fromLatin1(c.Name), c.Row, c.From, c.To));
        // Every bar starts with the state-0 brush, so only ColorOverlaps can turn one to
        // GOrderOverlapColor.
        bars.back()->ApplyState(0);
    }
    // The whole list goes in at once, across both rows.
    Matrix->ColorOverlaps(bars);
    for (size_t i = 0; i < bars.size(); ++i) {
        // A bar overlaps exactly when its brush is the overlap colour.
        EXPECT_EQ(bars[i]->BrushColor() == GOrderOverlapColor, cases[i].Overlaps) << cases[i].Name;
        // The same as the rule for one bar at a time.
        EXPECT_EQ(Matrix->FindIntersectedOrderLayers(bars[i]) != nullptr, cases[i].Overlaps) << cases[i].Name;
    }
}

// ---------------------------------------------------------------------------
// The page on a real database

namespace {

// A 1920-pixel screen.
class TPageScreen : public TChartTestScreen
{
public:
    // Returns the same 1920 by 1080 monitor whatever point is asked about.
    QRect MonitorRect(const QPoint&) override { return QRect(0, 0, 1920, 1080); }
};

// Fixture for the full page on the order database fixture: it owns the screen service and the
// page, and offers helpers to find bars and rows and turn times into client-pane points.
class MatrixPageTest : public OrderFormFixture
{
protected:
    MatrixPageTest()
        : Guard(&Screen)
    {
    }
    // Puts the state ini in the fixture's directory, so widths saved by one page are read back by
    // the next.
    void SetUp() override
    {
        OrderFormFixture::SetUp();
        StateIniFile(Dir.path());
    }
    // The page is destroyed first, while the state ini and the database fixture still exist.
    void TearDown() override
    {
        Page.reset();
        FreeStateIniFile();
        OrderFormFixture::TearDown();
    }

    // Builds a new page, shows it and lets pending events run so the first fill is done. An
    // existing page is replaced and destroyed only after the new one is built.
    void MakePage(QSize ASize = QSize(1400, 600))
    {
        Page = std::make_unique<TMatrixSubForm>();
        Page->resize(ASize);
        Page->show();
        Page->SetFormShowing(true);
        SettleEvents();
    }
    TOrderMatrixEx* M() const { return Page->Matrix(); }
    // Adds one room inside an update bracket. A zero date means the field is left unset, so a room
    // with no dates has no actual-from or actual-to value.
    void AddRoomEx(const TID& AID, const QString& AName, TDateTime AFrom = 0, TDateTime ATo = 0)
    {
        TUpdateBracket update(Rooms);
        Rooms->AppendWithID(AID);
        Rooms->Name()->SetValue(AName);
        if (AFrom != 0)
            Rooms->ActualFrom()->SetValue(AFrom);
        if (ATo != 0)
            Rooms->ActualTo()->SetValue(ATo);
        Rooms->Post();
        update.End();
    }
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < M()->VisibleNodeCount(); ++i)
            rows << M()->VisibleNodes(i)->FCaption;
        return rows;
    }
    // Returns the first order layer for AOrder, or nullptr if there is none. An empty ARoom
    // matches a bar on any room; otherwise the bar's node data must equal ARoom.
    TOrderLayer* BarOf(const TID& AOrder, const TID& ARoom = TID()) const
    {
        TLayers* layers = M()->Layers();
        for (int i = 0; i < layers->Count(); ++i)
            if (auto* bar = dynamic_cast<TOrderLayer*>(layers->Items(i)))
                if (bar->Order() == AOrder && (ARoom.isEmpty() || bar->Node()->FData == ARoom))
                    return bar;
        return nullptr;
    }
    // Finds the room node by its ID and returns its row index.
    int Row(const TID& ARoom) const
    {
        return M()->RowOfNode(M()->FindNode(TNodeClass::Of<TMatrixNodeRoom>(), ARoom));
    }
    // The point of the client pane at a time on a room's row.
    QPoint At(TDateTime ATime, const TID& ARoom) const
    {
        const int row = Row(ARoom);
        return QPoint(M()->DateTimeToPos(ATime, false) - M()->ScrollLeft(),
            M()->RowTop(row) + M()->CellHeight() / 2 - M()->ScrollTop());
    }
    // Press and release at the same point with no move in between, so the matrix sees a click and
    // not a drag.
    void Click(QPoint APos)
    {
        SendMouse(M()->Client(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, APos);
        SendMouse(M()->Client(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, APos);
    }
    // Waits until the condition holds (at most two seconds).
    static bool WaitFor(const std::function<bool()>& ACondition) { return QTest::qWaitFor(ACondition, 2000); }
    // The image is ARect.Right by ARect.Bottom, so callers pass rects that start at 0,0. The black
    // fill marks pixels the matrix does not paint.
    QImage PaintClient(const TRect& ARect)
    {
        QImage image(ARect.Right, ARect.Bottom, QImage::Format_RGB32);
        image.fill(Qt::black);
        TCanvas dc(&image);
        M()->Paint(false, false, true, dc, 0, 0, ARect);
        return image;
    }

    TPageScreen Screen;
    TScreenServiceGuard Guard;
    std::unique_ptr<TMatrixSubForm> Page;
};

// Mixes each RGB channel of ASrc over ADst by AAlpha through BlendChannel, so a bar body can be
// predicted from the background beneath it.
QRgb BlendRgb(QRgb ASrc, QRgb ADst, int AAlpha)
{
    return qRgb(BlendChannel(qRed(ASrc), qRed(ADst), AAlpha),
        BlendChannel(qGreen(ASrc), qGreen(ADst), AAlpha), BlendChannel(qBlue(ASrc), qBlue(ADst), AAlpha));
}

} // namespace

// Rows and bars come from the Rooms and Orders tables: sort order, rooms whose period ended,
// cancelled and far-off orders, overlaps, state looks, drawing, and the status and hint that
// follow selection.
TEST_F(MatrixPageTest, RowsAndBarsComeFromTheTables)
{
    OpenOrders(); // rooms R1..R3 ("Номер R1" ..)
    for (const char* name : { "10", "A1", "2", "1" })
        AddRoomEx(QStringLiteral("N") + QString::fromLatin1(name), QString::fromLatin1(name));
    // OLD ended on 1 June 2024, before the shown range, so it gets no row.
    AddRoomEx(
        QStringLiteral("OLD"), QStringLiteral("Старый"), EncodeDate(2020, 1, 1), EncodeDate(2024, 6, 1));
    // END ends on Day(20), inside the range, so it keeps its row and its actual period ends there.
    AddRoomEx(QStringLiteral("END"), QStringLiteral("Закрытый"), EncodeDate(2020, 1, 1), Day(20));
    const TID client = AddClient(QStringLiteral("Иванов Иван"));
    // O1 (10 to 12) and O2 (11 to 13) share R1 and overlap, so both take the overlap colour.
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddOrder(QStringLiteral("O2"), 11, 13, { QStringLiteral("R1") }, OrderStateReservation);
    AddOrder(QStringLiteral("O3"), 5, 7, { QStringLiteral("R2") }, OrderStateCancelled);
    // O4 books R2 and OLD, but OLD has no row, so only one O4 bar appears, on R2.
    AddOrder(
        QStringLiteral("O4"), 5, 7, { QStringLiteral("R2"), QStringLiteral("OLD") }, OrderStateCheckedOut);
    AddOrder(QStringLiteral("O5"), 9, 10, { QStringLiteral("R2") }, OrderStateRepair);
    // O6 has a client, so its bar text is the client's name. The block below adds notes that show
    // up in its hint.
    AddOrder(QStringLiteral("O6"), 14, 16, { QStringLiteral("R3") }, OrderStateReservation, { client });
    {
        TUpdateBracket update(Orders);
        Orders->Locate(QStringLiteral("O6"));
        Orders->Edit();
        static_cast<TQelCustomStringField*>(Orders->FieldByName(QStringLiteral("Notes")))
            ->SetValue(QStringLiteral("Поздний заезд"));
        Orders->Post();
        update.End();
    }
    // O7 lies in 2023, outside the shown range, so it gets no bar.
    TUpdateBracket far(Orders);
    Orders->AppendWithID(QStringLiteral("O7"));
    Orders->DateFrom->SetValue(EncodeDate(2023, 1, 1));
    Orders->DateTo->SetValue(EncodeDate(2023, 1, 5));
    Orders->Locations->SetValue({ QStringLiteral("R1") });
    Orders->Post();
    far.End();
    MakePage();

    // Rooms by name, numbers by value; the room that ended before the range
    // is left out, the one ending inside it is blanked after its end.
    EXPECT_EQ(Rows(), (QStringList { "1", "2", "10", "A1", "Закрытый", "Номер R1", "Номер R2", "Номер R3" }));
    auto* ends = static_cast<TMatrixNodeRoom*>(M()->FindNode(TNodeClass::Of<TMatrixNodeRoom>(), "END"));
    EXPECT_EQ(ends->FActualPeriod.Finish, Day(20));
    // The link to create rows stays hidden because rooms exist.
    EXPECT_FALSE(Page->Form()->CreateRowsLink()->isVisible());

    // Bars: no cancelled one, none outside the range or on rooms without a
    // row; overlaps in the warning colour.
    EXPECT_EQ(M()->Layers()->Count(), 5);
    EXPECT_FALSE(BarOf(QStringLiteral("O3")));
    EXPECT_FALSE(BarOf(QStringLiteral("O7")));
    EXPECT_EQ(BarOf(QStringLiteral("O1"))->BrushColor(), GOrderOverlapColor);
    EXPECT_EQ(BarOf(QStringLiteral("O2"))->BrushColor(), GOrderOverlapColor);
    TOrderLayer* left = BarOf(QStringLiteral("O4"));
    EXPECT_EQ(left->BrushColor(), 0xF0FBFFu);
    EXPECT_EQ(left->PenColor(), DarkenColor(0xF0FBFF, 55));
    // A bar starts at the check-in time of its first day, not at midnight.
    EXPECT_EQ(left->Period().Start, Day(5) + OrdersCheckInTime());
    EXPECT_EQ(BarOf(QStringLiteral("O5"))->ImageIndex(), 52);
    // Text limits: up to the next bar of the row, none after the last.
    EXPECT_EQ(left->TextRightLimit(), BarOf(QStringLiteral("O5"))->BoundsRect().Left - 1);
    EXPECT_EQ(BarOf(QStringLiteral("O5"))->TextRightLimit(), 0x3FFFFFFF);

    // The body: the state's brush blended at 180 over the cell.
    const TRect bounds = left->BoundsRect();
    // (Left + 3 * Right) / 4 lies three quarters of the way across the bar: for Left 100 and Right
    // 200 it is 175. The point is three pixels below the top.
    const QPoint probe((bounds.Left + bounds.Right * 3) / 4, bounds.Top + 3);
    const TRect area { 0, 0, bounds.Right + 10, bounds.Bottom + 10 };
    const QImage with = PaintClient(area);
    // Painting again with the bar hidden gives the background at the same pixel, which the blend
    // check needs.
    left->SetVisible(false);
    const QImage without = PaintClient(area);
    left->SetVisible(true);
    EXPECT_TRUE(SameColor(with.pixel(probe), BlendRgb(Rgb(0xF0FBFF), without.pixel(probe), 180), 2))
        << Hex(with.pixel(probe)) << " over " << Hex(without.pixel(probe));

    // The hint, Ctrl+C and the status follow a click.
    int statusChanges = 0;
    // Counts status notifications and checks that each one names the page as sender.
    Page->SetOnFormStatusChange([&](QObject* ASender) {
        EXPECT_EQ(ASender, Page.get());
        ++statusChanges;
    });
    EXPECT_EQ(Page->GetFormStatus(), QString());
    TOrderLayer* named = BarOf(QStringLiteral("O6"));
    EXPECT_EQ(named->Text(), QStringLiteral("Иванов Иван"));
    // Day(15) on R3 falls inside O6 (14 to 16).
    Click(At(Day(15), QStringLiteral("R3")));
    ASSERT_EQ(M()->Layers()->Selected(), named);
    EXPECT_GE(statusChanges, 1);
    // The order key is generated, so it is read back from the table for the expected status and
    // hint.
    Orders->Locate(QStringLiteral("O6"));
    const QString key = Orders->Key->Value();
    EXPECT_EQ(Page->GetFormStatus(), QStringLiteral("Заказ ") + key);
    const QString hint = QStringLiteral("• Заказ ") + key
        + QStringLiteral("       14.03.2025 - 16.03.2025\n• Иванов Иван\n\nПоздний заезд");
    EXPECT_EQ(named->GetHint(), hint);
    // Ctrl+C on the client pane copies the selected bar's hint, not its text.
    QTest::keyClick(M()->Client(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), hint);
    const int before = statusChanges;
    // Day(25) on R3 has no bar, so the click clears the selection and raises another status change
    // with an empty status.
    Click(At(Day(25), QStringLiteral("R3")));
    EXPECT_GT(statusChanges, before);
    EXPECT_EQ(Page->GetFormStatus(), QString());
}

// Dragging the left pane's edge changes its width, the new width is written to the state ini, and
// the next page starts with it.
TEST_F(MatrixPageTest, TheLeftWidthIsKeptInStateIni)
{
    OpenOrders();
    MakePage();
    EXPECT_EQ(M()->LeftFixedWidth(), 130);
    QWidget* left = M()->LeftFixed();
    // The press at x = 128 is just inside the 130-pixel edge. Moving 70 pixels to 198 leaves a
    // width of 200.
    SendMouse(left, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(128, 10));
    SendMouse(left, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(198, 10));
    SendMouse(left, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(198, 10));
    EXPECT_EQ(M()->LeftFixedWidth(), 200);
    EXPECT_EQ(
        StateIniFile()->ReadInteger(QStringLiteral("Matrix"), QStringLiteral("LeftFixedWidth"), 0), 200);
    // A fresh page reads the saved width of 200 back from the state ini.
    MakePage();
    EXPECT_EQ(M()->LeftFixedWidth(), 200);
}

// A drag across a room selects whole noon-to-noon days and opens an order card with that period
// and room. Saving adds one record, and cancelling adds none.
TEST_F(MatrixPageTest, ADragAcrossARoomAddsAnOrderNoonToNoon)
{
    OpenOrders();
    MakePage();
    QString seen;
    // The script records the card's dates and rooms, then presses OK.
    OnDialog<TEditForm>([&](TEditForm* card) {
        auto* form = qobject_cast<TOrderForm*>(card->SatelliteForm());
        if (!form)
            return;
        seen = form->dtpDateFrom->date().toString(QStringLiteral("dd.MM")) + u'-'
            + form->dtpDateTo->date().toString(QStringLiteral("dd.MM")) + u' '
            + IDsToCommaText(form->Locations());
        card->OKButton()->click();
    });
    const int files = DataFiles().size();
    QWidget* client = M()->Client();
    // The press at Day(14) + 0.2 and the move to Day(16) + 0.7 snap to noons 14.5 and 16.5, as the
    // next two checks show.
    SendMouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, At(Day(14) + 0.2, "R2"));
    SendMouse(client, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, At(Day(15) + 0.5, "R2"));
    SendMouse(client, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, At(Day(16) + 0.7, "R2"));
    EXPECT_NEAR(M()->Selection().Start, Day(14) + 0.5, 1e-6);
    EXPECT_NEAR(M()->Selection().Finish, Day(16) + 0.5, 1e-6);
    SendMouse(client, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, At(Day(16) + 0.7, "R2"));
    SettleEvents();
    EXPECT_EQ(seen, QStringLiteral("14.03-16.03 R2"));
    // Saving the card writes exactly one new data file.
    EXPECT_EQ(DataFiles().size(), files + 1);
    // After saving, the period selection is gone and the new order's bar on R2 is selected
    // instead.
    EXPECT_FALSE(M()->HasSelection());
    const TID order = M()->SelectedOrder();
    ASSERT_FALSE(order.isEmpty());
    TOrderLayer* bar = BarOf(order, QStringLiteral("R2"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->Selected());

    // A card closed without saving adds nothing and still clears the period.
    OnDialog<TEditForm>([](TEditForm* card) { card->CancelButton()->click(); });
    SendMouse(client, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, At(Day(20) + 0.2, "R3"));
    SendMouse(client, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, At(Day(22) + 0.7, "R3"));
    SendMouse(client, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, At(Day(22) + 0.7, "R3"));
    SettleEvents();
    EXPECT_EQ(DataFiles().size(), files + 1);
    EXPECT_FALSE(M()->HasSelection());
    // Only the bar saved above is on the matrix.
    EXPECT_EQ(M()->Layers()->Count(), 1);
}

// The add button opens a card for a fixed period with no room. After saving, the matrix returns to
// the check-in. The new bar is selected only when its room has a row.
TEST_F(MatrixPageTest, TheAddButtonShowsTheSavedOrder)
{
    OpenOrders();
    // OLD ended in 2021, so it has no row and serves as the room without one.
    AddRoomEx(
        QStringLiteral("OLD"), QStringLiteral("Старый"), EncodeDate(2020, 1, 1), EncodeDate(2021, 1, 1));
    MakePage();
    EXPECT_EQ(Page->AddOrderButton()->toolTip(), QStringLiteral("Добавить заказ..."));
    TBookingsBox box;
    // The same steps run twice: once saving with R3, once with OLD.
    for (const bool withRoom : { true, false }) {
        QString seen;
        OnDialog<TEditForm>([&](TEditForm* card) {
            auto* form = qobject_cast<TOrderForm*>(card->SatelliteForm());
            if (!form)
                return;
            seen = form->dtpDateFrom->date().toString(QStringLiteral("dd.MM")) + u'-'
                + form->dtpDateTo->date().toString(QStringLiteral("dd.MM")) + u' '
                + IDsToCommaText(form->Locations());
            // A room with a row, or one without (its time is over).
            form->SetLocations({ withRoom ? QStringLiteral("R3") : QStringLiteral("OLD") });
            card->OKButton()->click();
        });
        // Two months on, the first row focused.
        Page->Form()->Later();
        Page->Form()->Later();
        M()->SetFocusedCell(M()->FocusedCol(), 0);
        ASSERT_GT(M()->CenterDateTime(), Day(1, 5));
        Page->AddOrderButton()->click();
        SettleEvents();
        // The card opens with 10 to 11 March and no room, whatever the view or the focused cell
        // shows.
        EXPECT_EQ(seen, QStringLiteral("10.03-11.03 ")) << withRoom;
        // No message box appears in either case.
        EXPECT_EQ(box.Texts, QStringList()) << withRoom << box.Texts.join(" / ").toStdString();
        // Centred and focused on the check-in.
        EXPECT_NEAR(M()->CenterDateTime(), Day(10) + OrdersCheckInTime(), 1.0 / 48) << withRoom;
        EXPECT_EQ(M()->ColLeftDateTime(M()->FocusedCol()), Day(10)) << withRoom;
        if (withRoom) {
            EXPECT_FALSE(M()->SelectedOrder().isEmpty());
            EXPECT_EQ(M()->FocusedRow(), Row(QStringLiteral("R3")));
        } else {
            EXPECT_TRUE(M()->SelectedOrder().isEmpty());
            // With no bar to select, the focused row stays at 0.
            EXPECT_EQ(M()->FocusedRow(), 0);
        }
    }
}

// Opening a bar's card by double click, Enter or the cell menu, showing the order in its table,
// and the link to the rooms table.
TEST_F(MatrixPageTest, OpeningAnOrderAndTheCellMenu)
{
    OpenOrders();
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    MakePage();
    // Collects the table-show requests, so the checks below can read them back.
    TShownTablesServices services;
    // Nothing selected: the menu offers neither item.
    Page->UpdateCellMenu();
    EXPECT_FALSE(Page->OpenItem()->isVisible());
    EXPECT_FALSE(Page->ShowInTableItem()->isVisible());
    EXPECT_EQ(Page->CellMenu()->defaultAction(), Page->OpenItem());

    // Double click, Enter and the menu item open one card.
    QTest::mouseDClick(M()->Client(), Qt::LeftButton, Qt::NoModifier, At(Day(11), "R1"));
    SettleEvents();
    EXPECT_EQ(OpenOrderForms().size(), 1u);
    // Enter on the order whose card is already open does not open a second card.
    QTest::keyClick(M()->Client(), Qt::Key_Return);
    SettleEvents();
    EXPECT_EQ(OpenOrderForms().size(), 1u);
    Page->UpdateCellMenu();
    EXPECT_TRUE(Page->OpenItem()->isVisible());
    EXPECT_TRUE(Page->ShowInTableItem()->isVisible());
    // The menu item also leaves a single card, for O1.
    Page->OpenItem()->trigger();
    SettleEvents();
    ASSERT_EQ(OpenOrderForms().size(), 1u);
    EXPECT_EQ(OpenOrderForms().front()->EditForm()->RecordID(), QStringLiteral("O1"));
    // All session forms are closed before the next check.
    CloseUserSessionForms(true);
    SettleEvents();

    Page->ShowInTableItem()->trigger();
    // Each request is the table name, a space and the record ID.
    EXPECT_EQ(services.Shown, QStringList { QStringLiteral("Orders O1") });
    // The link leads to the rooms table.
    Page->Form()->CreateRowsLink()->click();
    // The rows link asks for the rooms table with an empty ID after the space.
    EXPECT_EQ(services.Shown.last(), QStringLiteral("Rooms "));
}

// Table changes refill the page on a scheduler, not at once. Order and client changes refill the
// bars, room changes refill the whole matrix, and a hidden page waits until it is shown again.
TEST_F(MatrixPageTest, ChangesRefillLaterAndOnlyWhileShown)
{
    // A manual scheduler, so time moves only when Advance is called.
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    OpenOrders();
    MakePage();
    TTestLog log;
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving);
    AddOrder(QStringLiteral("O2"), 12, 13, { QStringLiteral("R2") }, OrderStateLiving);
    // Nothing is refilled while the two order changes are still pending.
    EXPECT_EQ(Page->DeferredLayerFills(), 0);
    // 54 ms is not yet enough for the deferred fill to run.
    timers.Advance(54);
    EXPECT_EQ(Page->DeferredLayerFills(), 0);
    timers.Advance(1000);
    // The two order changes together cause one bar fill, logged once, and no full matrix fill.
    EXPECT_EQ(Page->DeferredLayerFills(), 1);
    EXPECT_EQ(Page->DeferredMatrixFills(), 0);
    EXPECT_EQ(LogCount(log, QStringLiteral("Matrix.FillLayers")), 1);
    EXPECT_TRUE(BarOf(QStringLiteral("O2")));
    // Adding a client also triggers a bar fill.
    AddClient(QStringLiteral("Петров"));
    timers.Advance(1000);
    EXPECT_GE(Page->DeferredLayerFills(), 2);

    // Adding a room triggers a full matrix fill, which adds its row.
    AddRoom(QStringLiteral("R4"));
    timers.Advance(1000);
    EXPECT_EQ(Page->DeferredMatrixFills(), 1);
    EXPECT_TRUE(Rows().contains(QStringLiteral("Номер R4")));

    // Hidden: nothing.
    Page->SetFormShowing(false);
    AddOrder(QStringLiteral("O3"), 12, 13, { QStringLiteral("R3") }, OrderStateLiving);
    AddRoom(QStringLiteral("R5"));
    const int layerFills = Page->DeferredLayerFills();
    const int matrixFills = Page->DeferredMatrixFills();
    timers.Advance(1000);
    EXPECT_EQ(Page->DeferredLayerFills(), layerFills);
    EXPECT_EQ(Page->DeferredMatrixFills(), matrixFills);
    EXPECT_FALSE(BarOf(QStringLiteral("O3")));
    // Shown again: filled at once.
    Page->SetFormShowing(true);
    EXPECT_TRUE(BarOf(QStringLiteral("O3")));
    EXPECT_TRUE(Rows().contains(QStringLiteral("Номер R5")));
}

// With no rooms the page shows the link to create rows. The link hides once a room exists and the
// page has been shown again.
TEST_F(MatrixPageTest, TheLinkShowsOnlyWithoutRooms)
{
    OpenDataBase();
    Orders->SetAddFormExecute(OrderFormExecuteAdd);
    MakePage();
    EXPECT_EQ(M()->RowCount(), 0);
    EXPECT_TRUE(Page->Form()->CreateRowsLink()->isVisible());
    AddRoomEx(QStringLiteral("R1"), QStringLiteral("1"));
    // Hiding and showing the page makes it refill and pick up the new room.
    Page->SetFormShowing(false);
    Page->SetFormShowing(true);
    EXPECT_EQ(M()->RowCount(), 1);
    EXPECT_FALSE(Page->Form()->CreateRowsLink()->isVisible());
}

// Row height is the visible height divided by the number of rows, kept between 20 and 60. The font
// shrinks when the rows are at their smallest.
TEST_F(MatrixPageTest, RowHeightFollowsTheVisibleHeight)
{
    OpenOrders();
    MakePage(QSize(1400, 600));
    EXPECT_EQ(M()->RowCount(), 3);
    // Three rooms would give rows taller than 60, so the height is capped at 60 with font size 10.
    EXPECT_EQ(M()->CellHeight(), 60); // 400-odd pixels / 3, at most 60
    EXPECT_EQ(M()->Font().Size(), 10);
    {
        TUpdateBracket update(Rooms);
        for (int i = 4; i <= 100; ++i) {
            Rooms->AppendWithID(QStringLiteral("R%1").arg(i));
            Rooms->Name()->SetValue(QString::number(i));
            Rooms->Post();
        }
        update.End();
    }
    Page->SetFormShowing(false);
    Page->SetFormShowing(true);
    EXPECT_EQ(M()->RowCount(), 100);
    // A hundred rows hit the lower bound of 20, and the font drops to 9.
    EXPECT_EQ(M()->CellHeight(), 20);
    EXPECT_EQ(M()->Font().Size(), 9);
    // Between the limits: the visible height divided by the rows.
    Page->resize(1400, 52 + 68 + 16 + 100 * 25 / 1);
    SettleEvents();
    EXPECT_EQ(M()->CellHeight(), std::clamp(M()->ScreenHeight() / 100, 20, 60));
}

// An order the user may not read (reading limited to the owner, and the order owned by another
// employee) still marks its room as taken with its state's brush. It shows no name, key or client,
// and its card does not open.
TEST_F(MatrixPageTest, UnreadableOrdersKeepTheirRoomTakenButShowNothing)
{
    UserSession.OrdersReadAddits = std::make_unique<TAccessItemAddits>();
    UserSession.OrdersReadAddits->FOwnerOnly = true;
    OpenOrders();
    const TID client = AddClient(QStringLiteral("Иванов Иван"));
    AddOrder(QStringLiteral("O1"), 10, 12, { QStringLiteral("R1") }, OrderStateLiving, { client });
    {
        // Another employee's order; owner-only reading hides it.
        TUpdateBracket update(Orders);
        Orders->Locate(QStringLiteral("O1"));
        Orders->Edit();
        // Moves the order to another owner, so owner-only reading hides its contents.
        Orders->OwnerEmployee()->ID()->SetAsVariant(QStringLiteral("E2"));
        Orders->Post();
        update.End();
    }
    MakePage();
    TOrderLayer* bar = BarOf(QStringLiteral("O1"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->BrushColor(), 0xC8FFC1u);
    EXPECT_EQ(bar->Text(), QString());
    // The hint keeps the period but has an empty key and no client line.
    EXPECT_EQ(bar->GetHint(), QStringLiteral("• Заказ        10.03.2025 - 12.03.2025"));
    Click(At(Day(11), "R1"));
    // The status still names an order, with an empty key.
    EXPECT_EQ(Page->GetFormStatus(), QStringLiteral("Заказ "));
    // The card refuses to open it.
    TBookingsBox box;
    EXPECT_ANY_THROW(M()->EditOrder(bar));
    QTest::mouseDClick(M()->Client(), Qt::LeftButton, Qt::NoModifier, At(Day(11), "R1"));
    SettleEvents();
    EXPECT_TRUE(OpenOrderForms().empty());
}

// The today marker follows the date and not the minute: it covers a whole day and moves at
// midnight.
TEST_F(MatrixPageTest, TheMarkerMovesAtMidnight)
{
    OpenOrders();
    MakePage();
    EXPECT_EQ(M()->Marker().Start, Day(10));
    // The clock is set to thirty seconds past midnight on 11 March 2025.
    SetTime(2025, 3, 11, 0, 0, 30, 0);
    // A minute change alone leaves the marker on Day(10).
    Page->MinuteChanged(); // day scales: the minute changes nothing
    EXPECT_EQ(M()->Marker().Start, Day(10));
    Page->DateChanged();
    EXPECT_EQ(M()->Marker().Start, Day(11));
    EXPECT_EQ(M()->Marker().Finish, Day(12));
}

// Many rooms and orders in all five states, with a selected bar and a period selection, saved as
// screenshots at a wide size and a narrow one.
TEST_F(MatrixPageTest, Pictures)
{
    OpenOrders();
    for (int i = 4; i <= 9; ++i)
        AddRoom(QStringLiteral("R%1").arg(i));
    const TID client = AddClient(QStringLiteral("Иванов Иван"));
    // About 40 orders in every state, two of them overlapping.
    int n = 0;
    for (int room = 1; room <= 9; ++room)
        for (int from = 1; from < 28; from += 6 + room % 3) {
            const int state = (room + from) % 5;
            AddOrder(QStringLiteral("O%1").arg(++n), from, from + 2 + room % 3,
                { QStringLiteral("R%1").arg(room) }, state, { client });
        }
    // R2 gets orders from days 1 and 9 with a step of 8 and a length of 4, so X1 (8 to 11)
    // overlaps the one from 9 to 13.
    AddOrder(QStringLiteral("X1"), 8, 11, { QStringLiteral("R2") }, OrderStateReservation, { client });
    MakePage(QSize(1400, 640));
    EXPECT_GE(M()->Layers()->Count(), 30);
    // Day(9) + 0.5 on R2 hits X1 or its overlapping neighbour, so some bar becomes selected.
    Click(At(Day(9) + 0.5, "R2"));
    EXPECT_FALSE(M()->SelectedOrder().isEmpty());
    M()->SetSelection(TDateTimePeriod { Day(22) + 0.5, Day(25) + 0.5 }, Row(QStringLiteral("R5")));
    const QImage wide = Page->grab().toImage();
    EXPECT_FALSE(wide.isNull());
    wide.save(ChartPicturePath(QStringLiteral("matrix-page-rooms.png")));

    // A narrow page: the tool bars give way to the month list.
    Page->resize(560, 400);
    SettleEvents();
    EXPECT_FALSE(Page->Form()->EarlierButton()->isVisibleTo(Page.get()));
    const QImage narrow = Page->grab().toImage();
    narrow.save(ChartPicturePath(QStringLiteral("matrix-page-narrow.png")));
}

// Labels around a month end, drawing order and name clipping for overlapping bars, and clicks or
// drags below the last room.
TEST_F(MatrixPageTest, MonthEndNamesOverlapsAndClicksBelowTheRooms)
{
    OpenOrders();
    const TID ivanov = AddClient(QStringLiteral("Иванов Иван"));
    const TID petrov = AddClient(QStringLiteral("Петров Пётр"));
    // Stores one reservation. The key is "1000" followed by the last two characters of the ID,
    // left-padded with '0': "B" becomes "10000B".
    auto add = [&](const TID& AID, TDateTime AFrom, TDateTime ATo, const TID& ARoom, const TID& AClient) {
        TUpdateBracket update(Orders);
        Orders->AppendWithID(AID);
        Orders->Key->SetValue(QStringLiteral("1000") + AID.right(2).rightJustified(2, u'0'));
        Orders->DateFrom->SetValue(AFrom);
        Orders->DateTo->SetValue(ATo);
        Orders->Locations->SetValue(TIDs { ARoom });
        Orders->State->SetValue(OrderStateReservation);
        Orders->Clients->SetValue(TIDs { AClient });
        Orders->Post();
        update.End();
    };
    // The later arrival is stored first: it must still lie on top.
    add(QStringLiteral("B"), Day(29), Day(3, 4), QStringLiteral("R2"), petrov);
    add(QStringLiteral("A"), Day(26), Day(31), QStringLiteral("R2"), ivanov);
    // C on R1 spans the month end, for the click check further down.
    add(QStringLiteral("C"), Day(28), Day(2, 4), QStringLiteral("R1"), ivanov);
    MakePage(QSize(1400, 560));
    Page->Form()->ScrollToDateTime(Day(31) + 0.5, Day(31));
    SettleEvents();

    // Every month is named over its own days only, once.
    const int left = M()->ScrollLeft();
    const auto labels = M()->TopLabels(left, left + M()->ScreenWidth(),
        [&](const QString& AText) { return M()->Canvas().TextWidth(AText); });
    QStringList bands;
    for (const TDateTopLabel& label : labels) {
        if (label.Row != 0)
            continue;
        bands << label.Text;
        const TDateTime from = M()->PosToDateTime(label.Rect.Left, false);
        const TDateTime to = M()->PosToDateTime(label.Rect.Right, false);
        int y, m, d;
        // The 1e-7 nudge keeps a left edge lying exactly on midnight from decoding as the day
        // before.
        DecodeDate(from + 1e-7, y, m, d);
        EXPECT_EQ(label.Text, MonthNames().at(m - 1)) << label.Text.toStdString();
        // A band may not run past the first day of the next month, again allowing 1e-7.
        EXPECT_LE(to, m == 12 ? EncodeDate(y + 1, 1, 1) : EncodeDate(y, m + 1, 1) + 1e-7)
            << label.Text.toStdString();
    }
    // Exactly two bands are visible, March then April, each named once.
    EXPECT_EQ(bands, (QStringList { MonthNames().at(2), MonthNames().at(3) }));

    // Overlapping bars: the later one on top, the earlier one's name stops
    // where the later one starts.
    TOrderLayer* a = BarOf(QStringLiteral("A"));
    TOrderLayer* b = BarOf(QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    // B is drawn above A even though it was stored first.
    EXPECT_GT(b->LayerIndex(), a->LayerIndex());
    EXPECT_EQ(a->TextRightLimit(), b->BoundsRect().Left - 1);
    // Over B nothing of A's name shows: the picture there is the same as
    // with A nameless.
    const TRect paint { 0, 0, b->BoundsRect().Right + 10, M()->RangeHeight() };
    // The part of B's row that A also covers: from B's left edge to A's right edge.
    const QRect overB(b->BoundsRect().Left, b->BoundsRect().Top, a->BoundsRect().Right - b->BoundsRect().Left,
        b->BoundsRect().Height());
    const QImage named = PaintClient(paint).copy(overB);
    const QString name = a->Text();
    EXPECT_FALSE(name.isEmpty());
    a->SetText(QString());
    // Clearing A's name leaves that region unchanged, so no part of A's name is drawn over B.
    EXPECT_EQ(PaintClient(paint).copy(overB), named);
    a->SetText(name);

    // A click on a bar selects it; a click below the rooms selects nothing.
    Click(At(Day(30) + 0.5, QStringLiteral("R1")));
    EXPECT_EQ(M()->SelectedOrder(), QStringLiteral("C"));
    EXPECT_TRUE(M()->HasFocused());
    // Ten pixels below the last row's bottom, in client-pane coordinates. The assert makes sure
    // that point is still on screen.
    const int below = M()->RowTop(M()->RowCount() - 1) + M()->CellHeight() + 10 - M()->ScrollTop();
    ASSERT_LT(below, M()->ScreenHeight());
    const QPoint empty(At(Day(30) + 0.5, QStringLiteral("R1")).x(), below);
    Click(empty);
    // A click below the rooms clears both the focused cell and the selected order.
    EXPECT_FALSE(M()->HasFocused());
    EXPECT_TRUE(M()->SelectedOrder().isEmpty());
    // A drag there selects no period either.
    SendMouse(M()->Client(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, empty);
    SendMouse(M()->Client(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, empty + QPoint(120, 0));
    SendMouse(
        M()->Client(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, empty + QPoint(120, 0));
    EXPECT_FALSE(M()->HasSelection());
    EXPECT_FALSE(M()->HasFocused());

    const QImage picture = Page->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    picture.save(ChartPicturePath(QStringLiteral("chart-month-end.png")));
}

// Uses style 3 and its palette, then restores the default palette at the end so later tests are
// not affected.
TEST_F(MatrixPageTest, NamesReadOnTheirBarsInTheDarkStyle)
{
    // The dark style's light text on the pale bars of every state, and the
    // part of a name that runs past its bar on the dark chart: each drawn
    // with a contrast of 4.5 to 1 at least.
    SetActiveStyle(3);
    QApplication::setPalette(StylePalette());
    OpenOrders();
    // The long client name makes the text run past the bar, so the part drawn on the chart
    // background is checked too.
    const TID client = AddClient(QStringLiteral("Константинопольский Иван"));
    const int states[]
        = { OrderStateReservation, OrderStateLiving, OrderStateCheckedOut, OrderStateRepair, 2 };
    int n = 0;
    for (const int state : states) {
        ++n;
        // Order n runs from day 2n to 2n + 3 on room R(1 + n % 3): D1 on R2, D2 on R3, D3 on R1,
        // D4 on R2, D5 on R3.
        AddOrder(QStringLiteral("D%1").arg(n), 2 * n, 2 * n + 3, { QStringLiteral("R%1").arg(1 + n % 3) },
            state, { client });
    }
    MakePage(QSize(1200, 400));
    // Scrolls so that the five bars from Day(2) on are in view.
    Page->Form()->ScrollToDateTime(Day(6), Day(2));
    SettleEvents();
    const TColor under = M()->ClientColor();
    for (int i = 1; i <= n; ++i) {
        TOrderLayer* bar = BarOf(QStringLiteral("D%1").arg(i));
        ASSERT_TRUE(bar) << i;
        ASSERT_FALSE(bar->Text().isEmpty()) << i;
        const TRect b = bar->BoundsRect();
        // Paints 400 pixels past the bar's right edge so that the overflowing text is included.
        const QImage image = PaintClient(TRect { 0, 0, b.Right + 400, b.Bottom + 1 });
        // The most contrasting pixel of the bar's inside is the ink of its
        // name; the same beyond the bar for the rest of the name.
        const QRgb fill = Blend(bar->BrushColor(), under, bar->Alpha());
        // Returns the highest contrast of any pixel in the columns from ALeft up to ARight against
        // ABack. The rows scanned run from Top + 2 to Bottom - 5. It starts at 1, the lowest
        // possible ratio, so an empty scan never passes.
        auto inkContrast = [&](int ALeft, int ARight, QRgb ABack) {
            double best = 1;
            for (int y = b.Top + 2; y < b.Bottom - 4; ++y)
                for (int x = ALeft; x < ARight; ++x) {
                    const QRgb p = image.pixel(x, y);
                    best = std::max(best,
                        ContrastRatio(RGB(quint8(qRed(p)), quint8(qGreen(p)), quint8(qBlue(p))),
                            RGB(quint8(qRed(ABack)), quint8(qGreen(ABack)), quint8(qBlue(ABack)))));
                }
            return best;
        };
        // Inside the bar, from 20 pixels past its left edge, the text must reach MinTextContrast.
        EXPECT_GE(inkContrast(b.Left + 20, b.Right - 2, fill), MinTextContrast) << "bar " << i;
        // The outside check runs only when the text may extend more than ten pixels past the bar.
        // It scans at most 300 pixels, measured against the chart background.
        if (bar->TextRightLimit() > b.Right + 10) {
            EXPECT_GE(inkContrast(b.Right + 1, std::min(bar->TextRightLimit(), b.Right + 300), Rgb(under)),
                MinTextContrast)
                << "past bar " << i;
        }
    }
    const QImage picture = Page->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    picture.save(ChartPicturePath(QStringLiteral("chart-dark.png")));
    // Restores the default style colours and palette.
    ResetStyleColors();
    QApplication::setPalette(StylePalette());
}
