/*
 * Builds the search results page: a search box, a row of per-table filter buttons, a "nothing
 * found" label and a vertical button list, all inside a page scroll box. Search collects the view
 * items that may be opened, sorts them, runs each table's facade search once, lets the tables add
 * hits to each other, and flattens headings and hits into FResultItems. BuildList turns
 * FResultItems into list buttons, with FEntries holding one entry per button at the same index,
 * and Layout places every control. Clicks and keys reach OnNavigate and OnFilterActiveGrid through
 * EntryClick. FResizeLockCount keeps Layout from running while the list is being rebuilt.
 */
#include "shell/unSearchResultSheetSubForm.h"

#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuDrawText.h"
#include "common/unApplicationSession.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelField.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "lists/unGridFilters.h"
#include "lists/unSearchText.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unViews.h"
#include "shell/unPageSearchBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {

const TLocalizedText SMore { u"More...", u"Еще..." };
// %1 is the search text as typed; lbNotFound shows it as plain text.
const TLocalizedText SNotFound { u"Nothing was found for \"%1\".", u"По запросу \"%1\" ничего не найдено." };
const TLocalizedText SLargeButtonHint { u"Show only the results from the table %1",
    u"Показать результаты только из таблицы %1" };

// SearchLeft is the left margin shared by the box, the panel, the label and the list; the search
// box also keeps it on the right.
constexpr int SearchLeft = 87;
constexpr int SearchTop = 40;
// Both the panel height and each filter button's height; it is also a button's minimum width, so a
// button is never narrower than it is tall.
constexpr int LargeButtonsHeight = 73;
constexpr int LargeButtonsSpacing = 8;
// A group lists this many entries (the heading and nine hits) before "More...".
constexpr int GroupEntries = 10;
// The bold part makes a hit wider than the caption the painter measured.
constexpr int DrawFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT | DT_NOCLIP;

// A view item with none of these is left out of the candidates.
bool CanBeOpened(const TViewItem* AItem)
{
    return AItem->Table() || AItem->FormClass() || AItem->Proc();
}

QList<int> EnabledModulesNow()
{
    // Without a database in the current session, the empty list goes to ActiveForEnabledModules as
    // it is.
    TQelDataBase* db = CurrentUserSession().DataBase();
    return db ? db->EnabledModules() : QList<int>();
}

bool LowLevelModeNow()
{
    // Without an application session, items marked low-level are hidden.
    return ApplicationSession() && ApplicationSession()->LowLevelMode();
}

// Builds the fallback styler used when Global offers none. A size of 0 takes the application
// font's point size, or 9 when that size is not given in points (pointSize is then -1). Link
// stylers also get a hand cursor, a clear fill and a gray font when disabled.
void InitOwnStyler(TPushStyler& AStyler, int ASize, bool ALink)
{
    if (ALink) {
        AStyler.SetCursor(crHandPoint);
        AStyler.Styles().Adapt().SetFillKind(fkClear);
        AStyler.Styles().Disabled().SetFontColor(clGrayText);
    }
    TFont font;
    const QFont app = QApplication::font();
    font.SetName(app.family());
    font.SetSize(ASize > 0 ? ASize : (app.pointSize() > 0 ? app.pointSize() : 9));
    font.SetColor(clBtnText);
    AStyler.SetFont(font);
}

// The images are square (AImageSize for width and height); the four numbers are the padding as
// left, top, right, bottom.
void InitPainter(TStyledPainter& APainter, TStyler* AStyler, TCustomImageList* AImages, int AImageSize,
    int ALeft, int ATop, int ARight, int ABottom)
{
    APainter.SetStyler(AStyler);
    APainter.SetImages(AImages);
    APainter.SetImagesWidth(AImageSize);
    APainter.SetImagesHeight(AImageSize);
    APainter.SetOptions({ poNoAccelChar });
    APainter.Padding().SetBounds(ALeft, ATop, ARight, ABottom);
}

