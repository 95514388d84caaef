/*
 * Exercises the fast filters bar: the items it builds from table fields, the grid filters those
 * items hand to an owning filter list, and the buttons the bar draws for them. TBarLog hooks the
 * bar's four events and records their order. On OnFilter it also appends the item's filter to a
 * TGridFilters, and that is how a filter reaches the owner's list in these tests. The plain tests
 * run without a parent widget. The UI fixture builds a global module over a temporary work folder,
 * a 700 by 60 container and a bar placed on it, and frees them in reverse order.
 */
#include "lists/unFastFiltersBar.h"

#include "common/ui/cuCanvas.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baScreen.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unFilterPopupForm.h"
#include "lists/unGridFilters.h"
#include "shell/base/unGlobal.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A minimal table with one string field and one reference field; the reference has no target table
// until a test sets one.
class TBarTestTable : public TQelTable
{
    // The constructor is protected, and this friend declaration lets the object factory build the
    // table.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBarTestTable"); }
    TQelStringField* Text = nullptr;
    TQelRefField* Ref = nullptr;

protected:
    TBarTestTable() = default;
    // Fills Text and Ref; both pointers stay null until this runs.
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"));
        // Passing nullptr leaves the reference without a target; the second test gives it one with
        // SetRefTo.
        Ref = AddRefField(QStringLiteral("Ref"), QStringLiteral("Ref"), nullptr);
    }
};

// Collects event names in the order the bar raises them, so a test can compare the whole sequence
// at once.
struct TBarLog
{
    QStringList Events;
    void Attach(TFastFiltersBar* ABar, TGridFilters* AFilters)
    {
        // The handlers capture this, so the log has to outlive any event the bar can raise. The
        // fixture resets the bar in TearDown before its members are destroyed.
        ABar->OnFiltering = [this](TFastFiltersBar*) { Events << QStringLiteral("filtering"); };
        ABar->OnFiltered = [this](TFastFiltersBar*) { Events << QStringLiteral("filtered"); };
        ABar->OnFilter = [this, AFilters](TFastFiltersBar*, TPopItem*, TGridFilter* AFilter) {
            Events << QStringLiteral("filter");
            // The list takes ownership of the filter the item hands over. Only this append makes
            // FilterCount reach 1 after SetGridFilter.
            AFilters->Append(TOwnedPtr<TGridFilter>(AFilter));
        };
        // OnReset only logs. The list still drops to 0 filters after a reset, so removing the
        // filter does not rely on this handler.
        ABar->OnReset
            = [this](TFastFiltersBar*, TPopItem*, TGridFilter*) { Events << QStringLiteral("reset"); };
    }
};

// An item's filter goes to the owner's list; resetting frees it through
// OnReset, emptying the popup (a nil filter) frees it without OnReset.
TEST(FastFiltersBarTest, ItemFiltersReachTheOwnerAndLeaveIt)
{
    auto table = TQelTable::CreateIndependent<TBarTestTable>();
    TOwnedPtr<TGridFilters> filters = New<TGridFilters>();
    filters->SetTable(table.get());
    TOwnedPtr<TFastFiltersBar> bar = TFastFiltersBar::CreateEx(nullptr);
    TBarLog log;
    log.Attach(bar.get(), filters.get());
    // Add takes a list of fields, and one field gives an item captioned with that field's caption.
    TFieldPopItem* item = bar->Add({ table->Text });
    EXPECT_EQ(item->Caption(), QStringLiteral("Text"));
    EXPECT_EQ(bar->Count(), 1);

    // release hands the raw pointer to the item, which passes it on through OnFilter.
    auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    filter->SetText(QStringLiteral("a"));
    item->SetGridFilter(filter.release());
    EXPECT_TRUE(item->FilterActive());
    EXPECT_TRUE(bar->AnyFilterActive());
    EXPECT_EQ(filters->FilterCount(), 1);
    // Setting a filter raises filtering, filter and filtered, in that order.
    EXPECT_EQ(log.Events, (QStringList { "filtering", "filter", "filtered" }));

    log.Events.clear();
    // Reset raises OnReset between the same two framing events, and the owner's list is empty
    // afterwards.
    item->Reset();
    EXPECT_FALSE(item->FilterActive());
    EXPECT_EQ(filters->FilterCount(), 0);
    EXPECT_EQ(log.Events, (QStringList { "filtering", "reset", "filtered" }));

    auto second = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    second->SetText(QStringLiteral("b"));
    // A second filter is set and then replaced with null. The list loses it, but no filter or
    // reset event is raised between filtering and filtered.
    item->SetGridFilter(second.release());
    log.Events.clear();
    item->SetGridFilter(nullptr);
    EXPECT_EQ(filters->FilterCount(), 0);
    EXPECT_EQ(log.Events, (QStringList { "filtering", "filtered" }));
    // No filter before and none after: nothing at all.
    log.Events.clear();
    item->SetGridFilter(nullptr);
    EXPECT_TRUE(log.Events.isEmpty());
}

