// The names under which printing offers a grid's fields as columns.
//
// Any thread; reads the fields' captions and descriptions only.
#pragma once

#include <QStringList>
#include <vector>

class TQelField;

// One name for each of AFields, all different: a field shown through a
// reference names the reference ("Пол (Клиенты)"); fields whose names
// still repeat add what sets them apart (the first words of their
// description under Russian, else the field name), and a number from the
// second on when even that repeats.
QStringList GridPrintFieldCaptions(const std::vector<TQelField*>& AFields);