// False only when all three parts of the found text are empty.
bool HasHitText(const TFacadeSearchResultItem& AHit)
{
    return !AHit.Prefix.isEmpty() || !AHit.Found.isEmpty() || !AHit.Suffix.isEmpty();
}

// Whether the entry shows the display name apart from the found text.
bool ShowsDisplayName(const TFacadeSearchResultItem& AHit)
{
    // For example, DisplayName "Smith" with Prefix+Found+Suffix also "Smith" gives false, so the
    // entry shows only the highlighted text; any difference adds the display name and the field
    // caption.
    return AHit.DisplayName != AHit.Prefix + AHit.Found + AHit.Suffix;
}

// The hits of one searched table.
struct TSearchedTable
{
    // Hits is filled by FacadeSearch and FacadeSubSearch; Search later moves each hit into a
    // result item and clears the list.
    TQelTable* Table = nullptr;
    TFacadeSearchResultItems Hits;
};

} // namespace

// ---------------------------------------------------------------------------

TSearchResultSheetSubForm::TSearchResultSheetSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    // The painters come first because CreateComponents hands spItem to bcList.
    CreatePainters();
    CreateComponents();
}

TSearchResultSheetSubForm::~TSearchResultSheetSubForm()
{
    // the buttons and the list reference the painters: they go first
    // the event filter sees the box as gone while it is destroyed
    QScrollArea* box = sbx1;
    sbx1 = nullptr;
    delete box;
}

void TSearchResultSheetSubForm::CreatePainters()
{
    // Stylers from Global are preferred; the FOwn* members own the fallbacks, so they live as long
    // as the page.
    TGlobal* global = Global();
    TPushStyler* link = global ? global->LinkStyler() : nullptr;
    TPushStyler* largeLink = global ? global->LargeLinkStyler() : nullptr;
    TPushStyler* button = global ? global->ButtonStyler() : nullptr;
    if (!link) {
        FOwnLinkStyler = std::make_unique<TPushStyler>();
        InitOwnStyler(*FOwnLinkStyler, 0, true);
        link = FOwnLinkStyler.get();
    }
    if (!largeLink) {
        FOwnLargeLinkStyler = std::make_unique<TPushStyler>();
        InitOwnStyler(*FOwnLargeLinkStyler, 14, true);
        largeLink = FOwnLargeLinkStyler.get();
    }
    if (!button) {
        FOwnButtonStyler = std::make_unique<TPushStyler>();
        InitOwnStyler(*FOwnButtonStyler, 0, false);
        button = FOwnButtonStyler.get();
    }
    // spGroup paints headings and "More..." (large link, no images), spItem paints hits with
    // 16-pixel images, and spLargeButton paints the filter buttons with 40-pixel images above the
    // caption.
    spGroup = std::make_unique<TStyledPainter>();
    InitPainter(*spGroup, largeLink, nullptr, 16, 0, 8, 8, 8);
    spGroup->SetAlignKind(akBegin);
    spItem = std::make_unique<TStyledPainter>();
    InitPainter(*spItem, link, global ? global->iml16() : nullptr, 16, 0, 6, 16, 6);
    spItem->SetAlignKind(akBegin);
    spLargeButton = std::make_unique<TStyledPainter>();
    InitPainter(*spLargeButton, button, global ? global->iml40() : nullptr, 40, 4, 4, 4, 4);
    spLargeButton->SetLayout(ilTop);
}

