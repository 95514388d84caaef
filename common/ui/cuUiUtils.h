// Visual helpers of the general utilities: placing a form inside another
// control, and saving and restoring a painter's clip region.
//
// User interface thread only.
#pragma once

#include <QRegion>
#include <QWidget>
#include <memory>

class QPainter;

// How a control is placed in its parent (VCL alignment values).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// Makes a created form a borderless child of the parent: with alNone (and
// alCustom) it keeps its size and position; alClient fills the parent;
// alTop, alBottom, alLeft and alRight dock it at that side keeping its
// height (width). Docking uses the parent's box layout, or a new one
// without margins when the parent has no layout. Then the visibility.
void EmbedWidget(QWidget* form, QWidget* parent, TAlign align, bool visible);

// Creates a form of class TForm (constructed with a parent widget, here
// none) and embeds it; form is nullptr when creating it raised, and the
// exception passes on. The parent owns the form.
template <class TForm> void EmbedForm(TForm*& form, QWidget* parent, TAlign align, bool visible)
{
    form = nullptr;
    auto created = std::make_unique<TForm>(nullptr);
    EmbedWidget(created.get(), parent, align, visible);
    form = created.release();
}

// Saves the clip region of the painter: exists is false when it clips nothing.
void SaveClipRegion(const QPainter& painter, QRegion& region, bool& exists);
// Restores what SaveClipRegion saved (no clipping when none existed).
void RestoreClipRegion(QPainter& painter, const QRegion& region, bool exists);
