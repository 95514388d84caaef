/*
 * Shows the views container's items as columns of link buttons below a search box, on a scrolling
 * page, and opens them through the OnNavigate callback. The constructor builds the painters before
 * the widgets, and CreateViewsSheetSubForm then sets the container and both callbacks. Fill
 * rebuilds every column panel from the container's column, cell and item tree and records each
 * shown item with its link. Layout sizes the search box and the panels to the scroll box, driven
 * by the event filter's resize events; FResizeLockCount, shared by the two, keeps Layout from
 * running in the middle of a rebuild. In god mode the last column also offers compaction and XML
 * export and import of every table.
 */
#include "shell/unViewsSheetSubForm.h"

#include "common/cuDeferCall.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTableHooks.h"
#include "model/unModules.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unViews.h"
#include "shell/unPageSearchBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

const TLocalizedText SContinue { u"Continue?", u"Продолжить?" };
const TLocalizedText SInvalidTableXML { u"The file \"%1\" is not a table XML file.",
    u"Файл \"%1\" не является XML-файлом таблицы." };

const TLocalizedText SNoReadAccess { u"The action is not available: you have no right to view these data.",
    u"Действие недоступно, т.к. у вас нет прав на просмотр этих данных." };
const TLocalizedText SNeedOneModule {
    u"To make the action available, switch on the module %1 in Administration \u2013 Modules.",
    u"Чтобы действие стало доступным, включите модуль %1 в разделе Администрирование \u2013 Модули."
};
const TLocalizedText SNeedModules {
    u"To make the action available, switch on the modules %1 in Administration \u2013 Modules.",
    u"Чтобы действие стало доступным, включите модули %1 в разделе Администрирование \u2013 Модули."
};
const TLocalizedText SExportFolder { u"Choose the folder to export to", u"Выберите каталог для экспорта" };
const TLocalizedText SExportQuestion {
    u"An XML file of each table will be saved in the folder. Files that already exist will be replaced.",
    u"В указанный каталог будут сохранены файлы XML по каждой таблице. Если файлы уже существуют, они будут "
    u"заменены."
};
const TLocalizedText SCompoundDataBase { u"Compact the database", u"Скомпоновать базу данных" };
const TLocalizedText SImportTablesFromXML { u"Import tables from XML...",
    u"Импортировать таблицы из XML..." };
const TLocalizedText SExportTablesToXML { u"Export tables to XML...", u"Экспортировать таблицы в XML..." };
const TLocalizedText SImportFolder { u"Choose the folder that holds the XML files",
    u"Выберите каталог, содержащий файлы XML" };
const TLocalizedText SImportRefused { u"Some records were not added: ", u"Некоторые записи не добавлены: " };
const TLocalizedText SImportStopped { u"The import has stopped. Records written: %1.",
    u"Импорт остановлен. Записано записей: %1." };
const TLocalizedText SImportFileTooLarge {
    u"The file \"%1\" is larger than %2 MB, the most a table import reads. Nothing has been imported.",
    u"Файл \"%1\" больше %2 МБ, наибольшего размера файла импорта таблицы. Ничего не импортировано."
};
// A table file an import reads at most, far above any real export: the
// whole file and then its tree are held in memory.
constexpr qint64 ImportMaxFileSize = qint64(128) << 20;

const TLocalizedText SImportNone { u"The folder holds no XML files of tables to import",
    u"В указанном каталоге не обнаружено файлов XML для импорта таблиц" };
const TLocalizedText SImportQuestion {
    u"Files to import found in the folder: %1. Their tables will get the records of these files.",
    u"В указанном каталоге обнаружено файлов для импорта: %1. Соответствующие таблицы будут дополнены "
    u"данными из этих файлов."
};

// Where the cells start and how the page is laid out.
constexpr int LinkLeft = 56;
// Layout gives the search box a width of the client width less twice this value, so its margin is
// the same on both sides.
constexpr int SearchLeft = 87;
constexpr int SearchTop = 40;
constexpr int ColumnsLeft = 30;
// Tooltip duration in milliseconds, passed to setToolTipDuration.
constexpr int HintHidePause = 10000;

