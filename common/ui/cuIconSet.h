// The program's icon set: the pictures of the image lists, looked up by
// list and index. The table resources/icons/index.csv gives each list and
// index a picture name; the pictures are PNGs embedded in the program
// (resources/icons/<size>/<name>.png, made by scripts/import-icons).
// Nothing reads an installed icon theme.
//
// An index at or above a list's base image count (16: 217, 32: 2,
// 40: 101) is a derived image of the layered image lists (common/unImages):
// the entry with that result index, drawn from its base image (its
// black-to-white or grey version, or the base with an overlay laid over it).
//
// Asking never throws. An index below 0 gives an empty image silently; an
// unknown list or index gives an empty image and one warning line in the
// log per list and index per run.
//
// User interface thread only (the table and the pictures are cached).
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

enum TIconList { icl16, icl32, icl40, iclFiles, iclTree, iclMime };

// The list's name in the table: "16", "32", "40", "files", "tree", "mime"
// (the pictures of file types and folders).
QString IconListName(TIconList AList);
// The sizes the pictures of the list are stored at: 16, 24, 32, 40
// (the files list 52, 104).
QList<int> IconListSizes(TIconList AList);

// The picture of the list's index, exactly ASize by ASize, in
// QImage::Format_ARGB32 (not premultiplied); stored sizes are used as they
// are, others scaled from the nearest larger stored size. Null when the
// index or the list is unknown, or ASize < 1.
QImage IconImage(TIconList AList, int AIndex, int ASize);
// The picture at every stored size of the list; a null icon when unknown.
QIcon IconOf(TIconList AList, int AIndex);

// The lowest index of the list whose picture has the name; -1 when none.
int IconIndexByName(TIconList AList, const QString& AName);

// The black-to-white version: red, green and blue exclusive-or $FF, alpha
// kept. Returns Format_ARGB32.
QImage IconBlackToWhite(const QImage& AImage);
// The grey version: red, green and blue := their integer mean, alpha kept.
// Returns Format_ARGB32.
QImage IconGrayscale(const QImage& AImage);
