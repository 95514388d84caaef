/*
 * Sets up the search box and the scroll box that the start page and the search page share. The
 * search box gets a tooltip, a text hint, a 14-point font and an image on the right that switches
 * whenever the text changes. The page gets a vertical-only scroll area that fills it and that the
 * wheel moves by whole lines.
 */
#include "shell/unPageSearchBox.h"

#include "common/cuLocalization.h"
#include "controls/baEdits.h"
#include "shell/base/unGlobal.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const TLocalizedText SSearchTextHint { u"Search", u"Поиск" };
const TLocalizedText SSearchToolTip { u"Enter the text to search for.", u"Введите текст для поиска." };

} // namespace

void SetupPageSearchBox(TCustomComEdit* AEdit)
{
    AEdit->setToolTip(GetLocalizedString(SSearchToolTip));
    AEdit->SetTextHint(GetLocalizedString(SSearchTextHint));
    QFont font = AEdit->font();
    font.setPointSize(14);
    AEdit->setFont(font);
    TComEditOptions options = AEdit->Options();
    options.Include(eoImageRight).Include(eoSelectItemCallDelayedTyping);
    AEdit->SetOptions(options);
    if (Global())
        AEdit->SetImages(Global()->iml16());
    // Set once now, because textChanged fires only on later edits.
    UpdatePageSearchBoxImage(AEdit);
    QObject::connect(AEdit, &QLineEdit::textChanged, AEdit, [AEdit] { UpdatePageSearchBoxImage(AEdit); });
}

void UpdatePageSearchBoxImage(TCustomComEdit* AEdit)
{
    AEdit->SetImageIndex(AEdit->text().isEmpty() ? PageSearchImage : PageSearchClearImage);
}

void ScrollPageByWheel(QScrollArea* AScrollBox, QWheelEvent* AEvent)
{
    const int delta = AEvent->angleDelta().y();
    // 120 units is one notch of a standard wheel, and a smaller nonzero delta from a fine-grained
    // device still moves one line. For example, 240 gives 2 notches and moves the bar up 32
    // pixels, 60 gives 0 and then 1, moving up 16, and -360 moves down 48.
    int notches = delta / 120;
    if (notches == 0 && delta != 0)
        notches = delta > 0 ? 1 : -1;
    QScrollBar* bar = AScrollBox->verticalScrollBar();
    bar->setValue(bar->value() - notches * PageScrollLine);
    AEvent->accept();
}

QScrollArea* CreatePageScrollBox(QWidget* APage, QObject* AFilter, QWidget*& AContent)
{
    auto* box = new QScrollArea(APage);
    box->setObjectName(QStringLiteral("sbx1"));
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(false);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->verticalScrollBar()->setSingleStep(PageScrollLine);
    AContent = new QWidget;
    box->setWidget(AContent);
    box->installEventFilter(AFilter);
    box->viewport()->installEventFilter(AFilter);
    // the box follows the page's size: a page sits in the tab area at whatever size the window gives it
    auto* layout = new QVBoxLayout(APage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(box);
    return box;
}