// Only items backed by a table, a form class or a procedure get the open menu and the click
// handlers; the others are shown as static text.
bool CanBeOpened(const TViewItem* AItem)
{
    return AItem->Table() || AItem->FormClass() || AItem->Proc();
}

// With no database open the list is empty, and module-dependent items are then judged against no
// enabled module.
QList<int> EnabledModulesNow()
{
    TQelDataBase* db = CurrentUserSession().DataBase();
    return db ? db->EnabledModules() : QList<int>();
}

bool LowLevelModeNow()
{
    // Without an application session, items marked low-level stay hidden.
    return ApplicationSession() && ApplicationSession()->LowLevelMode();
}

void InitPainter(TStyledPainter& APainter, TStyler* AStyler, TCustomImageList* AImages, int AImageSize,
    int ALeft, int ATop, int ARight, int ABottom)
{
    APainter.SetStyler(AStyler);
    APainter.SetImages(AImages);
    APainter.SetImagesWidth(AImageSize);
    APainter.SetImagesHeight(AImageSize);
    APainter.Padding().SetBounds(ALeft, ATop, ARight, ABottom);
}

void InitOwnLinkStyler(TPushStyler& AStyler, int ASize)
{
    AStyler.SetCursor(crHandPoint);
    AStyler.Styles().Adapt().SetFillKind(fkClear);
    AStyler.Styles().Disabled().SetFontColor(clGrayText);
    TFont font;
    const QFont app = QApplication::font();
    font.SetName(app.family());
    // A size of 0 means the application's point size plus 1, or 10 when the font has no point size
    // (for example one set in pixels): a 9-point font gives 10.
    font.SetSize(ASize > 0 ? ASize : (app.pointSize() > 0 ? app.pointSize() + 1 : 10));
    font.SetColor(clBtnText);
    AStyler.SetFont(font);
}

} // namespace

// ---------------------------------------------------------------------------

TViewsSheetSubForm::TViewsSheetSubForm(QWidget* AParent)
    : QWidget(AParent)
{
    CreatePainters();
    CreateComponents();
}

TViewsSheetSubForm::~TViewsSheetSubForm()
{
    // the buttons reference the painters: they go first
    // the event filter sees the box as gone while it is destroyed
    QScrollArea* box = sbx1;
    sbx1 = nullptr;
    delete box;
}

void TViewsSheetSubForm::CreatePainters()
{
    // The global link stylers are shared when the global data module exists; otherwise own stylers
    // are made, owned by this form and living as long as it does.
    TPushStyler* link = Global() ? Global()->LinkStyler() : nullptr;
    TPushStyler* largeLink = Global() ? Global()->LargeLinkStyler() : nullptr;
    if (!link) {
        FOwnLinkStyler = std::make_unique<TPushStyler>();
        InitOwnLinkStyler(*FOwnLinkStyler, 0);
        link = FOwnLinkStyler.get();
    }
    if (!largeLink) {
        FOwnLargeLinkStyler = std::make_unique<TPushStyler>();
        InitOwnLinkStyler(*FOwnLargeLinkStyler, 14);
        largeLink = FOwnLargeLinkStyler.get();
    }
    // The static styler has to exist before UpdateStyleDependent, which sets its font, and before
    // the painters that use it.
    ssHeadStaticItem = std::make_unique<TStaticStyler>();
    ssHeadStaticItem->Style().SetFillKind(fkClear);
    UpdateStyleDependent();

    TCustomImageList* images40 = Global() ? Global()->iml40() : nullptr;
    TCustomImageList* images16 = Global() ? Global()->iml16() : nullptr;
    spHeadImage = std::make_unique<TStyledPainter>();
    // The head-image painters show 40-pixel images with padding 10, 4, 10, 10; the item painters
    // have padding 0, 2, 8, 2, and only spHeadItem puts its image above the text.
    InitPainter(*spHeadImage, link, images40, 40, 10, 4, 10, 10);
    spHeadStaticImage = std::make_unique<TStyledPainter>();
    InitPainter(*spHeadStaticImage, ssHeadStaticItem.get(), images40, 40, 10, 4, 10, 10);
    spHeadItem = std::make_unique<TStyledPainter>();
    InitPainter(*spHeadItem, largeLink, images40, 40, 0, 2, 8, 2);
    spHeadItem->SetLayout(ilTop);
    spHeadStaticItem = std::make_unique<TStyledPainter>();
    InitPainter(*spHeadStaticItem, ssHeadStaticItem.get(), images40, 40, 0, 2, 8, 2);
    spItem = std::make_unique<TStyledPainter>();
    InitPainter(*spItem, link, images16, 16, 0, 2, 8, 2);
    // Every painter gets poNoAccelChar.
    for (TStyledPainter* painter : { spHeadImage.get(), spHeadStaticImage.get(), spHeadItem.get(),
             spHeadStaticItem.get(), spItem.get() })
        painter->SetOptions({ poNoAccelChar });
}

