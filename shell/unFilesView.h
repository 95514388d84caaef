// The files view: the view through which attached files take part in the
// rights model. It adds the access item "FileServer" (read: the record
// card shows its attached-files tab; write: files may be added, renamed,
// deleted or changed) and nothing else: no cells, items or nodes.
//
// Registered with order 4050 by RegisterViews (shell/unStartup.cpp).
// User interface thread only.
#pragma once

#include "shell/base/unViews.h"

// The name of the access item of attached files.
inline const QString FilesAccessItemName = QStringLiteral("FileServer");

class TFilesView : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFilesView"); }
    void AddAccessItems(TAccessItems* AItems) override;
    void CreateNodes() override { }

protected:
    TFilesView() = default;
};

// The class object to register (order 4050).
const TViewClass* FilesViewClass();