TEST(FastFiltersBarTest, TenItemsInOneUpdateRebuildOnceAndAnEmptyReferenceHides)
{
    auto table = TQelTable::CreateIndependent<TBarTestTable>();
    auto empty = TQelTable::CreateIndependent<TBarTestTable>();
    TOwnedPtr<TFastFiltersBar> bar = TFastFiltersBar::CreateEx(nullptr);
    // The count is read first, so the check does not depend on refreshes made while the bar was
    // being built.
    const int before = bar->RefreshCount();
    // Between BeginUpdate and EndUpdate the ten Add calls do not rebuild. EndUpdate rebuilds once,
    // so the count rises by exactly 1.
    bar->BeginUpdate();
    for (int i = 0; i < 10; ++i)
        bar->Add({ table->Text });
    bar->EndUpdate();
    EXPECT_EQ(bar->RefreshCount(), before + 1);
    EXPECT_EQ(bar->Count(), 10);
    // Clear removes every item, and with none left no item is visible.
    bar->Clear();
    EXPECT_EQ(bar->Count(), 0);
    EXPECT_FALSE(bar->AnyItemVisible());

    // A reference over an empty table gets no button.
    table->Ref->SetRefTo(empty.get());
    TFieldPopItem* item = bar->Add({ table->Ref });
    EXPECT_FALSE(item->Visible());
    EXPECT_FALSE(bar->AnyItemVisible());
    // With no visible item the bar has no buttons, and the buttons control is hidden rather than
    // shown empty.
    EXPECT_EQ(bar->ButtonsControl()->Buttons().Count(), 0);
    EXPECT_TRUE(bar->ButtonsControl()->isHidden());
    // The three flags come back as DatePast false, DateFuture true and AcceptEmptyValues true, as
    // the checks below confirm.
    TSpecialPopItem* date = bar->AddDate(QStringLiteral("Период"), false, true, true);
    EXPECT_EQ(date->Kind(), fkDate);
    EXPECT_FALSE(date->DatePast());
    EXPECT_TRUE(date->DateFuture());
    EXPECT_TRUE(date->AcceptEmptyValues());
    // The date item is visible although the reference item beside it is not.
    EXPECT_TRUE(bar->AnyItemVisible());

    // An item frees a filter that no list took.
    auto orphan = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    date->BindGridFilter(orphan.release());
    // Resetting the bar destroys the date item together with the filter bound to it, which no list
    // holds.
    bar.reset();
}