// The default font at 14 points in the style's button-text colour.
void TViewsSheetSubForm::UpdateStyleDependent()
{
    TFont font;
    const QFont app = QApplication::font();
    font.SetName(app.family());
    font.SetSize(14);
    font.SetColor(StyleColorToRGB(clBtnText));
    ssHeadStaticItem->SetFont(font);
}

void TViewsSheetSubForm::CreateComponents()
{
    // The scroll box is made first, because the search box and later the column panels are
    // children of FContent.
    sbx1 = CreatePageScrollBox(this, this, FContent);

    ceSearch = new TComEdit(FContent);
    ceSearch->setObjectName(QStringLiteral("ceSearch"));
    SetupPageSearchBox(ceSearch);
    // Clicking the box's image empties it; typing reaches SearchDelayedTyping only after the
    // edit's typing delay.
    ceSearch->OnImageClick = [this](TCustomComEdit*) { ceSearch->clear(); };
    ceSearch->OnDelayedTyping = [this](TCustomComEdit*) { SearchDelayedTyping(); };
    ceSearch->installEventFilter(this);
    ceSearch->move(SearchLeft, SearchTop);

    pm1 = new QMenu(this);
    QAction* open = pm1->addAction(GetLocalizedString({ u"Open", u"Открыть" }));
    pm1->setDefaultAction(open);
    // The menu actions act on FPopupItem, which a right-button press on an item's button sets in
    // Fill; Open is the default action, and the background-tab action passes true for both the new
    // tab and the background flag.
    connect(open, &QAction::triggered, this, [this] { OpenItem(FPopupItem, false, false); });
    connect(pm1->addAction(GetLocalizedString({ u"Open in New Tab", u"Открыть в новой вкладке" })),
        &QAction::triggered, this, [this] { OpenItem(FPopupItem, true, false); });
    connect(pm1->addAction(GetLocalizedString({ u"Open in Background Tab", u"Открыть в фоновой вкладке" })),
        &QAction::triggered, this, [this] { OpenItem(FPopupItem, true, true); });
    pm1->addSeparator();
    // Configured views are not made by this program: these stay disabled.
    for (const QString& caption : { GetLocalizedString({ u"Create a View from This Table",
                                        u"Создать представление на основе этой таблицы" }),
             GetLocalizedString({ u"Edit...", u"Изменить..." }),
             GetLocalizedString({ u"Delete...", u"Удалить..." }) })
        pm1->addAction(caption)->setEnabled(false);
}

// The callbacks are set after Initialize and before anything is filled: the page fills only
// through SetFormShowing, SettingsChange or SetShowAnactiveItems.
QWidget* CreateViewsSheetSubForm(QWidget* AParent, TViewsContainer* AContainer,
    std::function<void(bool, bool, const TID&, const TID&, TViewItem*)> AOnNavigate,
    std::function<void(const QString&)> AOnSearch)
{
    auto* page = new TViewsSheetSubForm(AParent);
    page->Initialize(AContainer);
    page->OnNavigate = std::move(AOnNavigate);
    page->OnSearch = std::move(AOnSearch);
    return page;
}

