// The additional values dialog: a main value and any number of further
// values, each with a comment, edited as rows. The further values and the
// main comment travel as one knot text "Addits" that the caller stores in
// a field of its own. For phone numbers every row has a number format
// chosen from its drop-down (F4) with the matching edit mask.
//
// Rows are placed by fixed arithmetic inside the scroll box, not by a
// layout: see AddItem.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "controls/baEdits.h"
#include "engine/unQelValueFormats.h"

#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

enum TFieldAdditsKind { fakOther, fakPhone };

// One row: the value, its comment, its delete button and, for phones, its
// number format. Row 0 is the main value.
struct TAdditItem
{
    TComEdit* ValueEdit = nullptr;
    TComEdit* NotesEdit = nullptr;
    QPushButton* DeleteButton = nullptr;
    TPhoneFormat PhoneFormat = pfFree;
};

// The drop-down text (the free form's in the interface's language) and the
// edit mask of a phone format.
QString PhoneFormatText(TPhoneFormat AFormat);
QString PhoneFormatMask(TPhoneFormat AFormat);

// The format that holds every digit of a number written with a leading
// "+": "+7" and ten digits the short Russian form; a country code of one,
// two or three digits (as the international numbering plan assigns them)
// followed by as many digits as the international form of that code
// length holds; anything else (no "+", other counts) the free form.
TPhoneFormat PhoneFormatOfTyped(const QString& AText);
// The text to put into an editor of the format for a number (Text of the
// masked editor): the short Russian form, the "+" and the digits laid into
// an international mask, or the number unchanged in the free form.
QString PhoneTextForFormat(TPhoneFormat AFormat, const QString& ANumber);

// Lets a phone editor in the short Russian format take a number typed with
// a leading "+": a "+" typed while the editor holds no digit switches it to
// the free form (AFormatChanged tells the owner), so every digit after it
// is kept; when the editor loses the focus the number moves into the
// format that holds it (PhoneFormatOfTyped). Emptying the editor meanwhile
// brings the short Russian form back. AFormat reads the owner's format of
// the editor. The helper lives as long as the editor.
void InstallPhonePlusTyping(
    TComEdit* AEdit, std::function<TPhoneFormat()> AFormat, std::function<void(TPhoneFormat)> AFormatChanged);

class TFieldAdditsForm : public TBaseForm
{
    Q_OBJECT
public:
    static constexpr int DesignedClientWidth = 563;
    static constexpr int DesignedClientHeight = 379;

    explicit TFieldAdditsForm(QWidget* AOwner = nullptr);

    // Fills the dialog (see FieldAdditsFormExecute).
    void Fill(TFieldAdditsKind AKind, bool AReadOnly, const QString& ATitle, const QString& AAddits,
        const QString& AValue, TPhoneFormat APhoneFormat, const QString& AValueLabel);
    // What OK gives back.
    void GetResults(QString& AAddits, QString& AValue, TPhoneFormat& APhoneFormat) const;

    int ItemCount() const { return int(FItems.size()); }
    const TAdditItem& Items(int AIndex) const { return FItems.at(size_t(AIndex)); }
    bool Changed() const { return FChanged; }
    TFieldAdditsKind Kind() const { return FKind; }

    // A new row at the end (format pfFree, no mask).
    TAdditItem& AddItem();
    // Frees the row; the rows below move up.
    void DeleteItem(int AIndex);
    // The add button: a new row in the short Russian format, focused.
    void AddClick();
    // A format chosen for the row: its mask, then its sample text (empty
    // for the free form).
    void SetItemFormat(int AIndex, TPhoneFormat AFormat);

    QScrollArea* sbx1 = nullptr;
    QWidget* sbx1Content = nullptr;
    QWidget* pn1 = nullptr;
    QLabel* lb1 = nullptr;
    QLabel* lb2 = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void done(int AResult) override;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    int IndexOfWidget(const QObject* AWidget) const;
    // Places the row's controls at the top given.
    void PlaceItem(TAdditItem& AItem, int ATop);
    void PlaceAddButton();
    void SetChanged() { FChanged = true; }

    TFieldAdditsKind FKind = fakOther;
    std::vector<TAdditItem> FItems;
    bool FChanged = false;
};

// The dialog of the kind, with the read-only flag, the title, the further
// values as knot text (in and out), the main value (in and out), its phone
// format (in and out) and the label of the value column. True and the three
// values written when it closed with OK. The dialog is always freed.
bool FieldAdditsFormExecute(TFieldAdditsKind AKind, bool AReadOnly, const QString& ATitle, QString& AAddits,
    QString& AValue, TPhoneFormat& APhoneFormat, const QString& AValueLabel);