// The bar on a container, with the program's painters.
class FastFiltersBarUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The WorkPath argument points the global module at the temporary folder, which must have
        // been created.
        ASSERT_TRUE(Work.isValid());
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + Work.path() };
        GlobalModule = std::make_unique<TGlobal>(std::move(params));
        Table = TQelTable::CreateIndependent<TBarTestTable>();
        Filters = New<TGridFilters>();
        Filters->SetTable(Table.get());
        Container = std::make_unique<QWidget>();
        Container->resize(700, 60);
        // Built on the container, the bar places its buttons control as a child whose width
        // follows the container, as the placement test checks.
        Bar = TFastFiltersBar::CreateEx(Container.get());
        // 56 is the lower edge the placement test expects for the control.
        Bar->SetBottom(56);
        Log.Attach(Bar.get(), Filters.get());
    }
    // Frees in reverse order of creation: the bar before its container, the filters before their
    // table, and the global module last.
    void TearDown() override
    {
        Bar.reset();
        Container.reset();
        Filters.reset();
        Table.reset();
        GlobalModule.reset();
    }
    TDifButtons& Buttons() { return Bar->ButtonsControl()->Buttons(); }
    // Caption, or "x" for a reset button, per button.
    QString Shape()
    {
        QStringList parts;
        for (int i = 0; i < Buttons().Count(); ++i)
            parts << (Buttons()[i]->Caption().isEmpty() ? QStringLiteral("x") : Buttons()[i]->Caption());
        return parts.join(u' ');
    }
    // RefreshButtons is called explicitly so the new caption is on the button before Shape reads
    // it.
    TFieldPopItem* AddItem(const QString& ACaption)
    {
        TFieldPopItem* item = Bar->Add({ Table->Text });
        item->SetCaption(ACaption);
        Bar->RefreshButtons();
        return item;
    }
    // Returns a raw pointer; the item it is given to owns it from then on.
    static TGridFilter* TextFilter(const QString& AText)
    {
        auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
        filter->SetText(AText);
        return filter.release();
    }
    // Clicks the centre of the button's bounds in the control's coordinates. For example, bounds
    // 16..156 by 0..30 give the point (86, 15).
    void Click(TDifButton* AButton)
    {
        const TRect& r = AButton->BoundsRect();
        QTest::mouseClick(Bar->ButtonsControl(), Qt::LeftButton, {},
            QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    }

    // Declared first, so it is destroyed last, after every member that could still use the folder.
    QTemporaryDir Work;
    std::unique_ptr<TGlobal> GlobalModule;
    TOwnedPtr<TBarTestTable> Table;
    TOwnedPtr<TGridFilters> Filters;
    std::unique_ptr<QWidget> Container;
    TOwnedPtr<TFastFiltersBar> Bar;
    TBarLog Log;
};

TEST_F(FastFiltersBarUiTest, AnActiveItemGainsAResetButtonThatRemovesIt)
{
    Container->show();
    // Even with the container shown, the control stays hidden until there is an item.
    EXPECT_TRUE(Bar->ButtonsControl()->isHidden());
    AddItem(QStringLiteral("A"));
    TFieldPopItem* b = AddItem(QStringLiteral("B"));
    AddItem(QStringLiteral("C"));
    EXPECT_FALSE(Bar->ButtonsControl()->isHidden());
    EXPECT_EQ(Shape(), QStringLiteral("A B C"));

    // An active filter adds a caption-less reset button right after its item's button, and Shape
    // prints that button as x.
    b->SetGridFilter(TextFilter(QStringLiteral("b")));
    ASSERT_EQ(Shape(), QStringLiteral("A B x C"));
    TDifButton* main = Buttons()[1];
    TDifButton* reset = Buttons()[2];
    // The item keeps the main button; the reset button is a separate one.
    EXPECT_EQ(b->Button(), main);
    // The main button is capped at 140 pixels, while the reset button is fixed at 24 and has no
    // cap (MaxWidth 0).
    EXPECT_EQ(main->MaxWidth(), 140);
    // The active item's button gets the active painter. Inactive buttons carry no painter of their
    // own, and the control carries the plain fast filter painter.
    EXPECT_EQ(main->Painter(), static_cast<TPainter*>(GlobalModule->spFastFilterActive()));
    EXPECT_EQ(Buttons()[0]->Painter(), nullptr);
    EXPECT_EQ(Bar->ButtonsControl()->Painter(), static_cast<TPainter*>(GlobalModule->spFastFilter()));
    EXPECT_EQ(reset->ImageIndex(), 157);
    EXPECT_EQ(reset->Width(), 24);
    EXPECT_EQ(reset->MaxWidth(), 0);
    // The reset hint ends with the item's caption, B here.
    EXPECT_EQ(reset->Hint(), QStringLiteral("Сбросить фильтр B"));
    EXPECT_EQ(reset->Painter(), static_cast<TPainter*>(GlobalModule->spFastFilterReset()));
    EXPECT_TRUE(Bar->AnyFilterActive());

    // Clicking the reset button resets the item through OnReset.
    Log.Events.clear();
    Click(reset);
    EXPECT_EQ(Log.Events, (QStringList { "filtering", "reset", "filtered" }));
    EXPECT_EQ(Shape(), QStringLiteral("A B C"));
    EXPECT_FALSE(b->FilterActive());
    EXPECT_EQ(Filters->FilterCount(), 0);

    // Surplus buttons go from the end; no item, no bar.
    FreeObject(b);
    EXPECT_EQ(Shape(), QStringLiteral("A C"));
    Bar->Clear();
    EXPECT_EQ(Buttons().Count(), 0);
    EXPECT_TRUE(Bar->ButtonsControl()->isHidden());
}