void TViewsSheetSubForm::Initialize(TViewsContainer* AContainer)
{
    FContainer = AContainer;
}

void TViewsSheetSubForm::SetShowAnactiveItems(bool AValue)
{
    // An unchanged value does nothing; a change refills through a deferred call rather than at
    // once.
    if (FShowAnactiveItems == AValue)
        return;
    FShowAnactiveItems = AValue;
    DeferCall(this, 55, this, &TViewsSheetSubForm::DeferredFill);
}

void TViewsSheetSubForm::DeferredFill(TPostProcTimer*)
{
    Fill();
}

void TViewsSheetSubForm::SetFormShowing(bool AValue)
{
    // Each show refills the page, so items, rights and modules changed while it was hidden are
    // current again.
    FFormShowing = AValue;
    if (AValue)
        Fill();
}

void TViewsSheetSubForm::SettingsChange()
{
    UpdateStyleDependent();
    Fill();
}

// A linear search over the items listed by the last Fill; null for an item that was hidden or not
// there then.
TUserButton* TViewsSheetSubForm::LinkOf(const TViewItem* AItem) const
{
    for (const TShownItem& shown : FShownItems)
        if (shown.Item == AItem)
            return shown.Link;
    return nullptr;
}

bool TViewsSheetSubForm::ItemShown(TViewItem* AItem, const QList<int>& AEnabledModules) const
{
    // An item is hidden when it is marked vioHideInView, when it is low-level outside low-level
    // mode, or, unless inactive items are shown, when its modules are not enabled.
    const TViewItemOptions options = AItem->Options();
    if (options.Contains(vioHideInView))
        return false;
    if (options.Contains(vioLowLevel) && !LowLevelModeNow())
        return false;
    if (!FShowAnactiveItems && !AItem->ModuleDepending().ActiveForEnabledModules(AEnabledModules))
        return false;
    return true;
}

// The buttons size themselves to their caption and image; the default mouse-down handler only
// records the modifiers, and Fill replaces it for openable items.
TUserButton* TViewsSheetSubForm::MakeButton(
    QWidget* AParent, TStyledPainter* APainter, const QString& ACaption, int AImageIndex)
{
    auto* button = new TUserButton(AParent);
    button->SetPainter(APainter);
    button->SetCaption(ACaption);
    button->SetImageIndex(AImageIndex);
    button->SetOptions({ boAutoWidth, boAutoHeight });
    button->PainterClient().AdjustControlSize();
    button->setToolTipDuration(HintHidePause);
    button->OnMouseDown
        = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers AShift, int, int) { FPressShift = AShift; };
    button->show();
    return button;
}

QString TViewsSheetSubForm::ItemHint(
    TViewItem* AItem, bool AModulesMet, const QList<int>& AEnabledModules) const
{
    QString hint = AItem->Hint();
    // With its modules enabled, the item's hint is shown, plus the no-read-access note when the
    // user may not read it.
    if (AModulesMet) {
        if (!AItem->HasReadAccess())
            hint += QStringLiteral("\n\n") + GetLocalizedString(SNoReadAccess);
        return hint;
    }
    QStringList captions;
    // Needed module codes without a descriptor are skipped; the captions are quoted and joined, so
    // two modules A and B give "A", "B".
    for (int code : AItem->ModuleDepending().CalcNeededModules(AEnabledModules))
        if (const TModuleDescriptor* module = ModuleDescriptors().ItemByCode(code))
            captions << u'"' + module->Caption() + u'"';
    const QString text = captions.join(QStringLiteral(", "));
    // With several modules missing, only the modules message is shown, without the item's own
    // hint; with one, or none found, the hint is followed by the one-module message.
    if (captions.size() > 1)
        return FormatLocalizedString(SNeedModules, { text });
    return hint + QStringLiteral("\n\n") + FormatLocalizedString(SNeedOneModule, { text });
}

