// The names under which printing offers a grid's fields as columns.
//
// User interface thread (reads the language of the user interface); reads
// the fields' captions and descriptions only.
#pragma once

#include <QStringList>
#include <vector>

class TQelField;

// One name for each of AFields, all different, in the language of the user
// interface: the field's caption (a field shown through a reference has the
// reference's caption in its own: "Клиенты: Пол"); fields whose captions
// repeat add what sets them apart, in whole words: the group their
// description names ("Дата выдачи (Патент)"), the group of their macros, or
// the first phrase of their description, which takes the caption's place
// when it starts with it ("Пол одной буквой"); a week day's column is told
// apart as its date is. Where that still repeats, the captions stay and a
// number from the second on tells them apart.
QStringList GridPrintFieldCaptions(const std::vector<TQelField*>& AFields);
