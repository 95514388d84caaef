// The date dialog: a caption, an explanatory text, a date editor and the
// buttons OK and Cancel. OK with a text that is no valid date shows the
// conversion error and keeps the dialog open.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/ui/cuBaseForm.h"

#include <QString>

class QLabel;
class QPushButton;
class TCustomComEdit;
using TComEdit = TCustomComEdit;

class TDateForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TDateForm(QWidget* AParent = nullptr);

    QLabel* lb1 = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    TComEdit* ceDate = nullptr;

    // Reads the date; an invalid text raises TextToDate's error.
    TDateTime Date() const;

    // OK: the text must be a valid date, else its error is shown and the
    // dialog stays open.
    void btOKClick();

private:
    void FormCreate();
};

// True when the user confirmed a valid date, which then stands in ADate;
// False when cancelled, ADate unchanged.
bool DateFormExecute(const QString& ACaption, const QString& ALabel, TDateTime& ADate);
