#include "shell/base/unUtils.h"

#include "common/cuShellServices.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuProgressForm.h"
#include "common/unImages.h"

#include <QIcon>
#include <QPixmap>

QIcon ImageListIcon(const TCustomImageList* AImages, int AIndex)
{
    if (!AImages || AIndex < 0 || AIndex >= AImages->Count())
        return QIcon();
    const QImage image = AImages->Image(AIndex);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void InstallShellServices()
{
    SetLayerImagesStyleGetter([] { return int(Style()); });
    SetImageIconFunc(&ImageListIcon);
    SetProgressIconFunc(&ImageListIcon);
}
