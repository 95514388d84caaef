// The view of the bookings in the navigation (order 100 in the registry
// of views): the booking chart and the orders table in column 0, the
// rooms table in column 2; it makes the order card the orders table's add
// and edit hooks. The chart's page class is looked up by name
// ("TMatrixSubForm"); while none is registered, its item and cell are left
// out and one log line names the class.
//
// User interface thread only.
#pragma once

#include "shell/base/unViews.h"

class TForms : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TForms"); }
    void CreateNodes() override;

protected:
    TForms() = default;
};

// The class object to register (order 100).
const TViewClass* FormsViewClass();
// The name of the booking chart page class.
inline const QString MatrixSubFormClassName = QStringLiteral("TMatrixSubForm");
