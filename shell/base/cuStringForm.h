// The one-line text dialog and the text and integer questions built on it.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"

#include <QString>
#include <climits>

class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class TCustomImageList;

enum TStringFormOption { sfoNone };

// An empty record is all zeros: no icon, no font.
struct TStringFormParams
{
    TStringFormOption Options = sfoNone;
    TCustomImageList* Images = nullptr;
    // The dialog's icon from Images, used when 0 or more.
    int CaptionImageIndex = 0;
    // The edit's font; nullptr keeps the dialog's.
    const QFont* Font = nullptr;
    // Points added to the edit's font.
    int FontSizeIncreaze = 0;
};

// A fixed dialog (client 394 x 137) with a label, an edit 361 wide and the
// buttons OK and Cancel (89 x 25), in the message font.
class TStringForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TStringForm(QWidget* AParent = nullptr);
    QLabel* lb1;
    QLineEdit* ed1;
    QPushButton* btOK;
    QPushButton* btCancel;
};

// True when OK was pressed; AValue is then the edit's text.
bool StringFormExecute(const QString& ACaption, const QString& APrompt, QString& AValue,
    const TStringFormParams& AParams = TStringFormParams());
// Logs "StringInputQuery.Begin", asks with the edit's font one point larger,
// logs "StringInputQuery.End " + 1 or 0.
bool StringInputQuery(const QString& ACaption, const QString& APrompt, QString& AValue);
// Asks for an integer (spaces and group separators ignored) within
// AMin..AMax; a text that is no number or out of range is told with an
// information icon and asked again as typed. False when cancelled.
bool IntegerInputQuery(
    const QString& ACaption, const QString& APrompt, int& AValue, int AMin = INT_MIN, int AMax = INT_MAX);