void TSearchResultSheetSubForm::CreateComponents()
{
    // Every control created below is placed on FContent, inside the scroll box.
    sbx1 = CreatePageScrollBox(this, this, FContent);

    ceSearch = new TComEdit(FContent);
    ceSearch->setObjectName(QStringLiteral("ceSearch"));
    SetupPageSearchBox(ceSearch);
    // Clicking the box's image, like Escape, returns to the start page by calling OnSearch with
    // empty text.
    ceSearch->OnImageClick = [this](TCustomComEdit*) { ReturnToStartPage(); };
    ceSearch->OnDelayedTyping = [this](TCustomComEdit*) { SearchDelayedTyping(); };
    // The filter turns Enter, Up, Down and Escape in the box into list actions.
    ceSearch->installEventFilter(this);
    ceSearch->move(SearchLeft, SearchTop);

    pnLargeButtons = new QWidget(FContent);
    pnLargeButtons->setObjectName(QStringLiteral("pnLargeButtons"));
    // Only the height is fixed here; Layout sets the width.
    pnLargeButtons->resize(pnLargeButtons->width(), LargeButtonsHeight);

    lbNotFound = new QLabel(FContent);
    lbNotFound->setObjectName(QStringLiteral("lbNotFound"));
    // the search text is shown as typed, never read as markup
    lbNotFound->setTextFormat(Qt::PlainText);
    lbNotFound->hide();

    // Button i of this list belongs to FEntries[i]. Clicks read FPressShift, which the mouse press
    // or Enter stored beforehand.
    bcList = new TButtonsControl(FContent);
    bcList->setObjectName(QStringLiteral("bcList"));
    bcList->SetDirection(bdVert);
    bcList->SetOptions({ bcoAutoHeight, bcoNoButtonHints });
    bcList->SetPainter(spItem.get());
    bcList->OnButtonClick
        = [this](TCustomButtonsControl*, TDifButton* AButton) { EntryClick(AButton, FPressShift); };
    // Hits are drawn in parts with the found text in bold; headings and "More..." keep the default
    // drawing.
    bcList->OnCustomDrawCaption
        = [this](TCustomButtonsControl*, TDifButton* AButton, TCanvas* ACanvas, TRect& ARect, QString&,
              bool& AHandled) { DrawEntryCaption(AButton, ACanvas, ARect, AHandled); };
    bcList->installEventFilter(this);
    bcList->hide();

    pm1 = new QMenu(this);
    // Kept for the look of the page; opening goes through clicks.
    for (const QString& caption : { GetLocalizedString({ u"Open", u"Открыть" }),
             GetLocalizedString({ u"Open in New Tab", u"Открыть в новой вкладке" }),
             GetLocalizedString({ u"Open in Background Tab", u"Открыть в фоновой вкладке" }) })
        pm1->addAction(caption)->setEnabled(false);
    // The menu pops up where the right click happened.
    bcList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bcList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { pm1->popup(bcList->mapToGlobal(APos)); });
}

QWidget* CreateSearchResultSheetSubForm(QWidget* AParent, TViewsContainer* AContainer,
    std::function<void(bool, bool, const TID&, const TID&, TViewItem*)> AOnNavigate,
    std::function<void(const QString&)> AOnSearch, const QString& ASearchText)
{
    auto* page = new TSearchResultSheetSubForm(AParent);
    // Initialize sets the 14-point font before the initial text is shown.
    page->Initialize(AContainer);
    page->OnNavigate = std::move(AOnNavigate);
    page->OnSearch = std::move(AOnSearch);
    // A heading's hits narrow the grid it opened in the active tab.
    page->OnFilterActiveGrid = [](const TIDs& AIDs) {
        // Without main form services, nothing is filtered.
        if (IMainFormServices* services = MainFormServices())
            AddIDsToGridPageFilters(services->ActivePage(), AIDs, gfkUser);
    };
    // An initial text is searched right away, without waiting for delayed typing.
    if (!ASearchText.isEmpty()) {
        page->ceSearch->setText(ASearchText);
        page->ceSearch->setCursorPosition(int(ASearchText.size()));
        page->Search();
    }
    return page;
}

void TSearchResultSheetSubForm::Initialize(TViewsContainer* AViewsContainer)
{
    // Search reads the view items from this container; without one it finds nothing.
    FViewsContainer = AViewsContainer;
    for (QWidget* widget : { static_cast<QWidget*>(ceSearch), static_cast<QWidget*>(lbNotFound) }) {
        QFont font = widget->font();
        font.setPointSize(14);
        widget->setFont(font);
    }
}

