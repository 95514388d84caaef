/*
 * Adds the files view's one access item, after the base view's items, with a localized caption and
 * the files icon, and supplies the view's class object.
 */
#include "shell/unFilesView.h"

#include "common/cuLocalization.h"
#include "generated/cuIconNames.h"
#include "shell/base/unAccessItems.h"

namespace {

inline constexpr TLocalizedText SFilesAccessItem { u"Files", u"Файлы" };
constexpr int FilesAccessItemImageIndex = Icon16::Files;

} // namespace

void TFilesView::AddAccessItems(TAccessItems* AItems)
{
    TView::AddAccessItems(AItems);
    AItems->Add(FilesAccessItemName, GetLocalizedString(SFilesAccessItem), FilesAccessItemImageIndex);
}

const TViewClass* FilesViewClass()
{
    // The name passed here matches the one TFilesView::ClassName returns.
    return ViewClassOf<TFilesView>(QStringLiteral("TFilesView"));
}