void TViewsSheetSubForm::Fill()
{
    WriteLog(QStringLiteral("ViewsSheetSubForm.Fill.Begin"));
    QScrollBar* bar = sbx1->verticalScrollBar();
    const int scroll = bar->value();
    // The lock is raised for the whole rebuild; the TUnlock guard lowers it on every exit,
    // exceptions included.
    ++FResizeLockCount;
    struct TUnlock
    {
        int& Count;
        ~TUnlock() { --Count; }
    } unlock { FResizeLockCount };
    // The scroll position is kept and the bar reset to the top while the panels are remade; it is
    // set back once Layout has sized the content again.
    bar->setValue(0);
    FShownItems.clear();
    // Every pointer into the old panels is cleared before the panels, and the buttons they hold,
    // are deleted.
    FPopupItem = nullptr;
    FCompound = FImportXML = FExportXML = nullptr;
    for (QWidget* panel : FColumnPanels)
        delete panel;
    FColumnPanels.clear();

    const QList<int> enabled = EnabledModulesNow();
    const QColor gray = TColorToQColor(StyleColorToRGB(clGrayText));
    for (int c = 0; c < TViewsContainer::ColumnCount; ++c) {
        auto* panel = new QWidget(FContent);
        panel->setObjectName(QStringLiteral("ColumnPanel%1").arg(c));
        panel->setAutoFillBackground(false);
        FColumnPanels.push_back(panel);
        int y = 0;
        TViewColumn* column = FContainer ? FContainer->Columns(c) : nullptr;
        for (TNode* cellNode = column ? column->FirstSub() : nullptr; cellNode;
             cellNode = cellNode->NextSibling()) {
            bool shownInCell = false;
            TUserButton* prevLink = nullptr;
            TViewItem* prevItem = nullptr;
            for (TNode* node = cellNode->FirstSub(); node; node = node->NextSibling()) {
                auto* item = static_cast<TViewItem*>(node);
                if (!ItemShown(item, enabled))
                    continue;
                shownInCell = true;
                const bool openable = CanBeOpened(item);
                // Only the item that is first in its cell's tree gets a head image, judged by the
                // tree and not by what is shown: when the first item is hidden, the next shown one
                // gets no image.
                const bool first = !item->PreviousSibling();
                TUserButton* image = nullptr;
                if (first) {
                    image = MakeButton(panel, openable ? spHeadImage.get() : spHeadStaticImage.get(),
                        QString(), item->ImageIndex40());
                    image->move(0, y);
                }
                // Non-openable items take the static head painter; openable ones take the large
                // head painter only when they are first with a 40-pixel image, and the small link
                // painter otherwise.
                TStyledPainter* painter = spHeadStaticItem.get();
                if (openable)
                    painter = (!first || item->ImageIndex40() < 0) ? spItem.get() : spHeadItem.get();
                TUserButton* link = MakeButton(panel, painter, item->Caption(), -1);
                if (image)
                    image->SetPartnerButton(link);

                const bool modulesMet = item->ModuleDepending().ActiveForEnabledModules(enabled);
                link->setToolTip(ItemHint(item, modulesMet, enabled));
                // A link is enabled only when its modules are on and the user may read the item;
                // the image button follows the link.
                link->setEnabled(modulesMet && item->HasReadAccess());
                if (image)
                    image->setEnabled(link->isEnabled());
                if (openable) {
                    // The image button, which is null for items that are not first in their cell,
                    // gets the same menu and handlers as the link.
                    for (TUserButton* button : { link, image }) {
                        if (!button)
                            continue;
                        button->SetPopupMenu(pm1);
                        button->OnMouseDown = [this, item](QObject*, Qt::MouseButton AButton,
                                                  Qt::KeyboardModifiers AShift, int, int) {
                            FPressShift = AShift;
                            if (AButton == Qt::RightButton)
                                FPopupItem = item;
                        };
                        button->OnClick = [this, item](QObject*) {
                            // A click with Ctrl held at the press opens the item in a new
                            // background tab; a plain click opens it in place.
                            const bool ctrl = FPressShift.testFlag(Qt::ControlModifier);
                            OpenItem(item, ctrl, ctrl);
                        };
                    }
                }

                // An item whose SiblingTo is the item just placed goes on the same row, after a
                // grey "|" with 4 pixels on each side, and y does not move; any other item starts
                // a new row at LinkLeft, with y moved below the link plus 2.
                if (prevLink && prevItem && item->SiblingTo == prevItem) {
                    auto* separator = new QLabel(QStringLiteral("|"), panel);
                    QPalette palette = separator->palette();
                    palette.setColor(QPalette::WindowText, gray);
                    separator->setPalette(palette);
                    separator->adjustSize();
                    separator->move(prevLink->x() + prevLink->width() + 4, prevLink->y() + 1);
                    separator->show();
                    link->move(separator->x() + separator->width() + 4, prevLink->y());
                } else {
                    link->move(LinkLeft, y);
                    y = link->y() + link->height() + 2;
                }
                FShownItems.push_back({ item, link });
                prevLink = link;
                prevItem = item;
            }
            // A 30-pixel gap follows each cell that showed at least one item; cells with nothing
            // shown take no room.
            if (shownInCell)
                y += 30;
        }
        // The three database tools are added only in god mode, below the items of the last column.
        if (c == TViewsContainer::ColumnCount - 1 && CurrentUserSession().GodMode()) {
            auto tool = [&](const QString& ACaption, void (TViewsSheetSubForm::*AMethod)()) {
                TUserButton* button = MakeButton(panel, spItem.get(), ACaption, -1);
                button->move(LinkLeft, y);
                y = button->y() + button->height() + 2;
                button->OnClick = [this, AMethod](QObject*) { (this->*AMethod)(); };
                return button;
            };
            FCompound = tool(GetLocalizedString(SCompoundDataBase), &TViewsSheetSubForm::CompoundDataBase);
            FImportXML
                = tool(GetLocalizedString(SImportTablesFromXML), &TViewsSheetSubForm::ImportTablesFromXML);
            FExportXML = tool(GetLocalizedString(SExportTablesToXML), &TViewsSheetSubForm::ExportTablesToXML);
        }
        // Only the panel's height is set here, 16 pixels below its last row; Layout gives it its
        // column's width and position.
        panel->resize(panel->width(), y + 16);
        panel->show();
    }
    // The lock is lowered for exactly one Layout and raised again, so a resize caused by restoring
    // the scroll position lays nothing out a second time; the guard lowers it at the end.
    --FResizeLockCount;
    Layout();
    ++FResizeLockCount;
    bar->setValue(scroll);
    WriteLog(QStringLiteral("ViewsSheetSubForm.Fill.End"));
}