// ---------------------------------------------------------------------------
// The search

void TSearchResultSheetSubForm::Search()
{
    // The text is searched in four forms: lowered, retyped as on the Latin and on the Cyrillic
    // keyboard layout, and reduced to phone digits.
    const QString text = ceSearch->text();
    const QString textLower = text.toLower();
    const QString textLatin = TSearchText::TextToLatinKeyboardLayout(text).toLower();
    const QString textCyr = TSearchText::TextToCyrKeyboardLayout(text).toLower();
    const QString textPhone = PhoneToDigits(text);

    TBusyCursor busy;
    // A new search drops the table filter and every expansion, so all groups start collapsed.
    FResultItems.clear();
    FTableOnly = nullptr;
    FExpandedTables.clear();

    // Candidates, keyed and sorted: ordered tables first, the rest by caption.
    std::vector<std::pair<QString, TViewItem*>> keyed;
    if (FViewsContainer) {
        const QList<int> enabled = EnabledModulesNow();
        const bool lowLevel = LowLevelModeNow();
        // The walk goes columns, then cells, then items; every child of a cell is treated as a
        // TViewItem.
        for (int c = 0; c < TViewsContainer::ColumnCount; ++c)
            for (TNode* cell = FViewsContainer->Columns(c)->FirstSub(); cell; cell = cell->NextSibling())
                for (TNode* node = cell->FirstSub(); node; node = node->NextSibling()) {
                    auto* item = static_cast<TViewItem*>(node);
                    // Skipped: items hidden from the facade search, low-level items outside the
                    // low-level mode, items that cannot be opened, and items not active for the
                    // enabled modules.
                    if (item->Options().Contains(vioHideInFacadeSearch)
                        || (item->Options().Contains(vioLowLevel) && !lowLevel) || !CanBeOpened(item)
                        || !item->ModuleDepending().ActiveForEnabledModules(enabled))
                        continue;
                    TQelTable* table = item->Table();
                    keyed.emplace_back(table && table->FacadeSearchOrder() != 0
                            ? IntToSortText(table->FacadeSearchOrder())
                            : item->Caption(),
                        item);
                }
    }
    // The keys are compared without regard to case; the stable sort keeps the container order for
    // equal keys.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& A, const auto& B) {
        return QString::compare(A.first, B.first, Qt::CaseInsensitive) < 0;
    });
    std::vector<TViewItem*> candidates;
    for (const auto& [key, item] : keyed)
        candidates.push_back(item);

    // The filter buttons are made once, from the first search's candidates; later searches only
    // disable them and re-enable those whose table has hits.
    if (FLargeButtons.empty())
        MakeLargeButtons(candidates);
    for (const TLargeButton& button : FLargeButtons)
        button.Button->setEnabled(false);

    // Each table is searched once, for its first candidate.
    std::vector<std::unique_ptr<TSearchedTable>> searched;
    auto searchedOf = [&searched](const TQelTable* ATable) -> TSearchedTable* {
        for (const auto& s : searched)
            if (s->Table == ATable)
                return s.get();
        return nullptr;
    };
    for (TViewItem* item : candidates) {
        TQelTable* table = item->Table();
        // Only tables flagged qtoUseInFacadeSearch are searched.
        if (!table || !table->Options().Contains(qtoUseInFacadeSearch) || searchedOf(table))
            continue;
        auto s = std::make_unique<TSearchedTable>();
        s->Table = table;
        table->FacadeSearch(textLower, textLatin, textCyr, textPhone, s->Hits);
        searched.push_back(std::move(s));
    }
    // Every searched table may add its own hits that belong to another's.
    for (const auto& a : searched)
        for (const auto& b : searched)
            if (a != b)
                b->Table->FacadeSubSearch(a->Table, a->Hits, b->Hits);

    // An item whose caption contains any non-empty form of the text becomes a heading even without
    // hits; a heading is a result item with no record.
    for (TViewItem* item : candidates) {
        const QString caption = item->Caption().toLower();
        bool heading = false;
        for (const QString* t : { &textLower, &textLatin, &textCyr })
            if (!t->isEmpty() && caption.contains(*t))
                heading = true;
        if (heading)
            FResultItems.push_back(std::make_unique<TResultItem>(TResultItem { item, nullptr }));
        // Hits are moved out and cleared below, so a second view item of the same table finds none
        // and appears only as a matching heading.
        TSearchedTable* s = item->Table() ? searchedOf(item->Table()) : nullptr;
        if (!s || s->Hits.empty())
            continue;
        // A group with hits always gets a heading, even when its caption does not match.
        if (!heading)
            FResultItems.push_back(std::make_unique<TResultItem>(TResultItem { item, nullptr }));
        // Tables with a creation time list their hits by Sort descending; all others list them
        // ascending.
        const bool descending = s->Table->CreateDateTime() != nullptr;
        std::stable_sort(s->Hits.begin(), s->Hits.end(), [descending](const auto& A, const auto& B) {
            return descending ? B->Sort < A->Sort : A->Sort < B->Sort;
        });
        for (auto& hit : s->Hits)
            FResultItems.push_back(std::make_unique<TResultItem>(TResultItem { item, std::move(hit) }));
        s->Hits.clear();
        for (const TLargeButton& button : FLargeButtons)
            if (button.Table == s->Table)
                button.Button->setEnabled(true);
    }

    BuildList();
    // No entries means neither headings nor hits passed, so the label names the text instead.
    if (FEntries.empty()) {
        lbNotFound->setText(FormatLocalizedString(SNotFound, { text }));
        lbNotFound->show();
        bcList->hide();
    } else {
        lbNotFound->hide();
        bcList->show();
    }
    Layout();
}