TEST_F(FastFiltersBarUiTest, TheBarLiesRightOfTheCommandBar)
{
    Container->show();
    AddItem(QStringLiteral("A"));
    QWidget* control = Bar->ButtonsControl();
    // With no sibling bars the control starts at x 16, spans to the container's right edge and
    // ends at the SetBottom value.
    EXPECT_EQ(control->x(), 16);
    EXPECT_EQ(control->geometry().bottom() + 1, 56);
    EXPECT_EQ(control->geometry().right() + 1, 700);

    // A visible sibling named tbr1 moves the control to tbr1's right edge plus an 8-pixel gap: 4 +
    // 50 + 8 = 62.
    auto* tbr1 = new QWidget(Container.get());
    tbr1->setObjectName(QStringLiteral("tbr1"));
    tbr1->setGeometry(4, 0, 50, 30);
    tbr1->show();
    // Placement is recomputed explicitly after each sibling change, and the siblings are told
    // apart by the object names set here.
    Bar->RefreshBounds();
    EXPECT_EQ(control->x(), 4 + 50 + 8);

    auto* bc1 = new QWidget(Container.get());
    bc1->setObjectName(QStringLiteral("bc1"));
    bc1->setGeometry(10, 0, 100, 30);
    bc1->setContentsMargins(2, 0, 3, 0);
    bc1->show();
    Bar->RefreshBounds();
    // While bc1 is visible it decides the position: its right edge, both horizontal content
    // margins and the gap give 10 + 100 + 2 + 3 + 8 = 123.
    EXPECT_EQ(control->x(), 10 + 100 + 2 + 3 + 8);
    // A hidden "bc1" leaves "tbr1" in charge.
    bc1->hide();
    Bar->RefreshBounds();
    EXPECT_EQ(control->x(), 62);

    // The container's width and the bottom follow.
    Container->resize(500, 80);
    // The control follows both the new container width and the new lower edge.
    Bar->SetBottom(70);
    EXPECT_EQ(control->geometry().right() + 1, 500);
    EXPECT_EQ(control->geometry().bottom() + 1, 70);
}

TEST_F(FastFiltersBarUiTest, ACaptionThatDoesNotFitFadesOut)
{
    struct TCase
    {
        int Width;
        double OpaqueTo;
    };
    // The opaque share stays 0.85 for widths of 80 and above and drops to 0.35 at 40 and to 0 at
    // 8. EXPECT_DOUBLE_EQ compares within a few ulps.
    for (const TCase& c :
        { TCase { 200, 0.85 }, TCase { 81, 0.85 }, TCase { 80, 0.85 }, TCase { 40, 0.35 }, TCase { 8, 0 } })
        EXPECT_DOUBLE_EQ(FadingCaptionOpaqueTo(c.Width), c.OpaqueTo) << c.Width;

    // The same bar with and without the caption: the difference is the
    // text, opaque on the left, gone at the right end.
    Container->show();
    // A caption this long reaches the 140-pixel cap, as the width check confirms.
    TFieldPopItem* item = AddItem(QStringLiteral("Caption much too long to fit into one button"));
    QImage with = Bar->ButtonsControl()->grab().toImage();
    const TRect r = item->Button()->BoundsRect();
    EXPECT_EQ(r.Width(), 140);
    // A single space keeps the button in place while drawing no visible text.
    item->SetCaption(QStringLiteral(" "));
    Bar->RefreshButtons();
    // Same width: the caption was the only difference.
    item->Button()->SetWidth(r.Width());
    QImage without = Bar->ButtonsControl()->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    // The largest channel difference in a column of the button.
    auto ink = [&](int AX) {
        int most = 0;
        for (int y = r.Top; y < r.Bottom; ++y) {
            const QRgb a = with.pixel(AX, y);
            const QRgb b = without.pixel(AX, y);
            most = std::max({ most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)) });
        }
        return most;
    };
    // Somewhere in the left third the text must differ by more than 100 in a channel, while the
    // last column differs by less than 16: the caption has faded out before the edge.
    int left = 0;
    for (int x = r.Left; x < r.Left + r.Width() / 3; ++x)
        left = std::max(left, ink(x));
    EXPECT_GT(left, 100);
    EXPECT_LT(ink(r.Right - 1), 16);

    // Drawn directly: a short caption is left to the painter.
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    // False means the text fits and nothing special is drawn; true means a fading caption was
    // drawn.
    EXPECT_FALSE(DrawFadingCaption(&canvas, TRect { 10, 0, 190, 20 }, 200, QStringLiteral("ok")));
    EXPECT_TRUE(
        DrawFadingCaption(&canvas, TRect { 10, 0, 60, 20 }, 70, QStringLiteral("WWWWWWWWWWWWWWWWWWWW")));
    painter.end();
    int leftAlpha = 0;
    int rightAlpha = 0;
    // Columns 8 to 19 must reach an alpha above 200, column 69 stays below 30, and column 75 stays
    // fully transparent.
    for (int y = 0; y < 20; ++y) {
        for (int x = 8; x < 20; ++x)
            leftAlpha = std::max(leftAlpha, qAlpha(image.pixel(x, y)));
        rightAlpha = std::max(rightAlpha, qAlpha(image.pixel(69, y)));
        EXPECT_EQ(qAlpha(image.pixel(75, y)), 0);
    }
    EXPECT_GT(leftAlpha, 200);
    EXPECT_LT(rightAlpha, 30);
}