void TViewsSheetSubForm::Layout()
{
    // Skipped while Fill holds the lock, and once the destructor has cleared sbx1.
    if (FResizeLockCount > 0 || !sbx1)
        return;
    ++FResizeLockCount;
    const int clientWidth = sbx1->viewport()->width();
    // Example: a client width of 800 gives a search box 800 − 174 = 626 wide at x 87.
    ceSearch->setGeometry(SearchLeft, SearchTop, clientWidth - 2 * SearchLeft, ceSearch->sizeHint().height());
    // Each column gets the box's width less 30, divided evenly by ColumnCount; the remainder of
    // the division is left unused at the right.
    const int columnWidth = (sbx1->width() - ColumnsLeft) / TViewsContainer::ColumnCount;
    // The columns start as far below the search box as the box is below the top: a 24-high box at
    // y 40 puts them at y 104.
    const int top = ceSearch->height() + 2 * ceSearch->y();
    int bottom = top;
    for (int i = 0; i < int(FColumnPanels.size()); ++i) {
        QWidget* panel = FColumnPanels[size_t(i)];
        panel->setGeometry(ColumnsLeft + i * columnWidth, top, columnWidth, panel->height());
        bottom = std::max(bottom, panel->y() + panel->height());
    }
    // The content's height, set to the lowest panel's bottom, decides how far the page can scroll.
    FContent->resize(clientWidth, bottom);
    --FResizeLockCount;
}