// Buttons are laid left to right with LargeButtonsSpacing between them, x moving on by each
// button's final width.
void TSearchResultSheetSubForm::MakeLargeButtons(const std::vector<TViewItem*>& ACandidates)
{
    int x = 0;
    for (TViewItem* item : ACandidates) {
        TQelTable* table = item->Table();
        if (!table || !table->Options().Contains(qtoShowFacadeSearchFilterButton))
            continue;
        auto* button = new TUserButton(pnLargeButtons);
        button->SetPainter(spLargeButton.get());
        button->SetCaption(table->TableCaption());
        button->SetImageIndex(table->ImageIndex40());
        button->setMinimumWidth(LargeButtonsHeight);
        button->setToolTip(FormatLocalizedString(SLargeButtonHint, { table->TableCaption() }));
        button->SetOptions({ boAutoWidth });
        // The first resize gives AdjustControlSize a square start; the second keeps the automatic
        // width from dropping below LargeButtonsHeight and restores the height.
        button->resize(std::max(button->width(), LargeButtonsHeight), LargeButtonsHeight);
        button->PainterClient().AdjustControlSize();
        button->resize(std::max(button->width(), LargeButtonsHeight), LargeButtonsHeight);
        button->move(x, 0);
        // A click shows only this table's results, all of them expanded, without searching again.
        button->OnClick = [this, table](QObject*) {
            FTableOnly = table;
            FExpandedTables = { table };
            BuildList();
            Layout();
        };
        button->show();
        x += button->width() + LargeButtonsSpacing;
        FLargeButtons.push_back({ button, table });
    }
}

// ---------------------------------------------------------------------------
// The list

QString TSearchResultSheetSubForm::HitCaption(const TFacadeSearchResultItem& AHit)
{
    // For example, DisplayName "Ivanov", field "Phone", Prefix "+7", Found "123" and an empty
    // Suffix give "Ivanov    Phone: +7123". This is the plain caption the painter measures;
    // DrawEntryCaption draws the same parts styled.
    if (!ShowsDisplayName(AHit))
        return AHit.DisplayName;
    QString caption
        = AHit.DisplayName + QStringLiteral("    ") + (AHit.Field ? AHit.Field->Caption() : QString());
    if (HasHitText(AHit))
        caption += QStringLiteral(": ") + AHit.Prefix + AHit.Found + AHit.Suffix;
    return caption;
}

