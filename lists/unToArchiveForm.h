// The archive dialog: whether the records shown in a grid are to be put
// into the archive or taken out of it. It only returns the choice; the
// grid marks the records and the database moves them at its next
// compaction.
//
// User interface thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

class TToArchiveForm : public QDialog
{
public:
    explicit TToArchiveForm(QWidget* AOwner = nullptr);

    QLabel* im1 = nullptr;
    QLabel* lb1 = nullptr;
    QLabel* lb2 = nullptr;
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
};

// True when the user confirmed with OK; AIntoArchive is then True for
// "into the archive" and False for "out of the archive" (untouched on
// cancel).
bool ToArchiveFormExecute(const QString& ACaption, bool& AIntoArchive);