bool TViewsSheetSubForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Resizes of the box or its viewport lay the page out again; wheel events on the viewport
    // scroll the page and are consumed.
    if (sbx1 && (AWatched == sbx1 || AWatched == sbx1->viewport())) {
        if (AEvent->type() == QEvent::Resize)
            Layout();
        else if (AEvent->type() == QEvent::Wheel && AWatched == sbx1->viewport()) {
            ScrollPageByWheel(sbx1, static_cast<QWheelEvent*>(AEvent));
            return true;
        }
    } else if (AWatched == ceSearch && AEvent->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(AEvent)->key()) {
        // Up and Down in the search box scroll the page by one line, and Return and Enter are
        // swallowed, since a search starts only from delayed typing.
        case Qt::Key_Up:
            ScrollBy(-PageScrollLine);
            return true;
        case Qt::Key_Down:
            ScrollBy(PageScrollLine);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TViewsSheetSubForm::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    // The check skips style or palette changes that arrive before CreatePainters has made the
    // styler.
    if (ssHeadStaticItem
        && (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange))
        UpdateStyleDependent();
}

void TViewsSheetSubForm::ScrollBy(int ADelta)
{
    QScrollBar* bar = sbx1->verticalScrollBar();
    bar->setValue(bar->value() + ADelta);
}

void TViewsSheetSubForm::SearchDelayedTyping()
{
    const QString text = ceSearch->text();
    // Empty text does nothing; other text is taken from the box, which is cleared, and handed to
    // OnSearch.
    if (text.isEmpty())
        return;
    ceSearch->clear();
    if (OnSearch)
        OnSearch(text);
}

void TViewsSheetSubForm::OpenItem(TViewItem* AItem, bool ANewTab, bool ABkTab)
{
    // Items always open with empty IDs; nothing happens without an item or a navigation callback.
    if (AItem && OnNavigate)
        OnNavigate(ANewTab, ABkTab, TID(), TID(), AItem);
}

// ---------------------------------------------------------------------------
// Database tools

void TViewsSheetSubForm::CompoundDataBase()
{
    if (TQelDataBase* db = CurrentUserSession().DataBase())
        db->Compound(false, false, 0);
}

void TViewsSheetSubForm::ExportTablesToXML()
{
    TQelDataBase* db = CurrentUserSession().DataBase();
    if (!db)
        return;
    QString folder;
    if (!BrowseForFolder(GetLocalizedString(SExportFolder), QString(), folder))
        return;
    if (ShowMessageBox(GetLocalizedString(SExportQuestion) + QStringLiteral("\r\n\r\n")
                + QDir::toNativeSeparators(folder) + QStringLiteral("\r\n\r\n")
                + GetLocalizedString(SContinue),
            GetLocalizedString(SWarning), MB_OKCANCEL | MB_ICONWARNING)
        != IDOK)
        return;
    TBusyCursor busy;
    const QDir dir(folder);
    // Each table is written to "<TableName>.xml" in UTF-8, replacing any file of that name; tables
    // that are null are skipped.
    for (int i = 0; i < db->TableCount(); ++i) {
        TQelTable* table = db->Tables(i);
        if (!table)
            continue;
        // NeedArchivesLoaded is called only when the table's files report that not everything is
        // loaded.
        if (table->Files() && !table->Files()->IsAllLoaded())
            table->NeedArchivesLoaded();
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        table->ExportToXML(knot.get());
        knot->SaveToFile(dir.filePath(table->TableName() + QStringLiteral(".xml")), TTextEncoding::teUtf8);
    }
}