// Returns nullptr for a "More..." entry; at() throws for an index outside FEntries or
// FResultItems.
TResultItem* TSearchResultSheetSubForm::EntryItem(int AIndex) const
{
    const TEntry& entry = FEntries.at(size_t(AIndex));
    return entry.ResultIndex < 0 ? nullptr : FResultItems.at(size_t(entry.ResultIndex)).get();
}

void TSearchResultSheetSubForm::BuildList()
{
    TBusyCursor busy;
    // The lock makes the Layout calls set off by the changing buttons return early; one Layout
    // runs at the end.
    ++FResizeLockCount;
    // A rebuilt list starts at the top; DeferredExpand restores the position afterwards.
    sbx1->verticalScrollBar()->setValue(0);
    TDifButtons& buttons = bcList->Buttons();
    buttons.BeginUpdate();
    buttons.Clear();
    FEntries.clear();
    int counter = 0;
    for (int i = 0; i < int(FResultItems.size()); ++i) {
        const TResultItem& result = *FResultItems[size_t(i)];
        TQelTable* table = result.ViewItem->Table();
        // With a table filter set, other tables' headings and hits are skipped.
        if (FTableOnly && table != FTableOnly)
            continue;
        // A heading resets the counter to 1 and is disabled when the item has no read access;
        // ClickEntry and Enter ignore disabled entries.
        if (!result.TheRecord) {
            TDifButton* button = buttons.Add();
            button->SetPainter(spGroup.get());
            button->SetCaption(result.ViewItem->FullCaption());
            button->SetEnabled(result.ViewItem->HasReadAccess());
            FEntries.push_back({ i, table });
            counter = 1;
            continue;
        }
        const bool expanded
            = std::find(FExpandedTables.begin(), FExpandedTables.end(), table) != FExpandedTables.end();
        // Trace: heading counter=1; hits 1 to 9 are shown while counter runs 1..9; hit 10 meets
        // counter==10 and becomes "More..." (ResultIndex -1); later hits add nothing unless the
        // table is expanded.
        if (counter < GroupEntries || expanded) {
            TDifButton* button = buttons.Add();
            button->SetCaption(HitCaption(*result.TheRecord));
            button->SetImageIndex(result.TheRecord->ImageIndex);
            FEntries.push_back({ i, table });
        } else if (counter == GroupEntries) {
            TDifButton* button = buttons.Add();
            button->SetCaption(GetLocalizedString(SMore));
            FEntries.push_back({ -1, table });
        }
        ++counter;
    }
    buttons.EndUpdate();
    --FResizeLockCount;
    Layout();
}

void TSearchResultSheetSubForm::DrawEntryCaption(
    TDifButton* AButton, TCanvas* ACanvas, TRect& ARect, bool& AHandled)
{
    // Entries without a record (headings and "More...") return without AHandled, keeping the
    // default drawing.
    const int index = AButton->Index();
    if (index < 0 || index >= int(FEntries.size()))
        return;
    const TResultItem* result = EntryItem(index);
    if (!result || !result->TheRecord)
        return;
    const TFacadeSearchResultItem& hit = *result->TheRecord;
    AHandled = true;
    TFont& font = ACanvas->Font();
    const TFontStyles regular = font.Style();
    const TColor color = font.Color();
    TRect rest = ARect;
    // Each part is drawn into a copy of rest; rest.Left then moves by the part's width, measured
    // in the style just set.
    auto draw = [&](const QString& AText, bool ABold, TColor AColor) {
        if (AText.isEmpty())
            return;
        TFontStyles style = regular;
        if (ABold)
            style.Include(fsBold);
        font.SetStyle(style);
        TRect r = rest;
        ACanvas->DrawText(AText, r, DrawFlags, AColor);
        rest.Left += ACanvas->TextWidth(AText);
    };
    if (ShowsDisplayName(hit)) {
        draw(hit.DisplayName, false, color);
        // A 20-pixel gap separates the display name from the gray field caption.
        rest.Left += 20;
        if (HasHitText(hit))
            draw((hit.Field ? hit.Field->Caption() : QString()) + QStringLiteral(": "), false, clGrayText);
        else
            draw(hit.Field ? hit.Field->Caption() : QString(), false, clGrayText);
    }
    draw(hit.Prefix, false, color);
    draw(hit.Found, true, color);
    draw(hit.Suffix, false, color);
    // The style is restored so the canvas font stays regular for the next button.
    font.SetStyle(regular);
}