TEST_F(FastFiltersBarUiTest, AButtonDropsThePopupThatSetsTheFilter)
{
    Container->show();
    TFieldPopItem* item = AddItem(QStringLiteral("Text"));
    item->SetGridFilter(TextFilter(QStringLiteral("ab")));
    // Clicking the item's button creates its popup, owned by the buttons control, and keeps the
    // button forced pressed while the popup is up.
    Click(item->Button());
    TFilterPopupForm* form = item->FilterPopupForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Owner(), Bar->ButtonsControl());
    EXPECT_EQ(form->Kind(), fkString);
    // The popup opens with the text of the item's current filter.
    EXPECT_EQ(form->ceText->text(), QStringLiteral("ab"));
    EXPECT_TRUE(item->Button()->ForceState().Contains(psPressed));
    // Below the button's lower left corner, moved left to stay on screen.
    const TPoint corner = item->Button()->ClientToScreen(TPoint { 0, item->Button()->BoundsRect().Height() });
    const QRect screen = ScreenService()->MonitorRect(QPoint(corner.X, corner.Y));
    // The left edge is the button corner, clamped so the form ends inside the monitor. For
    // example, corner x 1900 on a 1920-wide monitor with a 280-wide form gives 1920 - 280 = 1640.
    EXPECT_EQ(form->pos(), QPoint(std::min(corner.X, screen.right() + 1 - form->width()), corner.Y));

    // Every change becomes the item's filter; the button stays pressed.
    Log.Events.clear();
    // Each keystroke replaces the item's filter at once, and the new filter is already attached to
    // the owner's list.
    QTest::keyClick(form->ceText, Qt::Key_C);
    auto* filter = dynamic_cast<TStringGridFilter*>(item->GridFilter());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->Text(), QStringLiteral("abc"));
    EXPECT_EQ(filter->Filters(), Filters.get());
    EXPECT_EQ(Log.Events, (QStringList { "filtering", "filter", "filtered" }));
    EXPECT_TRUE(item->Button()->ForceState().Contains(psPressed));

    // Emptying the popup removes the filter without OnReset.
    Log.Events.clear();
    form->ceText->selectAll();
    QTest::keyClick(form->ceText, Qt::Key_Delete);
    EXPECT_FALSE(item->FilterActive());
    EXPECT_EQ(Filters->FilterCount(), 0);
    EXPECT_EQ(Log.Events, (QStringList { "filtering", "filtered" }));

    // Closing drops the popup and releases the button.
    QTest::keyClick(form, Qt::Key_Escape);
    // The popup is freed through a deferred delete, so posted deletes are processed before the
    // item's popup is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(item->FilterPopupForm(), nullptr);
    EXPECT_FALSE(item->Button()->ForceState().Contains(psPressed));

    // A grab of the bar with an active filter for a person to look at.
    item->SetGridFilter(TextFilter(QStringLiteral("x")));
    const QImage image = Bar->ButtonsControl()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // QUORVIN_GRAB_DIR keeps the picture.
    const QString folder = qEnvironmentVariableIsSet("QUORVIN_GRAB_DIR")
        ? qEnvironmentVariable("QUORVIN_GRAB_DIR")
        : Work.path();
    EXPECT_TRUE(image.save(folder + QStringLiteral("/bar.png")));
}

} // namespace
