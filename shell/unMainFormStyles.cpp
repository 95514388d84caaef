/*
 * Loads and applies the program's visual styles. The first time a built-in style is used,
 * ApplyVisualStyle reads its file from the Qt resource and parses it with ParseStyleText. The
 * result becomes a colour table for the style-colour service, and the application is switched to
 * Fusion with StylePalette(). ApplyStyleFile does the same parse for a user's file but installs it
 * as a custom table. GLoaded records which built-in styles were already attempted, and
 * ResetLoadedStyles clears it.
 */
#include "shell/unMainFormStyles.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QStyle>

static void InitStyleResources()
{
    // the resource lives in a static library: register it explicitly
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(unMainFormStyles);
        done = true;
    }
}

namespace {

// Style 0 starts as loaded because it has no resource file (StyleResourceName(0) is empty).
bool GLoaded[4] = { true, false, false, false };

bool ParseColorValue(const QString& AText, TColor& AColor)
{
    // Accepts only "#" plus six hex digits. For "#FF8000", rgb is 0xFF8000 and the result is
    // RGB(255, 128, 0).
    if (AText.size() != 7 || AText[0] != QLatin1Char('#'))
        return false;
    bool ok = false;
    const uint rgb = AText.mid(1).toUInt(&ok, 16);
    if (!ok)
        return false;
    AColor = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return true;
}

void ApplyPalette()
{
    // Calls setStyle only when needed, so reapplying a style does not replace the style object.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(StylePalette());
}

} // namespace

QString StyleResourceName(int AStyle)
{
    switch (AStyle) {
    case 1:
        return QStringLiteral("StyleSilver");
    case 2:
        return QStringLiteral("StyleGray");
    case 3:
        return QStringLiteral("StyleDark");
    default:
        return QString();
    }
}

bool ParseStyleText(const QByteArray& AData, TStyleColorTable& ATable)
{
    TOwnedPtr<TKnot> root = New<TKnot>();
    root->LoadFromBuffer(AData);
    if (root->State().testFlag(ksInvalidStructure) || root->Name() != QLatin1String("Style"))
        return false;
    TStyleColorTable table;
    table.Name = root->ReadStr(u"Name").trimmed();
    if (table.Name.isEmpty())
        return false;
    // Children other than Color are skipped. One bad or repeated Color rejects the whole text.
    for (TKnot* k = root->FirstKnot(); k; k = k->NextSiblingKnot()) {
        if (k->Name() != QLatin1String("Color"))
            continue;
        bool ok = false;
        const int index = k->ReadStr(u"Index").toInt(&ok);
        TColor color = 0;
        if (!ok || index < 0 || index > 30 || table.Colors.contains(index)
            || !ParseColorValue(k->ReadStr(u"Value"), color))
            return false;
        table.Colors.insert(index, color);
    }
    if (table.Colors.isEmpty())
        return false;
    // ATable is assigned only after every check has passed, so it is left untouched on failure.
    ATable = table;
    return true;
}

void ApplyVisualStyle(int AStyle)
{
    // Out-of-range styles fall back to 0, which has no file and so only sets the active style and
    // the palette.
    if (AStyle < 0 || AStyle > 3)
        AStyle = 0;
    if (!GLoaded[AStyle]) {
        InitStyleResources();
        const QString name = StyleResourceName(AStyle);
        QFile file(QStringLiteral(":/styles/%1.vsf").arg(name));
        TStyleColorTable table;
        if (file.open(QIODevice::ReadOnly) && ParseStyleText(file.readAll(), table))
            SetStyleColorTable(AStyle, table);
        else
            WriteLogWarning(QStringLiteral("LoadStyle ") + name);
        // Set even when loading failed, so a broken resource is logged once and the built-in
        // colours stay for the rest of the run.
        GLoaded[AStyle] = true;
    }
    SetActiveStyle(AStyle);
    ApplyPalette();
}

bool ApplyStyleFile(const QString& AFileName)
{
    QFile file(AFileName);
    // a style file is a few hundred bytes; anything large is not one
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return false;
    TStyleColorTable table;
    if (!ParseStyleText(file.readAll(), table))
        return false;
    // The custom table goes over the active style; GLoaded is not touched.
    SetCustomStyleColorTable(table);
    ApplyPalette();
    return true;
}

void ResetLoadedStyles()
{
    // Index 0 stays true, since style 0 has nothing to load.
    GLoaded[1] = GLoaded[2] = GLoaded[3] = false;
}
