/*
 * Keeps the kit's text-measurer factory in a function-local static and falls back to TFontMeasurer
 * when none is installed or the installed one returns nothing. It also applies font and palette
 * changes to given widgets. KitTextWidth and KitLineHeight build a new measurer on each call
 * through KitTextMeasurer, so a newly installed factory takes effect on the next measurement.
 */
#include "controls/baControlUtils.h"

#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace {

TKitTextMeasurerFactory& Factory()
{
    // A function-local static exists on first use, whatever the order of static initialisation.
    static TKitTextMeasurerFactory factory;
    return factory;
}

} // namespace

TKitTextMeasurerFactory SetKitTextMeasurerFactory(TKitTextMeasurerFactory AFactory)
{
    // The old factory is moved out first, so passing the returned value back restores it.
    TKitTextMeasurerFactory before = std::move(Factory());
    Factory() = std::move(AFactory);
    return before;
}

std::shared_ptr<ITextMeasurer> KitTextMeasurer(const QFont& AFont)
{
    // Both an empty factory and one that returns null fall through to the default measurer.
    if (Factory())
        if (std::shared_ptr<ITextMeasurer> m = Factory()(AFont))
            return m;
    return std::make_shared<TFontMeasurer>(AFont);
}

int KitTextWidth(const QFont& AFont, const QString& AText)
{
    return KitTextMeasurer(AFont)->Advance(AText);
}

int KitLineHeight(const QFont& AFont)
{
    return KitTextMeasurer(AFont)->LineHeight();
}

void IncControlFontSize(QWidget* AControl)
{
    // Qt sets WA_SetFont once the widget has its own font. Calling this twice on the same widget
    // therefore grows the font only once.
    if (!AControl || AControl->testAttribute(Qt::WA_SetFont))
        return;
    QFont f = AControl->font();
    // Grows by one in whichever unit the font uses; pointSize and pixelSize return -1 for the unit
    // that is not in use.
    if (f.pointSize() > 0)
        f.setPointSize(f.pointSize() + 1);
    else if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize() + 1);
    AControl->setFont(f);
}

void SetMonospacedFont(QWidget* AEdit)
{
    if (!AEdit)
        return;
    QFont f(QStringLiteral("Courier New"));
    // Families are tried in order, and the style hint guides the choice when none of them is
    // installed.
    f.setFamilies({ QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Liberation Mono") });
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(10);
    AEdit->setFont(f);
}

QFont LightFont(int APoints)
{
    QFont f(QStringLiteral("Segoe UI Light"));
    f.setFamilies({ QStringLiteral("Segoe UI Light"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Liberation Sans") });
    f.setWeight(QFont::Light);
    if (APoints > 0)
        f.setPointSize(APoints);
    return f;
}

void SetHeaderLabelFont(QLabel* ALabel)
{
    if (!ALabel)
        return;
    const QFont old = ALabel->font();
    QFont f = LightFont(0);
    // The label's size plus four, in its own unit; with neither size positive, the light font
    // keeps its default size.
    if (old.pointSize() > 0)
        f.setPointSize(old.pointSize() + 4);
    else if (old.pixelSize() > 0)
        f.setPixelSize(old.pixelSize() + 4);
    ALabel->setFont(f);
    QPalette p = ALabel->palette();
    // WindowText is the role QLabel draws its text with.
    p.setColor(QPalette::WindowText, TColorToQColor(StyleColorToRGB(clGrayText)));
    ALabel->setPalette(p);
}