void TViewsSheetSubForm::ImportTablesFromXML()
{
    TQelDataBase* db = CurrentUserSession().DataBase();
    if (!db)
        return;
    QString folder;
    if (!BrowseForFolder(GetLocalizedString(SImportFolder), QString(), folder))
        return;
    // File names match without regard to case.
    const QDir dir(folder);
    QHash<QString, QString> files;
    for (const QString& name : dir.entryList(QDir::Files))
        files.insert(name.toLower(), name);
    std::vector<std::pair<TQelTable*, QString>> found;
    for (int i = 0; i < db->TableCount(); ++i) {
        TQelTable* table = db->Tables(i);
        if (!table)
            continue;
        const auto file = files.constFind((table->TableName() + QStringLiteral(".xml")).toLower());
        if (file != files.constEnd())
            found.emplace_back(table, dir.filePath(*file));
    }
    if (found.empty()) {
        ShowMessageBox(GetLocalizedString(SImportNone), QString(), MB_ICONINFORMATION);
        return;
    }
    // Sizes first: an oversized file stops the import before anything is read.
    for (const auto& entry : found)
        if (QFileInfo(entry.second).size() > ImportMaxFileSize) {
            ShowMessageBox(
                FormatLocalizedString(SImportFileTooLarge,
                    { QDir::toNativeSeparators(entry.second), QString::number(ImportMaxFileSize >> 20) }),
                GetLocalizedString(SError), MB_ICONERROR);
            return;
        }
    // Tables the user may not write stop the import before anything is read
    // (in god mode with the user's rights, those rights hold here too).
    for (const auto& entry : found)
        entry.first->CheckWriteAccess(true);
    if (ShowMessageBox(FormatLocalizedString(SImportQuestion, { QString::number(found.size()) })
                + QStringLiteral("\r\n\r\n") + GetLocalizedString(SContinue),
            GetLocalizedString(SWarning), MB_OKCANCEL | MB_ICONWARNING)
        != IDOK)
        return;
    TBusyCursor busy;
    // Each table's records are one commit: an import that stops says how
    // many records the commits before (and a part of the failing table's)
    // stored.
    int written = 0;
    QStringList refused;
    for (const auto& [table, fileName] : found) {
        int tableWritten = 0;
        QStringList tableRefused;
        try {
            // The error text is built once, before the table is read, and both readings throw it.
            const QString invalid
                = FormatLocalizedString(SInvalidTableXML, { QDir::toNativeSeparators(fileName) });
            // The file is read twice, record by record, so that it is never
            // held whole. The reader never raises: a malformed file, or one
            // of another kind, would import the part it could read, so the
            // first reading checks the whole file before anything is
            // imported (a foreign root stops it at once).
            TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
            TKnotChildSink check;
            check.Root = [&invalid](TKnot& ARoot) {
                if (ARoot.Name() != QLatin1String("Table"))
                    throw Exception(invalid);
            };
            check.Child = [](TKnot&) {};
            // The first reading only checks the file: the root callback rejects a foreign root and
            // each record is ignored.
            knot->LoadFromFile(fileName, check);
            if (knot->State().testFlag(ksInvalidStructure) || knot->Name() != QLatin1String("Table"))
                throw Exception(invalid);
            // Each record is checked against the user's rights as the
            // import wizard checks it; a refused one is left out and named.
            table->ImportFromXML(
                [&](const std::function<void(TKnot&)>& AOnRecord) {
                    TKnotChildSink records;
                    records.Child = AOnRecord;
                    knot->LoadFromFile(fileName, records);
                    // A file changed since it was checked stops the import
                    // where it breaks off.
                    if (knot->State().testFlag(ksInvalidStructure) || knot->Name() != QLatin1String("Table"))
                        throw Exception(invalid);
                },
                &tableWritten, &tableRefused);
        } catch (const EAbort&) {
            // An EAbort passes through unchanged; any other error is rethrown with the number of
            // records written so far.
            throw;
        } catch (const std::exception& E) {
            throw Exception(ExceptionMessage(E) + QStringLiteral("\r\n\r\n")
                + FormatLocalizedString(SImportStopped, { QString::number(written + tableWritten) }));
        }
        // Counts and refusals are added only after a table succeeds; a failure leaves by the throw
        // above.
        written += tableWritten;
        for (const QString& line : tableRefused)
            refused << table->TableCaption() + QStringLiteral(", ") + line;
    }
    if (!refused.isEmpty())
        ShowMessageBox(GetLocalizedString(SImportRefused) + u'\n' + refused.join(u'\n'), QString(),
            MB_OK | MB_ICONWARNING);
}