void TSearchResultSheetSubForm::Layout()
{
    // Also stops reentry: the resizes below can raise Resize events on the viewport, which the
    // event filter passes back here.
    if (FResizeLockCount > 0 || !sbx1)
        return;
    ++FResizeLockCount;
    const int clientWidth = sbx1->viewport()->width();
    ceSearch->setGeometry(SearchLeft, SearchTop, clientWidth - 2 * SearchLeft, ceSearch->sizeHint().height());
    // The panel sits 16 pixels below the box and the list or label 8 below the panel.
    const int panelTop = ceSearch->y() + ceSearch->height() + 16;
    pnLargeButtons->setGeometry(
        SearchLeft, panelTop, std::max(0, clientWidth - SearchLeft), LargeButtonsHeight);
    const int listTop = pnLargeButtons->y() + pnLargeButtons->height() + 8;
    lbNotFound->move(SearchLeft, listTop);
    lbNotFound->resize(std::max(0, clientWidth - SearchLeft), lbNotFound->sizeHint().height());
    bcList->move(SearchLeft, listTop);
    bcList->resize(std::max(0, clientWidth - SearchLeft), bcList->height());
    // The list takes the height of its buttons when AutoSizeFor reports one.
    const QSize list = bcList->AutoSizeFor();
    if (list.height() > 0)
        bcList->resize(bcList->width(), list.height());
    int bottom
        = listTop + (bcList->isVisible() || !bcList->isHidden() ? bcList->height() : lbNotFound->height());
    // The content height, list or label bottom plus 8, sets the scroll range.
    FContent->resize(clientWidth, bottom + 8);
    --FResizeLockCount;
}

// ---------------------------------------------------------------------------
// Opening

void TSearchResultSheetSubForm::ClickEntry(int AIndex, Qt::KeyboardModifiers AShift)
{
    // The index is used unchecked; it must name an existing button.
    TDifButton* button = bcList->Buttons().GetItem(AIndex);
    if (!button->Enabled())
        return;
    // Stores the modifiers so EntryClick, reached through the button's click, reads them.
    FPressShift = AShift;
    button->Click();
}

void TSearchResultSheetSubForm::EntryClick(TDifButton* AButton, Qt::KeyboardModifiers AShift)
{
    const int index = AButton->Index();
    if (index < 0 || index >= int(FEntries.size()))
        return;
    const TEntry entry = FEntries[size_t(index)];
    // "More..." expands its table instead of navigating.
    if (entry.ResultIndex < 0) {
        ExpandTable(entry.Table);
        return;
    }
    // Ctrl opens the target in a new background tab; both flags take the same value.
    const bool bkTab = AShift.testFlag(Qt::ControlModifier);
    const TResultItem& result = *FResultItems[size_t(entry.ResultIndex)];
    if (!result.TheRecord) {
        OpenHeading(entry.ResultIndex, bkTab, bkTab);
        return;
    }
    if (OnNavigate)
        OnNavigate(bkTab, bkTab, result.TheRecord->ID(), TID(), result.ViewItem);
}

