// The view that places the order summary page in the navigation (order 0
// in the registry of views): column 0 gets the summary item ("Summary",
// readable with the read item "Summary") and the item becomes a root node
// of the navigation. The page class is looked up by name
// ("TSummarySubForm"); while none is registered, the item and its node are
// left out and one log line names the class.
//
// User interface thread only.
#pragma once

#include "shell/base/unViews.h"

class TSummaryView : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSummaryView"); }
    void CreateNodes() override;

protected:
    TSummaryView() = default;
};

// The class object to register (order 0).
const TViewClass* SummaryViewClass();
// The name of the order summary page class.
inline const QString SummarySubFormClassName = QStringLiteral("TSummarySubForm");
// The log line of a page class that is not registered.
void LogFormClassNotFound(const QString& AClassName);
