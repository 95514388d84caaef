/*
 * Registers the summary view's class object and builds its navigation nodes. The base nodes come
 * first. Only when the page class is found by name does one summary cell in column 0 become a root
 * node.
 */
#include "bookings/unSummaryView.h"

#include "common/cuLog.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"

void LogFormClassNotFound(const QString& AClassName)
{
    WriteLog(QStringLiteral("FormClass.NotFound ") + AClassName);
}

const TViewClass* SummaryViewClass()
{
    return ViewClassOf<TSummaryView>(QStringLiteral("TSummaryView"));
}

void TSummaryView::CreateNodes()
{
    TView::CreateNodes();
    const TFormClass* summary = FindFormClass(SummarySubFormClassName);
    if (!summary) {
        LogFormClassNotFound(SummarySubFormClassName);
        return;
    }
    TViewItem* item
        = Container()->Columns(0)->AddCell()->Add(summary, GetLocalizedString(SSummaryItemCaption),
            Icon16::Summary, -1, CurrentUserSession().HasReadAccess(QStringLiteral("Summary")));
    AddNode(item);
}