void TSearchResultSheetSubForm::OpenHeading(int AResultIndex, bool ANewTab, bool ABkTab)
{
    TViewItem* item = FResultItems[size_t(AResultIndex)]->ViewItem;
    // The group's hits, also those the list does not show.
    TIDs ids;
    for (size_t i = size_t(AResultIndex) + 1; i < FResultItems.size() && FResultItems[i]->TheRecord; ++i)
        ids.push_back(FResultItems[i]->TheRecord->ID());
    // Navigation comes first; the filter then goes to whichever page is active.
    if (OnNavigate)
        OnNavigate(ANewTab, ABkTab, TID(), TID(), item);
    if (!ids.empty() && OnFilterActiveGrid)
        OnFilterActiveGrid(ids);
}

void TSearchResultSheetSubForm::ExpandTable(TQelTable* ATable)
{
    // A table already expanded is not added twice.
    if (std::find(FExpandedTables.begin(), FExpandedTables.end(), ATable) == FExpandedTables.end())
        FExpandedTables.push_back(ATable);
    // BuildList scrolls to the top, so the position is saved here and restored by DeferredExpand
    // after the deferred rebuild.
    FSavedScrollPos = sbx1->verticalScrollBar()->value();
    DeferCall(this, 55, this, &TSearchResultSheetSubForm::DeferredExpand);
}

void TSearchResultSheetSubForm::DeferredExpand(TPostProcTimer*)
{
    BuildList();
    sbx1->verticalScrollBar()->setValue(FSavedScrollPos);
}

// ---------------------------------------------------------------------------
// Keys and the search box

void TSearchResultSheetSubForm::SearchDelayedTyping()
{
    if (ceSearch->text().isEmpty())
        ReturnToStartPage();
    else
        Search();
}

void TSearchResultSheetSubForm::ReturnToStartPage()
{
    if (OnSearch)
        OnSearch(QString());
}

void TSearchResultSheetSubForm::MoveHot(bool ADown)
{
    TDifButtons& buttons = bcList->Buttons();
    if (buttons.Count() == 0)
        return;
    // Without a hot button, Down starts at the first button and Up at the last; otherwise the step
    // stops at the ends, e.g. Down on the last of 5 buttons stays at index 4.
    TDifButton* hot = bcList->HotButton();
    int index = hot ? hot->Index() : -1;
    if (index < 0)
        index = ADown ? 0 : buttons.Count() - 1;
    else
        index = std::clamp(index + (ADown ? 1 : -1), 0, buttons.Count() - 1);
    TDifButton* button = buttons.GetItem(index);
    bcList->SetHotButton(button);
    const TRect& bounds = button->BoundsRect();
    // Scrolls so the button's middle is visible, with half its height plus 8 pixels of margin
    // above and below.
    sbx1->ensureVisible(bcList->x() + bounds.Left,
        bcList->y() + bounds.Top + (bounds.Bottom - bounds.Top) / 2, 0, (bounds.Bottom - bounds.Top) / 2 + 8);
}

bool TSearchResultSheetSubForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // A resize of the box or its viewport lays the page out again; wheel turns on the viewport
    // scroll the page and are consumed.
    if (sbx1 && (AWatched == sbx1 || AWatched == sbx1->viewport())) {
        if (AEvent->type() == QEvent::Resize)
            Layout();
        else if (AEvent->type() == QEvent::Wheel && AWatched == sbx1->viewport()) {
            ScrollPageByWheel(sbx1, static_cast<QWheelEvent*>(AEvent));
            return true;
        }
    } else if (AWatched == bcList && AEvent->type() == QEvent::MouseButtonPress) {
        // Stored before the click arrives, so EntryClick sees the modifiers of this press.
        FPressShift = static_cast<QMouseEvent*>(AEvent)->modifiers();
    } else if (AWatched == ceSearch && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (TDifButton* hot = bcList->HotButton(); hot && hot->Enabled()) {
                FPressShift = key->modifiers();
                hot->Click();
            }
            // Enter is consumed even when no enabled button is hot.
            return true;
        case Qt::Key_Up:
            MoveHot(false);
            return true;
        case Qt::Key_Down:
            MoveHot(true);
            return true;
        case Qt::Key_Escape:
            ReturnToStartPage();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
